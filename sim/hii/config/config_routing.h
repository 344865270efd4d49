// The platform's EFI_HII_CONFIG_ROUTING_PROTOCOL. ExtractConfig and RouteConfig split a
// multi-configuration string at its headers and hand each configuration to the
// EFI_HII_CONFIG_ACCESS_PROTOCOL on the handle whose device path the header's PATH
// names; ExportConfig asks every driver with forms for the whole of each buffer varstore
// its forms declare; BlockToConfig and ConfigToBlock convert between block configuration strings
// and binary blocks (config_string.h). Progress always points into the caller's string:
// at its end on success, at the start of the faulty configuration or element otherwise.
// Every call is kept, with the string and the outcome, for the run report.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/hii/config/config_string.h"
#include "uefi/protocols/hii_config_access.h"
#include "uefi/protocols/hii_config_routing.h"

namespace sim {

class BootServices;
class HiiDatabase;

class ConfigRouting {
 public:
  struct Call {
    std::string member;
    std::u16string text;  // the string the caller passed (or the results of ExportConfig)
    EFI_STATUS status;
    std::size_t progress;
    std::string error;
  };

  ConfigRouting(BootServices& boot, const HiiDatabase& database);
  ~ConfigRouting();
  ConfigRouting(const ConfigRouting&) = delete;
  ConfigRouting& operator=(const ConfigRouting&) = delete;

  EFI_HII_CONFIG_ROUTING_PROTOCOL* Protocol();

  // The C++ side; strings are NUL-terminated UTF-16 of the caller. Results are pool
  // buffers of the active platform that the caller frees.
  EFI_STATUS ExtractConfig(const CHAR16* request, CHAR16** progress, CHAR16** results);
  EFI_STATUS ExportConfig(CHAR16** results);
  EFI_STATUS RouteConfig(const CHAR16* configuration, CHAR16** progress);
  EFI_STATUS BlockToConfig(const CHAR16* request, const UINT8* block, UINTN block_size, CHAR16** config,
                           CHAR16** progress);
  EFI_STATUS ConfigToBlock(const CHAR16* response, UINT8* block, UINTN* block_size, CHAR16** progress);

  // The configuration access protocol serving a header's PATH, or null.
  EFI_HII_CONFIG_ACCESS_PROTOCOL* AccessFor(const std::vector<std::uint8_t>& path) const;
  // A request for the whole of every buffer varstore that the forms of the database
  // declare (header, OFFSET=0, WIDTH=size); set by the owner, which reads the forms.
  using VarstoreLister = std::function<std::vector<std::u16string>()>;
  void SetVarstoreLister(VarstoreLister lister) { lister_ = std::move(lister); }

  const std::vector<Call>& Calls() const { return calls_; }

  struct Record;

 private:
  EFI_STATUS Dispatch(const char* member, const CHAR16* text, bool extract, CHAR16** progress, std::u16string* results);
  EFI_STATUS Done(const char* member, std::u16string_view text, EFI_STATUS status, std::size_t progress,
                  std::string error = {});

  std::unique_ptr<Record> record_;
  BootServices& boot_;
  const HiiDatabase& database_;
  VarstoreLister lister_;
  std::vector<Call> calls_;
};

// A NUL-terminated string of the caller, read at most `limit` characters far.
std::u16string_view CallerString(const CHAR16* text, std::size_t limit = 1 << 20);

}  // namespace sim
