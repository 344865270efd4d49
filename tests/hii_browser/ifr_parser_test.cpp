// The browser's IFR parser: a small formset read into forms, questions, options,
// defaults, labels and conditions; hostile packages refused with the offset of the
// fault, never read past their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/hii/browser/expression.h"
#include "sim/hii/browser/ifr_parser.h"
#include "tests/hii_browser/ifr_bytes.h"

namespace {

using namespace ifr_bytes;

// Feeds hand-built forms packages to the IFR parser and hand-built opcode lists to the condition
// evaluator. SmallFormSet is the well-formed sample: one test reads it back field by field,
// another gives it a false length. A refused package must return no value and an error that holds
// both the reason and an offset. The evaluator takes an expression and a callback that supplies
// question values, and answers true, false or, when it cannot decide, nothing.
constexpr EFI_GUID kSet = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb}};
constexpr EFI_GUID kClass = {0x93039971, 0x8545, 0x4b04, {0xb4, 0x5e, 0x32, 0xeb, 0x83, 0x26, 0x04, 0x0e}};

// clang-format off
Bytes SmallFormSet() {
  // FormSet, Form, OneOf8, SuppressIf, Numeric16 and OrderedList open scopes, so each is paired
  // with an End(); the other calls are complete by themselves. Storage fits the 16-byte varstore:
  // the checkbox at 0, the one-of at 1, the numeric at 2 and 3, the list at 12 to 14. Tests
  // address the statements by position, so inserting one shifts the indexes they use.
  return Cat({FormSet(kSet, 1, kClass), Varstore(kSet, 1, 16, "Cfg"), DefaultStore(0),
              Form(0x100, 2),
              Subtitle(3),
              Checkbox(4, 0x10, 0, 0x04, 0x01),
              OneOf8(5, 0x11, 1, 0), Option8(6, 0), Option8(7, 1, 0x10), End(),
              SuppressIf(), EqIdVal(0x10, 0), Text(11, 12), End(),
              Numeric16(9, 0x12, 2, 0, 0, 100), Default16(10), End(),
              Ref(13, 0x20, 0x04, 0x200), Label(0x1000), Label(0xFFFF),
              End(),
              Form(0x200, 16), OrderedList(17, 0x40, 12, 0, 3), Option8(18, 1), Option8(19, 2), End(), End(),
              End()});
}
// clang-format on

TEST(IfrParser, ReadsFormsQuestionsAndConditions) {
  std::string error;
  auto sets = sim::ParseFormsPackage(FormsPackage(SmallFormSet()), &error);
  ASSERT_TRUE(sets) << error;
  ASSERT_EQ(sets->size(), 1u);
  const sim::FormSet& set = sets->front();
  EXPECT_TRUE(set.guid == kSet);
  ASSERT_EQ(set.class_guids.size(), 1u);
  ASSERT_EQ(set.varstores.size(), 1u);
  EXPECT_EQ(set.varstores[0].name, "Cfg");
  EXPECT_EQ(set.varstores[0].size, 16);
  ASSERT_EQ(set.forms.size(), 2u);
  const auto& main = set.forms[0].statements;
  std::vector<sim::StatementKind> kinds;
  for (const auto& s : main) kinds.push_back(s.kind);
  using K = sim::StatementKind;
  // The suppress-if and its condition are not statements. The text inside appears at index 3 of
  // the flat list, while options stay within their one-of.
  EXPECT_EQ(kinds, (std::vector<K>{K::kSubtitle, K::kCheckbox, K::kOneOf, K::kText, K::kNumeric, K::kGoto, K::kLabel,
                                   K::kLabel}));
  // Each pair is a default store id and a value. The checkbox flag 0x01 makes it checked by
  // default, hence store 0 with value 1.
  EXPECT_EQ(main[1].defaults, (std::vector<std::pair<std::uint16_t, std::uint64_t>>{{0, 1}}));
  ASSERT_EQ(main[2].options.size(), 2u);
  // Only the second option has flag 0x10, so its value 1 becomes the default for store 0.
  EXPECT_EQ(main[2].defaults, (std::vector<std::pair<std::uint16_t, std::uint64_t>>{{0, 1}}));
  EXPECT_EQ(main[3].conditions.size(), 1u) << "the text sits under the suppress-if";
  // The End() after the text closed the suppress-if, so the numeric behind it must not inherit the
  // condition.
  EXPECT_TRUE(main[4].conditions.empty());
  EXPECT_EQ(main[4].width, 2u);
  EXPECT_EQ(main[4].maximum, 100u);
  EXPECT_EQ(main[4].defaults, (std::vector<std::pair<std::uint16_t, std::uint64_t>>{{0, 10}}));
  EXPECT_EQ(main[5].ref_form, 0x200);
  EXPECT_EQ(main[6].label, 0x1000);
  EXPECT_EQ(main[7].label, 0xFFFF);
  const auto& list = set.forms[1].statements.at(0);
  EXPECT_EQ(list.max_containers, 3);
  EXPECT_EQ(list.width, 1u) << "element width from the options' type";

  std::string why;
  // Builds a reader that answers the same value for whichever question is asked.
  auto value_of = [](std::uint64_t v) { return [v](EFI_QUESTION_ID) -> std::optional<std::uint64_t> { return v; }; };
  // A statement holds indexes into the formset's list of conditions, not the expressions
  // themselves.
  const auto& expression = set.conditions.at(main[3].conditions[0]).expression;
  // The condition reads "question 0x10 equals 0": a stored 0 makes it true and suppresses the
  // text, a stored 1 makes it false.
  EXPECT_EQ(sim::EvaluateCondition(expression, value_of(0), &why), true);
  EXPECT_EQ(sim::EvaluateCondition(expression, value_of(1), &why), false);
}

