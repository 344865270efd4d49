// A failed allocation must not cost a boot option: every pool (and page) allocation of a
// laptop boot is failed in turn with fwsim boot --fail-allocation N (--fail-pages N),
// on a factory laptop and on one booted once before, with the host-linked driver and
// with Selvane.efi; each failed boot is followed by a clean one. Asserted for each N:
//   - every option that a normal boot keeps is still there, byte for byte, after the
//     failed boot (none lost or replaced), and BootOrder is well-formed;
//   - the clean boot after it leaves exactly the options and orders two clean boots
//     leave (the full grouped order is back);
//   - the failed boot leaks no more allocations than a normal boot.
//
// make test runs every SELVANE_SWEEP_STRIDE-th N (default 127) and, on the host-linked
// driver, the allocations that once cost options; SELVANE_SWEEP_STRIDE=1 sweeps every N
// (make sweep).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/boot_order_keeping/state_folder.h"

namespace {

using namespace keeping;

struct SweepCase {
  const char* name;
  bool warm;       // the laptop booted once before
  bool pe_images;  // Selvane.efi instead of the host-linked driver
};

// The allocations of the host-linked driver that once cost options: factory 43-48 (the
// Windows option replaced), 239/244/286/291 (the grouped order lost), 165 (a second
// option for a loader), 370 (a stale grouped order); warm 7 (an option dropped and the
// devices named by their paths) and 8 (the boot library strings lost at the entry, so
// the options were renamed by their paths). Then factory 176/177 and warm 264/265 (a
// file name comparison without memory taken for "another file": a second Windows
// option), factory 191 and warm 279 (a loader's short form without memory: the next
// loader of the list chosen), factory 246-251 and warm 341 (a USB stick's identity
// without memory: an option by its port beside its own), warm 325/329/349/352 (a
// device name without memory: the stick and the DVD renamed by their paths) and page 2
// (the shell file's CRC without pages: a shell option without it, for good).
const std::set<std::uint64_t> kOnceFaulty = {2,   7,   8,   43,  44,  45,  46,  47,  48,  165, 176,
                                             177, 191, 239, 244, 246, 247, 248, 249, 250, 251, 264,
                                             265, 279, 286, 291, 325, 329, 341, 349, 352, 370};

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == 0) return fallback;
  return std::max<std::uint64_t>(1, std::stoull(text));
}

void CopyFolder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from))
    if (entry.path().filename() != "report.json") fs::copy(entry.path(), to / entry.path().filename());
}

// The boot variables a sweep compares, by content rather than by number: the options
// (their bytes) and the options each order lists. A device whose option a failed boot
// could not create gets it from the next boot, at the next free number and after the
// devices registered before it; that is no loss.
struct BootState {
  std::vector<Bytes> options, boot_order, physical, virtual_order;
  explicit BootState(const fs::path& state) {
    const auto by_number = Options(state);
    for (const auto& [number, bytes] : by_number) options.push_back(bytes);
    auto listed = [&](const std::optional<Numbers>& order) {
      std::vector<Bytes> contents;
      for (std::uint16_t number : order.value_or(Numbers{})) {
        auto found = by_number.find(number);
        contents.push_back(found != by_number.end() ? found->second : Bytes{});
      }
      std::sort(contents.begin(), contents.end());
      return contents;
    };
    boot_order = listed(ReadOrder(state));
    physical = listed(ReadOrder(state, "PhysicalBootOrder", kPlatformOrders));
    virtual_order = listed(ReadOrder(state, "VirtualBootOrder", kPlatformOrders));
    std::sort(options.begin(), options.end());
    text = "BootOrder " + OrderText(ReadOrder(state)) + ", PhysicalBootOrder " +
           OrderText(ReadOrder(state, "PhysicalBootOrder", kPlatformOrders)) + ", VirtualBootOrder " +
           OrderText(ReadOrder(state, "VirtualBootOrder", kPlatformOrders)) + ", options";
    for (const auto& [number, bytes] : by_number) text += " " + OptionName(number) + " \"" + Description(bytes) + "\"";
  }
  bool SameAs(const BootState& other) const {
    return options == other.options && boot_order == other.boot_order && physical == other.physical &&
           virtual_order == other.virtual_order;
  }
  std::string text;
};

// What a normal boot from the starting folder gives, to hold the swept boots against.
struct Reference {
  fs::path start;
  std::map<std::uint16_t, Bytes> kept;  // options a normal boot leaves as they were
  std::size_t leaks = 0;
  std::optional<BootState> after_two;  // the state two clean boots leave
};

std::set<std::string> OptionTexts(const nlohmann::json& options) {
  std::set<std::string> texts;
  for (const auto& option : options) texts.insert(option.dump());
  return texts;
}

Reference MakeReference(const SweepCase& c, const fs::path& root) {
  Reference reference;
  reference.start = root / "start";
  fs::create_directories(reference.start);
  if (c.warm) Boot(reference.start, c.pe_images);
  fs::remove(reference.start / "report.json");
  const fs::path once = root / "reference";
  CopyFolder(reference.start, once);
  const BootRun first = Boot(once, c.pe_images);
  EXPECT_EQ(first.status, 0) << first.output;
  const nlohmann::json& run = first.report["boot_manager"]["runs"][0];
  const std::set<std::string> before = OptionTexts(run["before"]["options"]);
  const auto options = Options(once);
  for (const auto& option : run["after"]["options"]) {
    if (!before.count(option.dump())) continue;
    const auto number = static_cast<std::uint16_t>(std::stoul(option["number"].get<std::string>(), nullptr, 16));
    reference.kept[number] = options.at(number);
  }
  reference.leaks = first.report["memory"]["leaks"].size();
  Boot(once, c.pe_images);
  reference.after_two.emplace(once);
  return reference;
}

