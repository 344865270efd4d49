/*
 * Keeps registered package lists in memory and serves them through a database and a string
 * protocol. Image calls pass through the functions in Protocols, which count them and find the
 * database from the protocol pointer. ParsePackages turns a registered list into packages, with
 * strings held as editable maps and other types as raw bytes, and Export turns them back into one
 * binary list. The string methods find a list by its handle and then a package by the first tag of
 * its language. Outcomes are logged through Record, and texts replaced by SetString are also kept
 * in a change log.
 */
#include "sim/hii/database/hii_database.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "sim/machine/config_node.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

// Compares without regard to case. Equal lengths are required first, so "en" does not match the
// beginning of "en-US".
bool SameTag(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The first tag of a string package's language field.
std::string PrimaryTag(const std::string& language) { return language.substr(0, language.find(';')); }

// Needs a NUL-terminated text that is not null; the callers test for null before they get here.
std::u16string TextOf(const CHAR16* text) {
  std::u16string out;
  while (*text != 0) out.push_back(*text++);
  return out;
}

// Every call through the protocols counts in the active platform's instruments.
void Count(const char* service) {
  // Without an active platform the call goes uncounted but is still served.
  if (Platform* platform = Platform::Active()) platform->Stats().Count(service);
}

}  // namespace

// The EFIAPI protocol instances, each reaching its database through the record it sits in.
struct HiiDatabase::Protocols {
  // In this record and the next, `protocol` has to stay first: Of casts the pointer an image
  // passes in to the whole record. Which of the two records is meant follows from the pointer's
  // type.
  struct Database {
    EFI_HII_DATABASE_PROTOCOL protocol;
    HiiDatabase* owner;
  } database;
  struct String {
    EFI_HII_STRING_PROTOCOL protocol;
    HiiDatabase* owner;
  } string;
  // A handle is the address of one of these numbers. Each number has its own allocation, so the
  // address stays put when the vector grows. Removing a list leaves its number here, so an old
  // handle cannot come to mean a later list.
  std::vector<std::unique_ptr<std::uint64_t>> handle_tokens;

  static HiiDatabase& Of(const EFI_HII_DATABASE_PROTOCOL* This) {
    return *reinterpret_cast<const Database*>(This)->owner;
  }
  static HiiDatabase& Of(const EFI_HII_STRING_PROTOCOL* This) { return *reinterpret_cast<const String*>(This)->owner; }

