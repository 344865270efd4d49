// The forms browser's screens show everything a person needs: long prompts, values and
// help wrapped within their columns (the console paths, the legacy disks and the
// explorer's file systems, told apart), the cut mark where something still does not
// fit, scroll marks where statements or popup items lie beyond the rows shown, popups
// that show every choice that fits the screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/console/text_console.h"
#include "sim/hii/browser/renderer.h"
#include "sim/platform/platform.h"

namespace {

using Lines = std::vector<std::string>;

// Each test gets a fresh simulated machine, draws a sim::Screen on its console and checks the text
// read back from that console, so the layout is judged by what a person would see and not by the
// renderer's own data.
class ScreenLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_unique<sim::Platform>(sim::ParseMachine(R"({"devices": []})", "test.json"));
  }
  // Draws the screen; returns the console's text and keeps the first line shown.
  Lines Draw(const sim::Screen& screen) {
    // DrawScreen returns the index of the first statement it showed. It has to be kept, because
    // the renderer may start elsewhere than Screen::first_line asks, and the scroll test needs it
    // to find the selection's row.
    first_shown_ = sim::DrawScreen(platform_->Console().Output(), screen);
    return platform_->Console().ScreenLines();
  }
  std::unique_ptr<sim::Platform> platform_;
  // Index of the first statement shown by the latest Draw; statement i then stands on console row
  // 2 + i - first_shown_ when each statement takes one row.
  std::size_t first_shown_ = 0;
};

// The statements' part of a screen line (left of the help column's bar).
std::string Left(const std::string& line) {
  // A line without a bar gives npos, and substr(0, npos) then keeps the whole line. Trailing
  // blanks are stripped below, so the expected texts need no padding up to the bar.
  const auto bar = line.find("\u2502");
  std::string left = line.substr(0, bar);
  while (!left.empty() && left.back() == ' ') left.pop_back();
  return left;
}

// The help column's text, after the bar and the one blank behind it. The offset is counted in
// bytes, and the bar takes several bytes in a narrow string, hence the size of the literal instead
// of 2. A line without a bar gives an empty text.
std::string Help(const std::string& line) {
  const auto bar = line.find("\u2502");
  return bar == std::string::npos ? "" : line.substr(bar + std::string("\u2502 ").size());
}

// A selectable statement as the tests need it; an empty value makes it a text statement, whose
// prompt may use the value column too.
sim::ScreenLine Line(std::u16string prompt, std::u16string value = u"", bool selected = false) {
  sim::ScreenLine line;
  line.prompt = std::move(prompt);
  line.value = std::move(value);
  line.selectable = true;
  line.selected = selected;
  return line;
}

// The title has 27 characters; 26 blanks before it centre it on 80 columns, the odd blank of the
// 53 left over falling on the right.
TEST_F(ScreenLayout, OneTitleLineThenTheRule) {
  sim::Screen screen;
  screen.title = u"Console Input Device Select";
  const Lines lines = Draw(screen);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(26, ' ') + "Console Input Device Select");
  // rfind with position 0 can match only at the start of the line, so this is a prefix test; the
  // length of the rule is left open.
  EXPECT_EQ(lines[1].rfind("\u2500\u2500\u2500", 0), 0u) << "the second line is the rule: " << lines[1];
}

// One screen and the rows its statements must wrap into. The rows hold the "> " or two-blank
// margin, the prompt and the value, without trailing blanks, as Left returns them.
struct WrapCase {
  const char* name;
  std::vector<sim::ScreenLine> statements;
  Lines left;  // the statement rows expected from the first body row on
};

// The columns behind these rows: a margin of 2, a prompt of 26 and a blank put the value at column
// 29, and the statements' part ends after 52 columns, leaving the value 23.
// "Acpi(PNP0A03,0)/Pci(1F|0)/" fills the 26 exactly. "<Internal Hard Drive -" takes 22, so the
// next word moves down to column 29. Without a value the prompt gets 50 columns: the 44 characters
// up to "Pci(0|0)/" stay together and the 32 of the NVMe node start a new row.
const WrapCase kWrapCases[] = {
    // The keyboard and COM1 on Console Input: each path whole, on rows of its own.
    {"console_paths",
     {Line(u"Acpi(PNP0A03,0)/Pci(1F|0)/Acpi(PNP0303,0)", u"[X]", true),
      Line(u"Acpi(PNP0A03,0)/Pci(1F|0)/Acpi(PNP0501,0)/Uart(115200,N,8,1)", u"[X]")},
     {"> Acpi(PNP0A03,0)/Pci(1F|0)/ [X]", "  Acpi(PNP0303,0)", "  Acpi(PNP0A03,0)/Pci(1F|0)/ [X]", "  Acpi(PNP0501,0)/",
      "  Uart(115200,N,8,1)"}},
    // The legacy hard disks: the one-of values wrap within the value column.
    {"legacy_disk_values",
     {Line(u"HardDisk Drive #00", u"<Internal Hard Drive - WDC WD5000AAKX-001CA0>", true),
      Line(u"HardDisk Drive #01", u"<Internal Hard Drive - ST3250318AS>")},
     {"> HardDisk Drive #00         <Internal Hard Drive -", std::string(29, ' ') + "WDC WD5000AAKX-001CA0>",
      "  HardDisk Drive #01         <Internal Hard Drive -", std::string(29, ' ') + "ST3250318AS>"}},
    // A file system of the explorer: a text statement across the whole prompt column.
    {"explorer_file_system",
     {Line(u"SYSTEM, [Acpi(PNP0A03,0)/Pci(1D|0)/Pci(0|0)/NVMe(1,00-00-00-00-00-00-00-00)/"
           u"HD(1,GPT,0AB1C2D3-0000-0000-0000-000000000001)]",
           u"", true)},
     {"> SYSTEM, [Acpi(PNP0A03,0)/Pci(1D|0)/Pci(0|0)/", "  NVMe(1,00-00-00-00-00-00-00-00)/",
      "  HD(1,GPT,0AB1C2D3-0000-0000-0000-000000000001)]"}},
};

