#include "tests/device_paths/firmware_fixture.h"

#include <cstring>

#include "boot_manager/core/device_path_usb_wwid.h"
#include "boot_manager/core/driver_state.h"
#include "sim/boot_services/boot_services.h"
#include "sim/protocols/device_path_bytes.h"
#include "support/memory/pool.h"
#include "support/platform_config/platform_config_state.h"
#include "support/services.h"
#include "uefi/protocols/boot_manager_services.h"
#include "uefi/protocols/device_path_utilities.h"

namespace device_paths_test {

void FirmwareTest::Start(nlohmann::json devices, nlohmann::json variables, std::filesystem::path base_folder) {
  nlohmann::json machine = {{"name", "paths-test"}, {"devices", devices}, {"variables", variables}};
  StartMachine(sim::ParseMachine(machine.dump(), "paths-test.json", base_folder));
}

void FirmwareTest::StartMachine(const sim::Machine& machine, sim::PlatformOptions options) {
  ResetPlatformConfigState();
  platform_ = std::make_unique<sim::Platform>(machine, std::move(options));
  SupportInitialize(platform_->SystemTable());
  ResetDriverCoreState();
  gDriverCore.ImageHandle = platform_->FirmwareHandle();
  void* utilities = nullptr;
  ASSERT_EQ(Bs()->LocateProtocol(&EFI_DEVICE_PATH_UTILITIES_PROTOCOL_GUID, nullptr, &utilities), EFI_SUCCESS);
  gDriverCore.DevicePathUtilities = static_cast<EFI_DEVICE_PATH_UTILITIES_PROTOCOL*>(utilities);
  void* services = nullptr;
  if (!EFI_ERROR(Bs()->LocateProtocol(&kBootManagerServicesProtocolGuid, nullptr, &services)))
    gDriverCore.BootManagerServices = static_cast<BootManagerServicesProtocol*>(services);
  auto* shared = static_cast<BootManagerSharedState*>(PoolAllocZeroed(sizeof(BootManagerSharedState)));
  ASSERT_NE(shared, nullptr);
  InitializeBootManagerSharedState(shared);
  gDriverCore.SharedState = shared;
}

void FirmwareTest::TearDown() {
  if (BootManagerSharedState* shared = gDriverCore.SharedState) {
    ListEntry* head = &shared->UsbWwidCache;
    while (!ListIsEmpty(head)) {
      ListEntry* link = head->ForwardLink;
      ListRemove(link);
      auto* entry = ListRecord<UsbWwidCacheEntry>(link, offsetof(UsbWwidCacheEntry, Link));
      PoolFree(entry->FullPath);
      PoolFree(entry->WwidNode);
      PoolFree(entry);
    }
    PoolFree(shared);
  }
  // The trace channel's record lives as long as the driver: the test ends that life.
  if (gPlatformConfig.TraceHandle != nullptr) PoolFree(gPlatformConfig.TraceHandle);
  ResetPlatformConfigState();
  if (platform_) {
    for (const sim::Allocation& leak : platform_->Boot().Leaks())
      if (leak.kind == sim::Allocation::Kind::Pool) ADD_FAILURE() << "pool leaked: " << leak.bytes << " bytes";
  }
  ResetDriverCoreState();
  SupportInitialize(nullptr);
  platform_.reset();
}

void FirmwareTest::SetGlobal(const std::u16string& name, const Bytes& data) {
  // Attributes 7 are non-volatile (1), boot service access (2) and runtime access (4).
  ASSERT_EQ(Rt()->SetVariable(name.c_str(), &EFI_GLOBAL_VARIABLE, 7, data.size(), data.data()), EFI_SUCCESS);
}

std::optional<Bytes> FirmwareTest::Global(const std::u16string& name) {
  UINTN size = 0;
  if (Rt()->GetVariable(name.c_str(), &EFI_GLOBAL_VARIABLE, nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
    return std::nullopt;
  Bytes data(size);
  if (EFI_ERROR(Rt()->GetVariable(name.c_str(), &EFI_GLOBAL_VARIABLE, nullptr, &size, data.data())))
    return std::nullopt;
  return data;
}

std::optional<UINT32> FirmwareTest::GlobalAttributes(const std::u16string& name) {
  UINTN size = 0;
  UINT32 attributes = 0;
  if (Rt()->GetVariable(name.c_str(), &EFI_GLOBAL_VARIABLE, &attributes, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
    return std::nullopt;
  Bytes data(size);
  if (EFI_ERROR(Rt()->GetVariable(name.c_str(), &EFI_GLOBAL_VARIABLE, &attributes, &size, data.data())))
    return std::nullopt;
  return attributes;
}

Bytes FirmwareTest::TakePath(EFI_DEVICE_PATH_PROTOCOL* path) {
  if (path == nullptr) return {};
  Bytes bytes = sim::CopyPath(path);
  FreePool(path);
  return bytes;
}

Bytes FirmwareTest::TakeNode(EFI_DEVICE_PATH_PROTOCOL* node) {
  if (node == nullptr) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(node);
  // A single node has no end node behind it, so the length in its own header bounds the copy.
  Bytes copy(bytes, bytes + sim::NodeLength(node));
  FreePool(node);
  return copy;
}

Bytes FirmwareTest::TakeBytes(void* buffer, std::size_t size) {
  if (buffer == nullptr) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  Bytes copy(bytes, bytes + size);
  FreePool(buffer);
  return copy;
}

std::u16string FirmwareTest::TakeText(CHAR16* text) {
  // A visible marker keeps a null result distinct from an empty string in a failed comparison.
  if (text == nullptr) return u"<null>";
  std::u16string copy(text);
  FreePool(text);
  return copy;
}

void FirmwareTest::FreePool(void* buffer) { EXPECT_EQ(Bs()->FreePool(buffer), EFI_SUCCESS); }

std::uint64_t FirmwareTest::PoolInUse() { return platform_->Boot().Memory().pool_bytes_in_use; }

std::vector<EFI_HANDLE> FirmwareTest::HandlesWith(const EFI_GUID& protocol) {
  return platform_->Boot().FindHandles(protocol);
}

nlohmann::json SourceFolderVolume(const std::string& relative_folder, const std::string& label) {
  return {{"folder", relative_folder}, {"label", label}};
}

}  // namespace device_paths_test