  static EFI_STATUS EFIAPI NewPackageList(const EFI_HII_DATABASE_PROTOCOL* This,
                                          const EFI_HII_PACKAGE_LIST_HEADER* List, EFI_HANDLE Driver,
                                          EFI_HII_HANDLE* Handle) {
    Count("HiiDatabase.NewPackageList");
    return Of(This).NewPackageList(List, Driver, Handle);
  }
  static EFI_STATUS EFIAPI RemovePackageList(const EFI_HII_DATABASE_PROTOCOL* This, EFI_HII_HANDLE Handle) {
    Count("HiiDatabase.RemovePackageList");
    return Of(This).RemovePackageList(Handle);
  }
  static EFI_STATUS EFIAPI UpdatePackageList(const EFI_HII_DATABASE_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                             const EFI_HII_PACKAGE_LIST_HEADER* List) {
    Count("HiiDatabase.UpdatePackageList");
    return Of(This).UpdatePackageList(Handle, List);
  }
  static EFI_STATUS EFIAPI ListPackageLists(const EFI_HII_DATABASE_PROTOCOL* This, UINT8 Type, const EFI_GUID* Guid,
                                            UINTN* Size, EFI_HII_HANDLE* Handles) {
    Count("HiiDatabase.ListPackageLists");
    return Of(This).ListPackageLists(Type, Guid, Size, Handles);
  }
  static EFI_STATUS EFIAPI ExportPackageLists(const EFI_HII_DATABASE_PROTOCOL* This, EFI_HII_HANDLE Handle, UINTN* Size,
                                              EFI_HII_PACKAGE_LIST_HEADER* Buffer) {
    Count("HiiDatabase.ExportPackageLists");
    return Of(This).ExportPackageLists(Handle, Size, Buffer);
  }
  // Notifications are not kept: the arguments go unread, and the refusal is logged.
  // UnregisterPackageNotify accordingly finds nothing to remove.
  static EFI_STATUS EFIAPI RegisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL* This, UINT8, const EFI_GUID*,
                                                 EFI_HII_DATABASE_NOTIFY, EFI_HII_DATABASE_NOTIFY_TYPE, EFI_HANDLE*) {
    Count("HiiDatabase.RegisterPackageNotify");
    Of(This).Record("RegisterPackageNotify", EFI_UNSUPPORTED);
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI UnregisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL* This, EFI_HANDLE) {
    Count("HiiDatabase.UnregisterPackageNotify");
    Of(This).Record("UnregisterPackageNotify", EFI_NOT_FOUND);
    return EFI_NOT_FOUND;
  }
  // No keyboard layouts are stored, so this and the two functions after it answer EFI_NOT_FOUND. A
  // null Length is refused first, after the call is counted but before it is logged.
  static EFI_STATUS EFIAPI FindKeyboardLayouts(const EFI_HII_DATABASE_PROTOCOL* This, UINT16* Length, EFI_GUID*) {
    Count("HiiDatabase.FindKeyboardLayouts");
    if (Length == nullptr) return EFI_INVALID_PARAMETER;
    Of(This).Record("FindKeyboardLayouts", EFI_NOT_FOUND);
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI GetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL* This, const EFI_GUID*, UINT16*,
                                             EFI_HII_KEYBOARD_LAYOUT*) {
    Count("HiiDatabase.GetKeyboardLayout");
    Of(This).Record("GetKeyboardLayout", EFI_NOT_FOUND);
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI SetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL* This, const EFI_GUID*) {
    Count("HiiDatabase.SetKeyboardLayout");
    Of(This).Record("SetKeyboardLayout", EFI_NOT_FOUND);
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI GetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                                EFI_HANDLE* Driver) {
    Count("HiiDatabase.GetPackageListHandle");
    return Of(This).GetPackageListHandle(Handle, Driver);
  }

  // The font argument is left unnamed because strings are stored without fonts; SetString does the
  // same.
  static EFI_STATUS EFIAPI NewString(const EFI_HII_STRING_PROTOCOL* This, EFI_HII_HANDLE Handle, EFI_STRING_ID* Id,
                                     const CHAR8* Language, const CHAR16* LanguageName, const CHAR16* Text,
                                     const EFI_FONT_INFO*) {
    Count("HiiString.NewString");
    return Of(This).NewString(Handle, Id, Language, LanguageName, Text);
  }
  static EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL* This, const CHAR8* Language, EFI_HII_HANDLE Handle,
                                     EFI_STRING_ID Id, CHAR16* Text, UINTN* Size, EFI_FONT_INFO** FontInfo) {
    Count("HiiString.GetString");
    // There is no font to report, so a caller who asks gets null instead of an unset pointer.
    if (FontInfo != nullptr) *FontInfo = nullptr;
    return Of(This).GetString(Language, Handle, Id, Text, Size);
  }
  static EFI_STATUS EFIAPI SetString(const EFI_HII_STRING_PROTOCOL* This, EFI_HII_HANDLE Handle, EFI_STRING_ID Id,
                                     const CHAR8* Language, const CHAR16* Text, const EFI_FONT_INFO*) {
    Count("HiiString.SetString");
    return Of(This).SetString(Handle, Id, Language, Text);
  }
  static EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL* This, EFI_HII_HANDLE Handle, CHAR8* Languages,
                                        UINTN* Size) {
    Count("HiiString.GetLanguages");
    return Of(This).GetLanguages(Handle, Languages, Size);
  }
  static EFI_STATUS EFIAPI GetSecondaryLanguages(const EFI_HII_STRING_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                                 const CHAR8* Primary, CHAR8* Languages, UINTN* Size) {
    Count("HiiString.GetSecondaryLanguages");
    return Of(This).GetSecondaryLanguages(Handle, Primary, Languages, Size);
  }
};

