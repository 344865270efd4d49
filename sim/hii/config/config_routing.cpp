/*
 * Calls from an image enter through the function table in Record, which counts them, finds the
 * owning object from the protocol pointer and passes them to the C++ methods. Extracting and
 * routing share Dispatch, which parses each header, looks up the driver by its device path and
 * calls it; the two block conversions involve no driver and work on text and bytes alone. Result
 * text is built as a C++ string and copied to pool memory at the end. Done appends the outcome to
 * the call log and hands the status back.
 */
#include "sim/hii/config/config_routing.h"

#include "sim/pe/image_calls.h"

#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/boot_services/device_path_walk.h"
#include "sim/hii/database/hii_database.h"
#include "sim/platform/platform.h"
#include "sim/protocols/firmware_pool.h"
#include "uefi/device_path.h"

namespace sim {
namespace {

// Without an active platform there are no statistics to add to, and the call goes uncounted.
void Count(const char* member) {
  if (Platform* platform = Platform::Active()) platform->Stats().Count(std::string("HiiConfigRouting.") + member);
}

// Progress has the type CHAR16* while the caller's text is const, so the const is dropped for the
// pointer value alone; nothing here writes through it.
CHAR16* At(const CHAR16* text, std::size_t index) { return const_cast<CHAR16*>(text) + index; }

}  // namespace

// The view borrows the caller's memory and leaves out the NUL. The limit is tested before the
// character is read, so a text without a NUL in reach is cut there. `text` must not be null.
std::u16string_view CallerString(const CHAR16* text, std::size_t limit) {
  std::size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return {text, length};
}

// `protocol` has to stay the first member: callers hand back only a pointer to it, and Of casts
// that pointer to the whole Record to reach the owner.
struct ConfigRouting::Record {
  EFI_HII_CONFIG_ROUTING_PROTOCOL protocol;
  ConfigRouting* owner;

  static ConfigRouting& Of(const EFI_HII_CONFIG_ROUTING_PROTOCOL* This) {
    return *reinterpret_cast<const Record*>(This)->owner;
  }
  static EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const CHAR16* Request,
                                         CHAR16** Progress, CHAR16** Results) {
    Count("ExtractConfig");
    return Of(This).ExtractConfig(Request, Progress, Results);
  }
  static EFI_STATUS EFIAPI ExportConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, CHAR16** Results) {
    Count("ExportConfig");
    return Of(This).ExportConfig(Results);
  }
  static EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const CHAR16* Configuration,
                                       CHAR16** Progress) {
    Count("RouteConfig");
    return Of(This).RouteConfig(Configuration, Progress);
  }
  static EFI_STATUS EFIAPI BlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const CHAR16* Request,
                                         const UINT8* Block, UINTN BlockSize, CHAR16** Config, CHAR16** Progress) {
    Count("BlockToConfig");
    return Of(This).BlockToConfig(Request, Block, BlockSize, Config, Progress);
  }
  static EFI_STATUS EFIAPI ConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const CHAR16* Response,
                                         UINT8* Block, UINTN* BlockSize, CHAR16** Progress) {
    Count("ConfigToBlock");
    return Of(This).ConfigToBlock(Response, Block, BlockSize, Progress);
  }
  // The arguments are left unnamed because none is read: the answer is EFI_UNSUPPORTED for all of
  // them, and the call is still counted and logged.
  static EFI_STATUS EFIAPI GetAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const CHAR16*, const EFI_GUID*,
                                        const CHAR16*, const EFI_DEVICE_PATH_PROTOCOL*, const UINT16*, CHAR16**) {
    Count("GetAltConfig");
    return Of(This).Done("GetAltConfig", {}, EFI_UNSUPPORTED, 0, "alternative configurations are not kept");
  }
};

// The record sits on the heap, so the protocol address given out stays the same for the life of
// this object. Boot services and database are held by reference and must outlive it.
ConfigRouting::ConfigRouting(BootServices& boot, const HiiDatabase& database)
    : record_(std::make_unique<Record>()), boot_(boot), database_(database) {
  // The table is filled by position, so this order has to match the order of the function pointers
  // in EFI_HII_CONFIG_ROUTING_PROTOCOL.
  record_->protocol = {Record::ExtractConfig, Record::ExportConfig,  Record::RouteConfig,
                       Record::BlockToConfig, Record::ConfigToBlock, Record::GetAltConfig};
  record_->owner = this;
}

// Defined here because the unique_ptr can delete a Record only where that type is complete.
ConfigRouting::~ConfigRouting() = default;

EFI_HII_CONFIG_ROUTING_PROTOCOL* ConfigRouting::Protocol() { return &record_->protocol; }

