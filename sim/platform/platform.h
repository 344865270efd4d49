// One simulated machine: built from a machine description and a state folder, it owns
// the virtual clock, the instruments, the boot and runtime services, the DXE services,
// the HOB list, the PCD database, the I/O and memory buses (CMOS, POST codes, PM timer,
// memory windows), the text console and the devices, and composes them into an
// EFI_SYSTEM_TABLE that images receive.
//
// Typical use (fwsim boot, scenario tests):
//
//   sim::Machine machine = sim::LoadMachineFile("laptop.json");   // MachineError
//   sim::Platform platform(machine, {.state_dir = "state"});     // MachineError, StateError
//   platform.Dispatch();               // runs the machine's image queue
//   platform.ExitBootServices();       // when the machine asks for it
//   nlohmann::json report = platform.Report();
//
// One platform is active at a time: the EFIAPI tables and hw/ calls reach the active
// one. The constructor activates the new platform; the destructor deactivates it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/board_time.h"
#include "sim/core/instruments.h"
#include "sim/core/virtual_clock.h"
#include "sim/machine/machine.h"
#include "sim/pe/privileged_trap.h"
#include "sim/platform/device.h"
#include "uefi/tables.h"

struct HwBus;

namespace sim {

class BootServices;
class RuntimeServices;
class VariableStore;
class SystemBus;
class Cmos;
class PostCodePort;
class PmTimer;
class PciConfigWindow;
class HobList;
class PcdDatabase;
class DxeServices;
class TextConsole;
class AcpiTables;

struct PlatformOptions {
  // Where non-volatile variables (efivarfs layout) and CMOS persist. Empty: they live in
  // memory for the life of the platform only (unit tests).
  std::filesystem::path state_dir{};
  // Folder of PE images ("<name>.efi") to run instead of the host-linked images.
  std::filesystem::path images_dir{};
};

class Platform {
 public:
  // Creates the devices (their factories check their entries), then reads the state
  // folder, then builds and installs everything. A MachineError or StateError leaves
  // the state folder as it was.
  Platform(const Machine& machine, PlatformOptions options = {});
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Makes this platform the target of the EFIAPI tables and of hw/ (HwSetBus).
  void Activate();
  static Platform* Active();

  const Machine& Description() const { return machine_; }
  const PlatformOptions& Options() const { return options_; }

  VirtualClock& Clock() { return clock_; }
  // What the clock charged for variable services, flash and boot-service calls.
  BoardTime& ModelledTime() { return board_time_; }
  const BoardTime& ModelledTime() const { return board_time_; }
  Instruments& Stats() { return instruments_; }
  BootServices& Boot() { return *boot_services_; }
  RuntimeServices& Runtime() { return *runtime_services_; }
  VariableStore& Variables() { return *variables_; }
  SystemBus& Bus() { return *bus_; }
  PciConfigWindow& PciConfig() { return *pci_config_; }
  Cmos& CmosBanks() { return *cmos_; }
  PostCodePort& PostCodes() { return *post_codes_; }
  HobList& Hobs() { return *hobs_; }
  PcdDatabase& Pcds() { return *pcds_; }
  DxeServices& Dxe() { return *dxe_services_; }
  TextConsole& Console() { return *console_; }
  EFI_SYSTEM_TABLE* SystemTable() { return &system_table_; }
  // The handle that stands for the platform firmware itself (parent of dispatched
  // images, agent for the platform's own protocol opens).
  EFI_HANDLE FirmwareHandle() const { return firmware_handle_; }

  // Devices and outside protocols, in machine order.
  const std::vector<std::unique_ptr<Device>>& Devices() const { return devices_; }
  Device* FindDevice(std::string_view name) const;
  template <typename T>
  T* FindDevice(std::string_view name) const {
    return dynamic_cast<T*>(FindDevice(name));
  }
  // The first device of a given C++ type, or null.
  template <typename T>
  T* FirstDevice() const {
    for (const auto& device : devices_)
      if (auto* typed = dynamic_cast<T*>(device.get())) return typed;
    return nullptr;
  }

  // Debug trace lines, in the order they were produced (the trace channel model adds the
  // lines it decodes). The run report lists them.
  void AddTraceLine(std::string line);
  const std::vector<std::string>& TraceLines() const { return trace_lines_; }

  // Runs every queued image of the machine whose dependencies (installed protocols) are
  // met, in queue order, again and again until none is left that can run. EFI_SUCCESS
  // when at least one image ran, EFI_NOT_FOUND when none could, EFI_ALREADY_STARTED when
  // called from inside a dispatch. The DXE services' Dispatch is this.
  EFI_STATUS Dispatch();
  // Loads and starts an image by name (host image, or PE file under images_dir) with the
  // firmware handle as parent. Returns the StartImage status; EFI_NOT_FOUND for a name
  // that is neither.
  EFI_STATUS StartImage(const std::string& name);
  struct ImageRun {
    std::string name;
    EFI_STATUS status;
    std::uint64_t started_ns;
    std::string failure;  // why it did not load or did not finish (a refused file, a fault)
  };
  const std::vector<ImageRun>& ImageRuns() const { return image_runs_; }
  // Names of queued images that never ran (dependencies never met).
  std::vector<std::string> PendingImages() const;

  // GetMemoryMap + ExitBootServices through the table, as an OS loader does. Whoever
  // calls ExitBootServices (this, or a loader the boot manager started), once it
  // succeeds the runtime services switch to runtime rules and every device's
  // OnExitBootServices runs.
  EFI_STATUS ExitBootServices();
  bool BootServicesExited() const { return boot_services_exited_; }

