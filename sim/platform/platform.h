// One simulated machine: built from a machine description and a state folder, it owns
// the virtual clock, the instruments, the boot and runtime services, the DXE services,
// the HOB list, the PCD database, the I/O and memory buses (CMOS, POST codes, PM timer,
// memory windows), the text console and the devices, and composes them into an
// EFI_SYSTEM_TABLE that images receive. Its image queue runs through an image dispatcher
// (image_dispatcher.h); how the run ended and what it adds to the report beside the
// devices is the run record's (run_record.h).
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
#include "sim/platform/image_dispatcher.h"
#include "sim/platform/run_record.h"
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
struct MemoryRoot;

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
  void AddTraceLine(std::string line) { run_.AddTraceLine(std::move(line)); }
  const std::vector<std::string>& TraceLines() const { return run_.TraceLines(); }

  // Runs every queued image of the machine whose dependencies (installed protocols) are
  // met, in queue order, again and again until none is left that can run. EFI_SUCCESS
  // when at least one image ran, EFI_NOT_FOUND when none could, EFI_ALREADY_STARTED when
  // called from inside a dispatch. The DXE services' Dispatch is this.
  EFI_STATUS Dispatch() { return dispatcher_->Dispatch(); }
  // Loads and starts an image by name (host image, or PE file under images_dir) with the
  // firmware handle as parent. Returns the StartImage status; EFI_NOT_FOUND for a name
  // that is neither.
  EFI_STATUS StartImage(const std::string& name) { return dispatcher_->StartImage(name); }
  using ImageRun = sim::ImageRun;
  const std::vector<ImageRun>& ImageRuns() const { return dispatcher_->Runs(); }
  // Names of queued images that never ran (dependencies never met).
  std::vector<std::string> PendingImages() const { return dispatcher_->Pending(); }

  // GetMemoryMap + ExitBootServices through the table, as an OS loader does. Whoever
  // calls ExitBootServices (this, or a loader the boot manager started), once it
  // succeeds the runtime services switch to runtime rules and every device's
  // OnExitBootServices runs.
  EFI_STATUS ExitBootServices();
  bool BootServicesExited() const { return boot_services_exited_; }

  // ResetSystem: recorded here; it ends the run (see RuntimeServices::ResetSystem): the
  // image that called it and every image below it are left, and Dispatch,
  // StartImage and ExitBootServices do nothing more (EFI_ABORTED).
  using ResetRecord = sim::ResetRecord;
  const std::vector<ResetRecord>& Resets() const { return run_.Resets(); }
  void RecordReset(ResetRecord record) { run_.RecordReset(std::move(record)); }

  // A fault in an image's code the trap does not emulate ends the run the same way.
  using FaultRecord = sim::FaultRecord;
  const std::vector<FaultRecord>& Faults() const { return run_.Faults(); }

  // An operating-system loader took the machine over: after its own ExitBootServices it
  // took a privileged step or called a boot service (LoaderTakeover), or returned to the
  // firmware. The run ends there, as a boot ends; it is not a fault.
  using TakeoverRecord = sim::TakeoverRecord;
  const std::optional<TakeoverRecord>& Takeover() const { return run_.Takeover(); }
  void RecordTakeover(TakeoverRecord record) { run_.RecordTakeover(std::move(record)); }

  // Code polled for a key after the key script ran out for the machine's input wait:
  // the run ended there as "waiting for input".
  using InputWait = sim::InputWait;
  const std::optional<InputWait>& WaitingForInput() const { return run_.WaitingForInput(); }

  // The run ended early: a reset, a fault, a wait for input, a loader's takeover or an
  // end asked for from outside the machine (a tool's quit key thrown as a RunEnded from
  // inside image code); nothing more runs.
  bool ResetRequested() const { return run_.Ended(); }

  // Runs `body`, which may call image code (a phase of the platform after the dispatch,
  // a tool driving the pages): a reset or an image fault inside ends it with
  // EFI_ABORTED, the fault recorded as the failure of the image it happened in. After
  // the run has ended nothing runs (EFI_ABORTED); nested calls leave the ending to the
  // outermost one. Dispatch, StartImage and ExitBootServices run this way.
  EFI_STATUS RunGuarded(const std::function<EFI_STATUS()>& body) { return run_.Guarded(body); }

  // Writes CMOS to the state folder (variables are written as they change).
  void SaveState();

  // The run report: POST codes, trace lines, final variables, call counts, NV writes and
  // flash programs, pool use and leaks, virtual time, bus accesses, one section per device.
  nlohmann::json Report() const;
  // A top-level section that a platform phase outside the devices (the boot manager
  // phase) adds to the run report; a later call with the same name replaces it.
  void SetReportSection(const std::string& name, nlohmann::json section) {
    run_.SetReportSection(name, std::move(section));
  }
  nlohmann::json ReportSection(const std::string& name) const { return run_.ReportSection(name); }

 private:
  void Deactivate();
  void CreateDevices();
  void BuildCore();
  void BuildBuses();
  void BuildServices();
  void BuildImageLoading();
  void BuildSystemTable();
  void AttachConsole();
  void InstallConfigurationTables();
  void InstallDevices();
  // The variables as the run found them (state folder and seeds) and the warnings about
  // them, for the run report (run_report.cpp).
  void RecordStateAtStart();
  // What the firmware may still hold allocations through (allocation_reach.h).
  std::vector<MemoryRoot> MemoryRoots() const;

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
  RunRecord run_{clock_, [this](const FaultRecord& fault) {
                   if (dispatcher_) dispatcher_->ChargeFault(fault);
                 }};
  std::unique_ptr<ImageDispatcher> dispatcher_;  // made once the boot services are
  bool boot_services_exited_ = false;
  // What PE image code trapped before this platform existed (the report counts the rest).
  TrapCounts traps_before_ = PrivilegedTrapCounts();
  HwBus* previous_bus_ = nullptr;
  nlohmann::json state_at_start_ = nlohmann::json::object();
  mutable std::vector<const void*> interface_roots_;
};

}  // namespace sim
