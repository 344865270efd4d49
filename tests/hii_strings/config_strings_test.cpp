// Configuration headers and the browser data helpers: the header's three sections and
// their digits, header comparison on well-formed and malformed strings, and the calls
// made to the forms browser and the routing protocol.
#include <string>
#include <vector>

#include "support/hii/config_strings.h"
#include "support/hii/hii_services.h"
#include "support/memory/pool.h"
#include "tests/boot_manager_core/firmware_fixture.h"
#include "uefi/protocols/form_browser2.h"
#include "uefi/protocols/hii_config_routing.h"

namespace {

using spine::testing::Text16;

// The expected header spells this GUID's bytes as they lie in memory: the first three fields are
// little-endian, so 0x642237c7 becomes c7372264 and 0x35d4 becomes d435, while the last eight
// bytes keep their order.
constexpr EFI_GUID kBmmGuid = {0x642237c7, 0x35d4, 0x472d, {0x83, 0x65, 0x12, 0xe0, 0xcc, 0xf2, 0x7a, 0x22}};
// NAME holds four digits per UTF-16 character, high byte first: 'B' is 0042 and 'm' is 006d. The
// path is empty here, so tests can append its digits.
constexpr char16_t kBmmHeader[] = u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042006d006d0044006100740061&PATH=";

// A forms browser that answers BrowserCallback from a text and records what it is sent.
struct FakeBrowser {
  // The table handed to the code under test; each test fills it with the functions below.
  EFI_FORM_BROWSER2_PROTOCOL protocol;
  std::u16string text;
  // A forced failure is returned before anything else, so a failed send leaves no entry in the
  // record.
  EFI_STATUS status = EFI_SUCCESS;  // forced result, unless success
  std::vector<std::u16string> sent;
  // The protocol functions are static and ignore their This pointer, so they reach the test's
  // object through this pointer. It must be set before the first call.
  static FakeBrowser* self;

  // Needed only to fill the table's first entry.
  static EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL*, EFI_HII_HANDLE*, UINTN, EFI_GUID*, EFI_FORM_ID,
                                    const EFI_SCREEN_DESCRIPTOR*, EFI_BROWSER_ACTION_REQUEST*) {
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI Callback(const EFI_FORM_BROWSER2_PROTOCOL*, UINTN* size, CHAR16* data, BOOLEAN retrieve,
                                    const EFI_GUID*, const CHAR16*) {
    if (EFI_ERROR(self->status)) return self->status;
    // Without the retrieve flag the data travels from the caller to the browser, so the text is
    // copied into the record and the size is not looked at.
    if (!retrieve) {
      self->sent.push_back(Text16(data));
      return EFI_SUCCESS;
    }
    // The browser has no text for the caller: success, with size and data left untouched.
    // BrowserData must turn this into an empty string and not a null pointer.
    if (self->text.empty()) return EFI_SUCCESS;
    // The size is in bytes and counts the terminator: the 33 characters of
    // "OFFSET=0000&WIDTH=0002&VALUE=0005" need (33 + 1) * 2 = 68.
    UINTN needed = (self->text.size() + 1) * sizeof(CHAR16);
    if (*size < needed) {
      *size = needed;
      // The needed size is reported and data is not touched, so the caller can allocate that much
      // and call again.
      return EFI_BUFFER_TOO_SMALL;
    }
    std::copy(self->text.begin(), self->text.end(), data);
    // The copy above leaves out the terminator; the size check has already made room for it.
    data[self->text.size()] = 0;
    *size = needed;
    return EFI_SUCCESS;
  }
};
FakeBrowser* FakeBrowser::self = nullptr;

// A routing protocol whose ConfigToBlock records the response and fills the block.
struct FakeRouting {
  // Only ConfigToBlock is supplied by the test that uses this; the other entries of the table stay
  // null.
  EFI_HII_CONFIG_ROUTING_PROTOCOL protocol;
  std::u16string response;
  static FakeRouting* self;
  static EFI_STATUS EFIAPI ConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const CHAR16* resp, UINT8* block,
                                         UINTN* size, CHAR16** progress) {
    // Recorded before the check below, so the response is known even when it is refused.
    self->response = Text16(resp);
    *progress = const_cast<CHAR16*>(resp);
    if (self->response.find(u"VALUE=") == std::u16string::npos) return EFI_INVALID_PARAMETER;
    // The bytes count up from 1 whatever the response says. The response is not parsed; the block
    // only shows that the call was made with the caller's buffer and size.
    for (UINTN i = 0; i < *size; ++i) block[i] = static_cast<UINT8>(i + 1);
    return EFI_SUCCESS;
  }
};
FakeRouting* FakeRouting::self = nullptr;

