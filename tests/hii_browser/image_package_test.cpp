// HII image packages: the vendor picture block of our forms and 24-bit images found by
// id and decoded, skip and duplicate blocks numbered, hostile packages refused with the
// block's offset; GetImage through the protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/boot_services/boot_services.h"
#include "sim/hii/database/hii_database_device.h"
#include "sim/hii/image/image_package.h"
#include "sim/platform/platform.h"
#include "tests/hii_browser/ifr_bytes.h"

namespace {

using namespace ifr_bytes;

// Assembles HII image packages from bytes and checks how they are parsed, refused and handed out
// by the image protocol. Blocks do not store their ids: the parser counts from 1 as it walks them,
// so the order of blocks decides which image an id names. Picture supplies the valid sample, which
// the refusal test damages in copies and the last test registers in a platform's database to fetch
// through GetImage.
Bytes U32(std::uint32_t v) {
  return Cat({U16(static_cast<std::uint16_t>(v)), U16(static_cast<std::uint16_t>(v >> 16))});
}

Bytes ImagePackage(const Bytes& blocks, bool with_end = true) {
  // The blocks start at offset 12, after the 4-byte package header and these two offsets; a
  // palette offset of 0 means there is none. A single zero byte is the end block.
  Bytes body = Cat({U32(12), U32(0), blocks, with_end ? Bytes{0} : Bytes{}});
  const std::uint32_t length = static_cast<std::uint32_t>(body.size() + 4);
  return Cat({U32(length | 0x06u << 24), body});
}

// A 2 x 1 picture in the vendor block: blue pixel, then red.
Bytes Picture() { return Cat({{0x32, 0x80}, U32(6 + 4 + 8), U16(2), U16(1), {0xFF, 0, 0, 0, 0, 0, 0xFF, 0}}); }

TEST(ImagePackage, FindsAndDecodesImagesById) {
  const Bytes blocks = Cat({Picture(),
                            {0x22, 2},  // ids 1, then skip 2 and 3
                            {0x16},
                            U16(1),
                            U16(1),
                            {1, 2, 3},  // id 4: one 24-bit pixel
                            {0x20},
                            U16(1),  // id 5 repeats id 1
                            {0x19},
                            U32(3),
                            {9, 9, 9}});  // id 6: PNG, not decoded
  std::string error;
  auto images = sim::ParseImagePackage(ImagePackage(blocks), &error);
  ASSERT_TRUE(images) << error;
  // Ids 1, 4, 5 and 6 have entries; the skipped 2 and 3 use up numbers without leaving any.
  EXPECT_EQ(images->size(), 4u);
  const auto& picture = images->at(1);
  EXPECT_TRUE(picture.decodable);
  EXPECT_EQ(picture.width, 2);
  EXPECT_EQ(picture.pixels.at(1).Red, 0xFF);
  // The pixel bytes are 1, 2, 3 and blue is stored first.
  EXPECT_EQ(images->at(4).pixels.at(0).Blue, 1);
  EXPECT_EQ(images->at(5).width, 2);
  // An image in a format that is not decoded still keeps its id, so later blocks would be numbered
  // correctly.
  EXPECT_FALSE(images->at(6).decodable);
  EXPECT_FALSE(images->count(2));
}

TEST(ImagePackage, HostilePackagesAreRefused) {
  struct Case {
    const char* what;
    Bytes package;
    const char* message;
  };
  Bytes short_picture = Picture();
  // A length of 14 leaves room for one pixel. The block still fits the package, so only the check
  // against width times height can catch it.
  short_picture[2] = 6 + 4 + 4;  // length claims fewer pixels than 2 x 1
  Bytes long_block = Picture();
  long_block[2] = 200;
  // The 24-bit row would need 100 x 100 x 3 = 30,000 bytes and has three; the last row claims 400
  // bytes and has 13.
  const std::vector<Case> cases = {
      {"no end block", ImagePackage(Picture(), false), "without an end block"},
      {"block length past the package", ImagePackage(long_block), "does not fit"},
      {"picture size against its length", ImagePackage(short_picture), "does not match"},
      {"24-bit image past the package", ImagePackage(Cat({{0x16}, U16(100), U16(100), {1, 2, 3}})), "past the package"},
      {"duplicate of nothing", ImagePackage(Cat({{0x20}, U16(7)})), "not defined before"},
      {"unknown block", ImagePackage(Bytes{0x7E}), "unknown image block"},
      {"package length past its bytes", Cat({U32(400 | 0x06u << 24), U32(12), U32(0), {0}}), "does not fit"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(sim::ParseImagePackage(c.package, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ImagePackage, GetImageHandsOutThePixels) {
  sim::Platform platform(sim::ParseMachine(R"({"devices": [{"kind": "hii-database"}]})", "test.json"));
  auto* hii = platform.FirstDevice<sim::HiiDatabaseDevice>();
  const EFI_GUID guid = {0x5e1a0009, 0, 0, {1}};
  const Bytes list = PackageList(guid, {ImagePackage(Picture())});
  EFI_HII_HANDLE handle = nullptr;
  ASSERT_EQ(hii->Database().NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), nullptr,
                                           &handle),
            EFI_SUCCESS);
  EFI_HII_IMAGE_PROTOCOL* images = hii->Images()->Protocol();
  EFI_IMAGE_INPUT image{};
  ASSERT_EQ(images->GetImage(images, handle, 1, &image), EFI_SUCCESS);
  EXPECT_EQ(image.Width, 2);
  EXPECT_EQ(image.Height, 1);
  EXPECT_EQ(image.Bitmap[0].Blue, 0xFF);
  // GetImage allocates the bitmap from pool and the caller owns it, so it is freed before the
  // structure is used again.
  platform.Boot().Table()->FreePool(image.Bitmap);
  // Id 2 is well formed but absent, while 0 is no valid id because numbering starts at 1; the two
  // cases return different errors.
  EXPECT_EQ(images->GetImage(images, handle, 2, &image), EFI_NOT_FOUND);
  EXPECT_EQ(images->GetImage(images, handle, 0, &image), EFI_INVALID_PARAMETER);
}

}  // namespace
