// The HII string helpers against the simulated HII database: registering package
// lists, languages, setting strings in every language, choosing the best language and
// fetching library strings.
#include <cstring>
#include <vector>

#include "sim/hii/database/hii_database_device.h"
#include "support/hii/hii_services.h"
#include "support/hii/hii_strings.h"
#include "support/hii/library_strings.h"
#include "support/memory/pool.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using spine::testing::PlatformTest;
using spine::testing::Text16;

// Identifies the test's list; the database accepts one list per GUID, as the refusal test relies
// on.
constexpr EFI_GUID kListGuid = {0x5e1ec7ed, 0x1111, 0x2222, {3, 3, 3, 3, 3, 3, 3, 3}};

// A package blob (its own length first) of string packages for the given languages,
// each with string 1 = "one <tag>" and string 2 = "two <tag>".
std::vector<UINT8> Blob(const std::vector<std::string>& languages) {
  // The first four bytes are kept for the length, which is known only after all packages have been
  // added.
  std::vector<UINT8> blob(4, 0);
  for (const std::string& language : languages) {
    sim::StringPackage package;
    package.language = language;
    package.language_name = 1;
    package.strings[1] = u"one " + std::u16string(language.begin(), language.end());
    package.strings[2] = u"two " + std::u16string(language.begin(), language.end());
    // String 1 is also the language's name, so every package has both strings and no further id in
    // use; the next free id is 3.
    auto bytes = sim::SerializeStringPackage(package);
    blob.insert(blob.end(), bytes.begin(), bytes.end());
  }
  // The length counts its own four bytes, so a blob without packages has length 4.
  UINT32 length = static_cast<UINT32>(blob.size());
  std::memcpy(blob.data(), &length, 4);
  return blob;
}

// Runs the string helpers on a machine with the simulated database and looks into that database
// directly, so a result is not checked by the helper that produced it.
class HiiHelpers : public PlatformTest {
 protected:
  // Takes the machine's variables as JSON objects, an empty text meaning none. LocateHiiProtocols
  // has to follow Use, because the database is a device of the machine that Use sets up.
  void UseMachine(const std::string& variables = "") {
    Use(R"({"variables": [)" + variables + R"(], "devices": [{"kind": "hii-database"}]})");
    LocateHiiProtocols();
  }
  sim::HiiDatabase& Database() { return Platform().FirstDevice<sim::HiiDatabaseDevice>()->Database(); }
  std::u16string Text(EFI_HII_HANDLE handle, EFI_STRING_ID id, const char* language) {
    return Database().Text(handle, id, language).value_or(u"<none>");
  }
  std::string Languages(EFI_HII_HANDLE handle) {
    // The list is pool memory owned here; its text is copied before PoolPtr releases it.
    PoolPtr<CHAR8> list(GetSupportedLanguages(handle));
    return list ? std::string(list.Get()) : "<null>";
  }
};

TEST_F(HiiHelpers, AddPackageListJoinsThePayloadsAndEndsTheList) {
  UseMachine();
  auto first = Blob({"en-US"});
  auto second = Blob({"fr-FR", "de-DE"});
  EFI_HII_HANDLE handle = AddHiiPackageList(&kListGuid, Platform().FirmwareHandle(), first.data(), second.data());
  ASSERT_NE(handle, nullptr);
  // The languages come in the order of the payloads and of the packages within each payload.
  EXPECT_EQ(Languages(handle), "en-US;fr-FR;de-DE");
  EXPECT_EQ(Text(handle, 2, "de-DE"), u"two de-DE");
  const auto* list = Database().Find(handle);
  EXPECT_EQ(list->driver_handle, Platform().FirmwareHandle());

  // Exported, the list is the header, the three packages and the end package.
  UINTN size = 0;
  // Asking with size 0 and no buffer only fetches the length.
  ASSERT_EQ(Database().ExportPackageLists(handle, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // Twenty bytes of list header, each payload without its four length bytes, and four bytes of end
  // package: the payloads' lengths must not end up in the list.
  EXPECT_EQ(size, 20 + (first.size() - 4) + (second.size() - 4) + 4);
}

TEST_F(HiiHelpers, AddPackageListRefusals) {
  UseMachine();
  // A length of 4 covers just the length field itself, so there is no package to register.
  std::vector<UINT8> empty = {4, 0, 0, 0};
  EXPECT_EQ(AddHiiPackageList(&kListGuid, nullptr, empty.data()), nullptr) << "no payload";
  auto blob = Blob({"en-US"});
  ASSERT_NE(AddHiiPackageList(&kListGuid, nullptr, blob.data()), nullptr);
  EXPECT_EQ(AddHiiPackageList(&kListGuid, nullptr, blob.data()), nullptr) << "the database refuses a second list";
  // A GUID not used yet, so the refusals below cannot come from the duplicate check.
  const EFI_GUID other = {1, 2, 3, {4}};
  // The helper needs pool memory to join the payloads and must give null when it gets none.
  Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, 1, false});
  EXPECT_EQ(AddHiiPackageList(&other, nullptr, blob.data()), nullptr);
  // Without a located database there is nothing to register with, and the helper must not call
  // through the null pointer.
  gHii.Database = nullptr;
  EXPECT_EQ(AddHiiPackageList(&other, nullptr, blob.data()), nullptr);
}