class ConfigStrings : public spine::testing::PlatformTest {
 protected:
  // A machine without devices: the protocols a test needs are installed by the test itself.
  void SetUp() override { Use(R"({"devices": []})"); }
  std::u16string Header(const EFI_GUID* guid, const CHAR16* name, EFI_HANDLE handle) {
    // The header comes from the pool and is released by PoolPtr on return, after Text16 has copied
    // it. A missing header reads "<null>", which no real header can equal, since those start with
    // "GUID=".
    PoolPtr<CHAR16> header(BuildConfigHeader(guid, name, handle));
    return header ? Text16(header.Get()) : u"<null>";
  }
};

TEST_F(ConfigStrings, HeadersSpellGuidNameAndPathInLowerCaseDigits) {
  EXPECT_EQ(Header(&kBmmGuid, u"BmmData", nullptr), kBmmHeader);
  // A null GUID, name or handle leaves its section empty, but the three labels stay.
  EXPECT_EQ(Header(nullptr, nullptr, nullptr), u"GUID=&NAME=&PATH=");
  // Every character takes four digits: U+00E9 gives 00e9 and 'Z' gives 005a.
  EXPECT_EQ(Header(nullptr, u"\u00e9Z", nullptr), u"GUID=&NAME=00e9005a&PATH=");

  // The driver handle's device path, end node included, two digits per byte.
  const UINT8 path[] = {0x01, 0x04, 0x14, 0x00, 0xc7, 0x37, 0x22, 0x64, 0xd4, 0x35, 0x2d, 0x47,
                        0x83, 0x65, 0x12, 0xe0, 0xcc, 0xf2, 0x7a, 0x22, 0x7f, 0xff, 0x04, 0x00};
  EFI_HANDLE handle = nullptr;
  // Installing on a null handle creates a new one, which then carries this device path.
  ASSERT_EQ(Platform().Boot().InstallProtocol(&handle, EFI_DEVICE_PATH_PROTOCOL_GUID, const_cast<UINT8*>(path)),
            EFI_SUCCESS);
  // The first node is 0x14 = 20 bytes long and the end node 4, so 24 bytes give the 48 digits.
  EXPECT_EQ(Header(&kBmmGuid, u"BmmData", handle),
            std::u16string(kBmmHeader) + u"01041400c7372264d4352d47836512e0ccf27a227fff0400");

  // A handle without a device path, or with one that never ends, gives no header.
  EFI_HANDLE bare = nullptr;
  static int marker;
  const EFI_GUID other = {0x1234, 0, 0, {1}};
  // Any other protocol makes the handle exist without giving it a device path; the marker serves
  // only as an address.
  ASSERT_EQ(Platform().Boot().InstallProtocol(&bare, other, &marker), EFI_SUCCESS);
  EXPECT_EQ(Header(&kBmmGuid, u"BmmData", bare), u"<null>");
  // A node of length 0 never leads on to the next one, so a walk that trusted it would not reach
  // the end node behind it.
  const UINT8 zeroLength[] = {0x01, 0x04, 0x00, 0x00, 0x7f, 0xff, 0x04, 0x00};
  EFI_HANDLE broken = nullptr;
  ASSERT_EQ(Platform().Boot().InstallProtocol(&broken, EFI_DEVICE_PATH_PROTOCOL_GUID, const_cast<UINT8*>(zeroLength)),
            EFI_SUCCESS);
  // GUID and name are null here, which is allowed as shown above, so the path alone causes the
  // refusal.
  EXPECT_EQ(Header(nullptr, nullptr, broken), u"<null>");
}

TEST_F(ConfigStrings, HeaderMatchesComparesOnlyTheSectionsAsked) {
  // The digits and request elements behind &PATH= are not part of the comparison and must not
  // disturb it.
  const std::u16string bmm = std::u16string(kBmmHeader) + u"01&OFFSET=0&WIDTH=061c";
  // A null GUID or name means that section is not asked for, so "garbage" matches when both are
  // null. A section that is asked for must be spelled exactly, in lower case, at full length, and
  // be closed by the next label: "Bmm" fails although its digits begin those of "BmmData", and so
  // does a GUID of 31 digits.
  struct {
    const char* name;
    std::u16string config;
    const EFI_GUID* guid;
    const CHAR16* varName;
    bool matches;
  } cases[] = {
      {"both", bmm, &kBmmGuid, u"BmmData", true},
      {"guid only", bmm, &kBmmGuid, nullptr, true},
      {"name only", bmm, nullptr, u"BmmData", true},
      {"neither", u"garbage", nullptr, nullptr, true},
      {"other name", bmm, &kBmmGuid, u"FeData", false},
      {"name is a prefix", bmm, nullptr, u"Bmm", false},
      {"upper-case digits", u"GUID=C7372264D4352D47836512E0CCF27A22&NAME=0042006d006d0044006100740061&PATH=", &kBmmGuid,
       nullptr, false},
      {"no &NAME=", u"GUID=c7372264d4352d47836512e0ccf27a22", &kBmmGuid, nullptr, false},
      {"no &PATH=", u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042006d006d0044006100740061", nullptr, u"BmmData",
       false},
      {"no GUID=", u"&NAME=0042006d006d0044006100740061&PATH=", &kBmmGuid, nullptr, false},
      {"odd digit count", u"GUID=c7372264d4352d47836512e0ccf27a2&NAME=0042006d006d0044006100740061&PATH=", &kBmmGuid,
       nullptr, false},
      {"empty", u"", &kBmmGuid, u"BmmData", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConfigHeaderMatches(c.config.c_str(), c.guid, c.varName), c.matches);
  }
  EXPECT_FALSE(ConfigHeaderMatches(nullptr, &kBmmGuid, nullptr));
}

