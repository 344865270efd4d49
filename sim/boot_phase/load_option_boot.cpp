#include "sim/boot_phase/load_option_boot.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "sim/boot_phase/boot_manager_phase.h"
#include "sim/boot_phase/boot_path_expansion.h"
#include "sim/boot_phase/load_option_record.h"
#include "sim/boot_services/boot_services.h"
#include "sim/boot_services/device_path_walk.h"
#include "sim/core/status_names.h"
#include "sim/machine/config_node.h"
#include "sim/platform/platform.h"
#include "sim/protocols/uefi_path_text.h"
#include "sim/runtime/variable_store.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/loaded_image.h"

namespace sim {
namespace {

using json = nlohmann::json;

struct Candidate {
  std::uint16_t number;
  const char* from;
};

// BootNext's option, then BootOrder's. BootNext is deleted before anything is tried, so
// that an option that resets or hangs the machine is not tried again on the next boot.
std::vector<Candidate> Candidates(Platform& platform, json& section) {
  std::vector<Candidate> candidates;
  section["boot_next"] = nullptr;
  if (auto next = ReadOptionNumbers(platform.Variables(), u"BootNext")) {
    platform.SystemTable()->RuntimeServices->SetVariable(const_cast<CHAR16*>(u"BootNext"),
                                                         const_cast<EFI_GUID*>(&EFI_GLOBAL_VARIABLE), 0, 0, nullptr);
    if (!next->empty()) {
      section["boot_next"] = OptionNumberText(next->front());
      candidates.push_back({next->front(), "BootNext"});
    }
  }
  // While BootOrder is presented grouped, its group options stand for devices the
  // platform keeps in PhysicalBootOrder: that is the order the devices are booted in.
  std::optional<std::vector<std::uint16_t>> physical;
  if (GroupedOrderPresented(platform))
    physical = ReadOptionNumbers(platform.Variables(), u"PhysicalBootOrder", kPlatformBootVariables);
  if (physical) {
    for (std::uint16_t number : *physical) candidates.push_back({number, "PhysicalBootOrder"});
  } else if (auto order = ReadOptionNumbers(platform.Variables(), u"BootOrder")) {
    for (std::uint16_t number : *order) candidates.push_back({number, "BootOrder"});
  }
  return candidates;
}

// The file a full path names: its file path nodes joined ("\EFI\BOOT\BOOTX64.EFI").
std::string FileText(const PathBytes& path) {
  std::u16string name;
  std::optional<DevicePathShape> shape = MeasureDevicePath(AsPath(path));
  if (!shape) return {};
  for (std::size_t offset : shape->node_offsets) {
    if (path[offset] != MEDIA_DEVICE_PATH || path[offset + 1] != MEDIA_FILEPATH_DP) continue;
    const std::size_t length = path[offset + 2] | path[offset + 3] << 8;
    std::u16string piece;
    for (std::size_t at = 4; at + 1 < length; at += 2) {
      const char16_t c = static_cast<char16_t>(path[offset + at] | path[offset + at + 1] << 8);
      if (c == 0) break;
      piece.push_back(c);
    }
    if (!name.empty() && name.back() != u'\\' && !piece.empty() && piece.front() != u'\\') name.push_back(u'\\');
    name += piece;
  }
  return Utf16ToUtf8(name);
}

void PublishBootCurrent(Platform& platform, std::uint16_t number) {
  platform.Variables().Publish({u"BootCurrent",
                                EFI_GLOBAL_VARIABLE,
                                EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                                {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8)},
                                true});
}

// The option's optional data becomes the image's load options, as a boot manager hands
// them over (a kernel reads its command line there). `options` outlives the start.
void HandOverLoadOptions(Platform& platform, EFI_HANDLE image, std::vector<std::uint8_t>& options) {
  auto* loaded =
      static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(platform.Boot().FindProtocol(image, EFI_LOADED_IMAGE_PROTOCOL_GUID));
  if (loaded == nullptr) return;
  loaded->LoadOptionsSize = static_cast<UINT32>(options.size());
  loaded->LoadOptions = options.empty() ? nullptr : options.data();
}

// LoadImage and StartImage of one file; the record of the target.
json BootFile(Platform& platform, const PathBytes& path, std::vector<std::uint8_t> load_options) {
  json target = {{"device_path", UefiPathText(AsPath(path), {})}, {"file", FileText(path)}};
  EFI_BOOT_SERVICES* boot = platform.SystemTable()->BootServices;
  EFI_HANDLE image = nullptr;
  PathBytes copy = path;
  EFI_STATUS status = platform.RunGuarded([&] {
    return boot->LoadImage(TRUE, platform.FirmwareHandle(), AsPath(copy), nullptr, 0, &image);
  });
  target["load_image"] = StatusName(status);
  if (EFI_ERROR(status)) {
    // A security violation still gives a handle, which the boot manager unloads.
    if (image != nullptr && !platform.ResetRequested()) boot->UnloadImage(image);
    return target;
  }
  HandOverLoadOptions(platform, image, load_options);
  UINTN exit_data_size = 0;
  CHAR16* exit_data = nullptr;
  status = platform.RunGuarded([&] { return boot->StartImage(image, &exit_data_size, &exit_data); });
  // A loader that took over never returned: it has no StartImage status.
  if (platform.Takeover()) return target;
  target["start_image"] = StatusName(status);
  // A fault, a reset or a wait for input inside: the image did not return either.
  if (platform.ResetRequested()) target["run_ended"] = true;
  if (exit_data != nullptr) {
    target["exit_data"] = Utf16ToUtf8(std::u16string(exit_data, exit_data_size / sizeof(CHAR16)).c_str());
    if (!platform.BootServicesExited()) boot->FreePool(exit_data);
  }
  return target;
}

// Why BootOrder passes an option over, or null when it is booted. BootNext's option is
// booted as it stands.
const char* SkipReason(const LoadOptionRecord& option, const Candidate& candidate) {
  if (std::string_view(candidate.from) == "BootNext") return nullptr;
  if ((option.attributes & kLoadOptionActive) == 0) return "not active";
  if ((option.attributes & kLoadOptionCategoryMask) == kLoadOptionCategoryApp) return "application category";
  return nullptr;
}

// The option's targets in turn, until one is loaded and started (or the run ends).
void TryTargets(Platform& platform, const LoadOptionRecord& option, json& attempt) {
  attempt["targets"] = json::array();
  BootPathExpansion expansion;
  platform.RunGuarded([&] {
    expansion = ExpandBootPath(platform, option.path);
    return EFI_SUCCESS;
  });
  if (!expansion.problem.empty()) attempt["problem"] = expansion.problem;
  for (const BootTarget& target : expansion.targets) {
    if (platform.ResetRequested()) break;
    json record = target.kind == BootTarget::Kind::File ? BootFile(platform, target.path, option.optional_data)
                                                        : BootLoadFilePath(platform, target.path);
    record.erase("went_on");
    const bool started = record.contains("start_image") || platform.BootServicesExited();
    attempt["targets"].push_back(std::move(record));
    if (started) break;  // the image ran; the option is done
  }
}

json Attempt(Platform& platform, const Candidate& candidate) {
  json attempt = {{"option", "Boot" + OptionNumberText(candidate.number)}, {"from", candidate.from}};
  const Variable* variable = platform.Variables().Find(BootOptionVariableName(candidate.number), EFI_GLOBAL_VARIABLE);
  if (variable == nullptr) {
    attempt["problem"] = "there is no such option";
    return attempt;
  }
  std::optional<LoadOptionRecord> option = ParseLoadOption(variable->data);
  if (!option) {
    attempt["problem"] = "the option is malformed";
    return attempt;
  }
  attempt["description"] = Utf16ToUtf8(option->description);
  attempt["device_path"] = UefiPathText(AsPath(option->path_list), {});
  if (const char* reason = SkipReason(*option, candidate)) {
    attempt["skipped"] = reason;
    return attempt;
  }
  PublishBootCurrent(platform, candidate.number);
  // Ready-to-boot notify functions are image code: a fault there ends the run.
  platform.RunGuarded([&] {
    platform.Boot().SignalEventGroup(EFI_EVENT_GROUP_READY_TO_BOOT);
    return EFI_SUCCESS;
  });
  platform.Stats().Count("BootManager.ReadyToBoot");
  TryTargets(platform, *option, attempt);
  return attempt;
}

// A loader that exited boot services and then returned to the firmware: nothing the
// boot manager could do follows, so the run ends there too.
void RecordReturnAfterExit(Platform& platform) {
  const auto& exit = platform.Boot().LoaderExitRecord();
  if (platform.Takeover() || !exit) return;
  platform.RecordTakeover({exit->image, "returned to the firmware", platform.Clock().NowNanoseconds()});
}

// One attempt that booted nothing: "Boot0002 "Gone" -> \EFI\gone.efi, load_image EFI_NOT_FOUND".
std::string AttemptLine(const json& attempt) {
  std::string text = attempt["option"].get<std::string>();
  if (attempt.contains("description")) text += " \"" + attempt["description"].get<std::string>() + "\"";
  if (attempt.contains("skipped")) return text + ": skipped (" + attempt["skipped"].get<std::string>() + ")";
  const json targets = attempt.value("targets", json::array());
  if (attempt.contains("problem") && targets.empty()) return text + ": " + attempt["problem"].get<std::string>();
  for (const json& target : targets) {
    text += " \u2192 " + target.value("file", target.value("device_path", std::string()));
    for (const char* step : {"locate", "load_file", "load_file_with_buffer", "load_image", "start_image"})
      if (target.contains(step)) text += std::string(", ") + step + " " + target[step].get<std::string>();
  }
  if (targets.empty()) return text;
  if (targets.back().value("run_ended", false)) return text + " (the run ended inside the image)";
  if (targets.back().contains("start_image")) text += " (it returned; the boot manager went on)";
  return text;
}

}  // namespace