  // ResetSystem: recorded here; it ends the run (see RuntimeServices::ResetSystem): the
  // image that called it and every image below it are left, and Dispatch,
  // StartImage and ExitBootServices do nothing more (EFI_ABORTED).
  struct ResetRecord {
    EFI_RESET_TYPE type;
    EFI_STATUS status;
    std::vector<std::uint8_t> data;
    std::uint64_t time_ns;
  };
  const std::vector<ResetRecord>& Resets() const { return resets_; }
  void RecordReset(ResetRecord record) { resets_.push_back(std::move(record)); }

  // A fault in an image's code the trap does not emulate ends the run the same way.
  struct FaultRecord {
    std::string image;
    std::uint64_t offset;
    std::string kind;
    std::uint64_t time_ns;
  };
  const std::vector<FaultRecord>& Faults() const { return faults_; }

  // An operating-system loader took the machine over: after its own ExitBootServices it
  // took a privileged step or called a boot service (LoaderTakeover), or returned to the
  // firmware. The run ends there, as a boot ends; it is not a fault.
  struct TakeoverRecord {
    std::string image;
    std::string step;  // "boot service Stall", "privileged instruction (0f 20) at +0x1a0", ...
    std::uint64_t time_ns;
  };
  const std::optional<TakeoverRecord>& Takeover() const { return takeover_; }
  void RecordTakeover(TakeoverRecord record) { takeover_ = std::move(record); }

  // Code polled for a key after the key script ran out for the machine's input wait:
  // the run ended there as "waiting for input".
  struct InputWait {
    std::uint64_t since_ns;  // the first poll that found no key
    std::uint64_t ended_ns;
  };
  const std::optional<InputWait>& WaitingForInput() const { return input_wait_; }

  // The run ended early: a reset, a fault, a wait for input or a loader's takeover
  // (nothing more runs).
  bool ResetRequested() const {
    return !resets_.empty() || !faults_.empty() || input_wait_.has_value() || takeover_.has_value();
  }

  // Runs `body`, which may call image code (a phase of the platform after the dispatch,
  // a tool driving the pages): a reset or an image fault inside ends it with
  // EFI_ABORTED, the fault recorded as the failure of the image it happened in. After
  // the run has ended nothing runs (EFI_ABORTED); nested calls leave the ending to the
  // outermost one. Dispatch, StartImage and ExitBootServices run this way.
  EFI_STATUS RunGuarded(const std::function<EFI_STATUS()>& body);

  // Writes CMOS to the state folder (variables are written as they change).
  void SaveState();

  // The run report: POST codes, trace lines, final variables, call counts, NV writes and
  // flash programs, pool use and leaks, virtual time, bus accesses, one section per device.
  nlohmann::json Report() const;
  // A top-level section that a platform phase outside the devices (the boot manager
  // phase) adds to the run report; a later call with the same name replaces it.
  void SetReportSection(const std::string& name, nlohmann::json section) { report_sections_[name] = std::move(section); }
  nlohmann::json ReportSection(const std::string& name) const { return report_sections_.value(name, nlohmann::json()); }

 private:
  void Deactivate();
  void CreateDevices();
  void CheckImages() const;
  void LoadCmosState();
  void BuildCore();
  void BuildSystemTable();
  void InstallConfigurationTables();
  void InstallDevices();
  EFI_STATUS StartImageNow(const std::string& name);
  // DIR/<name>.efi under --images when the name is a plain file name; else empty.
  std::filesystem::path PeImagePath(const std::string& name) const;
  bool DependenciesMet(const ImageSeed& image) const;
  // The variables as the run found them (state folder and seeds) and the warnings about
  // them, for the run report (run_report.cpp).
  void RecordStateAtStart();

  Machine machine_;
  PlatformOptions options_;
  VirtualClock clock_;
  BoardTime board_time_{clock_, machine_.costs};
  Instruments instruments_;
  std::unique_ptr<SystemBus> bus_;
  std::unique_ptr<Cmos> cmos_;
  std::unique_ptr<PostCodePort> post_codes_;
  std::unique_ptr<PmTimer> pm_timer_;
  std::unique_ptr<PciConfigWindow> pci_config_;
  std::unique_ptr<BootServices> boot_services_;
  std::unique_ptr<VariableStore> variables_;
  std::unique_ptr<RuntimeServices> runtime_services_;
  std::unique_ptr<HobList> hobs_;
  std::unique_ptr<PcdDatabase> pcds_;
  std::unique_ptr<DxeServices> dxe_services_;
  std::unique_ptr<TextConsole> console_;
  std::unique_ptr<AcpiTables> acpi_tables_;
  std::vector<std::unique_ptr<Device>> devices_;
  EFI_SYSTEM_TABLE system_table_{};
  std::vector<std::vector<std::uint8_t>> table_data_;  // machine configuration tables
  std::u16string firmware_vendor_;
  EFI_HANDLE firmware_handle_ = nullptr;
  std::vector<std::string> trace_lines_;
  std::vector<ImageRun> image_runs_;
  std::vector<bool> image_done_;
  bool dispatching_ = false;
  int run_depth_ = 0;
  bool boot_services_exited_ = false;
  std::vector<ResetRecord> resets_;
  std::vector<FaultRecord> faults_;
  std::optional<TakeoverRecord> takeover_;
  std::optional<InputWait> input_wait_;
  // What PE image code trapped before this platform existed (the report counts the rest).
  TrapCounts traps_before_ = PrivilegedTrapCounts();
  HwBus* previous_bus_ = nullptr;
  nlohmann::json report_sections_ = nlohmann::json::object();
  nlohmann::json state_at_start_ = nlohmann::json::object();
};

}  // namespace sim