TEST_F(ScreenLayout, PromptsAndValuesWrapWithinTheirColumns) {
  for (const WrapCase& c : kWrapCases) {
    sim::Screen screen;
    screen.lines = c.statements;
    const Lines lines = Draw(screen);
    Lines left;
    // Rows 0 and 1 are the title and the rule, so statements start at row 2. The second condition
    // keeps a screen that is too short from being read past its end; the comparison then fails on
    // the missing rows.
    for (std::size_t row = 2; row < 2 + c.left.size() && row < lines.size(); ++row) left.push_back(Left(lines[row]));
    EXPECT_EQ(left, c.left) << c.name;
  }
}

TEST_F(ScreenLayout, WhatStillDoesNotFitEndsWithTheCutMark) {
  sim::Screen screen;
  // The body holds 20 rows of 50 prompt characters, 1000 in all, so 2000 must be cut. The help's
  // 200 words are too many as well: at five words a row only 100 fit.
  screen.lines = {Line(std::u16string(2000, u'x'), u"", true)};
  std::u16string words;
  for (int i = 0; i < 200; ++i) words += u"word ";
  screen.help = words;
  const Lines lines = Draw(screen);
  // Title, rule, 20 body rows and the closing rule make 23. It is an ASSERT because the checks
  // below index rows up to 21.
  ASSERT_EQ(lines.size(), 23u) << "the body, then the rule";
  const std::size_t last_body_row = 21;  // rows 2 to 21; the rule on 22
  EXPECT_EQ(Left(lines[2]), "> " + std::string(50, 'x'));
  // The mark takes the place of the last character, so the row has 49 letters and the mark instead
  // of 50 letters.
  EXPECT_EQ(Left(lines[last_body_row]), "  " + std::string(49, 'x') + "\u2026")
      << "the statement is cut at the body's end";
  // The cut mark is three bytes long in UTF-8, so the last three bytes of the help text are
  // compared.
  EXPECT_EQ(Help(lines[last_body_row]).substr(Help(lines[last_body_row]).size() - 3), "\u2026")
      << "the help is cut at the body's end: " << lines[last_body_row];
  EXPECT_EQ(Help(lines[2]), "word word word word word");
}

// Forty one-row statements over 20 body rows. The letters start again after Z, so only the first
// 26 statements have a letter not used before them.
TEST_F(ScreenLayout, ScrollMarksTellOfStatementsBeyondTheRowsShown) {
  sim::Screen screen;
  for (int i = 0; i < 40; ++i) screen.lines.push_back(Line(u"Statement " + std::u16string(1, u'A' + i % 26)));
  struct Case {
    std::size_t selected, hint;
    bool above, below;
    std::string first_row;
  };
  // The hint is kept when the selection lies within its 20 rows: hint 10 shows 10 to 29, which
  // holds 25, so K (10) comes first. Otherwise the view moves just far enough: selecting 30 with
  // hint 0 gives 30 - 19 = 11, which is L, and 39 gives 20, which is U.
  for (const Case& c : {Case{0, 0, false, true, "> Statement A"}, Case{30, 0, true, true, "  Statement L"},
                        Case{39, 0, true, false, "  Statement U"}, Case{25, 10, true, true, "  Statement K"},
                        Case{25, 20, true, false, "  Statement U"}}) {
    // The screen is shared by all cases, so the previous case's selection must be cleared or two
    // statements would be selected.
    for (auto& line : screen.lines) line.selected = false;
    screen.lines[c.selected].selected = true;
    screen.first_line = c.hint;
    const Lines lines = Draw(screen);
    // Only the start of the row is compared, because the upward mark may follow on the same row.
    EXPECT_EQ(Left(lines[2]).rfind(c.first_row, 0), 0u) << c.selected << ": " << lines[2];
    EXPECT_EQ(Left(lines[2]).find("\u25B2") != std::string::npos, c.above) << c.selected << ": " << lines[2];
    EXPECT_EQ(Left(lines[21]).find("\u25BC") != std::string::npos, c.below) << c.selected << ": " << lines[21];
    // With 30 selected and 11 shown first the row is 2 + 30 - 11 = 21, the last of the body.
    EXPECT_NE(Left(lines[2 + c.selected - first_shown_]).find("> "), std::string::npos) << "the selection is shown";
  }
}