TEST(IfrParser, EvaluatesOperatorsAndRefusesWhatItCannot) {
  std::string why;
  // Question 1 holds 5; any other id has no value, which lets a test ask for an unreadable
  // question.
  auto read = [](EFI_QUESTION_ID id) -> std::optional<std::uint64_t> {
    if (id == 1) return 5;
    return std::nullopt;
  };
  // An expression element pairs the opcode with its complete bytes, header included, so operand
  // offsets start at 2.
  auto expr = [](std::initializer_list<Bytes> ops) {
    sim::Expression e;
    for (const auto& op : ops) e.push_back({op[0], op});
    return e;
  };
  // Expressions are in postfix order: these push question 1's value and the constants 5 and 6, and
  // a later operator consumes them.
  const Bytes q1 = Op(0x40, U16(1)), five = Op(0x42, {5}), six = Op(0x42, {6});
  EXPECT_EQ(sim::EvaluateCondition(expr({q1, five, Op(0x2F, {})}), read, &why), true);  // 5 == 5
  EXPECT_EQ(sim::EvaluateCondition(expr({q1, six, Op(0x33, {})}), read, &why), true);   // 5 < 6
  EXPECT_EQ(sim::EvaluateCondition(expr({Op(0x46, {}), Op(0x47, {}), Op(0x15, {})}), read, &why), false);
  // The list holds a count of 2 and the values 4 and 5; question 1 is 5 and matches the second.
  EXPECT_EQ(sim::EvaluateCondition(expr({Op(0x14, Cat({U16(1), U16(2), U16(4), U16(5)}))}), read, &why), true);
  // With TRUE as the condition and five and six as the choices, the result is a nonzero number,
  // which counts as true.
  EXPECT_EQ(sim::EvaluateCondition(expr({Op(0x46, {}), five, six, Op(0x50, {})}), read, &why), true);
  // An AND with nothing on the stack gives no answer rather than false, and the reason must
  // mention the operand.
  EXPECT_EQ(sim::EvaluateCondition(expr({Op(0x15, {})}), read, &why), std::nullopt);
  EXPECT_NE(why.find("operand"), std::string::npos);
  // Question 9 has no value, so the comparison with 0 must not treat it as zero.
  EXPECT_EQ(sim::EvaluateCondition(expr({Op(0x12, Cat({U16(9), U16(0)}))}), read, &why), std::nullopt);
  // The count claims 40 values while the opcode holds one.
  EXPECT_EQ(sim::EvaluateCondition(expr({Op(0x14, Cat({U16(1), U16(40), U16(5)}))}), read, &why), std::nullopt)
      << "a value list longer than its opcode";
  // Five divided by zero has to end as no answer.
  EXPECT_EQ(sim::EvaluateCondition(expr({five, Op(0x42, {0}), Op(0x3D, {})}), read, &why), std::nullopt);
  EXPECT_EQ(sim::EvaluateCondition(expr({Op(0x2A, {})}), read, &why), std::nullopt);
}

// One row of the refusal table: a label for failure output, the bytes, and a fragment the error
// must contain. Only the fragment is matched, so the wording around it may change.
struct Hostile {
  const char* what;
  Bytes package;
  const char* message;
};

