// Splicing a page into an installed form through the simulated HII database: the area
// between the labels is replaced (and replaced again), nothing changes when the labels
// or the form are not there, hostile packages are refused without reading past them,
// and a large page costs one export, one update and two buffers.
#include <cstring>
#include <vector>

#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/opcodes/form_update.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "sim/hii/database/hii_database_device.h"
#include "support/hii/hii_services.h"
#include "support/hii/hii_strings.h"
#include "tests/boot_manager_core/firmware_fixture.h"
#include "tests/maintenance_pages/ifr_walk.h"

namespace {

using forms_testing::GuidBytes;
using forms_testing::WalkedOpcode;
using forms_testing::WalkFormsPackage;
using Bytes = std::vector<std::uint8_t>;

constexpr EFI_GUID kFormSet = {0x7e57f0e5, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kOtherFormSet = {0x7e57f0e5, 0x1234, 0x4321, {8, 7, 6, 5, 4, 3, 2, 1}};

Bytes Op(std::uint8_t code, const Bytes& body, bool scope = false) {
  Bytes op = {code, static_cast<std::uint8_t>((2 + body.size()) | (scope ? 0x80 : 0))};
  op.insert(op.end(), body.begin(), body.end());
  return op;
}
Bytes Label(std::uint16_t number) {
  Bytes body = GuidBytes(kIfrExtensionGuid);
  body.insert(body.end(), {kIfrExtendLabel, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8)});
  return Op(EFI_IFR_GUID_OP, body);
}
Bytes Form(std::uint16_t id) {
  return Op(EFI_IFR_FORM_OP, {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), 1, 0}, true);
}
Bytes Text(std::uint8_t prompt) { return Op(EFI_IFR_TEXT_OP, {prompt, 0, 0, 0, 0, 0}); }
Bytes End() { return Op(EFI_IFR_END_OP, {}); }
Bytes FormSet(const EFI_GUID& guid) {
  Bytes body = GuidBytes(guid);
  body.insert(body.end(), {1, 0, 2, 0, 0});
  return Op(EFI_IFR_FORM_SET_OP, body, true);
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
Bytes FormsPackage(const Bytes& opcodes) {
  Bytes package = {0, 0, 0, EFI_HII_PACKAGE_FORMS};
  package.insert(package.end(), opcodes.begin(), opcodes.end());
  package[0] = static_cast<std::uint8_t>(package.size());
  package[1] = static_cast<std::uint8_t>(package.size() >> 8);
  package[2] = static_cast<std::uint8_t>(package.size() >> 16);
  return package;
}
Bytes Blob(const Bytes& package) {
  Bytes blob(4, 0);
  std::uint32_t length = static_cast<std::uint32_t>(package.size() + 4);
  std::memcpy(blob.data(), &length, 4);
  blob.insert(blob.end(), package.begin(), package.end());
  return blob;
}

// The test formset's forms, numbered like the maintenance pages, whose start label carries
// the form id: kForm holds a text, its labels with one old text between them, and a text
// after; kOtherForm has the same labels numbered kOtherForm.
constexpr std::uint16_t kForm = 0x1003;
constexpr std::uint16_t kOtherForm = 0x1004;
constexpr std::uint16_t kFormNotInPackage = 0x1005;

Bytes TestFormSet() {
  return Join({FormSet(kFormSet), Form(kForm), Text(0x10), Label(kForm), Text(0x11), Label(0xFFFF), Text(0x12), End(),
               Form(kOtherForm), Label(kOtherForm), Text(0x13), Label(0xFFFF), End(), End()});
}

class FormUpdate : public spine::testing::PlatformTest {
 protected:
  void SetUp() override {
    Use(R"({"devices": [{"kind": "hii-database"}]})");
    LocateHiiProtocols();
    Install(TestFormSet());
  }
  void TearDown() override {
    ResetPageOpcodes();
    PlatformTest::TearDown();
  }
  void Install(const Bytes& opcodes, const EFI_GUID& list = kFormSet) {
    Bytes blob = Blob(FormsPackage(opcodes));
    handle_ = AddHiiPackageList(&list, nullptr, blob.data());
    ASSERT_NE(handle_, nullptr);
  }
  sim::HiiDatabase& Database() { return Platform().FirstDevice<sim::HiiDatabaseDevice>()->Database(); }
  Bytes Exported() {
    UINTN size = 0;
    EXPECT_EQ(Database().ExportPackageLists(handle_, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    Bytes list(size);
    EXPECT_EQ(Database().ExportPackageLists(handle_, &size,
                                            reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data())),
              EFI_SUCCESS);
    return list;
  }
  Bytes InstalledForms() {
    for (const auto& package : Database().Find(handle_)->packages)
      if (package.type == EFI_HII_PACKAGE_FORMS) return package.bytes;
    return {};
  }
  // A page: its start label with this number, then the given opcodes.
  void StartPage(std::uint16_t label, bool withEnd = true) {
    ResetPageOpcodes();
    gPageOpcodes.StartOpcodes = AllocateOpcodeBuffer();
    gPageOpcodes.StartLabel = AppendLabelOpcode(gPageOpcodes.StartOpcodes);
    gPageOpcodes.StartLabel->ExtendOpCode = kIfrExtendLabel;
    gPageOpcodes.StartLabel->Number = label;
    if (withEnd) {
      gPageOpcodes.EndOpcodes = AllocateOpcodeBuffer();
      gPageOpcodes.EndLabel = AppendLabelOpcode(gPageOpcodes.EndOpcodes);
      gPageOpcodes.EndLabel->ExtendOpCode = kIfrExtendLabel;
      gPageOpcodes.EndLabel->Number = kIfrEndLabelNumber;
    }
  }
  // The text prompts of form `form`, in order, with L<n> for its labels.
  std::vector<std::string> Content(std::uint16_t form) {
    Bytes package = InstalledForms();
    std::vector<std::string> content;
    for (const WalkedOpcode& op : WalkFormsPackage(package.data(), package.size())) {
      if (op.form != form) continue;
      if (op.IsLabel()) content.push_back("L" + std::to_string(op.Number()));
      else if (op.code == EFI_IFR_TEXT_OP) content.push_back("T" + std::to_string(op.U16(2)));
      else if (op.code == EFI_IFR_SUBTITLE_OP) content.push_back("S" + std::to_string(op.U16(2)));
      else if (op.code == EFI_IFR_CHECKBOX_OP) content.push_back("C" + std::to_string(op.U16(6)));
    }
    return content;
  }

  EFI_HII_HANDLE handle_ = nullptr;
};

using Items = std::vector<std::string>;

TEST_F(FormUpdate, ReplacesTheAreaBetweenTheLabelsAndReplacesItAgain) {
  StartPage(kForm);
  AppendCheckbox(maint_question::OptionDelete, 924, 0x20, 0x21, 0);
  AppendCheckbox(maint_question::OptionDelete + 1, 925, 0x20, 0x21, 0);
  ASSERT_EQ(UpdateFormArea(handle_, &kFormSet, kForm), EFI_SUCCESS);
  EXPECT_EQ(Content(kForm), (Items{"T16", "L4099", "C5532", "C5533", "L65535", "T18"}));
  EXPECT_EQ(Content(kOtherForm), (Items{"L4100", "T19", "L65535"})) << "the other form keeps its area";

  StartPage(kForm);
  AppendSubtitle(0x05);
  ASSERT_EQ(UpdateFormArea(handle_, &kFormSet, kForm), EFI_SUCCESS);
  EXPECT_EQ(Content(kForm), (Items{"T16", "L4099", "S5", "L65535", "T18"}));

  // An empty page empties the area; the list's length counts what it holds.
  StartPage(kForm);
  ASSERT_EQ(UpdateFormArea(handle_, &kFormSet, kForm), EFI_SUCCESS);
  EXPECT_EQ(Content(kForm), (Items{"T16", "L4099", "L65535", "T18"}));
  Bytes list = Exported();
  std::uint32_t length;
  std::memcpy(&length, list.data() + 16, 4);
  EXPECT_EQ(length, list.size());

  // Any formset matches a null GUID.
  StartPage(kOtherForm);
  AppendSubtitle(0x07);
  ASSERT_EQ(UpdateFormArea(handle_, nullptr, kOtherForm), EFI_SUCCESS);
  EXPECT_EQ(Content(kOtherForm), (Items{"L4100", "S7", "L65535"}));
}

TEST_F(FormUpdate, WithoutAnEndLabelThePageGoesInFrontOfTheOldContent) {
  StartPage(kForm, false);
  AppendSubtitle(0x05);
  ASSERT_EQ(UpdateFormArea(handle_, &kFormSet, kForm), EFI_SUCCESS);
  EXPECT_EQ(Content(kForm), (Items{"T16", "L4099", "S5", "T17", "L65535", "T18"}));
}

TEST_F(FormUpdate, NothingChangesWhenThereIsNoPlaceForThePage) {
  struct {
    const char* name;
    std::uint16_t label;
    const EFI_GUID* formset;
    std::uint16_t form;
  } cases[] = {
      {"label of another form", kOtherForm, &kFormSet, kForm},
      {"label in no form", 0x2000, &kFormSet, kForm},
      {"another formset", kForm, &kOtherFormSet, kForm},
      {"form not in the package", kForm, &kFormSet, kFormNotInPackage},
  };
  Bytes before = Exported();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartPage(c.label);
    AppendSubtitle(0x05);
    EXPECT_EQ(UpdateFormArea(handle_, c.formset, c.form), EFI_NOT_FOUND);
    EXPECT_EQ(Exported(), before);
  }
  ResetPageOpcodes();
  EXPECT_EQ(UpdateFormArea(handle_, &kFormSet, kForm), EFI_NOT_FOUND) << "no page";

  // An export failure comes back unchanged.
  StartPage(kForm);
  EXPECT_EQ(UpdateFormArea(reinterpret_cast<EFI_HII_HANDLE>(0x5151), &kFormSet, kForm), EFI_NOT_FOUND);
  EXPECT_EQ(Exported(), before);
}

TEST_F(FormUpdate, AStartLabelWithoutItsEndLabelIsNotSpliced) {
  Install(Join({FormSet(kFormSet), Form(kForm), Label(kForm), Text(0x11), End(), End()}), kOtherFormSet);
  Bytes before = Exported();
  StartPage(kForm);
  AppendSubtitle(0x05);
  EXPECT_EQ(UpdateFormArea(handle_, &kFormSet, kForm), EFI_NOT_FOUND);
  EXPECT_EQ(Exported(), before);
}

TEST_F(FormUpdate, HostileFormsPackagesAreRefusedWithoutReadingPastThem) {
  StartPage(kForm);
  AppendSubtitle(0x05);
  const Bytes endLabel = Label(0xFFFF);
  const Bytes good = Join({FormSet(kFormSet), Form(kForm), Label(kForm), Label(0xFFFF), End(), End()});
  struct {
    const char* name;
    Bytes opcodes;
  } cases[] = {
      {"zero-length opcode", Join({FormSet(kFormSet), Form(kForm), Bytes{0x03, 0x00}, Label(kForm), Label(0xFFFF)})},
      {"one-byte opcode", Join({FormSet(kFormSet), Bytes{0x03, 0x01}})},
      {"opcode past the package", Join({FormSet(kFormSet), Form(kForm), Bytes{0x03, 0x7F, 0, 0}})},
      {"half a header at the end", Join({FormSet(kFormSet), Form(kForm), Bytes{0x03}})},
      {"formset too short for its GUID",
       Join({Bytes{EFI_IFR_FORM_SET_OP, 0x83, 0}, Form(kForm), Label(kForm), Label(0xFFFF)})},
      {"form too short for its id",
       Join({FormSet(kFormSet), Bytes{EFI_IFR_FORM_OP, 0x83, 0x03}, Label(kForm), Label(0xFFFF)})},
      {"end label cut short",
       Join({FormSet(kFormSet), Form(kForm), Label(kForm), Bytes(endLabel.begin(), endLabel.end() - 3)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes package = FormsPackage(c.opcodes);
    // An exact-size copy, so that a read past it is caught by the address sanitizer.
    std::vector<std::uint8_t> exact(package.begin(), package.end());
    Bytes out(package.size() + 256);
    EXPECT_EQ(UpdateFormPackage(&kFormSet, kForm, exact.data(), exact.size(), gPageOpcodes.StartOpcodes,
                                gPageOpcodes.EndOpcodes, out.data(), out.size()),
              0u);
  }
  Bytes package = FormsPackage(good);
  Bytes out(package.size() + 256);
  UINTN written = UpdateFormPackage(&kFormSet, kForm, package.data(), package.size(), gPageOpcodes.StartOpcodes,
                                    gPageOpcodes.EndOpcodes, out.data(), out.size());
  EXPECT_EQ(written, package.size() + 7);
  // An output too small for the result is refused rather than overrun.
  Bytes small(package.size() + 6);
  EXPECT_EQ(UpdateFormPackage(&kFormSet, kForm, package.data(), package.size(), gPageOpcodes.StartOpcodes,
                              gPageOpcodes.EndOpcodes, small.data(), small.size()),
            0u);
}

TEST_F(FormUpdate, AThousandOpcodePageCostsOneExportOneUpdateAndTwoBuffers) {
  StartPage(kForm);
  for (int i = 0; i < 1000; ++i) AppendCheckbox(static_cast<EFI_QUESTION_ID>(0x2000 + i), 0, 0x20, 0x21, 0);
  Bytes list = Exported();
  auto& stats = Platform().Stats();
  auto calls = [&](const char* name) { return stats.calls[name]; };
  auto exports = calls("HiiDatabase.ExportPackageLists");
  auto updates = calls("HiiDatabase.UpdatePackageList");
  auto memory = Platform().Boot().Memory();
  ASSERT_EQ(UpdateFormArea(handle_, &kFormSet, kForm), EFI_SUCCESS);
  auto after = Platform().Boot().Memory();
  EXPECT_EQ(calls("HiiDatabase.ExportPackageLists") - exports, 2u) << "the size, then the list";
  EXPECT_EQ(calls("HiiDatabase.UpdatePackageList") - updates, 1u);
  EXPECT_EQ(after.pool_allocations - memory.pool_allocations, 2u) << "the export and the new list";
  EXPECT_LE(after.pool_bytes_peak - memory.pool_bytes_in_use, 2 * (list.size() + 1000 * 14 + 21));
  Items content = Content(kForm);
  ASSERT_EQ(content.size(), 1000u + 4);
  EXPECT_EQ(content[2], "C8192");
  EXPECT_EQ(content[1001], "C9191");
  EXPECT_EQ(content[1002], "L65535");
}

}  // namespace
