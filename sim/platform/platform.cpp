#include "sim/platform/platform.h"

#include <stdexcept>

#include "sim/boot_services/boot_services.h"
#include "sim/buses/cmos.h"
#include "sim/buses/pci_config_window.h"
#include "sim/buses/pm_timer.h"
#include "sim/buses/post_code_port.h"
#include "sim/buses/system_bus.h"
#include "sim/console/text_console.h"
#include "sim/pe/pe_image_provider.h"
#include "sim/pi/dxe_services.h"
#include "sim/pi/hob_list.h"
#include "sim/pi/pcd_database.h"
#include "sim/platform/acpi_tables.h"
#include "sim/platform/cmos_state_file.h"
#include "sim/platform/firmware_variables.h"
#include "sim/platform/host_image_provider.h"
#include "sim/platform/host_images.h"
#include "sim/protocols/device_path_utilities.h"
#include "sim/runtime/runtime_services.h"
#include "sim/runtime/variable_store.h"
#include "uefi/hob.h"
#include "uefi/protocols/pcd.h"

namespace sim {
namespace {

Platform* g_active = nullptr;

// Restores the folder that {"file": ...} references resolve against.
class BaseFolderScope {
 public:
  explicit BaseFolderScope(const std::filesystem::path& folder) : previous_(ConfigNode::BaseFolder()) {
    ConfigNode::SetBaseFolder(folder.string());
  }
  ~BaseFolderScope() { ConfigNode::SetBaseFolder(previous_); }

 private:
  std::string previous_;
};

}  // namespace

Platform::Platform(const Machine& machine, PlatformOptions options) : machine_(machine), options_(std::move(options)) {
  // Everything that can reject the description runs before the state folder is read or
  // written.
  CreateDevices();
  CheckQueuedImages(machine_.images, options_.images_dir);
  variables_ = std::make_unique<VariableStore>(instruments_, machine_.variable_store, options_.state_dir, &board_time_);
  try {
    BuildCore();
    variables_->Seed(machine_.variables);
    PublishFirmwareVariables(*variables_, machine_.firmware_variables);
    LoadCmosState(options_.state_dir, *cmos_);
    InstallDevices();
    // Only a description that built completely leaves its seeds in the state folder.
    variables_->PersistSeeds();
    RecordStateAtStart();
    // The counts describe the run: the platform's own set-up calls are not part of it,
    // nor is their board time.
    instruments_.calls.clear();
    boot_services_->SetBoardTime(&board_time_);
  } catch (...) {
    Deactivate();
    throw;
  }
}

Platform::~Platform() { Deactivate(); }

void Platform::Deactivate() {
  if (g_active == this) {
    HwSetBus(previous_bus_);
    g_active = nullptr;
  }
}

Platform* Platform::Active() { return g_active; }

void Platform::Activate() {
  boot_services_->Activate();
  runtime_services_->Activate();
  pcds_->Activate();
  dxe_services_->Activate();
  // The earlier bus is remembered only when no platform is active; activating this one a second
  // time would otherwise record its own bus as the one to restore.
  if (g_active == nullptr) previous_bus_ = HwSetBus(bus_.get());
  else HwSetBus(bus_.get());
  g_active = this;
}

void Platform::CreateDevices() {
  BaseFolderScope scope(machine_.base_folder);
  DeviceImagesFolderScope images(options_.images_dir);
  for (const auto& seed : machine_.devices) {
    DeviceFactory factory = DeviceKinds::Find(seed.kind);
    if (factory == nullptr) throw MachineError(seed.json_path + "/kind", "unknown device kind \"" + seed.kind + "\"");
    const nlohmann::json& entry = machine_.document.at(nlohmann::json::json_pointer(seed.json_path));
    std::unique_ptr<Device> device = factory(ConfigNode(entry, seed.json_path), seed.name);
    if (!device) throw MachineError(seed.json_path, "the \"" + seed.kind + "\" model refused this entry");
    devices_.push_back(std::move(device));
  }
}

void Platform::BuildCore() {
  BuildBuses();
  BuildServices();
  Activate();
  BuildImageLoading();
  BuildSystemTable();
  boot_services_->AttachSystemTable(&system_table_);
  AttachConsole();
  InstallConfigurationTables();
  boot_services_->InstallOnNewHandle(EFI_PCD_PROTOCOL_GUID, pcds_->Protocol());
  // The DXE core publishes the device path utilities on every platform.
  InstallDevicePathUtilities(*boot_services_);
}

// The I/O ports and memory windows: CMOS, POST codes, PM timer, the machine's windows
// and PCI Express configuration space.
void Platform::BuildBuses() {
  bus_ = std::make_unique<SystemBus>(clock_);
  bus_->SetUnclaimedMemoryEndsRun(machine_.unclaimed_memory_ends_run);
  cmos_ = std::make_unique<Cmos>(machine_.cmos[0], machine_.cmos[1]);
  cmos_->Attach(*bus_);
  post_codes_ = std::make_unique<PostCodePort>(clock_);
  post_codes_->Attach(*bus_);
  pm_timer_ = std::make_unique<PmTimer>(clock_);
  pm_timer_->Attach(*bus_);
  for (const auto& window : machine_.memory_windows)
    bus_->AddWindow(window.name, window.base, window.bytes, window.read_only);
  pci_config_ = std::make_unique<PciConfigWindow>();
  pci_config_->Attach(*bus_);
}

void Platform::BuildServices() {
  boot_services_ = std::make_unique<BootServices>(clock_, instruments_);
  runtime_services_ = std::make_unique<RuntimeServices>(
      clock_, instruments_, *variables_, machine_.base_time,
      [this](EFI_RESET_TYPE type, EFI_STATUS status, UINTN size, const void* data) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        RecordReset({type, status, bytes ? std::vector<std::uint8_t>(bytes, bytes + size) : std::vector<std::uint8_t>{},
                     clock_.NowNanoseconds()});
      },
      &board_time_);
  hobs_ = std::make_unique<HobList>(machine_.boot_mode, machine_.hobs);
  pcds_ = std::make_unique<PcdDatabase>(instruments_, machine_.pcds);
  dxe_services_ =
      std::make_unique<DxeServices>(instruments_, machine_, boot_services_->Table(), [this] { return Dispatch(); });
  console_ = std::make_unique<TextConsole>(instruments_, machine_.console, clock_);
}