HiiDatabase::HiiDatabase() : protocols_(std::make_unique<Protocols>()) {
  auto& d = protocols_->database;
  d.owner = this;
  // Both tables are filled by position, so the order here has to follow the order of the function
  // pointers in the protocol structures.
  d.protocol = {Protocols::NewPackageList,          Protocols::RemovePackageList,   Protocols::UpdatePackageList,
                Protocols::ListPackageLists,        Protocols::ExportPackageLists,  Protocols::RegisterPackageNotify,
                Protocols::UnregisterPackageNotify, Protocols::FindKeyboardLayouts, Protocols::GetKeyboardLayout,
                Protocols::SetKeyboardLayout,       Protocols::GetPackageListHandle};
  auto& s = protocols_->string;
  s.owner = this;
  s.protocol = {Protocols::NewString, Protocols::GetString, Protocols::SetString, Protocols::GetLanguages,
                Protocols::GetSecondaryLanguages};
}

// Defined here because the unique_ptr can delete Protocols only where that type is complete.
HiiDatabase::~HiiDatabase() = default;

EFI_HII_DATABASE_PROTOCOL* HiiDatabase::DatabaseProtocol() { return &protocols_->database.protocol; }
EFI_HII_STRING_PROTOCOL* HiiDatabase::StringProtocol() { return &protocols_->string.protocol; }

void HiiDatabase::Record(std::string member, EFI_STATUS status, std::string detail) {
  calls_.push_back({std::move(member), status, std::move(detail)});
}

// A null handle or the handle of a removed list finds nothing, and the callers turn that into
// their own error. The pointer leads into the stored lists, so it must not be kept across a
// removal.
const HiiDatabase::PackageList* HiiDatabase::Find(EFI_HII_HANDLE handle) const {
  for (const auto& list : lists_)
    if (list.handle == handle) return &list;
  return nullptr;
}

HiiDatabase::PackageList* HiiDatabase::FindMutable(EFI_HII_HANDLE handle) {
  // Find adds the const only through its own signature; this method runs on a non-const object, so
  // taking it off again is allowed.
  return const_cast<PackageList*>(Find(handle));
}

// NewPackageList refuses a GUID that is already present, so at most one list can match.
const HiiDatabase::PackageList* HiiDatabase::FindByGuid(const EFI_GUID& guid) const {
  for (const auto& list : lists_)
    if (list.guid == guid) return &list;
  return nullptr;
}

// The only bound is the length the list states about itself, so the caller's memory must really
// hold that many bytes. On failure `error` says why and no packages are returned.
std::optional<std::vector<HiiDatabase::Package>> HiiDatabase::ParsePackages(const EFI_HII_PACKAGE_LIST_HEADER* list,
                                                                            std::string* error) const {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
  std::uint32_t total = list->PackageLength;
  // The list header takes 20 bytes and an end package 4, so fewer than 24 cannot be a list. The
  // test also keeps the first subtraction below from wrapping.
  if (total < sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER)) {
    *error = "package list shorter than its header and an end package";
    return std::nullopt;
  }
  std::vector<Package> packages;
  std::size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  for (;;) {
    // A package is accepted only when it fits in the rest, so `at` does not pass `total` and the
    // unsigned difference stays correct. Fewer than 4 bytes left means the list ran out before an
    // end package.
    if (total - at < sizeof(EFI_HII_PACKAGE_HEADER)) {
      *error = "packages run past the list's length";
      return std::nullopt;
    }
    EFI_HII_PACKAGE_HEADER header;
    // Packages can have odd lengths, so the next one may start at an unaligned address; copying
    // the header out avoids reading it in place.
    std::memcpy(&header, bytes + at, sizeof header);
    std::uint32_t length = HiiPackageLength(header);
    // The lower limit also guarantees progress: with a length of 0 the loop would stay on the same
    // package forever.
    if (length < sizeof header || length > total - at) {
      *error = "package length " + std::to_string(length) + " does not fit the list";
      return std::nullopt;
    }
    // The end package is not stored, since Export writes a new one. Bytes after it, up to the
    // stated length, are ignored.
    if (header.Type == EFI_HII_PACKAGE_END) break;
    Package package{header.Type, {}, std::nullopt};
    std::span<const std::uint8_t> data(bytes + at, length);
    // For a string package `strings` is set and `bytes` stays empty; this is how the other methods
    // tell the kinds apart. The raw bytes of other packages include their 4-byte header, which
    // ListPackageLists counts on.
    if (header.Type == EFI_HII_PACKAGE_STRINGS) {
      package.strings = ParseStringPackage(data, error);
      if (!package.strings) return std::nullopt;
    } else {
      package.bytes.assign(data.begin(), data.end());
    }
    packages.push_back(std::move(package));
    at += length;
  }
  return packages;
}