json BootLoadOptions(Platform& platform) {
  json section;
  section["attempts"] = json::array();
  section["booted"] = nullptr;
  section["takeover"] = nullptr;
  if (!platform.ResetRequested() && !platform.BootServicesExited()) {
    for (const Candidate& candidate : Candidates(platform, section)) {
      if (platform.ResetRequested() || platform.BootServicesExited()) break;
      json attempt = Attempt(platform, candidate);
      RecordReturnAfterExit(platform);
      attempt["took_over"] = platform.Takeover().has_value();
      section["attempts"].push_back(attempt);
      if (platform.Takeover()) section["booted"] = attempt;
    }
  }
  if (const auto& takeover = platform.Takeover()) {
    section["takeover"] = {{"image", takeover->image}, {"step", takeover->step}};
    if (const auto& exit = platform.Boot().LoaderExitRecord()) section["takeover"]["map_key"] = exit->map_key;
  }
  platform.Stats().Count("BootManager.LoadOptionRuns");
  platform.SetReportSection("boot", section);
  return section;
}

std::string BootOutcomeText(const json& boot) {
  const json& booted = boot.value("booted", json());
  if (booted.is_object()) {
    std::string file = booted["targets"].empty() ? "" : booted["targets"].back().value("file", "");
    std::string text = "booted " + booted["option"].get<std::string>() + " \"" + booted.value("description", "") + "\"";
    if (!file.empty()) text += " \u2192 " + file;
    text += ": the loader took over";
    const json& takeover = boot["takeover"];
    if (takeover.contains("map_key")) {
      char key[32];
      std::snprintf(key, sizeof key, "0x%llx", takeover["map_key"].get<unsigned long long>());
      text += std::string(" (ExitBootServices, map key ") + key + ")";
    }
    return text;
  }
  const json& attempts = boot.value("attempts", json::array());
  if (attempts.empty()) return "nothing booted: no BootNext and no option in BootOrder";
  std::string text = "nothing booted:";
  for (const json& attempt : attempts) text += "\n  " + AttemptLine(attempt);
  return text;
}

}  // namespace sim