// The faults of one failed boot and its clean boot; empty when all is well. Reached is
// false when the run made fewer than N allocations of that kind.
std::string SweepOne(const SweepCase& c, const Reference& reference, const fs::path& folder, const char* option,
                     std::uint64_t nth, bool* reached) {
  CopyFolder(reference.start, folder);
  const BootRun failed = Boot(folder, c.pe_images, std::string(option) + " " + std::to_string(nth));
  std::ostringstream faults;
  if (failed.status != 0 || !failed.report.is_object()) {
    *reached = true;
    return "fwsim exited with " + std::to_string(failed.status) + ": " + failed.output;
  }
  *reached = failed.report["memory"]["injected_failures"].get<std::uint64_t>() != 0;
  if (!*reached) return {};

  const auto options = Options(folder);
  for (const auto& [number, bytes] : reference.kept) {
    auto found = options.find(number);
    if (found == options.end()) faults << " lost " << OptionName(number) << " \"" << Description(bytes) << "\";";
    else if (found->second != bytes) faults << " replaced " << OptionName(number) << ";";
  }
  const auto order = ReadOrder(folder);
  if (!order) faults << " no BootOrder;";
  else {
    std::set<std::uint16_t> seen;
    for (std::uint16_t number : *order) {
      if (!seen.insert(number).second) faults << " BootOrder repeats " << OptionName(number) << ";";
      // The factory BootOrder itself lists the group options before they exist.
      if (!options.count(number) && (number < 0x2001 || number > 0x2004))
        faults << " BootOrder names missing " << OptionName(number) << ";";
    }
  }
  const std::size_t leaks = failed.report["memory"]["leaks"].size();
  if (leaks > reference.leaks) faults << " " << leaks << " leaks (a normal boot: " << reference.leaks << ");";

  Boot(folder, c.pe_images);
  const BootState after(folder);
  if (!after.SameAs(*reference.after_two))
    faults << " after a clean boot: " << after.text << "; two clean boots: " << reference.after_two->text;
  return faults.str();
}

// Sweeps one kind of allocation: every stride-th N from 1 and the listed ones, until a
// run no longer reaches N. Returns the faults, one line per N, and how many N ran.
std::vector<std::string> Sweep(const SweepCase& c, const Reference& reference, const fs::path& root, const char* option,
                               std::uint64_t stride, std::uint64_t jobs, std::uint64_t* swept) {
  std::mutex lock;
  std::vector<std::string> faults;
  std::atomic<std::uint64_t> next{1};
  std::atomic<std::uint64_t> end{UINT64_MAX};
  std::atomic<std::uint64_t> count{0};
  auto worker = [&](unsigned index) {
    const fs::path folder = root / ("run" + std::to_string(index));
    for (;;) {
      const std::uint64_t nth = next++;
      if (nth >= end) break;
      if (stride > 1 && (nth - 1) % stride != 0 && (c.pe_images || !kOnceFaulty.count(nth))) continue;
      bool reached = false;
      const std::string fault = SweepOne(c, reference, folder, option, nth, &reached);
      if (!reached) {
        std::uint64_t current = end.load();
        while (nth < current && !end.compare_exchange_weak(current, nth)) {
        }
        continue;
      }
      ++count;
      if (!fault.empty()) {
        std::lock_guard<std::mutex> guard(lock);
        faults.push_back(std::string(option) + " " + std::to_string(nth) + ":" + fault);
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < jobs; ++i) threads.emplace_back(worker, i);
  for (auto& thread : threads) thread.join();
  *swept = count;
  // A run that stopped short of N tells that the sweep ended; runs past it were not
  // counted, so a worker's late fault beyond the end cannot appear.
  std::sort(faults.begin(), faults.end());
  return faults;
}

class AllocationSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(AllocationSweep, NoFailedAllocationCostsAnOption) {
  const SweepCase& c = GetParam();
  if (c.pe_images && !fs::exists(EfiFolder() / "Selvane.efi")) GTEST_FAIL() << "build the firmware images first";
  const std::uint64_t stride = EnvNumber("SELVANE_SWEEP_STRIDE", 127);
  const std::uint64_t jobs = EnvNumber("SELVANE_SWEEP_JOBS", 1);
  const fs::path root = FreshFolder(std::string("sweep_") + c.name);
  const Reference reference = MakeReference(c, root);
  ASSERT_FALSE(reference.kept.empty());

  for (const char* option : {"--fail-allocation", "--fail-pages"}) {
    std::uint64_t swept = 0;
    const std::vector<std::string> faults = Sweep(c, reference, root, option, stride, jobs, &swept);
    std::string text;
    for (const std::string& fault : faults) text += "  " + fault + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << swept << " failed boots cost something:\n" << text;
    EXPECT_GT(swept, 0u) << option;
    std::printf("[ sweep    ] %s %s: %llu failed boots (stride %llu), %zu faulty\n", c.name, option,
                static_cast<unsigned long long>(swept), static_cast<unsigned long long>(stride), faults.size());
  }
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Laptop, AllocationSweep,
                         ::testing::Values(SweepCase{"factory_host", false, false}, SweepCase{"warm_host", true, false},
                                           SweepCase{"factory_image", false, true},
                                           SweepCase{"warm_image", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