TEST(IfrParser, HostilePackagesAreRefusedWithTheFault) {
  const Bytes good = FormsPackage(SmallFormSet());
  Bytes lying_length = good;
  const std::size_t lie = good.size() + 10;  // longer than the bytes
  // The length's low two bytes are replaced; the third stays zero because the sample is small.
  lying_length[0] = static_cast<std::uint8_t>(lie);
  lying_length[1] = static_cast<std::uint8_t>(lie >> 8);
  Bytes opcode_past_end = FormsPackage(Cat({FormSet(kSet, 1, kClass), Form(1, 2), Op(0x02, {1, 0, 0, 0, 0})}));
  // The last opcode declares 7 bytes, of which this cut leaves 4. Correcting the package length
  // afterwards keeps the header truthful, so the fault lies in the opcode alone. One byte is
  // enough for that, as the package is only 53 bytes long.
  opcode_past_end.resize(opcode_past_end.size() - 3);
  opcode_past_end[0] = static_cast<std::uint8_t>(opcode_past_end.size());
  Bytes deep;
  deep = Cat({FormSet(kSet, 1, kClass), Form(1, 2)});
  // With the formset and the form this makes 102 open scopes. None is closed, so the depth limit
  // has to be reported before the parser gets to the missing ends.
  for (int i = 0; i < 100; ++i) deep = Cat({deep, Op(0x0A, {}, true)});
  // Some rows rest on a count that disagrees with the bytes: a checkbox of 5 bytes where 14 are
  // needed, or three class GUIDs announced and one supplied. Type 0x0B in the last row is the 11
  // its message names.
  const std::vector<Hostile> cases = {
      {"package length past its bytes", lying_length, "does not fit"},
      {"not a forms package", Bytes{8, 0, 0, 0x04, 0, 0, 0, 0}, "not a forms package"},
      {"header only half there", Bytes{2, 0}, "shorter than its header"},
      {"opcode runs past the package", opcode_past_end, "runs past the package end"},
      {"opcode length zero", FormsPackage(Cat({FormSet(kSet, 1, kClass), Bytes{0x02, 0x00}})), "has length 0"},
      {"opcode shorter than its layout", FormsPackage(Cat({FormSet(kSet, 1, kClass), Form(1, 2), Op(0x06, {1, 2, 3})})),
       "shorter than its 14-byte layout"},
      {"scope never closes", FormsPackage(Cat({FormSet(kSet, 1, kClass), Form(1, 2), Subtitle(3)})), "never closes"},
      {"END without a scope", FormsPackage(Cat({End()})), "END closes no open scope"},
      {"nesting without bound", FormsPackage(deep), "nested deeper"},
      {"question outside a form", FormsPackage(Cat({FormSet(kSet, 1, kClass), Subtitle(3), End()})), "outside a form"},
      {"class GUIDs past the opcode",
       FormsPackage(Cat({Op(0x0E, Cat({GuidBytes(kSet), U16(1), U16(0), {3}, GuidBytes(kClass)}), true), End()})),
       "class GUIDs"},
      {"varstore name not terminated",
       FormsPackage(Cat({FormSet(kSet, 1, kClass), Op(0x24, Cat({GuidBytes(kSet), U16(1), U16(4), {'A', 'B'}})),
                         End()})),
       "not terminated"},
      {"varstore id twice",
       FormsPackage(Cat({FormSet(kSet, 1, kClass), Varstore(kSet, 1, 4, "A"), Varstore(kSet, 1, 4, "B"), End()})),
       "declared twice"},
      {"form id twice", FormsPackage(Cat({FormSet(kSet, 1, kClass), Form(1, 2), End(), Form(1, 3), End(), End()})),
       "defined twice"},
      {"option of an unknown type",
       FormsPackage(Cat({FormSet(kSet, 1, kClass), Varstore(kSet, 1, 4, "A"), Form(1, 2), OneOf8(5, 1, 0, 0),
                         Op(0x09, Cat({U16(6), {0, 0x0B}})), End(), End(), End()})),
       "ONE_OF_OPTION of type 11"},
  };
  for (const auto& c : cases) {
    // The package sits at the very end of its buffer, so any read past it is a fault.
    const std::vector<std::uint8_t> exact(c.package.begin(), c.package.end());
    std::string error;
    EXPECT_FALSE(sim::ParseFormsPackage(exact, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    // The offset is required in each row, including those where the package header itself is at
    // fault.
    EXPECT_NE(error.find("offset"), std::string::npos) << c.what << ": " << error;
  }
}

TEST(IfrParser, UnknownOpcodesAreSteppedOver) {
  std::string error;
  // The unknown opcode opens a scope, so its End() must still be paired with it. If the scope bit
  // were ignored, that End() would close the form and Subtitle(4) would fall outside it. Both
  // subtitles count, giving two statements.
  auto sets = sim::ParseFormsPackage(FormsPackage(Cat({FormSet(kSet, 1, kClass), Form(1, 2), Op(0x7E, {1, 2, 3}, true),
                                                       Subtitle(3), End(), Subtitle(4), End(), End()})),
                                     &error);
  ASSERT_TRUE(sets) << error;
  EXPECT_EQ(sets->front().forms[0].statements.size(), 2u);
}

}  // namespace
