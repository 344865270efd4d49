// The compiled packages of the boot maintenance pages: every form, question, label,
// default store and varstore of both formsets with their ids, the class, subclass and
// browser extension opcodes, the string package's languages and the picture; and both
// package lists registered in the simulated HII database.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/forms/form_packages.h"
#include "sim/hii/browser/ifr_parser.h"
#include "sim/hii/database/hii_database_device.h"
#include "sim/hii/database/string_package.h"
#include "support/hii/hii_services.h"
#include "tests/boot_manager_core/firmware_fixture.h"
#include "tests/maintenance_pages/ifr_walk.h"
#include "uefi/hii/image_package.h"
#include "uefi/protocols/hii_image.h"

namespace {

using forms_testing::GuidBytes;
using forms_testing::WalkedOpcode;
using forms_testing::WalkFormsPackage;

// FNV-1a over the bytes: the installed picture is compared with what the driver installed
// when it carried the package unpacked.
std::uint64_t Fnv1a64(const UINT8* bytes, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
  return hash;
}
constexpr std::uint64_t kSelvaneImagesPackageHash = 0xb8dd308c76649865ULL;

std::uint32_t BlobLength(const UINT8* blob) {
  std::uint32_t length;
  std::memcpy(&length, blob, 4);
  return length;
}

std::vector<WalkedOpcode> Walk(const UINT8* blob) { return WalkFormsPackage(blob + 4, BlobLength(blob) - 4); }

// One line per form: "form title: item item ..." where an item is
//   G<question>><target>/<prompt>/<help>/<flags>  goto
//   A<question>/<prompt>/<help>/<flags>[+x]       action (+x: browser extension inside)
//   S<prompt>                                     subtitle
//   T<question>@<offset>/<prompt>/<min>-<max>     string
//   C<question>@<offset>/<prompt>/<help>/<flags>  checkbox
//   L<number>                                     label
//   hide{ ... }                                   suppress-if TRUE scope
std::vector<std::string> Describe(const std::vector<WalkedOpcode>& opcodes) {
  auto hex = [](unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", value);
    return std::string(text);
  };
  std::vector<std::string> forms;
  std::string line;
  for (std::size_t i = 0; i < opcodes.size(); ++i) {
    const WalkedOpcode& op = opcodes[i];
    if (op.code == EFI_IFR_FORM_OP) {
      line = hex(op.U16(2)) + " " + hex(op.U16(4)) + ":";
      continue;
    }
    if (op.form == 0) continue;
    auto question = [&] { return hex(op.U16(6)); };
    auto promptHelp = [&] { return hex(op.U16(2)) + "/" + hex(op.U16(4)); };
    switch (op.code) {
      case EFI_IFR_REF_OP:
        line += " G" + question() + ">" + hex(op.U16(13)) + "/" + promptHelp() + "/" + hex(op.bytes[12]);
        EXPECT_EQ(op.U16(8), 0) << "gotos have no varstore";
        break;
      case EFI_IFR_ACTION_OP: {
        line += " A" + question() + "/" + promptHelp() + "/" + hex(op.bytes[12]);
        if ((op.bytes[1] & 0x80) != 0) {
          const WalkedOpcode& inner = opcodes.at(i + 1);
          std::vector<std::uint8_t> expected = {EFI_IFR_GUID_OP, 22};
          auto guid = GuidBytes(kBrowserExtensionGuid);
          expected.insert(expected.end(), guid.begin(), guid.end());
          expected.insert(expected.end(), {0x06, 0x00, 0x05, 0x00});
          EXPECT_EQ(inner.bytes, expected);
          EXPECT_EQ(opcodes.at(i + 2).code, EFI_IFR_END_OP);
          line += "+x";
          i += 2;
        }
        break;
      }
      case EFI_IFR_SUBTITLE_OP:
        line += " S" + hex(op.U16(2));
        EXPECT_EQ(op.bytes.size(), 7u);
        EXPECT_EQ(op.bytes[6], 0) << "subtitle flags";
        break;
      case EFI_IFR_STRING_OP:
        EXPECT_EQ(op.U16(8), kFormsVarStoreId);
        EXPECT_EQ(op.bytes[12], 0) << "question flags";
        line += " T" + question() + "@" + std::to_string(op.U16(10)) + "/" + promptHelp() + "/" +
                std::to_string(op.bytes[13]) + "-" + std::to_string(op.bytes[14]);
        break;
      case EFI_IFR_CHECKBOX_OP:
        EXPECT_EQ(op.U16(8), kFormsVarStoreId);
        line += " C" + question() + "@" + std::to_string(op.U16(10)) + "/" + promptHelp() + "/" + hex(op.bytes[12]) +
                (op.bytes[13] & EFI_IFR_CHECKBOX_DEFAULT ? "/checked" : "");
        break;
      case EFI_IFR_SUPPRESS_IF_OP:
        EXPECT_EQ(opcodes.at(i + 1).code, EFI_IFR_TRUE_OP);
        line += " hide{";
        ++i;
        break;
      case EFI_IFR_GUID_OP:
        if (op.IsLabel()) line += " L" + hex(op.Number());
        else ADD_FAILURE() << "unexpected GUID opcode in form " << op.form;
        break;
      case EFI_IFR_END_OP:
        if (op.depth == 1) forms.push_back(line);  // the form's own END
        else line += " }";
        break;
      default: ADD_FAILURE() << "unexpected opcode " << int(op.code) << " in form " << op.form;
    }
  }
  return forms;
}

// The formset's opcodes before its first form, in a short form.
std::vector<std::string> Header(const std::vector<WalkedOpcode>& opcodes, const EFI_GUID& guid) {
  std::vector<std::string> header;
  for (const WalkedOpcode& op : opcodes) {
    if (op.code == EFI_IFR_FORM_OP) break;
    char text[96];
    switch (op.code) {
      case EFI_IFR_FORM_SET_OP: {
        EXPECT_EQ(op.bytes.size(), 39u) << "one class GUID";
        std::vector<std::uint8_t> g(op.bytes.begin() + 2, op.bytes.begin() + 18);
        std::vector<std::uint8_t> c(op.bytes.begin() + 23, op.bytes.end());
        EXPECT_EQ(g, GuidBytes(guid));
        EXPECT_EQ(c, GuidBytes(guid)) << "the formset GUID is its class GUID";
        std::snprintf(text, sizeof text, "formset title %X help %X classes %d", op.U16(18), op.U16(20), op.bytes[22]);
        break;
      }
      case EFI_IFR_GUID_OP:
        if (op.IsExtend(kIfrExtendClass)) std::snprintf(text, sizeof text, "class %d", op.Number());
        else if (op.IsExtend(kIfrExtendSubclass)) std::snprintf(text, sizeof text, "subclass %d", op.Number());
        else std::snprintf(text, sizeof text, "guid?");
        break;
      case EFI_IFR_DEFAULTSTORE_OP:
        std::snprintf(text, sizeof text, "default store %d prompt %d", op.U16(4), op.U16(2));
        break;
      case EFI_IFR_IMAGE_OP: std::snprintf(text, sizeof text, "image %d", op.U16(2)); break;
      case EFI_IFR_VARSTORE_OP: {
        std::vector<std::uint8_t> g(op.bytes.begin() + 2, op.bytes.begin() + 18);
        EXPECT_EQ(g, GuidBytes(guid)) << "the varstore GUID is the formset GUID";
        std::string name(op.bytes.begin() + 22, op.bytes.end() - 1);
        EXPECT_EQ(op.bytes.back(), 0);
        std::snprintf(text, sizeof text, "varstore %X %s %d", op.U16(18), name.c_str(), op.U16(20));
        break;
      }
      default: std::snprintf(text, sizeof text, "opcode %X", op.code);
    }
    header.push_back(text);
  }
  return header;
}

using Lines = std::vector<std::string>;

Lines operator+(Lines head, const Lines& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The forms of the maintenance formset that hold nothing but their label and its end
// label, in package order; both walks of the package list them last.
const Lines kLabelOnlyForms = {
    "1003 E: L1003 LFFFF",  "1004 10: L1004 LFFFF", "1011 16: L1011 LFFFF", "1012 18: L1012 LFFFF",
    "1006 13: L1006 LFFFF", "1007 14: L1007 LFFFF", "1021 27: L1021 LFFFF", "1017 29: L1017 LFFFF",
    "1018 38: L1018 LFFFF", "100C C: L100C LFFFF",  "100D C: L100D LFFFF",  "100F 2C: L100F LFFFF",
    "1010 2E: L1010 LFFFF", "1009 1C: L1009 LFFFF", "100A 23: L100A LFFFF", "100B 25: L100B LFFFF",
    "1019 1E: L1019 LFFFF", "101A 1F: L101A LFFFF", "101B 20: L101B LFFFF", "101C 21: L101C LFFFF",
    "101D 22: L101D LFFFF",
};

TEST(Formsets, MaintFormsHoldsEveryFormQuestionAndLabel) {
  auto opcodes = Walk(kMaintFormsPackage);
  EXPECT_EQ(Header(opcodes, kMaintFormsGuid),
            (Lines{"formset title 7 help 5 classes 1", "class 0", "subclass 0", "default store 0 prompt 0",
                   "default store 1 prompt 0", "varstore 1000 BmmData 1564"}));
  EXPECT_EQ(Describe(opcodes),
            (Lines{
                 "1001 7: G1014>1014/8/9/4 S5 G1015>1015/A/B/4 S5 G1008>1008/1A/1B/4 S5 G110D>1022/64/65/4 S5 "
                 "G1011>1011/16/17/4 G1012>1012/18/19/4 S5 A1013/62/62/4+x",
                 "1014 8: G1023>1001/63/5/0 G1002>1002/C/D/4 G1003>1003/E/F/4 G1004>1004/10/F/4 S5 L1016 LFFFF",
                 "1015 A: G1024>1001/63/5/0 G1005>1005/11/12/4 G1006>1006/13/15/4 G1007>1007/14/15/4",
                 "1005 11: G1025>1001/63/5/0 G100E>100E/2B/2B/4",
                 "1008 1A: G1026>1001/63/5/0 G1009>1009/1C/1D/4 G100A>100A/23/24/4 G100B>100B/25/26/4 "
                 "G1021>1021/27/28/4 G1017>1017/29/2A/4",
             } +
             kLabelOnlyForms));
}

TEST(Formsets, ExplorerFormsHoldsEveryFormQuestionAndLabel) {
  auto opcodes = Walk(kExplorerFormsPackage);
  EXPECT_EQ(Header(opcodes, kExplorerFormsGuid),
            (Lines{"formset title 69 help 5 classes 1", "class 0", "subclass 0", "default store 0 prompt 0",
                   "default store 1 prompt 0", "image 1", "varstore 1000 FeData 406"}));
  EXPECT_EQ(Describe(opcodes),
            (Lines{
                "101E 69: hide{ A1117/6/6/4 } L101E LFFFF",
                "101F 2D: L101F LFFFF S5 T107A@0/33/5/6-75 T107C@150/66/5/0-120 S5 A1000/35/5/4+x A1001/36/5/4+x",
                "1020 2E: L1020 LFFFF S5 T107B@0/33/5/6-75 T107D@150/66/5/0-120 C107E@405/34/34/0/checked S5 "
                "A1002/35/5/4+x A1003/36/5/4+x",
            }));
}

TEST(Formsets, StringsHaveTheirLanguagesAndRanges) {
  const UINT8* blob = kSelvaneStrings;
  std::uint32_t end = BlobLength(blob);
  std::map<std::string, std::pair<EFI_STRING_ID, EFI_STRING_ID>> ranges;
  std::vector<std::string> order;
  std::map<std::string, sim::StringPackage> packages;
  for (std::uint32_t at = 4; at < end;) {
    std::uint32_t length = blob[at] | blob[at + 1] << 8 | blob[at + 2] << 16;
    ASSERT_EQ(blob[at + 3], EFI_HII_PACKAGE_STRINGS);
    std::string error;
    auto package = sim::ParseStringPackage({blob + at, length}, &error);
    ASSERT_TRUE(package) << error;
    order.push_back(package->language);
    ranges[package->language] = {package->strings.begin()->first, package->HighestId()};
    EXPECT_EQ(package->strings.size(), package->HighestId()) << package->language << " has no gaps";
    packages[package->language] = *package;
    at += length;
  }
  EXPECT_EQ(order, (Lines{"en-US", "fr-FR", "zh-TW", "zh-CN", "es-ES"}));
  EXPECT_EQ(ranges["en-US"], std::make_pair(EFI_STRING_ID{1}, EFI_STRING_ID{0x6D}));
  EXPECT_EQ(ranges["fr-FR"], std::make_pair(EFI_STRING_ID{1}, EFI_STRING_ID{0x6B}));
  for (const char* language : {"zh-TW", "zh-CN", "es-ES"})
    EXPECT_EQ(ranges[language], std::make_pair(EFI_STRING_ID{1}, EFI_STRING_ID{4})) << language;

  auto& en = packages["en-US"].strings;
  EXPECT_EQ(en[0x07], u"Boot Maintenance Manager");
  EXPECT_EQ(en[0x03],
            u"\u2191 and \u2193 to change option. Enter to select an option.\r\n"
            u"Press F10 to BIOS Setup Options. ESC to exit.");
  EXPECT_EQ(en[0x3F], u"115200");
  EXPECT_EQ(en[0x51], u"50");
  EXPECT_EQ(en[0x6D], u"Esc is pressed. Go to boot options.");
  auto& fr = packages["fr-FR"].strings;
  EXPECT_EQ(fr[0x01], u"Fran\u00e7ais");
  EXPECT_EQ(fr[0x69], u"File Explorer") << "French keeps the English texts from 0x05";
  EXPECT_EQ(packages["zh-TW"].strings[0x01].front(), u'\uFFF1') << "Chinese runs are drawn wide";
}

// Each formset read back by the simulated forms browser's IFR reader: per form its id,
// title, then its questions (Q<id>), gotos (G<id>><form>), labels (L<number>) and
// subtitles (S), in package order.
std::vector<std::string> ReadBack(const UINT8* blob, const EFI_GUID& guid, std::string* header) {
  std::string error;
  auto formsets = sim::ParseFormsPackage({blob + 4, BlobLength(blob) - 4}, &error);
  EXPECT_TRUE(formsets) << error;
  if (!formsets || formsets->size() != 1) return {};
  const sim::FormSet& set = formsets->front();
  EXPECT_TRUE(set.guid == guid);
  EXPECT_EQ(set.class_guids.size(), 1u);
  EXPECT_TRUE(!set.class_guids.empty() && set.class_guids.front() == guid);
  char text[160];
  const sim::Varstore& store = set.varstores.at(0);
  std::snprintf(text, sizeof text, "title %X class %d subclass %d image %d defaults %zu varstore %X %s %d", set.title,
                set.class_id.value_or(-1), set.subclass_id.value_or(-1), set.image_id, set.default_stores.size(),
                store.id, store.name.c_str(), store.size);
  *header = text;
  std::vector<std::string> forms;
  for (const sim::Form& form : set.forms) {
    std::snprintf(text, sizeof text, "%X %X:", form.id, form.title);
    std::string line = text;
    for (const sim::Statement& statement : form.statements) {
      if (statement.kind == sim::StatementKind::kLabel) std::snprintf(text, sizeof text, " L%X", statement.label);
      else if (statement.kind == sim::StatementKind::kSubtitle) std::snprintf(text, sizeof text, " S");
      else if (statement.kind == sim::StatementKind::kGoto)
        std::snprintf(text, sizeof text, " G%X>%X", statement.question_id, statement.ref_form);
      else if (statement.is_question)
        std::snprintf(text, sizeof text, " Q%X%s", statement.question_id, statement.extensions.empty() ? "" : "+x");
      else std::snprintf(text, sizeof text, " ?");
      line += text;
    }
    forms.push_back(line);
  }
  return forms;
}

TEST(Formsets, TheSimulatedBrowserReadsBothFormsetsBack) {
  std::string header;
  EXPECT_EQ(ReadBack(kMaintFormsPackage, kMaintFormsGuid, &header),
            (Lines{"1001 7: G1014>1014 S G1015>1015 S G1008>1008 S G110D>1022 S G1011>1011 G1012>1012 S Q1013+x",
                   "1014 8: G1023>1001 G1002>1002 G1003>1003 G1004>1004 S L1016 LFFFF",
                   "1015 A: G1024>1001 G1005>1005 G1006>1006 G1007>1007", "1005 11: G1025>1001 G100E>100E",
                   "1008 1A: G1026>1001 G1009>1009 G100A>100A G100B>100B G1021>1021 G1017>1017"} +
             kLabelOnlyForms));
  EXPECT_EQ(header, "title 7 class 0 subclass 0 image 0 defaults 2 varstore 1000 BmmData 1564");
  EXPECT_EQ(ReadBack(kExplorerFormsPackage, kExplorerFormsGuid, &header),
            (Lines{"101E 69: Q1117 L101E LFFFF", "101F 2D: L101F LFFFF S Q107A Q107C S Q1000+x Q1001+x",
                   "1020 2E: L1020 LFFFF S Q107B Q107D Q107E S Q1002+x Q1003+x"}));
  EXPECT_EQ(header, "title 69 class 0 subclass 0 image 1 defaults 2 varstore 1000 FeData 406");
}

class FormsPackageLists : public spine::testing::PlatformTest {};

TEST_F(FormsPackageLists, ThePictureIsOneVendorBlockOf300By300Pixels) {
  Use(R"({"devices": [{"kind": "hii-database"}]})");
  PoolPtr<UINT8> images = ExpandSelvaneImages();
  ASSERT_TRUE(images);
  const UINT8* blob = images.Get();
  std::uint32_t size = BlobLength(blob) - 4;
  const UINT8* package = blob + 4;
  EXPECT_EQ(Fnv1a64(package, size), kSelvaneImagesPackageHash) << "the package the driver installs changed";
  EFI_HII_IMAGE_PACKAGE_HDR header;
  std::memcpy(&header, package, sizeof header);
  EXPECT_EQ(header.Header.Type, EFI_HII_PACKAGE_IMAGES);
  EXPECT_EQ(HiiPackageLength(header.Header), size);
  UINT32 palette = header.PaletteInfoOffset;
  UINT32 images_at = header.ImageInfoOffset;
  EXPECT_EQ(palette, 0u);
  ASSERT_EQ(images_at, sizeof header);
  EFI_HII_IIBT_EXT4_BLOCK block;
  std::memcpy(&block, package + header.ImageInfoOffset, sizeof block);
  EXPECT_EQ(block.Header.BlockType, EFI_HII_IIBT_EXT4);
  EXPECT_EQ(block.BlockType2, 0x80);
  UINT32 blockLength = block.Length;
  EXPECT_EQ(blockLength, 360010u);
  const UINT8* data = package + header.ImageInfoOffset + sizeof block;
  EXPECT_EQ(data[0] | data[1] << 8, 300);
  EXPECT_EQ(data[2] | data[3] << 8, 300);
  ASSERT_EQ(header.ImageInfoOffset + blockLength + 1, size);
  EXPECT_EQ(package[size - 1], EFI_HII_IIBT_END);
  // The picture is not blank: its centre differs from its corner.
  const UINT8* pixels = data + 4;
  EXPECT_NE(std::memcmp(pixels, pixels + (150 * 300 + 150) * 4, 4), 0);
}

TEST_F(FormsPackageLists, ExpandingThePictureTakesOnePoolAllocation) {
  Use(R"({"devices": [{"kind": "hii-database"}]})");
  Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, 2, false});
  EXPECT_TRUE(ExpandSelvaneImages()) << "a second allocation was made";
  Platform().Boot().ClearAllocationFaults();
  Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, 1, false});
  EXPECT_FALSE(ExpandSelvaneImages());
  Platform().Boot().ClearAllocationFaults();
  EXPECT_FALSE(AddMaintFormsPackageList(Platform().FirmwareHandle(), nullptr)) << "no list without its picture";
}