// The text is copied, so the log stays valid after the caller frees its string. Returning the
// status lets a method log and return in one statement.
EFI_STATUS ConfigRouting::Done(const char* member, std::u16string_view text, EFI_STATUS status, std::size_t progress,
                               std::string error) {
  calls_.push_back({member, std::u16string(text), status, progress, std::move(error)});
  return status;
}

// Takes the first handle with an equal device path. Handles without a path, or with one that
// cannot be measured, are passed over.
EFI_HII_CONFIG_ACCESS_PROTOCOL* ConfigRouting::AccessFor(const std::vector<std::uint8_t>& path) const {
  for (EFI_HANDLE handle : boot_.FindHandles(EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID)) {
    const auto* device_path =
        static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(boot_.FindProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID));
    if (device_path == nullptr) continue;
    auto shape = MeasureDevicePath(device_path);
    // Equal sizes keep the comparison below inside both buffers, and a path that is only the
    // beginning of the other does not match.
    if (!shape || shape->total_bytes != path.size()) continue;
    if (std::memcmp(device_path, path.data(), path.size()) == 0)
      return static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(boot_.FindProtocol(handle,
                                                                             EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID));
  }
  return nullptr;
}

// Handles the configurations in text order and stops at the first failure; the drivers of the
// earlier ones have been called by then and keep what they were given. `results` may hold the
// answers gathered so far, which ExtractConfig drops on an error.
EFI_STATUS ConfigRouting::Dispatch(const char* member, const CHAR16* text, bool extract, CHAR16** progress,
                                   std::u16string* results) {
  const std::u16string_view whole = CallerString(text);
  for (auto [start, length] : SplitConfigurations(whole)) {
    // A configuration in the middle of the text ends at an "&", but the driver expects a NUL at
    // the end, so each one is passed as a copy of its own.
    const std::u16string part(whole.substr(start, length));
    ConfigFault fault;
    auto header = ParseConfigHeader(part, &fault);
    if (!header) {
      *progress = At(text, start);
      return Done(member, whole, EFI_INVALID_PARAMETER, start, fault.error);
    }
    EFI_HII_CONFIG_ACCESS_PROTOCOL* access = AccessFor(header->path);
    if (access == nullptr) {
      *progress = At(text, start);
      return Done(member, whole, EFI_NOT_FOUND, start, "no configuration access protocol serves this PATH");
    }
    CHAR16* driver_progress = nullptr;
    CHAR16* driver_results = nullptr;
    EFI_STATUS status = CallIntoImage([&] {
      return extract ? access->ExtractConfig(access, part.c_str(), &driver_progress, &driver_results)
                     : access->RouteConfig(access, part.c_str(), &driver_progress);
    });
    // The driver's progress points into our copy; the caller's points into theirs.
    std::size_t fault_at = start;
    // A pointer outside the copy, null included, is ignored and the fault stays at the start of
    // the configuration. With a configuration starting at 40 and a driver pointer 12 characters
    // into the copy, the index is 52.
    if (driver_progress >= part.c_str() && driver_progress <= part.c_str() + part.size())
      fault_at = start + static_cast<std::size_t>(driver_progress - part.c_str());
    // The driver's buffer is freed here whether the call succeeded or not, but its text is used
    // only on success.
    if (driver_results != nullptr) {
      if (!EFI_ERROR(status)) {
        if (!results->empty()) *results += u'&';
        *results += CallerString(driver_results);
      }
      boot_.Table()->FreePool(driver_results);
    }
    // Tested after the release above, so the early return leaves no driver buffer behind.
    if (EFI_ERROR(status)) {
      *progress = At(text, fault_at);
      return Done(member, whole, status, fault_at, "the driver refused the configuration");
    }
  }
  *progress = At(text, whole.size());
  return Done(member, whole, EFI_SUCCESS, whole.size());
}

