#include "tools/fwsim/terminal/live_machine.h"

#include "sim/boot_services/boot_services.h"
#include "sim/console/text_console.h"
#include "sim/platform/platform.h"

namespace fwsim {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(40);
constexpr int kKeyPollMs = 20;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// What the machine's serial ports have sent (the report's "written" of each port).
std::vector<PanelSection> SerialSections(const sim::Platform& platform) {
  std::vector<PanelSection> sections;
  for (const auto& device : platform.Devices()) {
    if (device->Kind() != "serial-port") continue;
    nlohmann::json section;
    device->Report(section);
    sections.push_back({"serial " + device->Name() + ":", Lines(section.value("written", std::string()))});
  }
  return sections;
}

}  // namespace

LiveMachine::LiveMachine(sim::Platform& platform, LiveTerminal& terminal, bool show_trace)
    : platform_(platform), terminal_(terminal), show_trace_(show_trace) {
  platform_.Boot().SetIdleHook([this] { return Idle(); });
  platform_.Console().SetChangeHook([this] { ConsoleChanged(); });
  platform_.Console().SetKeySource([this] { Poll(); });
  last_idle_ = std::chrono::steady_clock::now();
}

LiveMachine::~LiveMachine() {
  platform_.Boot().SetIdleHook({});
  platform_.Console().SetChangeHook({});
  platform_.Console().SetKeySource({});
}

void LiveMachine::SetStatus(std::string status) {
  status_ = std::move(status);
  Redraw();
}

void LiveMachine::Redraw() {
  std::vector<PanelSection> panel = SerialSections(platform_);
  if (show_trace_) panel.push_back({"debug trace:", platform_.TraceLines()});
  terminal_.Draw(platform_.Console(), status_ + "   " + kQuitKeyName + " ends the run", panel);
  last_draw_ = std::chrono::steady_clock::now();
}

void LiveMachine::Feed(const TerminalKey& key) {
  if (key.quit) {
    stopped_ = true;
    return;
  }
  platform_.Console().QueueKeys({key.key});
}

std::optional<std::uint32_t> LiveMachine::TakeKey(int timeout_ms) {
  auto key = terminal_.ReadKey(timeout_ms);
  if (!key) return std::nullopt;
  if (key->quit) {
    stopped_ = true;
    return std::nullopt;
  }
  return key->key;
}

// Output while the firmware runs: drawn now and then; keys typed meanwhile are kept in
// the console's input, as a keyboard buffers them.
void LiveMachine::ConsoleChanged() {
  if (std::chrono::steady_clock::now() - last_draw_ < kRedrawInterval) return;
  Redraw();
  while (auto key = terminal_.ReadKey(0)) Feed(*key);
}

// Code polls the keyboard (ReadKeyStroke found no key): a key typed within a
// millisecond, the keyboard's poll period, so a polling loop runs at the pace of the
// wall clock as its virtual clock does.
void LiveMachine::Poll() {
  if (stopped_) throw LiveRunStopped{};
  if (std::chrono::steady_clock::now() - last_draw_ >= kRedrawInterval) Redraw();
  if (auto key = terminal_.ReadKey(1)) Feed(*key);
  if (stopped_) throw LiveRunStopped{};
}

// WaitForEvent found nothing ready: show the screen and wait a little for the person.
// The virtual clock follows the wall clock meanwhile, so a timer the firmware waits on
// (a loader's countdown) fires when it would on a real machine.
bool LiveMachine::Idle() {
  if (stopped_) throw LiveRunStopped{};
  Redraw();
  if (auto key = terminal_.ReadKey(kKeyPollMs)) Feed(*key);
  if (stopped_) throw LiveRunStopped{};
  const auto now = std::chrono::steady_clock::now();
  auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_idle_).count();
  last_idle_ = now;
  // A long gap since the last call is the firmware's own work before this wait began.
  if (waited > 200'000'000) waited = kKeyPollMs * 1'000'000LL;
  platform_.Boot().AdvanceTime(static_cast<std::uint64_t>(waited));
  return true;
}

}  // namespace fwsim