TEST_F(FormsPackageLists, BothListsRegisterWithTheirGuidsAndAllPackages) {
  Use(R"({"devices": [{"kind": "hii-database"}]})");
  LocateHiiProtocols();
  PoolPtr<UINT8> images = ExpandSelvaneImages();
  EFI_HII_HANDLE maint = AddMaintFormsPackageList(Platform().FirmwareHandle(), images.Get());
  EFI_HII_HANDLE explorer = AddExplorerFormsPackageList(nullptr, images.Get());
  ASSERT_NE(maint, nullptr);
  ASSERT_NE(explorer, nullptr);
  auto& database = Platform().FirstDevice<sim::HiiDatabaseDevice>()->Database();
  EXPECT_EQ(database.FindByGuid(kMaintFormsGuid), database.Find(maint));
  EXPECT_EQ(database.FindByGuid(kExplorerFormsGuid), database.Find(explorer));
  EXPECT_EQ(database.Find(maint)->driver_handle, Platform().FirmwareHandle());
  for (EFI_HII_HANDLE handle : {maint, explorer}) {
    std::vector<UINT8> types;
    for (const auto& package : database.Find(handle)->packages) types.push_back(package.type);
    EXPECT_EQ(types, (std::vector<UINT8>{EFI_HII_PACKAGE_FORMS, 4, 4, 4, 4, 4, EFI_HII_PACKAGE_IMAGES}));
    EXPECT_EQ(database.Languages(handle), (Lines{"en-US", "fr-FR", "zh-TW", "zh-CN", "es-ES"}));
    EXPECT_EQ(database.Text(handle, 0x69, "en-US"), u"File Explorer");
  }

  // The picture comes back through the platform's image protocol, pixel for pixel.
  ASSERT_NE(gHii.Image, nullptr);
  EFI_IMAGE_INPUT image = {};
  ASSERT_EQ(gHii.Image->GetImage(gHii.Image, explorer, 1, &image), EFI_SUCCESS);
  EXPECT_EQ(image.Width, 300);
  EXPECT_EQ(image.Height, 300);
  const UINT8* pixels = images.Get() + 4 + sizeof(EFI_HII_IMAGE_PACKAGE_HDR) + sizeof(EFI_HII_IIBT_EXT4_BLOCK) + 4;
  EXPECT_EQ(std::memcmp(image.Bitmap, pixels, 300 * 300 * 4), 0);
  Boot()->FreePool(image.Bitmap);
}

}  // namespace