EFI_STATUS ConfigRouting::ExtractConfig(const CHAR16* request, CHAR16** progress, CHAR16** results) {
  if (request == nullptr || progress == nullptr || results == nullptr) {
    // Progress gets the start of the request, which is null when the request itself is the null
    // argument.
    if (progress != nullptr) *progress = const_cast<CHAR16*>(request);
    return Done("ExtractConfig", {}, EFI_INVALID_PARAMETER, 0, "null argument");
  }
  *results = nullptr;
  std::u16string text;
  // *results is already null at this point, so after a failure the caller has no buffer to free.
  EFI_STATUS status = Dispatch("ExtractConfig", request, true, progress, &text);
  if (EFI_ERROR(status)) return status;
  *results = FirmwarePoolString(text);
  return *results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS ConfigRouting::RouteConfig(const CHAR16* configuration, CHAR16** progress) {
  if (configuration == nullptr || progress == nullptr) {
    if (progress != nullptr) *progress = const_cast<CHAR16*>(configuration);
    return Done("RouteConfig", {}, EFI_INVALID_PARAMETER, 0, "null argument");
  }
  // Dispatch wants a place for results, but the RouteConfig call of a driver gives none, so this
  // stays empty.
  std::u16string unused;
  return Dispatch("RouteConfig", configuration, false, progress, &unused);
}

// Unlike Dispatch, this passes over a request that does not parse, has no driver or is refused, so
// one driver cannot stop the export. When nothing is collected the text is simply empty.
EFI_STATUS ConfigRouting::ExportConfig(CHAR16** results) {
  if (results == nullptr) return Done("ExportConfig", {}, EFI_INVALID_PARAMETER, 0, "null argument");
  std::u16string all;
  // An unset lister counts as an empty list, since calling an empty std::function throws.
  for (const std::u16string& request : lister_ ? lister_() : std::vector<std::u16string>{}) {
    ConfigFault fault;
    auto parsed = ParseConfigHeader(request, &fault);
    EFI_HII_CONFIG_ACCESS_PROTOCOL* access = parsed ? AccessFor(parsed->path) : nullptr;
    if (access == nullptr) continue;
    CHAR16* progress = nullptr;
    CHAR16* driver_results = nullptr;
    EFI_STATUS status =
        CallIntoImage([&] { return access->ExtractConfig(access, request.c_str(), &progress, &driver_results); });
    if (driver_results == nullptr) continue;
    if (!EFI_ERROR(status)) {
      if (!all.empty()) all += u'&';
      all += CallerString(driver_results);
    }
    boot_.Table()->FreePool(driver_results);
  }
  *results = FirmwarePoolString(all);
  if (*results == nullptr) return Done("ExportConfig", all, EFI_OUT_OF_RESOURCES, 0);
  return Done("ExportConfig", all, EFI_SUCCESS, all.size());
}

EFI_STATUS ConfigRouting::BlockToConfig(const CHAR16* request, const UINT8* block, UINTN block_size, CHAR16** config,
                                        CHAR16** progress) {
  // Progress is checked on its own and first, because the exits after it rely on having written
  // through it.
  if (progress == nullptr) return Done("BlockToConfig", {}, EFI_INVALID_PARAMETER, 0, "null Progress");
  *progress = const_cast<CHAR16*>(request);
  if (request == nullptr || block == nullptr || config == nullptr)
    return Done("BlockToConfig", {}, EFI_INVALID_PARAMETER, 0, "null argument");
  const std::u16string_view text = CallerString(request);
  ConfigFault fault;
  // `fault` is filled on success too, with EFI_SUCCESS and the end of the request, so Progress can
  // be set before the status is looked at.
  std::u16string result = BlockToConfigText(text, {block, block_size}, &fault);
  *progress = At(request, fault.progress);
  if (fault.status != EFI_SUCCESS) return Done("BlockToConfig", text, fault.status, fault.progress, fault.error);
  *config = FirmwarePoolString(result);
  // The conversion worked but nothing could be delivered, so Progress goes back to the start of
  // the request.
  if (*config == nullptr) {
    *progress = const_cast<CHAR16*>(request);
    return Done("BlockToConfig", text, EFI_OUT_OF_RESOURCES, 0);
  }
  return Done("BlockToConfig", text, EFI_SUCCESS, fault.progress);
}

EFI_STATUS ConfigRouting::ConfigToBlock(const CHAR16* response, UINT8* block, UINTN* block_size, CHAR16** progress) {
  if (progress == nullptr) return Done("ConfigToBlock", {}, EFI_INVALID_PARAMETER, 0, "null Progress");
  *progress = const_cast<CHAR16*>(response);
  // A null block is accepted when the size is zero, which lets a caller ask for the size. For
  // OFFSET=4&WIDTH=2 and one VALUE the answer is EFI_BUFFER_TOO_SMALL with a size of 6.
  if (response == nullptr || block_size == nullptr || (block == nullptr && *block_size != 0))
    return Done("ConfigToBlock", {}, EFI_INVALID_PARAMETER, 0, "null argument");
  const std::u16string_view text = CallerString(response);
  ConfigFault fault;
  std::size_t needed = 0;
  ConfigToBlockBytes(text, {block, *block_size}, &needed, &fault);
  *progress = At(response, fault.progress);
  // Only a block that is too small changes the caller's size; on success it keeps the value passed
  // in.
  if (fault.status == EFI_BUFFER_TOO_SMALL) *block_size = needed;
  return Done("ConfigToBlock", text, fault.status, fault.progress, fault.error);
}

}  // namespace sim
