// The setup-forms handler installs the two formsets: a configuration access handle with
// its vendor device path for each, and a package list (forms, the five string packages,
// the picture) for each handle; on the host-linked driver and on the shipped Selvane.efi.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "boot_manager/core/signal_points.h"
#include "boot_manager/entry/maintenance_entry.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "sim/hii/database/hii_database_device.h"
#include "support/hii/hii_services.h"
#include "tests/boot_manager_core/firmware_fixture.h"
#include "uefi/protocols/hii_config_access.h"

namespace {

class FormsInstaller : public spine::testing::PlatformTest {
 protected:
  sim::HiiDatabase& Database() { return Platform().FirstDevice<sim::HiiDatabaseDevice>()->Database(); }
  // The configuration access handle whose device path names this formset.
  EFI_HANDLE HandleOf(const EFI_GUID& formset) {
    for (EFI_HANDLE handle : Platform().Boot().FindHandles(EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID)) {
      void* path = nullptr;
      Boot()->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path);
      const auto* bytes = static_cast<const UINT8*>(path);
      if (bytes != nullptr && bytes[0] == 0x01 && bytes[1] == 0x04 && bytes[2] == 20 &&
          std::memcmp(bytes + 4, &formset, 16) == 0 && bytes[20] == 0x7F && bytes[21] == 0xFF && bytes[22] == 4)
        return handle;
    }
    return nullptr;
  }
};

TEST_F(FormsInstaller, InstallsAHandleAndAPackageListPerFormset) {
  Use(R"({"devices": [{"kind": "hii-database"}]})");
  LocateHiiProtocols();
  ASSERT_EQ(InstallMaintenanceForms(nullptr, nullptr), EFI_SUCCESS);
  ASSERT_NE(gMaintenanceContext, nullptr);
  EXPECT_EQ(gMaintenanceContext->Signature, 0x6B636243u);

  struct {
    const EFI_GUID& formset;
    EFI_HANDLE driver;
    EFI_HII_HANDLE hii;
    const EFI_HII_CONFIG_ACCESS_PROTOCOL* access;
  } formsets[] = {
      {kMaintFormsGuid, gMaintenanceContext->BmmDriverHandle, gMaintenanceContext->BmmHiiHandle,
       &gMaintenanceContext->BmmConfigAccess},
      {kExplorerFormsGuid, gMaintenanceContext->FeDriverHandle, gMaintenanceContext->FeHiiHandle,
       &gMaintenanceContext->FeConfigAccess},
  };
  for (const auto& formset : formsets) {
    ASSERT_NE(formset.driver, nullptr);
    EXPECT_EQ(HandleOf(formset.formset), formset.driver);
    void* access = nullptr;
    ASSERT_EQ(Boot()->HandleProtocol(formset.driver, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, &access), EFI_SUCCESS);
    EXPECT_EQ(access, formset.access);
    const auto* list = Database().FindByGuid(formset.formset);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->handle, formset.hii);
    EXPECT_EQ(list->driver_handle, formset.driver);
    EXPECT_EQ(list->packages.size(), 7u) << "forms, five string packages, the picture";

    // A request for a varstore that is not theirs gets nothing.
    CHAR16* progress = nullptr;
    CHAR16* results = reinterpret_cast<CHAR16*>(1);
    const CHAR16* request = u"GUID=00&NAME=00&PATH=00";
    EXPECT_EQ(formset.access->ExtractConfig(formset.access, request, &progress, &results), EFI_NOT_FOUND);
    EXPECT_EQ(progress, request);
    EXPECT_EQ(results, nullptr);
    EXPECT_EQ(formset.access->RouteConfig(formset.access, request, &progress), EFI_NOT_FOUND);
    EFI_BROWSER_ACTION_REQUEST action = EFI_BROWSER_ACTION_REQUEST_NONE;
    EFI_IFR_TYPE_VALUE value = {};
    EXPECT_EQ(formset.access->Callback(formset.access, EFI_BROWSER_ACTION_FORM_OPEN, 0x1014, EFI_IFR_TYPE_REF, &value,
                                       &action),
              EFI_UNSUPPORTED);
    EXPECT_EQ(action, EFI_BROWSER_ACTION_REQUEST_NONE);
  }
}

TEST_F(FormsInstaller, WithoutMemoryForTheContextNothingIsInstalled) {
  Use(R"({"devices": [{"kind": "hii-database"}]})");
  LocateHiiProtocols();
  Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, 1, false});
  EXPECT_EQ(InstallMaintenanceForms(nullptr, nullptr), EFI_SUCCESS);
  Platform().Boot().ClearAllocationFaults();
  EXPECT_EQ(gMaintenanceContext, nullptr);
  EXPECT_TRUE(Platform().Boot().FindHandles(EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID).empty());
  EXPECT_TRUE(Database().Lists().empty());
}

// FNV-1a of the image package the driver installed when it carried the picture unpacked.
constexpr std::uint64_t kSelvaneImagesPackageHash = 0xb8dd308c76649865ULL;
std::uint64_t Fnv1a64(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ULL;
  return hash;
}

std::filesystem::path EfiFolder() {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path(SELVANE_EFI_DIR);
}

// The laptop boots Selvane, then the platform raises the setup-forms signal point.
class LaptopSetupForms : public ::testing::TestWithParam<bool> {};

TEST_P(LaptopSetupForms, RaisingTheSignalPointRegistersBothFormsets) {
  spine::testing::ResetFirmwareState();
  sim::Machine machine =
      sim::LoadMachineFile(std::filesystem::path(SELVANE_SOURCE_DIR) / "examples/machines/laptop.json");
  sim::PlatformOptions options;
  if (GetParam()) options.images_dir = EfiFolder();
  sim::Platform platform(machine, options);
  platform.Dispatch();

  // The platform's side of the raise, through the shared signal point registry.
  SupportInitialize(platform.FirmwareHandle(), platform.SystemTable());
  gDriverCore.BootServices = platform.SystemTable()->BootServices;
  void* registry = nullptr;
  ASSERT_EQ(gDriverCore.BootServices->LocateProtocol(&kSignalPointListProtocolGuid, nullptr, &registry), EFI_SUCCESS);
  gDriverCore.SignalPointList = static_cast<ListEntry*>(registry);
  SignalPointContext context{8, 0};
  ASSERT_EQ(TriggerSignalPoint(&kSetupFormsSignal, &context), EFI_SUCCESS);

  auto& database = platform.FirstDevice<sim::HiiDatabaseDevice>()->Database();
  for (const EFI_GUID& formset : {kMaintFormsGuid, kExplorerFormsGuid}) {
    const auto* list = database.FindByGuid(formset);
    ASSERT_NE(list, nullptr);
    ASSERT_FALSE(list->packages.empty());
    EXPECT_EQ(list->packages.front().type, EFI_HII_PACKAGE_FORMS);
    EXPECT_EQ(list->packages.back().type, EFI_HII_PACKAGE_IMAGES);
    EXPECT_EQ(Fnv1a64(list->packages.back().bytes), kSelvaneImagesPackageHash)
        << "the picture package differs from the one the driver installed unpacked";
    EXPECT_EQ(database.Text(list->handle, 0x07, "en-US"), u"Boot Maintenance Manager");
  }
  spine::testing::ResetFirmwareState();
}

INSTANTIATE_TEST_SUITE_P(Builds, LaptopSetupForms, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SelvaneEfi" : "HostLinked"; });

}  // namespace
