// The simulated HII database with its string protocol: package lists under HII
// handles, string packages kept parsed (so NewString/SetString change them), other
// packages kept as bytes. It follows the UEFI specification's rules for
// EFI_HII_DATABASE_PROTOCOL (NewPackageList, RemovePackageList, UpdatePackageList,
// ListPackageLists, ExportPackageLists, GetPackageListHandle) and
// EFI_HII_STRING_PROTOCOL (NewString, GetString, SetString, GetLanguages,
// GetSecondaryLanguages). A package list that does not hold together is refused with
// EFI_INVALID_PARAMETER.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/hii/database/string_package.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_string.h"

namespace sim {

class HiiDatabase {
 public:
  struct Package {
    std::uint8_t type;
    std::vector<std::uint8_t> bytes;       // whole package; unused for string packages
    std::optional<StringPackage> strings;  // string packages only
  };
  struct PackageList {
    EFI_HII_HANDLE handle;
    EFI_GUID guid;
    EFI_HANDLE driver_handle;
    std::vector<Package> packages;
    std::uint64_t generation = 0;  // counts the updates of the list (the browser re-reads on a change)
  };
  // One protocol call, for the run report and tests.
  struct Call {
    std::string member;
    EFI_STATUS status;
    std::string detail;
  };

  HiiDatabase();
  ~HiiDatabase();
  HiiDatabase(const HiiDatabase&) = delete;
  HiiDatabase& operator=(const HiiDatabase&) = delete;

  EFI_HII_DATABASE_PROTOCOL* DatabaseProtocol();
  EFI_HII_STRING_PROTOCOL* StringProtocol();

  // The C++ side of the same services.
  EFI_STATUS NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER* list, EFI_HANDLE driver, EFI_HII_HANDLE* handle);
  EFI_STATUS RemovePackageList(EFI_HII_HANDLE handle);
  EFI_STATUS UpdatePackageList(EFI_HII_HANDLE handle, const EFI_HII_PACKAGE_LIST_HEADER* list);
  EFI_STATUS ListPackageLists(UINT8 type, const EFI_GUID* guid, UINTN* size, EFI_HII_HANDLE* handles);
  EFI_STATUS ExportPackageLists(EFI_HII_HANDLE handle, UINTN* size, EFI_HII_PACKAGE_LIST_HEADER* buffer);
  EFI_STATUS GetPackageListHandle(EFI_HII_HANDLE handle, EFI_HANDLE* driver);
  EFI_STATUS NewString(EFI_HII_HANDLE handle, EFI_STRING_ID* id, const CHAR8* language, const CHAR16* language_name,
                       const CHAR16* text);
  EFI_STATUS GetString(const CHAR8* language, EFI_HII_HANDLE handle, EFI_STRING_ID id, CHAR16* text, UINTN* size);
  EFI_STATUS SetString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR8* language, const CHAR16* text);
  EFI_STATUS GetLanguages(EFI_HII_HANDLE handle, CHAR8* languages, UINTN* size);
  EFI_STATUS GetSecondaryLanguages(EFI_HII_HANDLE handle, const CHAR8* primary, CHAR8* languages, UINTN* size);

  const std::vector<PackageList>& Lists() const { return lists_; }
  const PackageList* Find(EFI_HII_HANDLE handle) const;
  const PackageList* FindByGuid(const EFI_GUID& guid) const;
  // A string's text in one language (exact tag, case-insensitive), or nullopt.
  std::optional<std::u16string> Text(EFI_HII_HANDLE handle, EFI_STRING_ID id, const std::string& language) const;
  std::vector<std::string> Languages(EFI_HII_HANDLE handle) const;
  const std::vector<Call>& Calls() const { return calls_; }
  // Every string SetString replaced, in order.
  struct StringChange {
    EFI_HII_HANDLE handle;
    std::string language;
    EFI_STRING_ID id;
    std::u16string text;
  };
  const std::vector<StringChange>& Changes() const { return changes_; }
  void Record(std::string member, EFI_STATUS status, std::string detail = {});

  struct Protocols;

 private:
  PackageList* FindMutable(EFI_HII_HANDLE handle);
  std::optional<std::vector<Package>> ParsePackages(const EFI_HII_PACKAGE_LIST_HEADER* list, std::string* error) const;
  std::vector<std::uint8_t> Export(const PackageList& list) const;

  std::unique_ptr<Protocols> protocols_;
  std::vector<PackageList> lists_;
  std::uintptr_t next_handle_ = 1;
  std::vector<Call> calls_;
  std::vector<StringChange> changes_;
};

}  // namespace sim