// The list is checked and parsed in full before anything is stored, so a refused one leaves the
// database as it was and the caller's handle unwritten.
EFI_STATUS HiiDatabase::NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER* list, EFI_HANDLE driver,
                                       EFI_HII_HANDLE* handle) {
  if (list == nullptr || handle == nullptr) {
    Record("NewPackageList", EFI_INVALID_PARAMETER, "null argument");
    return EFI_INVALID_PARAMETER;
  }
  if (FindByGuid(list->PackageListGuid) != nullptr) {
    Record("NewPackageList", EFI_INVALID_PARAMETER, FormatGuid(list->PackageListGuid) + " already registered");
    return EFI_INVALID_PARAMETER;
  }
  std::string error;
  auto packages = ParsePackages(list, &error);
  if (!packages) {
    Record("NewPackageList", EFI_INVALID_PARAMETER, FormatGuid(list->PackageListGuid) + ": " + error);
    return EFI_INVALID_PARAMETER;
  }
  protocols_->handle_tokens.push_back(std::make_unique<std::uint64_t>(next_handle_++));
  EFI_HII_HANDLE new_handle = protocols_->handle_tokens.back().get();
  // The generation starts at 0 and goes up with each successful update.
  lists_.push_back({new_handle, list->PackageListGuid, driver, std::move(*packages), 0});
  *handle = new_handle;
  Record("NewPackageList", EFI_SUCCESS, FormatGuid(list->PackageListGuid));
  return EFI_SUCCESS;
}

// An unknown handle gives EFI_NOT_FOUND, and so does removing the same list a second time.
EFI_STATUS HiiDatabase::RemovePackageList(EFI_HII_HANDLE handle) {
  auto found = std::find_if(lists_.begin(), lists_.end(), [&](const PackageList& l) { return l.handle == handle; });
  EFI_STATUS status = found == lists_.end() ? EFI_NOT_FOUND : EFI_SUCCESS;
  if (found != lists_.end()) lists_.erase(found);
  Record("RemovePackageList", status);
  return status;
}

// The update is parsed completely before the target is touched, so a malformed one changes
// nothing. Packages of types the update does not carry stay in the list.
EFI_STATUS HiiDatabase::UpdatePackageList(EFI_HII_HANDLE handle, const EFI_HII_PACKAGE_LIST_HEADER* list) {
  PackageList* target = FindMutable(handle);
  EFI_STATUS status = EFI_SUCCESS;
  std::string error;
  if (list == nullptr) {
    status = EFI_INVALID_PARAMETER;
  } else if (target == nullptr) {
    status = EFI_NOT_FOUND;
  } else if (auto packages = ParsePackages(list, &error)) {
    // Packages of every type the update carries replace those of the same type.
    for (const auto& package : *packages)
      std::erase_if(target->packages, [&](const Package& p) { return p.type == package.type; });
    // Appending waits until all the erasing is done. In a single loop, the second of two string
    // packages in an update would erase the first one just added.
    for (auto& package : *packages) target->packages.push_back(std::move(package));
    // Only a successful update counts here; NewString and SetString change texts without raising
    // the generation.
    ++target->generation;
  } else {
    status = EFI_INVALID_PARAMETER;
  }
  Record("UpdatePackageList", status, error);
  return status;
}

