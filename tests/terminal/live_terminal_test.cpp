// fwsim on a terminal, as a person uses it: tmux runs fwsim in a pane of its own, the
// tests type keys into it and read what the pane shows. Every scenario runs on the
// host-linked driver and on the shipped images (--images).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/scenario_support/command_run.h"

namespace {

std::string Shell(const std::string& command, int* status = nullptr) {
  const scenario_support::Outcome outcome = scenario_support::RunCommand(command);
  if (status != nullptr) *status = outcome.status;
  return outcome.output;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One tmux server of its own (its own socket) with one 100 x 32 pane running a command;
// after the command the pane shows "exit STATUS" and stays.
class Pane {
 public:
  explicit Pane(const std::string& command)
      : socket_("fwsim_terminal_test." + std::to_string(getpid()) + "." + std::to_string(next_++)) {
    Tmux("-f /dev/null new-session -d -x 100 -y 32 " + Quoted(command + "; echo \"exit $?\"; sleep 600"));
  }
  ~Pane() { Tmux("kill-server"); }

  // Keys as tmux names them ("Down", "Enter", "Escape", "C-]", "7").
  void Send(const std::string& keys) { Tmux("send-keys -t 0 " + keys); }
  void Resize(int columns, int rows) {
    Tmux("resize-window -t 0 -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  std::string Screen() { return Tmux("capture-pane -p -t 0"); }
  // The pane with its colours (SGR escape sequences).
  std::string ColouredScreen() { return Tmux("capture-pane -e -p -t 0"); }
  // Waits for `text` to appear; false (and the screen in `last`) when it never does.
  bool WaitFor(const std::string& text, std::string* last = nullptr) {
    std::string screen;
    for (int attempt = 0; attempt < 600; ++attempt) {
      screen = Screen();
      if (screen.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (last != nullptr) *last = screen;
    return false;
  }

 private:
  std::string Tmux(const std::string& arguments) { return Shell("tmux -L " + socket_ + " " + arguments); }
  std::string socket_;
  static inline int next_ = 0;
};

class LiveTerminal : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("fwsim_terminal_test." + std::to_string(getpid()) + (GetParam() ? ".image" : ".host"));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Fwsim(const std::string& arguments) const {
    std::string command = std::string(FWSIM_PATH) + " " + arguments;
    if (GetParam()) {
      const char* efi_dir = std::getenv("SELVANE_EFI_DIR");
      command += " --images " + std::string(efi_dir ? efi_dir : SELVANE_EFI_DIR);
    }
    return command;
  }
  // The data of a variable in the state folder (efivarfs layout: attributes first).
  std::string VariableData(const std::string& file) const { return ReadFile(folder_ / "state" / file).substr(4); }

  std::filesystem::path folder_;
  const std::string laptop_ = std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json";
  const std::string timeout_file_ = "Timeout-8be4df61-93ca-11d2-aa0d-00e098032b8c";
};

// From the main page of the Boot Maintenance Manager: Set Time Out Value, 7 seconds,
// commit, back on the main page.
void SetTimeoutToSeven(Pane& pane) {
  std::string screen;
  pane.Send("Down Down Down Down Down");
  ASSERT_TRUE(pane.WaitFor("> \u25B6 Set Time Out Value", &screen)) << screen;
  pane.Send("Enter");
  ASSERT_TRUE(pane.WaitFor("> Auto Boot Time-out", &screen)) << screen;
  pane.Send("Enter");
  ASSERT_TRUE(pane.WaitFor("[_]", &screen)) << screen;
  pane.Send("7 Enter");
  ASSERT_TRUE(pane.WaitFor("[7]", &screen)) << screen;
  pane.Send("Down Enter");
  ASSERT_TRUE(pane.WaitFor("\u25B6 Boot Options", &screen)) << screen;
}

TEST_P(LiveTerminal, SetupWalksToTheTimeOutPageAndCommitsWhatIsTyped) {
  Pane pane(Fwsim("setup " + laptop_ + " --state " + (folder_ / "state").string() + " --out " +
                  (folder_ / "screens").string()));
  std::string screen;
  ASSERT_TRUE(pane.WaitFor("> \u25B6 Boot Options", &screen)) << screen;
  screen = pane.Screen();
  EXPECT_NE(screen.find("Boot Maintenance Manager"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u2500\u2500\u2500\u252C\u2500"), std::string::npos) << "box drawing reaches the terminal";
  EXPECT_NE(screen.find("Ctrl-] ends the run"), std::string::npos) << "the way out is on screen:\n" << screen;
  // The screen's colours: the title white on blue, the body blue on light gray.
  const std::string coloured = pane.ColouredScreen();
  EXPECT_NE(coloured.find("\x1b[97m\x1b[44m" + std::string(28, ' ') + "Boot Maintenance Manager"), std::string::npos)
      << coloured;
  EXPECT_NE(coloured.find("\x1b[34m\x1b[47m> "), std::string::npos) << coloured;
  SetTimeoutToSeven(pane);
  // The terminal's navigation keys reach the browser.
  pane.Send("End");
  ASSERT_TRUE(pane.WaitFor("> Reset System", &screen)) << screen;
  pane.Send("Home");
  ASSERT_TRUE(pane.WaitFor("> \u25B6 Boot Options", &screen)) << screen;
  pane.Send("F10");
  ASSERT_TRUE(pane.WaitFor("exit 0", &screen)) << screen;
  EXPECT_EQ(VariableData(timeout_file_), std::string("\x07\x00", 2)) << "Timeout is 7 seconds in the state folder";
  // With --out the screens shown on the terminal are written as well.
  const nlohmann::json report = nlohmann::json::parse(ReadFile(folder_ / "screens" / "report.json"));
  EXPECT_EQ(report["setup"]["action_request"], "NONE");
  bool time_out_page = false;
  for (const auto& name : report["setup"]["screens"])
    time_out_page =
        time_out_page ||
        ReadFile(folder_ / "screens" / (name.get<std::string>() + ".txt")).find("> Auto Boot Time-out         [7]") !=
            std::string::npos;
  EXPECT_TRUE(time_out_page) << report["setup"]["screens"].dump();
}

TEST_P(LiveTerminal, EscInTheCountdownEntersSetupAndLeavingItGoesOnWithTheBoot) {
  const auto report_file = folder_ / "state" / "report.json";
  Pane pane(Fwsim("run " + laptop_ + " --countdown 60 --state " + (folder_ / "state").string()));
  std::string screen;
  ASSERT_TRUE(pane.WaitFor("Press Esc for boot options", &screen)) << screen;
  EXPECT_NE(pane.Screen().find("serial com1:"), std::string::npos) << "the serial port's output is shown";
  pane.Send("Escape");
  ASSERT_TRUE(pane.WaitFor("> \u25B6 Boot Options", &screen)) << screen;
  SetTimeoutToSeven(pane);
  pane.Send("Escape");
  // The boot goes on: the boot maintenance option shows the file explorer, leaving it
  // ends the boot manager's phase, then the platform boots BootOrder: Windows' loader is
  // refused, the ubuntu option's loader takes the machine over.
  ASSERT_TRUE(pane.WaitFor("File Explorer", &screen)) << screen;
  pane.Send("Escape");
  const std::string booted = "booted Boot0001 \"ubuntu\" \u2192 \\EFI\\ubuntu\\shimx64.efi: the loader took over";
  ASSERT_TRUE(pane.WaitFor("fwsim run laptop: " + booted, &screen)) << screen;
  // What fwsim says on standard error meanwhile (Windows' loader refused) is held until
  // the view is closed, instead of landing in the drawn screen.
  const std::string refused = "fwsim: bootmgfw.efi refused: entry point outside the image's code";
  EXPECT_EQ(pane.Screen().find(refused), std::string::npos) << pane.Screen();
  pane.Send("x");
  ASSERT_TRUE(pane.WaitFor("exit 0", &screen)) << screen;
  EXPECT_NE(pane.Screen().find(refused + "\nmachine laptop"), std::string::npos) << pane.Screen();
  EXPECT_NE(pane.Screen().find(booted + " (ExitBootServices, map key"), std::string::npos)
      << "the summary says what booted, as fwsim boot does: " << pane.Screen();
  EXPECT_EQ(VariableData(timeout_file_), std::string("\x07\x00", 2));
  const nlohmann::json report = nlohmann::json::parse(ReadFile(report_file));
  EXPECT_EQ(report["run"]["entered_setup"], true);
  EXPECT_EQ(report["run"]["send_form"], "EFI_SUCCESS");
  EXPECT_EQ(report["run"]["stopped_at_terminal"], false);
  EXPECT_EQ(report["boot_manager"]["runs"].size(), 1u) << "the boot manager's phase ran after setup";
  EXPECT_EQ(report["boot"]["booted"]["option"], "Boot0001");
  EXPECT_EQ(report["exit_boot_services"], true) << "the loader's own ExitBootServices";
}

TEST_P(LiveTerminal, TheQuitKeysEndTheRunInsideSetupAndTheReportIsWritten) {
  const auto report_file = folder_ / "state" / "report.json";
  Pane pane(Fwsim("run " + laptop_ + " --trace --countdown 60 --state " + (folder_ / "state").string()));
  std::string screen;
  ASSERT_TRUE(pane.WaitFor("Press Esc for boot options", &screen)) << screen;
  EXPECT_NE(pane.Screen().find("debug trace:"), std::string::npos) << "--trace shows the trace";
  // 100 columns: the serial port's output and the trace are below the console; on a
  // wider terminal they move beside it.
  pane.Resize(140, 32);
  ASSERT_TRUE(pane.WaitFor(std::string(81, ' ') + "serial com1:", &screen)) << screen;
  pane.Send("Escape");
  ASSERT_TRUE(pane.WaitFor("> \u25B6 Boot Options", &screen)) << screen;
  pane.Send("Down Down Down Enter");  // into the file explorer's own formset
  ASSERT_TRUE(pane.WaitFor("File Explorer", &screen)) << screen;
  pane.Send("C-]");
  ASSERT_TRUE(pane.WaitFor("exit 0", &screen)) << screen;
  EXPECT_NE(pane.Screen().find("ended at the terminal"), std::string::npos) << pane.Screen();
  const nlohmann::json report = nlohmann::json::parse(ReadFile(report_file));
  EXPECT_EQ(report["run"]["stopped_at_terminal"], true);
  EXPECT_EQ(report["run"]["send_form"], "EFI_ABORTED");
  EXPECT_FALSE(report.contains("boot_manager")) << "nothing ran after the stop";
}

// GRUB (test media from the Debian archive, scripts/fetch-test-loaders) started from
// Boot From File takes the keys typed at its prompt: the loader's console is usable.
TEST_P(LiveTerminal, GrubStartedFromSetupTakesTheKeysTypedAtItsPrompt) {
  const std::filesystem::path loaders = SELVANE_TEST_LOADERS_DIR;
  ASSERT_TRUE(std::filesystem::exists(loaders / "grubx64.efi"))
      << (loaders / "grubx64.efi").string() << " is missing: run scripts/fetch-test-loaders";
  const std::filesystem::path examples = std::string(SELVANE_SOURCE_DIR) + "/examples/machines";
  std::filesystem::copy(examples / "disks", folder_ / "disks", std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(examples / "laptop.json", folder_ / "laptop.json");
  const auto esp_loaders = folder_ / "disks" / "laptop-esp" / "EFI" / "Loaders";
  std::filesystem::create_directories(esp_loaders);
  std::filesystem::copy_file(loaders / "grubx64.efi", esp_loaders / "grubx64.efi");

  Pane pane(Fwsim("run " + (folder_ / "laptop.json").string() + " --countdown 60 --state " +
                  (folder_ / "state").string()));
  std::string screen;
  ASSERT_TRUE(pane.WaitFor("Press Esc for boot options", &screen)) << screen;
  pane.Send("Escape");
  ASSERT_TRUE(pane.WaitFor("> \u25B6 Boot Options", &screen)) << screen;
  // Boot From File, SYSTEM, its EFI folder, Loaders (the fourth line of ., .., BOOT,
  // Loaders, ...), grubx64.efi (the third line of ., .., grubx64.efi).
  pane.Send("Down Down Down Enter");
  ASSERT_TRUE(pane.WaitFor("> SYSTEM, ", &screen)) << screen;
  pane.Send("Enter");
  ASSERT_TRUE(pane.WaitFor("> <EFI>", &screen)) << screen;
  pane.Send("Enter");
  ASSERT_TRUE(pane.WaitFor("<Loaders>", &screen)) << screen;
  pane.Send("Down Down Down Enter");
  ASSERT_TRUE(pane.WaitFor("  grubx64.efi", &screen)) << screen;
  pane.Send("Home Down Down Enter");
  ASSERT_TRUE(pane.WaitFor("grub>", &screen)) << screen;
  pane.Send("'echo typed-at-the-terminal' Enter");
  ASSERT_TRUE(pane.WaitFor("\ntyped-at-the-terminal", &screen)) << screen;
  pane.Send("C-]");
  ASSERT_TRUE(pane.WaitFor("exit 0", &screen)) << screen;
}

// GRUB booted by the platform's boot manager as the laptop's ubuntu option (BootOrder's
// second, after Windows' loader is refused), with no countdown: its prompt takes the keys
// typed, and the quit keys end the run inside it with the report written.
TEST_P(LiveTerminal, GrubBootedFromBootOrderTakesTheKeysTypedAtItsPrompt) {
  const std::filesystem::path loaders = SELVANE_TEST_LOADERS_DIR;
  ASSERT_TRUE(std::filesystem::exists(loaders / "grubx64.efi"))
      << (loaders / "grubx64.efi").string() << " is missing: run scripts/fetch-test-loaders";
  const std::filesystem::path examples = std::string(SELVANE_SOURCE_DIR) + "/examples/machines";
  std::filesystem::copy(examples / "disks", folder_ / "disks", std::filesystem::copy_options::recursive);
  const auto esp_loaders = folder_ / "disks" / "laptop-esp" / "EFI" / "Loaders";
  std::filesystem::create_directories(esp_loaders);
  std::filesystem::copy_file(loaders / "grubx64.efi", esp_loaders / "grubx64.efi");
  nlohmann::json machine = nlohmann::json::parse(ReadFile(examples / "laptop.json"));
  for (nlohmann::json& variable : machine["variables"])
    if (variable["name"] == "Boot0001")
      variable["data"]["load_option"]["device_path"][1]["path"] = "\\EFI\\Loaders\\grubx64.efi";
  std::ofstream(folder_ / "laptop.json") << machine.dump();

  const auto report_file = folder_ / "state" / "report.json";
  Pane pane(Fwsim("run " + (folder_ / "laptop.json").string() + " --countdown 0 --state " +
                  (folder_ / "state").string()));
  std::string screen;
  ASSERT_TRUE(pane.WaitFor("File Explorer", &screen)) << screen;  // the boot maintenance option
  pane.Send("Escape");
  ASSERT_TRUE(pane.WaitFor("grub>", &screen)) << screen;
  pane.Send("'echo typed-at-the-terminal' Enter");
  ASSERT_TRUE(pane.WaitFor("\ntyped-at-the-terminal", &screen)) << screen;
  pane.Send("C-]");
  ASSERT_TRUE(pane.WaitFor("exit 0", &screen)) << screen;
  EXPECT_NE(pane.Screen().find("ended at the terminal"), std::string::npos) << pane.Screen();
  const nlohmann::json report = nlohmann::json::parse(ReadFile(report_file));
  EXPECT_EQ(report["run"]["stopped_at_terminal"], true);
  const nlohmann::json& attempts = report["boot"]["attempts"];
  ASSERT_EQ(attempts.size(), 2u) << "nothing was booted after the run was ended inside GRUB: " << attempts.dump(1);
  EXPECT_EQ(attempts[1]["option"], "Boot0001");
  EXPECT_EQ(attempts[1]["targets"][0]["load_image"], "EFI_SUCCESS");
  EXPECT_TRUE(attempts[1]["targets"][0].value("run_ended", false)) << attempts[1].dump(1);
  EXPECT_EQ(report["exit_boot_services"], false);
}

INSTANTIATE_TEST_SUITE_P(Builds, LiveTerminal, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Image" : "Host"; });

TEST(LiveTerminalRefusals, WithoutATerminalRunSaysSoOnce) {
  int status = 0;
  const std::string output =
      Shell(std::string(FWSIM_PATH) + " run " + SELVANE_SOURCE_DIR + "/examples/machines/laptop.json </dev/null",
            &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(output,
            "fwsim: run shows the machine on a terminal; without one, fwsim boot runs it and writes the report\n");
}

}  // namespace