TEST_F(ScreenLayout, PopupsShowEveryChoiceThatFitsAndScrollWithMarks) {
  std::vector<std::u16string> rates;
  for (const char16_t* rate : {u"115200", u"57600", u"38400", u"19200", u"9600", u"7200", u"4800", u"3600", u"2400",
                               u"2000", u"1800", u"1200", u"600", u"300", u"150", u"134", u"110", u"75", u"50"})
    rates.push_back(rate);
  struct Case {
    std::size_t items, selected;
    bool above, below;
  };
  // The 19 rates all fit. With 30 items only 21 are shown, and the selection at either end decides
  // which side gets a scroll mark.
  for (const Case& c : {Case{19, 18, false, false}, Case{30, 0, false, true}, Case{30, 29, true, false}}) {
    sim::Screen screen;
    std::vector<std::u16string> items = rates;
    while (items.size() < c.items) items.push_back(u"Rate " + std::u16string(1, u'a' + items.size() - 19));
    // The filler names run from "Rate a" at index 19 to "Rate k" at index 29, the item expected as
    // selected in the last case.
    items.resize(c.items);
    screen.popup = sim::Popup{u"Set COM Baud Rate", items, c.selected};
    const Lines lines = Draw(screen);
    std::string text;
    // The line breaks keep a search from matching across two screen rows.
    for (const auto& line : lines) text += line + "\n";
    std::size_t shown = 0;
    // An item is searched for with the border and its marker column in front and a blank behind;
    // otherwise "600" would also be found in "9600" and "50" in "150".
    for (const auto& item : items) {
      const std::string narrow(item.begin(), item.end());
      if (text.find("\u2502 " + narrow + " ") != std::string::npos ||
          text.find("\u2502>" + narrow + " ") != std::string::npos)
        ++shown;
    }
    EXPECT_EQ(shown, std::min<std::size_t>(c.items, 21)) << c.items << " items:\n" << text;
    EXPECT_NE(text.find(c.selected == 0 ? "\u2502>115200"
                        : c.items == 19 ? "\u2502>50 "
                                        : "\u2502>Rate k"),
              std::string::npos)
        << text;
    // Each mark is searched for together with the corner it touches, top right for more above and
    // bottom right for more below, so a mark elsewhere on the screen does not count.
    EXPECT_EQ(text.find("\u25B2\u2510") != std::string::npos, c.above) << text;
    EXPECT_EQ(text.find("\u25BC\u2518") != std::string::npos, c.below) << text;
  }
}

TEST_F(ScreenLayout, PopupTextsWiderThanTheScreenAreCutWithTheMark) {
  sim::Screen screen;
  // Ninety characters exceed the screen's width in both the title and the item. The title keeps a
  // blank between the mark and the corner, while the item's mark touches the border.
  screen.popup = sim::Popup{std::u16string(90, u't'), {std::u16string(90, u'i')}, 0};
  const Lines lines = Draw(screen);
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  EXPECT_NE(text.find("t\u2026 \u2510"), std::string::npos) << text;
  EXPECT_NE(text.find("i\u2026\u2502"), std::string::npos) << text;
}

struct WrapTextCase {
  const char* text;
  std::size_t width;
  Lines lines;
};

// In the first case "Range: 0 to" fits the 12 columns, but "65535 seconds" needs 13 and splits
// again. In the third the "/" would break after 10 characters and the "," after 23, so the later
// one wins within 25. A text without any separator is cut at the width itself, line breaks always
// end a line, and an empty text gives no line at all.
TEST(WrapText, BreaksAtSpacesThenSeparatorsThenAnywhere) {
  const WrapTextCase cases[] = {
      {"Range: 0 to 65535 seconds", 12, {"Range: 0 to", "65535", "seconds"}},
      {"Acpi(PNP0A03,0)/Pci(1F|0)/Acpi(PNP0501,0)", 26, {"Acpi(PNP0A03,0)/Pci(1F|0)/", "Acpi(PNP0501,0)"}},
      // A "/" early in the line gives way to a later ",".
      {"Pci(1F|0)/Acpi(PNP0501,0)/Uart", 25, {"Pci(1F|0)/Acpi(PNP0501,", "0)/Uart"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"one\r\ntwo\nthree", 10, {"one", "two", "three"}},
      {"", 10, {}},
  };
  for (const WrapTextCase& c : cases) {
    // The case texts are plain ASCII, so widening and narrowing them character by character loses
    // nothing.
    const std::string text = c.text;
    Lines lines;
    for (const auto& line : sim::Wrap(std::u16string(text.begin(), text.end()), c.width))
      lines.emplace_back(line.begin(), line.end());
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

}  // namespace