EFI_STATUS HiiDatabase::ListPackageLists(UINT8 type, const EFI_GUID* guid, UINTN* size, EFI_HII_HANDLE* handles) {
  // A null array is accepted with a size of zero, so a caller can ask for the size first. A search
  // by GUID needs a GUID to compare with.
  if (size == nullptr || (*size > 0 && handles == nullptr) || (type == EFI_HII_PACKAGE_TYPE_GUID && guid == nullptr)) {
    Record("ListPackageLists", EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HII_HANDLE> matching;
  for (const auto& list : lists_) {
    // Asking for all types matches a list before its packages are looked at, so a list with no
    // packages is included.
    bool match = type == EFI_HII_PACKAGE_TYPE_ALL;
    for (const auto& package : list.packages) {
      if (package.type != type) continue;
      // A GUID package has its 4-byte header and then 16 bytes of GUID, so it needs 20 bytes
      // before the comparison at offset 4 can be made.
      if (type == EFI_HII_PACKAGE_TYPE_GUID &&
          (package.bytes.size() < 20 || std::memcmp(package.bytes.data() + 4, guid, sizeof *guid) != 0))
        continue;
      match = true;
    }
    if (match) matching.push_back(list.handle);
  }
  EFI_STATUS status = EFI_SUCCESS;
  // The size goes back to the caller in bytes whatever the outcome: three matches need 24 bytes
  // with 8-byte handles, and no match reports 0 along with EFI_NOT_FOUND.
  UINTN needed = matching.size() * sizeof(EFI_HII_HANDLE);
  if (matching.empty()) {
    status = EFI_NOT_FOUND;
  } else if (*size < needed) {
    status = EFI_BUFFER_TOO_SMALL;
  } else {
    std::copy(matching.begin(), matching.end(), handles);
  }
  *size = needed;
  Record("ListPackageLists", status);
  return status;
}

std::vector<std::uint8_t> HiiDatabase::Export(const PackageList& list) const {
  // Room for the list header comes first and is filled in last, because it holds the total length,
  // which is known only at the end.
  std::vector<std::uint8_t> out(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  for (const auto& package : list.packages) {
    // String packages are written out from their current contents, so strings added or changed
    // since registration are included.
    std::vector<std::uint8_t> bytes = package.strings ? SerializeStringPackage(*package.strings) : package.bytes;
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  // A fresh end package closes the list: its length of 4 in three bytes, lowest first, and then
  // its type.
  out.insert(out.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
  EFI_HII_PACKAGE_LIST_HEADER header{list.guid, static_cast<UINT32>(out.size())};
  std::memcpy(out.data(), &header, sizeof header);
  return out;
}

EFI_STATUS HiiDatabase::ExportPackageLists(EFI_HII_HANDLE handle, UINTN* size, EFI_HII_PACKAGE_LIST_HEADER* buffer) {
  if (size == nullptr || (*size > 0 && buffer == nullptr)) {
    Record("ExportPackageLists", EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  std::vector<std::uint8_t> all;
  // A null handle asks for all lists, which are placed one after the other, each with its own
  // header and end package. An unknown handle is an error and leaves the caller's size unchanged.
  if (handle != nullptr) {
    const PackageList* list = Find(handle);
    if (list == nullptr) {
      Record("ExportPackageLists", EFI_NOT_FOUND);
      return EFI_NOT_FOUND;
    }
    all = Export(*list);
  } else {
    for (const auto& list : lists_) {
      auto bytes = Export(list);
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
  }
  EFI_STATUS status = EFI_SUCCESS;
  // The size needed is reported on success as well as when the buffer is too small, and in the
  // second case nothing is copied.
  if (*size < all.size()) status = EFI_BUFFER_TOO_SMALL;
  else std::memcpy(buffer, all.data(), all.size());
  *size = all.size();
  Record("ExportPackageLists", status);
  return status;
}

// An unknown handle gives EFI_INVALID_PARAMETER here, where the other methods that take a handle
// answer EFI_NOT_FOUND.
EFI_STATUS HiiDatabase::GetPackageListHandle(EFI_HII_HANDLE handle, EFI_HANDLE* driver) {
  const PackageList* list = Find(handle);
  EFI_STATUS status = driver == nullptr ? EFI_INVALID_PARAMETER : list == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  if (status == EFI_SUCCESS) *driver = list->driver_handle;
  Record("GetPackageListHandle", status);
  return status;
}

// Adds a text under one id that is valid for the whole list, creating a package for the language
// when the list has none. The id is written to the caller only on success.
EFI_STATUS HiiDatabase::NewString(EFI_HII_HANDLE handle, EFI_STRING_ID* id, const CHAR8* language,
                                  const CHAR16* language_name, const CHAR16* text) {
  PackageList* list = FindMutable(handle);
  EFI_STATUS status = EFI_SUCCESS;
  if (id == nullptr || language == nullptr || text == nullptr) {
    status = EFI_INVALID_PARAMETER;
  } else if (list == nullptr) {
    status = EFI_NOT_FOUND;
  } else {
    // A new id is one above every id of the list, in any language.
    EFI_STRING_ID highest = 0;
    StringPackage* target = nullptr;
    for (auto& package : list->packages) {
      if (!package.strings) continue;
      highest = std::max(highest, package.strings->HighestId());
      // The loop goes on after the language is found, because the highest id has to take in the
      // packages of all languages.
      if (SameTag(PrimaryTag(package.strings->language), language)) target = &*package.strings;
    }
    // Ids have 16 bits, so one more than 0xFFFF would wrap to 0, which GetString refuses as an id.
    if (highest == 0xFFFF) {
      status = EFI_OUT_OF_RESOURCES;
    } else {
      if (target == nullptr) {
        // A language the list did not have gets its own package, named by this string.
        StringPackage added;
        added.language = language;
        list->packages.push_back({EFI_HII_PACKAGE_STRINGS, {}, std::move(added)});
        // The pointer has to lead to the stored package, since `added` has been moved from. It is
        // taken after the push_back, which may move the packages, and none is added later.
        target = &*list->packages.back().strings;
        // The language's name takes an id of its own, ahead of the text. With 7 as the highest id,
        // the name becomes 8 and the new text 9.
        if (language_name != nullptr) {
          target->language_name = static_cast<EFI_STRING_ID>(highest + 1);
          target->strings[target->language_name] = TextOf(language_name);
          ++highest;
        }
      }
      // Tested again because the name may just have taken the last id: from 0xFFFE it gets 0xFFFF,
      // and none is left for the text.
      if (highest == 0xFFFF) {
        status = EFI_OUT_OF_RESOURCES;
      } else {
        // The new id is reserved in every language of the list: the other languages get
        // an empty text under it, which SetString can then replace.
        *id = static_cast<EFI_STRING_ID>(highest + 1);
        for (auto& package : list->packages)
          if (package.strings && &*package.strings != target) package.strings->strings[*id] = u"";
        target->strings[*id] = TextOf(text);
      }
    }
  }
  // A null language is logged as an empty text, because a std::string cannot be built from a null
  // pointer.
  Record("NewString", status, language ? language : "");
  return status;
}

EFI_STATUS HiiDatabase::GetString(const CHAR8* language, EFI_HII_HANDLE handle, EFI_STRING_ID id, CHAR16* text,
                                  UINTN* size) {
  const PackageList* list = Find(handle);
  EFI_STATUS status = EFI_SUCCESS;
  // Id 0 is refused outright and does not reach the lookup. A null buffer is fine with a size of
  // zero, as a question for the size.
  if (language == nullptr || size == nullptr || (text == nullptr && *size > 0) || id == 0) {
    status = EFI_INVALID_PARAMETER;
  } else if (list == nullptr) {
    status = EFI_NOT_FOUND;
  } else {
    const std::u16string* found = nullptr;
    // Remembers that the id exists in some other language. Then the answer is
    // EFI_INVALID_LANGUAGE, while an id that no package of the list has gives EFI_NOT_FOUND.
    bool elsewhere = false;
    for (const auto& package : list->packages) {
      if (!package.strings) continue;
      auto entry = package.strings->strings.find(id);
      if (entry == package.strings->strings.end()) continue;
      if (SameTag(PrimaryTag(package.strings->language), language)) found = &entry->second;
      else elsewhere = true;
    }
    if (found == nullptr) {
      status = elsewhere ? EFI_INVALID_LANGUAGE : EFI_NOT_FOUND;
    } else {
      // Sizes are in bytes and include the NUL: a text of 4 characters needs (4 + 1) * 2 = 10.
      // c_str() supplies the terminator, so the copy carries it along.
      UINTN needed = (found->size() + 1) * sizeof(CHAR16);
      if (*size < needed) {
        status = EFI_BUFFER_TOO_SMALL;
      } else {
        std::memcpy(text, found->c_str(), needed);
      }
      *size = needed;
    }
  }
  Record("GetString", status, (language ? std::string(language) : "") + " " + std::to_string(id));
  return status;
}

// Only replaces a text that exists; new ids come from NewString. An unknown handle, language or id
// leaves the initial EFI_NOT_FOUND in place.
EFI_STATUS HiiDatabase::SetString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR8* language, const CHAR16* text) {
  PackageList* list = FindMutable(handle);
  EFI_STATUS status = EFI_NOT_FOUND;
  if (language == nullptr || text == nullptr) {
    status = EFI_INVALID_PARAMETER;
  } else if (list != nullptr) {
    for (auto& package : list->packages) {
      if (!package.strings || !SameTag(PrimaryTag(package.strings->language), language)) continue;
      auto entry = package.strings->strings.find(id);
      // The first package with this language decides; the search does not go on to others when the
      // id is not in it.
      if (entry == package.strings->strings.end()) break;
      entry->second = TextOf(text);
      // Only successful replacements are added, in call order, each with a copy of the text as it
      // was set. A later change to the same id adds another entry and leaves this one as it is.
      changes_.push_back({handle, language, id, entry->second});
      status = EFI_SUCCESS;
      break;
    }
  }
  Record("SetString", status, (language ? std::string(language) : "") + " " + std::to_string(id));
  return status;
}

// Gives one tag for each string package, in package order and without merging equal ones. An
// unknown handle gives an empty result, so GetLanguages tests the handle itself.
std::vector<std::string> HiiDatabase::Languages(EFI_HII_HANDLE handle) const {
  std::vector<std::string> languages;
  if (const PackageList* list = Find(handle))
    for (const auto& package : list->packages)
      if (package.strings) languages.push_back(PrimaryTag(package.strings->language));
  return languages;
}

EFI_STATUS HiiDatabase::GetLanguages(EFI_HII_HANDLE handle, CHAR8* languages, UINTN* size) {
  EFI_STATUS status = EFI_SUCCESS;
  if (size == nullptr || (languages == nullptr && *size > 0)) {
    status = EFI_INVALID_PARAMETER;
  } else if (Find(handle) == nullptr) {
    status = EFI_NOT_FOUND;
  } else {
    std::string list;
    // The separator goes in front of each tag but the first: "en-US" and "fr" give "en-US;fr",
    // which needs 9 bytes with the NUL.
    for (const auto& tag : Languages(handle)) list += (list.empty() ? "" : ";") + tag;
    UINTN needed = list.size() + 1;
    if (*size < needed) status = EFI_BUFFER_TOO_SMALL;
    else std::memcpy(languages, list.c_str(), needed);
    *size = needed;
  }
  Record("GetLanguages", status);
  return status;
}

EFI_STATUS HiiDatabase::GetSecondaryLanguages(EFI_HII_HANDLE handle, const CHAR8* primary, CHAR8* languages,
                                              UINTN* size) {
  const PackageList* list = Find(handle);
  // Stays in place when the list has no string package whose first tag is `primary`.
  EFI_STATUS status = EFI_INVALID_LANGUAGE;
  if (primary == nullptr || size == nullptr || (languages == nullptr && *size > 0)) {
    status = EFI_INVALID_PARAMETER;
  } else if (list == nullptr) {
    status = EFI_NOT_FOUND;
  } else {
    for (const auto& package : list->packages) {
      if (!package.strings || !SameTag(PrimaryTag(package.strings->language), primary)) continue;
      // The tags after the first one of the package's language field.
      const std::string& field = package.strings->language;
      // A field of "en;en-US;en-GB" gives "en-US;en-GB", 12 bytes with the NUL. A field with a
      // single tag gives an empty text, which is a success and needs 1 byte.
      std::string secondary = field.find(';') == std::string::npos ? "" : field.substr(field.find(';') + 1);
      UINTN needed = secondary.size() + 1;
      status = *size < needed ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
      if (status == EFI_SUCCESS) std::memcpy(languages, secondary.c_str(), needed);
      *size = needed;
      break;
    }
  }
  Record("GetSecondaryLanguages", status);
  return status;
}

// Lookup for C++ callers that is neither counted nor logged. It returns a copy, and an unknown
// handle, language or id all give nullopt. When a package of the language does not have the id,
// the search goes on to the next package.
std::optional<std::u16string> HiiDatabase::Text(EFI_HII_HANDLE handle, EFI_STRING_ID id,
                                                const std::string& language) const {
  if (const PackageList* list = Find(handle))
    for (const auto& package : list->packages)
      if (package.strings && SameTag(PrimaryTag(package.strings->language), language)) {
        auto entry = package.strings->strings.find(id);
        if (entry != package.strings->strings.end()) return entry->second;
      }
  return std::nullopt;
}

}  // namespace sim