TEST_F(HiiHelpers, SetStringSkipsPrivateLanguagesAndStopsAtTheFirstFailure) {
  UseMachine();
  // The private language stands between the two others, so the helper must step over it and go on,
  // not stop there.
  auto blob = Blob({"en-US", "x-UEFI-abc", "fr-FR"});
  EFI_HII_HANDLE handle = AddHiiPackageList(&kListGuid, nullptr, blob.data());
  ASSERT_NE(handle, nullptr);

  // On success the helper returns the id that was set, on failure 0.
  EXPECT_EQ(SetHiiString(handle, 2, u"changed"), 2);
  EXPECT_EQ(Text(handle, 2, "en-US"), u"changed");
  EXPECT_EQ(Text(handle, 2, "fr-FR"), u"changed");
  EXPECT_EQ(Text(handle, 2, "x-UEFI-abc"), u"two x-UEFI-abc");
  std::size_t set_calls = 0;
  // Each matching call adds 1. Two calls for three languages show that the private one was not
  // even tried.
  for (const auto& call : Database().Calls()) set_calls += call.member == "SetString";
  EXPECT_EQ(set_calls, 2u);

  // Id 0 asks for a new string. Ids 1 and 2 are taken, so it gets 3.
  EFI_STRING_ID added = SetHiiString(handle, 0, u"new");
  EXPECT_EQ(added, 3);
  EXPECT_EQ(Text(handle, 3, "en-US"), u"new");
  EXPECT_EQ(Text(handle, 3, "fr-FR"), u"new") << "the id the first language got is used for the others";

  // The first language already refuses id 9, which ends the loop with 0.
  EXPECT_EQ(SetHiiString(handle, 9, u"x"), 0) << "an id no language has";
  EXPECT_EQ(SetHiiString(nullptr, 2, u"x"), 0);
}