// The image providers, what ExitBootServices does to the platform, and the dispatcher of
// the machine's image queue.
void Platform::BuildImageLoading() {
  boot_services_->AddImageProvider(MakeHostImageProvider());
  // Any PE file loads, with --images or without: the machine's drivers stay host-linked
  // (their sources name them, the provider above takes them), every other file on a
  // volume is an image of its own.
  boot_services_->AddImageProvider(MakePeImageProvider());

  boot_services_->SetExitHook([this] {
    boot_services_exited_ = true;
    runtime_services_->EnterRuntime();
    for (auto& device : devices_) device->OnExitBootServices(*this);
  });
  firmware_handle_ = boot_services_->CoreImageHandle();
  dispatcher_ = std::make_unique<ImageDispatcher>(machine_.images, options_.images_dir, *boot_services_,
                                                  firmware_handle_, run_, clock_);
}

void Platform::AttachConsole() {
  console_->Install(*boot_services_);
  system_table_.ConsoleInHandle = console_->InputHandle();
  system_table_.ConIn = console_->Input();
  system_table_.ConsoleOutHandle = console_->OutputHandle();
  system_table_.ConOut = console_->Output();
  system_table_.StandardErrorHandle = console_->OutputHandle();
  system_table_.StdErr = console_->Output();
}

void Platform::BuildSystemTable() {
  auto vendor = Utf8ToUtf16(machine_.firmware_vendor);
  // The table holds a bare pointer to the vendor text, so the string is kept in a member that
  // lives as long as the table.
  firmware_vendor_ = vendor ? *vendor : u"Simulated";
  system_table_.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  system_table_.Hdr.Revision = kBootServicesRevision;
  system_table_.Hdr.HeaderSize = sizeof system_table_;
  system_table_.FirmwareVendor = firmware_vendor_.data();
  system_table_.FirmwareRevision = machine_.firmware_revision;
  system_table_.RuntimeServices = runtime_services_->Table();
  system_table_.BootServices = boot_services_->Table();
}

void Platform::InstallConfigurationTables() {
  EFI_BOOT_SERVICES* bs = boot_services_->Table();
  bs->InstallConfigurationTable(&EFI_HOB_LIST_GUID, hobs_->Start());
  bs->InstallConfigurationTable(&DXE_SERVICES_TABLE_GUID, dxe_services_->Table());
  acpi_tables_ = std::make_unique<AcpiTables>(*boot_services_, PmTimer::kPort);
  table_data_.reserve(machine_.configuration_tables.size());
  for (const auto& table : machine_.configuration_tables) {
    table_data_.push_back(table.data);
    bs->InstallConfigurationTable(&table.guid, table_data_.back().data());
  }
}

void Platform::InstallDevices() {
  BaseFolderScope scope(machine_.base_folder);
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    try {
      devices_[i]->Install(*this);
    } catch (const std::invalid_argument& error) {
      // Two claims on the same ports or addresses.
      throw MachineError(machine_.devices[i].json_path, error.what());
    }
  }
}

Device* Platform::FindDevice(std::string_view name) const {
  for (const auto& device : devices_)
    if (device->Name() == name) return device.get();
  return nullptr;
}

EFI_STATUS Platform::ExitBootServices() {
  if (boot_services_exited_) return EFI_SUCCESS;
  EFI_STATUS status = RunGuarded([&] {
    EFI_BOOT_SERVICES* bs = boot_services_->Table();
    EFI_STATUS result = EFI_INVALID_PARAMETER;
    // As an OS loader does: read the map, exit; read it again if it changed meanwhile.
    for (int attempt = 0; attempt < 2 && result == EFI_INVALID_PARAMETER; ++attempt) {
      UINTN size = 0, key = 0, descriptor_size = 0;
      UINT32 version = 0;
      bs->GetMemoryMap(&size, nullptr, &key, &descriptor_size, &version);
      std::vector<std::uint8_t> map(size + 8 * sizeof(EFI_MEMORY_DESCRIPTOR));
      size = map.size();
      result = bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key, &descriptor_size,
                                &version);
      if (EFI_ERROR(result)) return result;
      result = bs->ExitBootServices(firmware_handle_, key);
    }
    return result;
  });
  return status;
}

void Platform::SaveState() { SaveCmosState(options_.state_dir, *cmos_); }

}  // namespace sim