TEST_F(ConfigStrings, BrowserDataRetrievesAndSendsThroughTheBrowser) {
  // This must come before the fake is installed below, as it needs a machine without a forms
  // browser.
  EXPECT_EQ(BrowserData(&kBmmGuid, u"BmmData", nullptr), nullptr) << "no browser";

  FakeBrowser browser;
  browser.protocol = {FakeBrowser::SendForm, FakeBrowser::Callback};
  FakeBrowser::self = &browser;
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(Platform().Boot().InstallProtocol(&handle, EFI_FORM_BROWSER2_PROTOCOL_GUID, &browser.protocol),
            EFI_SUCCESS);

  PoolPtr<CHAR16> empty(BrowserData(&kBmmGuid, u"BmmData", nullptr));
  // An empty answer is still an answer: the result is an allocated empty string, and null is kept
  // for failure.
  ASSERT_TRUE(empty);
  EXPECT_EQ(Text16(empty.Get()), u"");

  browser.text = u"OFFSET=0000&WIDTH=0002&VALUE=0005";
  PoolPtr<CHAR16> text(BrowserData(&kBmmGuid, u"BmmData", nullptr));
  ASSERT_TRUE(text);
  EXPECT_EQ(Text16(text.Get()), browser.text);

  const CHAR16* data = u"OFFSET=0000&WIDTH=0002&VALUE=0007";
  // On a successful send BrowserData returns the caller's own pointer. It is a literal here, so it
  // must not go into a PoolPtr, which would try to release it.
  EXPECT_EQ(BrowserData(&kBmmGuid, u"BmmData", data), data);
  // One entry only: the two retrievals before it added nothing to the record.
  EXPECT_EQ(browser.sent, (std::vector<std::u16string>{data}));

  // From here the fake fails both directions, and both must give null, also the send that returned
  // its data before.
  browser.status = EFI_NOT_FOUND;
  EXPECT_EQ(BrowserData(&kBmmGuid, u"BmmData", nullptr), nullptr);
  EXPECT_EQ(BrowserData(&kBmmGuid, u"BmmData", data), nullptr);
}

TEST_F(ConfigStrings, BrowserDataBlockGoesThroughConfigToBlockBehindThePlaceholderHeader) {
  FakeBrowser browser;
  browser.protocol = {FakeBrowser::SendForm, FakeBrowser::Callback};
  FakeBrowser::self = &browser;
  // Value initialisation nulls the entries that are not set below.
  FakeRouting routing{};
  routing.protocol.ConfigToBlock = FakeRouting::ConfigToBlock;
  FakeRouting::self = &routing;
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(Platform().Boot().InstallProtocol(&handle, EFI_FORM_BROWSER2_PROTOCOL_GUID, &browser.protocol),
            EFI_SUCCESS);

  UINT8 block[4] = {};
  // The browser is installed already, so the missing routing protocol is the reason for the
  // refusal.
  EXPECT_FALSE(GetBrowserDataBlock(&kBmmGuid, u"BmmData", sizeof block, block)) << "no routing protocol";
  // The routing protocol is taken from gHii, unlike the browser, which is found through its
  // installed handle.
  gHii.ConfigRouting = &routing.protocol;

  browser.text = u"OFFSET=0000&WIDTH=0004&VALUE=01020304";
  EXPECT_TRUE(GetBrowserDataBlock(&kBmmGuid, u"BmmData", sizeof block, block));
  // The browser's text starts at OFFSET, so the three header sections, filled with zeros, and an
  // "&" are put before it to make a full configuration string.
  EXPECT_EQ(routing.response, u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&" + browser.text);
  // The fake fills byte i with i + 1, so the last of four bytes is 4.
  EXPECT_EQ(block[3], 4);

  // Without "VALUE=" the fake refuses the response, and that failure must reach the caller.
  browser.text = u"OFFSET=0000&WIDTH=0004";
  EXPECT_FALSE(GetBrowserDataBlock(&kBmmGuid, u"BmmData", sizeof block, block)) << "refused by the routing";
  browser.status = EFI_NOT_FOUND;
  EXPECT_FALSE(GetBrowserDataBlock(&kBmmGuid, u"BmmData", sizeof block, block)) << "refused by the browser";
}

}  // namespace
