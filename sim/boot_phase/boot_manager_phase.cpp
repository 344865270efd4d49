#include "sim/boot_phase/boot_manager_phase.h"

#include <cstring>

#include "platform_records/load_file_entry_path.h"
#include "platform_records/signal_points.h"
#include "sim/boot_phase/boot_options_view.h"
#include "sim/boot_services/boot_services.h"
#include "sim/core/status_names.h"
#include "sim/pe/image_calls.h"
#include "sim/platform/modelled_time_record.h"
#include "sim/platform/platform.h"
#include "sim/protocols/uefi_path_text.h"
#include "sim/runtime/variable_store.h"
#include "sim/signal_points/registry.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/load_file.h"

namespace sim {
namespace {

// The Boot#### option whose device path is `path` byte for byte, by number ("0005"), or
// null when no option names it (the boot manager then boots its own built-in entry).
nlohmann::json OptionWithPath(const VariableStore& variables, const PathBytes& path) {
  const nlohmann::json described = DescribeBootOptions(variables);
  const std::string text = UefiPathText(AsPath(path), {});
  for (const auto& option : described["options"])
    if (!option.value("malformed", false) && option["device_path"] == text) return option["number"];
  return nullptr;
}

}  // namespace

PathBytes MaintenanceLoadFilePath() {
  std::vector<std::uint8_t> guid;
  PutGuid(guid, kLoadFileEntryGuid);
  return AppendNode(EndNode(), MakeNode(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, guid));
}

nlohmann::json BootLoadFilePath(Platform& platform, const PathBytes& path) {
  EFI_BOOT_SERVICES* boot = platform.SystemTable()->BootServices;
  nlohmann::json record = {{"device_path", UefiPathText(AsPath(path), {})}};
  PathBytes copy = path;
  EFI_DEVICE_PATH_PROTOCOL* remaining = AsPath(copy);
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = boot->LocateDevicePath(const_cast<EFI_GUID*>(&EFI_LOAD_FILE_PROTOCOL_GUID), &remaining, &handle);
  void* interface = nullptr;
  if (!EFI_ERROR(status))
    status = boot->HandleProtocol(handle, const_cast<EFI_GUID*>(&EFI_LOAD_FILE_PROTOCOL_GUID), &interface);
  if (EFI_ERROR(status) || interface == nullptr) {
    record["locate"] = StatusName(status);
    record["went_on"] = true;
    return record;
  }
  auto* load_file = static_cast<EFI_LOAD_FILE_PROTOCOL*>(interface);
  // LoadFile and the image it hands back run as image code: a reset or a fault inside
  // ends the run there (EFI_ABORTED, the fault in the report).
  auto load = [&](UINTN* size, void* buffer) {
    return platform.RunGuarded([&] {
      return CallIntoImage([&] { return load_file->LoadFile(load_file, remaining, TRUE, size, buffer); });
    });
  };
  UINTN size = 0;
  status = load(&size, nullptr);
  record["load_file"] = StatusName(status);
  if (status == EFI_BUFFER_TOO_SMALL && size != 0) {
    void* buffer = nullptr;
    status = boot->AllocatePool(EfiBootServicesData, size, &buffer);
    if (!EFI_ERROR(status)) {
      status = load(&size, buffer);
      record["load_file_with_buffer"] = StatusName(status);
      if (!EFI_ERROR(status)) {
        EFI_HANDLE image = nullptr;
        status = boot->LoadImage(TRUE, platform.FirmwareHandle(), AsPath(copy), buffer, size, &image);
        record["load_image"] = StatusName(status);
        if (!EFI_ERROR(status)) {
          status = platform.RunGuarded([&] { return boot->StartImage(image, nullptr, nullptr); });
          record["start_image"] = StatusName(status);
        }
      }
      boot->FreePool(buffer);
    }
  }
  // Whatever the outcome, the boot manager goes on with its next option (a started image
  // that returned hands control back the same way).
  record["went_on"] = true;
  return record;
}

namespace {

constexpr EFI_GUID kVirtualOrderMarker = {0x6f2f4e41, 0x0710, 0x4ab1, {0x8c, 0xdf, 0x2c, 0xd1, 0x5c, 0x23, 0x46, 0xea}};
constexpr EFI_GUID kPhysicalOrderMarker = {
    0xcc5b20b9, 0xda0a, 0x4164, {0x83, 0xfe, 0x04, 0xbf, 0x08, 0x02, 0xf2, 0x50}};

// The marker protocols of the grouped boot order installed now: "virtual" while
// BootOrder holds the grouped form, "physical" otherwise.
nlohmann::json OrderMarkers(Platform& platform) {
  nlohmann::json markers = nlohmann::json::array();
  if (GroupedOrderPresented(platform)) markers.push_back("virtual");
  if (!platform.Boot().FindHandles(kPhysicalOrderMarker).empty()) markers.push_back("physical");
  return markers;
}

}  // namespace

bool GroupedOrderPresented(Platform& platform) { return !platform.Boot().FindHandles(kVirtualOrderMarker).empty(); }

nlohmann::json RunBootManagerPhase(Platform& platform, const BootManagerPhaseSettings& settings) {
  nlohmann::json run;
  const BoardTimeParts charged_before = platform.ModelledTime().Parts();
  const std::uint64_t started_ns = platform.Clock().NowNanoseconds();
  run["before"] = DescribeBootOptions(platform.Variables());
  if (settings.raise_setup_forms) {
    SignalPointContext context{sizeof(SignalPointContext), 0};
    run["setup_forms"] = StatusName(platform.RunGuarded([&] {
      return SignalPointRegistry(platform).Raise(kSetupFormsSignal, &context);
    }));
  }
  if (settings.boot_maintenance) {
    const PathBytes path = MaintenanceLoadFilePath();
    nlohmann::json maintenance = {{"option", OptionWithPath(platform.Variables(), path)}};
    maintenance.update(BootLoadFilePath(platform, path));
    run["maintenance"] = std::move(maintenance);
  }
  run["after"] = DescribeBootOptions(platform.Variables());
  run["after"]["markers"] = OrderMarkers(platform);
  run["modelled_time"] = ModelledTimeRecord(BoardTimeParts::Between(charged_before, platform.ModelledTime().Parts()),
                                            platform.Clock().NowNanoseconds() - started_ns);
  platform.Stats().Count("BootManagerPhase.Runs");
  nlohmann::json section = platform.ReportSection("boot_manager");
  section["runs"].push_back(run);
  platform.SetReportSection("boot_manager", std::move(section));
  return run;
}

}  // namespace sim
