#include "sim/platform/platform.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "sim/boot_services/boot_services.h"
#include "sim/buses/cmos.h"
#include "sim/buses/pci_config_window.h"
#include "sim/buses/pm_timer.h"
#include "sim/buses/post_code_port.h"
#include "sim/buses/system_bus.h"
#include "sim/core/hex_text.h"
#include "sim/core/host_file.h"
#include "sim/console/text_console.h"
#include "sim/pi/dxe_services.h"
#include "sim/pi/hob_list.h"
#include "sim/pi/pcd_database.h"
#include "sim/pe/image_calls.h"
#include "sim/platform/acpi_tables.h"
#include "sim/platform/firmware_variables.h"
#include "sim/pe/pe_image_provider.h"
#include "sim/pe/pe_loader.h"
#include "sim/platform/host_images.h"
#include "sim/protocols/device_path_utilities.h"
#include "sim/runtime/runtime_services.h"
#include "sim/runtime/variable_store.h"
#include "uefi/hob.h"
#include "uefi/protocols/pcd.h"

namespace sim {
namespace {

Platform* g_active = nullptr;

constexpr char kCmosStateFile[] = "cmos.bin";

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

// A media file path node naming the image, then the end node: the file path a
// dispatcher gives an image it loads from a firmware volume file of that name.
std::vector<std::uint8_t> FileDevicePath(const std::string& file) {
  std::u16string name = u"\\" + Utf8ToUtf16(file).value_or(u"image.efi");
  std::size_t length = 4 + (name.size() + 1) * 2;
  std::vector<std::uint8_t> path = {MEDIA_DEVICE_PATH, 0x04, static_cast<std::uint8_t>(length),
                                    static_cast<std::uint8_t>(length >> 8)};
  for (char16_t c : name) {
    path.push_back(static_cast<std::uint8_t>(c));
    path.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  path.insert(path.end(), {0, 0, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0});
  return path;
}

}  // namespace

Platform::Platform(const Machine& machine, PlatformOptions options)
    : machine_(machine), options_(std::move(options)) {
  // Everything that can reject the description runs before the state folder is read or
  // written.
  CreateDevices();
  CheckImages();
  variables_ = std::make_unique<VariableStore>(instruments_, machine_.variable_store, options_.state_dir, &board_time_);
  try {
    BuildCore();
    variables_->Seed(machine_.variables);
    PublishFirmwareVariables(*variables_, machine_.firmware_variables);
    LoadCmosState();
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
  if (g_active == nullptr) previous_bus_ = HwSetBus(bus_.get());
  else HwSetBus(bus_.get());
  g_active = this;
}

void Platform::CreateDevices() {
  BaseFolderScope scope(machine_.base_folder);
  DeviceImagesFolderScope images(options_.images_dir);
  for (const auto& seed : machine_.devices) {
    DeviceFactory factory = DeviceKinds::Find(seed.kind);
    if (factory == nullptr)
      throw MachineError(seed.json_path + "/kind", "unknown device kind \"" + seed.kind + "\"");
    const nlohmann::json& entry = machine_.document.at(nlohmann::json::json_pointer(seed.json_path));
    std::unique_ptr<Device> device = factory(ConfigNode(entry, seed.json_path), seed.name);
    if (!device) throw MachineError(seed.json_path, "the \"" + seed.kind + "\" model refused this entry");
    devices_.push_back(std::move(device));
  }
}

std::filesystem::path Platform::PeImagePath(const std::string& name) const {
  return PeImageFile(options_.images_dir, name);
}

void Platform::CheckImages() const {
  for (std::size_t i = 0; i < machine_.images.size(); ++i) {
    const std::string& name = machine_.images[i].name;
    std::error_code error;
    std::filesystem::path file = PeImagePath(name);
    if (!options_.images_dir.empty() && file.empty() && FindHostImage(name) == nullptr)
      throw MachineError("/images/" + std::to_string(i),
                         "\"" + Shortened(name) + "\" is not an image name (a file name in the --images folder, no path)");
    bool pe = !file.empty() && std::filesystem::exists(file, error);
    if (!pe && FindHostImage(name) == nullptr)
      throw MachineError("/images/" + std::to_string(i), "unknown image \"" + Shortened(name) + "\"");
  }
}

void Platform::BuildCore() {
  bus_ = std::make_unique<SystemBus>(clock_);
  bus_->SetUnclaimedMemoryEndsRun(machine_.unclaimed_memory_ends_run);
  cmos_ = std::make_unique<Cmos>(machine_.cmos[0], machine_.cmos[1]);
  cmos_->Attach(*bus_);
  post_codes_ = std::make_unique<PostCodePort>(clock_);
  post_codes_->Attach(*bus_);
  pm_timer_ = std::make_unique<PmTimer>(clock_);
  pm_timer_->Attach(*bus_);
  for (const auto& window : machine_.memory_windows) bus_->AddWindow(window.name, window.base, window.bytes, window.read_only);
  pci_config_ = std::make_unique<PciConfigWindow>();
  pci_config_->Attach(*bus_);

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
  dxe_services_ = std::make_unique<DxeServices>(instruments_, machine_, boot_services_->Table(), [this] { return Dispatch(); });
  console_ = std::make_unique<TextConsole>(instruments_, machine_.console, clock_);
  Activate();

  boot_services_->AddImageProvider([](const ImageRequest& request) -> std::optional<ImageProviderResult> {
    std::string name = HostImageNameFromSource(request.source, request.source_size);
    if (name.empty()) return std::nullopt;
    const HostImage* image = FindHostImage(name);
    if (image == nullptr) return ImageProviderResult{std::nullopt, EFI_NOT_FOUND};
    LoadedImageInfo info;
    info.name = image->name;
    info.entry = image->entry;
    info.subsystem = image->kind == ImageKind::Application   ? IMAGE_SUBSYSTEM_EFI_APPLICATION
                     : image->kind == ImageKind::RuntimeDriver ? IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER
                                                               : IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER;
    // A host-linked image has no mapping of its own: the page that holds its entry
    // point stands for it, so the memory map shows its code where it runs.
    info.image_base = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(image->entry) / 4096 * 4096);
    info.image_size = 4096;
    return ImageProviderResult{info, EFI_SUCCESS};
  });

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
  BuildSystemTable();
  boot_services_->AttachSystemTable(&system_table_);
  console_->Install(*boot_services_);
  system_table_.ConsoleInHandle = console_->InputHandle();
  system_table_.ConIn = console_->Input();
  system_table_.ConsoleOutHandle = console_->OutputHandle();
  system_table_.ConOut = console_->Output();
  system_table_.StandardErrorHandle = console_->OutputHandle();
  system_table_.StdErr = console_->Output();
  InstallConfigurationTables();
  boot_services_->InstallOnNewHandle(EFI_PCD_PROTOCOL_GUID, pcds_->Protocol());
  // The DXE core publishes the device path utilities on every platform.
  InstallDevicePathUtilities(*boot_services_);
}

void Platform::BuildSystemTable() {
  auto vendor = Utf8ToUtf16(machine_.firmware_vendor);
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

void Platform::LoadCmosState() {
  if (options_.state_dir.empty()) return;
  std::filesystem::path file = options_.state_dir / kCmosStateFile;
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return;
  HostFileRead read = ReadHostFile(file, 512);
  if (!read.problem.empty() && read.problem.rfind("larger than", 0) != 0)
    throw StateError(file.string() + ": " + read.problem);
  const std::vector<std::uint8_t>& bytes = read.bytes;
  if (bytes.size() != 512) throw StateError(file.string() + ": expected 512 bytes (two CMOS banks)");
  for (int bank = 0; bank < 2; ++bank)
    for (int index = 0; index < 256; ++index)
      cmos_->Write(bank, static_cast<std::uint8_t>(index), bytes[bank * 256 + index]);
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

void Platform::AddTraceLine(std::string line) { trace_lines_.push_back(std::move(line)); }

EFI_STATUS Platform::RunGuarded(const std::function<EFI_STATUS()>& body) {
  if (ResetRequested()) return EFI_ABORTED;
  if (run_depth_ > 0) return body();  // the outermost call catches a reset
  ++run_depth_;
  EFI_STATUS status;
  try {
    status = body();
  } catch (const ImageFault& fault) {
    faults_.push_back({fault.image, fault.offset, fault.kind, clock_.NowNanoseconds()});
    // The fault is the failure of the image run it happened in, when it is one the
    // platform started by name.
    for (auto run = image_runs_.rbegin(); run != image_runs_.rend(); ++run) {
      if (run->status != EFI_NOT_STARTED || run->name + ".efi" != fault.image) continue;
      run->status = EFI_ABORTED;
      run->failure = "fault at " + fault.image + "+" + Hex(fault.offset) + ": " + fault.kind;
      break;
    }
    status = EFI_ABORTED;
  } catch (const LoaderTakeover& takeover) {
    RecordTakeover({takeover.image, takeover.step, clock_.NowNanoseconds()});
    status = EFI_ABORTED;
  } catch (const InputWaitEnded& ended) {
    input_wait_ = InputWait{ended.since_ns, ended.ended_ns};
    status = EFI_ABORTED;
  } catch (const RunEnded&) {
    status = EFI_ABORTED;
  }
  --run_depth_;
  return status;
}

EFI_STATUS Platform::StartImage(const std::string& name) {
  return RunGuarded([&] { return StartImageNow(name); });
}

EFI_STATUS Platform::StartImageNow(const std::string& name) {
  std::vector<std::uint8_t> source;
  std::filesystem::path pe = PeImagePath(name);
  std::error_code error;
  if (!pe.empty() && std::filesystem::exists(pe, error)) {
    // A file that is not an image (empty, a folder, too large) does not load.
    HostFileRead read = ReadHostFile(pe, kMaxImageSize);
    if (read.problem.empty() && read.bytes.empty()) read.problem = "the file is empty";
    if (!read.problem.empty()) {
      std::fprintf(stderr, "fwsim: %s.efi refused: %s\n", name.c_str(), read.problem.c_str());
      image_runs_.push_back({name, EFI_LOAD_ERROR, clock_.NowNanoseconds(), read.problem});
      return EFI_LOAD_ERROR;
    }
    source = std::move(read.bytes);
  } else if (FindHostImage(name)) {
    source = HostImageSource(name);
  } else {
    image_runs_.push_back({name, EFI_NOT_FOUND, clock_.NowNanoseconds(), {}});
    return EFI_NOT_FOUND;
  }
  std::size_t run = image_runs_.size();
  image_runs_.push_back({name, EFI_NOT_STARTED, clock_.NowNanoseconds(), {}});
  EFI_BOOT_SERVICES* bs = boot_services_->Table();
  EFI_HANDLE handle = nullptr;
  std::vector<std::uint8_t> path = FileDevicePath(name + ".efi");
  EFI_STATUS status = bs->LoadImage(FALSE, firmware_handle_, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
                                    source.data(), source.size(), &handle);
  if (!EFI_ERROR(status)) {
    UINTN exit_data_size = 0;
    CHAR16* exit_data = nullptr;
    status = bs->StartImage(handle, &exit_data_size, &exit_data);
    if (exit_data) bs->FreePool(exit_data);
  }
  image_runs_[run].status = status;
  return status;
}

bool Platform::DependenciesMet(const ImageSeed& image) const {
  for (const auto& guid : image.depex)
    if (boot_services_->FindHandles(guid).empty()) return false;
  return true;
}

EFI_STATUS Platform::Dispatch() {
  if (dispatching_) return EFI_ALREADY_STARTED;
  return RunGuarded([&] {
    dispatching_ = true;
    image_done_.resize(machine_.images.size(), false);
    bool any = false;
    for (bool progress = true; progress && !ResetRequested();) {
      progress = false;
      for (std::size_t i = 0; i < machine_.images.size() && !ResetRequested(); ++i) {
        if (image_done_[i] || !DependenciesMet(machine_.images[i])) continue;
        image_done_[i] = true;
        progress = any = true;
        StartImageNow(machine_.images[i].name);
      }
    }
    dispatching_ = false;
    return any ? EFI_SUCCESS : EFI_NOT_FOUND;
  });
}

std::vector<std::string> Platform::PendingImages() const {
  std::vector<std::string> pending;
  for (std::size_t i = 0; i < machine_.images.size(); ++i)
    if (i >= image_done_.size() || !image_done_[i]) pending.push_back(machine_.images[i].name);
  return pending;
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

void Platform::SaveState() {
  if (options_.state_dir.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(options_.state_dir, error);
  if (error) throw StateError(options_.state_dir.string() + ": " + error.message());
  std::filesystem::path file = options_.state_dir / kCmosStateFile;
  std::filesystem::path temporary = options_.state_dir / (std::string(".") + kCmosStateFile + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (int bank = 0; bank < 2; ++bank)
      out.write(reinterpret_cast<const char*>(cmos_->Bank(bank).data()), 256);
    if (!out) throw StateError(temporary.string() + ": cannot be written");
  }
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw StateError(file.string() + ": " + error.message());
  }
}

}  // namespace sim