TEST_F(HiiHelpers, SelectBestLanguage) {
  UseMachine();
  // With iso639 set the codes have three letters and no separator, so "engfra" means eng and fra;
  // otherwise tags are separated by ";".
  struct Case {
    const char* supported;
    bool iso639;
    std::vector<const char*> candidates;
    const char* expected;  // null: no match
  };
  // Candidates are tried in order, and the first that matches wins over the order of the supported
  // list. A tag without an exact match is shortened from the right: "fr-CA" matches as "fr" and
  // gives "fr-FR", and "zh-Hant-HK" matches as "zh-Hant". Of a candidate that is itself a list
  // only the first tag counts, so "de-DE;fr-FR" finds nothing and "en" decides. An empty candidate
  // is passed over, and case matters, unlike in the database's own lookup.
  const Case cases[] = {
      {"en-US;fr-FR", false, {"fr", "en-US"}, "fr-FR"},
      {"en-US;fr-FR", false, {"de-DE"}, nullptr},
      {"en-US;fr-FR", false, {"", "en-US"}, "en-US"},
      {"en-US;fr-FR", false, {"fr-CA"}, "fr-FR"},
      {"en-US;fr-FR", false, {"de-DE;fr-FR", "en"}, "en-US"},
      {"en-US;fr-FR", false, {"EN-US"}, nullptr},
      {"zh-Hant-TW;zh-CN", false, {"zh-Hant-HK"}, "zh-Hant-TW"},
      {"en-US;fr-FR", false, {"de-DE", "en-US;fr-FR"}, "en-US"},
      {"engfra", true, {"fra"}, "fra"},
      {"engfra", true, {"deu", "eng"}, "eng"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.supported) + " <- " + (c.candidates.empty() ? "" : c.candidates[0]));
    // The result is the caller's to release, while the span merely views the case's candidates.
    PoolPtr<CHAR8> best(SelectBestLanguageFrom(
        c.supported, c.iso639, std::span<const CHAR8* const>(c.candidates.data(), c.candidates.size())));
    if (c.expected == nullptr) {
      EXPECT_EQ(best.Get(), nullptr);
    } else {
      ASSERT_NE(best.Get(), nullptr);
      EXPECT_STREQ(best.Get(), c.expected);
    }
  }
}

// A variable entry for the machine description. The "asciiz" form ends the data with a NUL; the
// case that needs the data without one writes its entry by hand with "ascii".
std::string PlatformLang(const char* tag) {
  return std::string(R"({"name": "PlatformLang", "attributes": 7, "data": {"asciiz": ")") + tag + "\"}}";
}

TEST_F(HiiHelpers, GetHiiStringPicksTheLanguageFromTheCallerThenPlatformLang) {
  struct Case {
    const char* name;
    std::string variables;
    const char* language;
    EFI_STRING_ID id;
    const char16_t* expected;  // null: no text
  };
  // The language is chosen first and the id looked up afterwards: an id missing in the chosen
  // language gives null, with no second try in another language. Only an unsupported or absent
  // PlatformLang leads to the list's first language, which is English here.
  const Case cases[] = {
      {"PlatformLang French", PlatformLang("fr-FR"), nullptr, 0x08, u"Violation du démarrage sécurisé"},
      {"caller's language first", PlatformLang("fr-FR"), "es-ES", 0x08, u"Infracción del arranque seguro"},
      {"unsupported PlatformLang falls back to the first language", PlatformLang("de-DE"), nullptr, 0x08,
       u"Secure Boot Violation"},
      {"no PlatformLang", "", nullptr, 0x0A, u"The selected boot device failed. Press <Enter> to Continue."},
      {"PlatformLang without its NUL", R"({"name": "PlatformLang", "attributes": 7, "data": {"ascii": "zh-TW"}})",
       nullptr, 0x02, u"USB \uFFF1軟碟機\uFFF0"},
      {"id missing in the chosen language", PlatformLang("zh-CN"), nullptr, 0x26, nullptr},
      {"id no language has", "", nullptr, 0x80, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each case, so no PlatformLang is left from the case before.
    UseMachine(c.variables);
    // The library list must be registered again after UseMachine, as its handle belongs to that
    // machine's database.
    gHii.LibraryStrings = AddHiiPackageList(&kBootLibPackageListGuid, nullptr, kBootLibStringPackages);
    ASSERT_NE(gHii.LibraryStrings, nullptr);
    PoolPtr<CHAR16> text(GetHiiString(c.id, c.language));
    if (c.expected == nullptr) {
      EXPECT_EQ(text.Get(), nullptr);
    } else {
      // An ASSERT, because Text16 below reads through the pointer.
      ASSERT_NE(text.Get(), nullptr);
      EXPECT_EQ(Text16(text.Get()), c.expected);
    }
  }
}

TEST_F(HiiHelpers, GetHiiStringWithoutTheLibraryListIsNull) {
  UseMachine();
  // The database is there, but this test registers no library list, so there is no text to fetch
  // even for a language and id the library has.
  EXPECT_EQ(GetHiiString(0x08, "en-US"), nullptr);
  // A null handle names no list, and the result is null instead of an empty text.
  EXPECT_EQ(GetSupportedLanguages(nullptr), nullptr);
}

}  // namespace
