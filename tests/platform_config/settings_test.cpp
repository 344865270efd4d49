// Platform settings from the CMOS image that K27CmosToRom points to, with the CMOS
// image HOB as the fallback.
#include "support/platform_config/cmos_image.h"
#include "support/platform_config/cmos_settings.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using spine::testing::HexOf;
using spine::testing::PlatformTest;

// An image whose bank 0 index 0x7D and bank 1 index 0x79 hold the given values, each
// bank's checksum valid unless spoiled.
std::vector<std::uint8_t> Image(UINT8 a, UINT8 b, bool spoil_lower = false) {
  // The zero-filled image gives both banks a known start. The two setting bytes go in before the
  // checksums are computed, because a checksum taken earlier would not match the finished bank.
  CmosImage image{};
  image.Bank(CmosBank::Lower)[0x7D] = a;
  image.Bank(CmosBank::Upper)[0x79] = b;
  // Spoiling stores the right sum plus one, so the lower bank fails its check while the upper bank
  // stays valid.
  CmosImageStoreChecksum(image, CmosBank::Lower, CmosImageChecksum(image, CmosBank::Lower) + (spoil_lower ? 1 : 0));
  CmosImageStoreChecksum(image, CmosBank::Upper, CmosImageChecksum(image, CmosBank::Upper));
  return std::vector<std::uint8_t>(image.Bytes, image.Bytes + 512);
}

// The address is pasted in as raw JSON, so the caller chooses its form: 0 becomes a number, while
// a hex address must bring its own quotes.
std::string K27(const char* address) {
  return std::string(R"({"name": "K27CmosToRom", "guid": "30fef3a5-ba29-4767-9f11-7c7fd606ffa6", "attributes": 3,
                          "data": {"u32": )") +
         address + "}}";
}

class PlatformSettings : public PlatformTest {
 protected:
  // An empty argument leaves its whole key out of the machine, so the HOB or the memory window is
  // absent rather than present and empty. The window's base is fixed at 0x7F000, which is why the
  // cases point the variable there.
  void UseMachine(const std::string& variables, const std::string& hob_image, const std::string& window_image) {
    std::string machine = R"({"variables": [)" + variables + "]";
    if (!hob_image.empty())
      machine += R"(, "hobs": [{"guid": "e5e3f883-f2aa-4a64-8299-97c29a64fffc", "data": ")" + hob_image + "\"}]";
    if (!window_image.empty())
      machine += R"(, "memory_windows": [{"name": "image", "base": "0x7F000", "read_only": true, "data": ")" +
                 window_image + "\"}]";
    Use(machine + "}");
  }
};

TEST_F(PlatformSettings, SourcesInOrder) {
  struct Case {
    const char* name;
    std::string variables;
    std::string hob;
    std::string window;
    UINT8 a;
    UINT8 b;
  };
  // Where the variable exists, the HOB image holds 9 and 9 as a decoy: a 9 in the result would
  // mean the fallback was used although the variable was readable. The spoiled cases expect 0 from
  // the lower bank only, as each bank is judged by its own checksum.
  const Case cases[] = {
      {"image the variable points to", K27("\"0x7F000\""), HexOf(Image(9, 9)), HexOf(Image(1, 2)), 1, 2},
      {"address 0 reads 0 with success", K27("0"), HexOf(Image(9, 9)), "", 0, 0},
      {"bank with a bad checksum reads 0", K27("\"0x7F000\""), "", HexOf(Image(1, 2, true)), 0, 2},
      {"missing variable falls back to the HOB image", "", HexOf(Image(5, 6)), "", 5, 6},
      {"HOB image with a bad checksum gives 0", "", HexOf(Image(5, 6, true)), "", 0, 6},
      {"nothing at all", "", "", "", 0, 0},
      {"HOB too short for an image", "", "0102", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseMachine(c.variables, c.hob, c.window);
    EXPECT_EQ(PlatformSettingA(), c.a);
    EXPECT_EQ(PlatformSettingB(), c.b);
  }
}

TEST_F(PlatformSettings, ReadCmosSettingReportsVariableErrorsAndLeavesTheValue) {
  UseMachine("", "", "");
  // 0x77 is neither 0 nor a value stored anywhere in these machines, so any write to the output
  // would show. It is not set again before the second call, which relies on the first having left
  // it alone.
  UINT8 value = 0x77;
  EXPECT_EQ(ReadCmosSetting(0x7D, CmosBank::Lower, &value), EFI_NOT_FOUND);
  EXPECT_EQ(value, 0x77);

  // A variable larger than the 4-byte address field cannot be read into it.
  UseMachine(R"({"name": "K27CmosToRom", "guid": "30fef3a5-ba29-4767-9f11-7c7fd606ffa6", "attributes": 3,
                 "data": "0010000000"})",
             "", "");
  EXPECT_EQ(ReadCmosSetting(0x7D, CmosBank::Lower, &value), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(value, 0x77);
}

}  // namespace
