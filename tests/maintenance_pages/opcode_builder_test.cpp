// The opcode buffer and its appenders: the exact bytes of every opcode, growth, and
// what happens without a buffer or without memory.
#include <functional>
#include <string>
#include <vector>

#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/opcodes/opcode_buffer.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "support/memory/memory.h"
#include "tests/boot_manager_core/firmware_fixture.h"
#include "tests/maintenance_pages/ifr_walk.h"

namespace {

using forms_testing::HexText;

// Gives each test an empty opcode buffer in gPageOpcodes.StartOpcodes. The question appenders take
// no buffer argument and write to that global one, while the low-level appenders are handed a
// buffer.
class OpcodeBuilder : public spine::testing::PlatformTest {
 protected:
  void SetUp() override {
    Use(R"({"devices": []})");
    gPageOpcodes.StartOpcodes = AllocateOpcodeBuffer();
    ASSERT_NE(gPageOpcodes.StartOpcodes, nullptr);
  }
  void TearDown() override {
    ResetPageOpcodes();
    PlatformTest::TearDown();
  }
  // Position counts the bytes written so far and BufferSize the bytes allocated, so only the
  // written part is turned into text.
  std::string Written(const OpcodeBuffer* buffer) { return HexText(buffer->Buffer, buffer->Position); }
};

// `append` receives StartOpcodes. Cases for actions, gotos and other questions ignore the
// argument, as their appenders reach the same buffer through the global.
struct AppendCase {
  const char* name;
  std::function<void(OpcodeBuffer*)> append;
  const char* bytes;
};

// The second byte of an opcode is its length and numbers are little-endian. A one-of option has
// six bytes before its value, so a u16 value gives length 8 and 0xABCD ends as CD AB. In the first
// option case the value 0x1234 is cut to 34, because the type is one byte wide, and flags 0xFF
// shrink to 30.
TEST_F(OpcodeBuilder, EveryAppenderWritesItsExactBytes) {
  const std::string label = "5F 15 35 17 0B 0F A0 87 93 41 B2 66 53 8C 38 AF 48 CE";
  const AppendCase cases[] = {
      {"end", [](OpcodeBuffer* b) { AppendEndOpcode(b); }, "29 02"},
      {"option u8, flags keep only the default bits",
       [](OpcodeBuffer* b) { AppendOneOfOption(b, 0x3F, 0xFF, 0, 0x1234); }, "09 07 3F 00 30 00 34"},
      {"option u16", [](OpcodeBuffer* b) { AppendOneOfOption(b, 0x56, 0x10, 1, 0xABCD); }, "09 08 56 00 10 01 CD AB"},
      {"option u32", [](OpcodeBuffer* b) { AppendOneOfOption(b, 1, 0, 2, 0x01020304); },
       "09 0A 01 00 00 02 04 03 02 01"},
      {"option u64", [](OpcodeBuffer* b) { AppendOneOfOption(b, 1, 0, 3, 0x0102030405060708); },
       "09 0E 01 00 00 03 08 07 06 05 04 03 02 01"},
      {"option boolean", [](OpcodeBuffer* b) { AppendOneOfOption(b, 1, 0, 4, 1); }, "09 07 01 00 00 04 01"},
      {"option time", [](OpcodeBuffer* b) { AppendOneOfOption(b, 1, 0, 5, 0x0A0B0C); }, "09 09 01 00 00 05 0C 0B 0A"},
      {"option date", [](OpcodeBuffer* b) { AppendOneOfOption(b, 1, 0, 6, 0x01020304); },
       "09 0A 01 00 00 06 04 03 02 01"},
      {"option string", [](OpcodeBuffer* b) { AppendOneOfOption(b, 1, 0, 7, 0x0068); }, "09 08 01 00 00 07 68 00"},
      {"action", [](OpcodeBuffer*) { AppendAction(maint_question::CommitChanges, 0x35); },
       "0C 0F 35 00 05 00 0B 11 00 00 00 00 04 00 00"},
      {"subtitle", [](OpcodeBuffer*) { AppendSubtitle(0x05); }, "02 07 05 00 00 00 00"},
      {"goto back", [](OpcodeBuffer*) { AppendGoto(maint_form::Main, 0x63, 0x05, 0, maint_question::BackToMain); },
       "0F 0F 63 00 05 00 01 10 00 00 00 00 00 01 10"},
      {"goto with callback",
       [](OpcodeBuffer*) {
         // The question id comes out as 02 50, the callback flag as 04 and the target form as the
         // closing 18 10.
         AppendGoto(maint_form::ComSettings, 0x70, 0x71, EFI_IFR_FLAG_CALLBACK, maint_question::TerminalBase + 2);
       },
       "0F 0F 70 00 71 00 02 50 00 00 00 00 04 18 10"},
      {"checkbox", [](OpcodeBuffer*) { AppendCheckbox(maint_question::OptionDelete, 924, 0x20, 0x21, 0); },
       "06 0E 20 00 21 00 9C 15 00 10 9C 03 00 00"},
      {"checkbox checked",
       [](OpcodeBuffer*) { AppendCheckbox(maint_question::ConsoleCheck, 422, 0x80, 0x81, EFI_IFR_CHECKBOX_DEFAULT); },
       "06 0E 80 00 81 00 A6 13 00 10 A6 01 00 01"},
      {"string", [](OpcodeBuffer*) { AppendString(maint_question::DriverAddDescription, 14, 0x33); },
       "1C 10 33 00 05 00 0E 12 00 10 0E 00 00 06 4B 00"},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewinds the buffer, so each appender writes from the start and Written shows nothing of the
    // case before.
    gPageOpcodes.StartOpcodes->Position = 0;
    c.append(gPageOpcodes.StartOpcodes);
    EXPECT_EQ(Written(gPageOpcodes.StartOpcodes), c.bytes);
  }

  // The label leaves its last three bytes to the caller.
  gPageOpcodes.StartOpcodes->Position = 0;
  // The opcode states a length of 0x15, 21 bytes, of which `label` spells out 18. The returned
  // pointer leads into the buffer, so filling in the one-byte ExtendOpCode and the two-byte Number
  // supplies the remaining three.
  IfrExtendOpcode* start = AppendLabelOpcode(gPageOpcodes.StartOpcodes);
  ASSERT_NE(start, nullptr);
  start->ExtendOpCode = kIfrExtendLabel;
  start->Number = maint_form::DeleteBootOption;
  EXPECT_EQ(Written(gPageOpcodes.StartOpcodes), label + " 00 03 10");
}

// A one-of opens a scope: its length byte has the top bit set, so 0x91 means 17 bytes plus an open
// scope. The options follow as they are, and the end opcode 29 02 closes it.
TEST_F(OpcodeBuilder, OneOfTakesTheWidthOfItsFlagsThenItsOptionsAndAnEnd) {
  OpcodeBuffer* options = AllocateOpcodeBuffer();
  ASSERT_NE(options, nullptr);
  AppendOneOfOption(options, 0x56, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0);
  const std::string option = "09 07 56 00 10 00 00";
  // The size is 14 bytes plus three values of the chosen width: 14 + 3 * 1 = 17, 14 + 3 * 2 = 20,
  // 14 + 3 * 4 = 26 and 14 + 3 * 8 = 38. With the scope bit these are the length bytes 91, 94, 9A
  // and A6.
  struct {
    UINT8 flags;
    const char* question;
  } widths[] = {
      {0, "05 91 3F 00 40 00 00 16 00 10 00 04 04 00 00 00 00"},
      {1, "05 94 3F 00 40 00 00 16 00 10 00 04 04 01 00 00 00 00 00 00"},
      {2, "05 9A 3F 00 40 00 00 16 00 10 00 04 04 02 00 00 00 00 00 00 00 00 00 00 00 00"},
      {3,
       "05 A6 3F 00 40 00 00 16 00 10 00 04 04 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00"},
  };
  for (const auto& width : widths) {
    SCOPED_TRACE(width.flags);
    gPageOpcodes.StartOpcodes->Position = 0;
    // The same options buffer serves all four widths, so AppendOneOf copies from it and leaves it
    // to the caller, who frees it at the end.
    EFI_IFR_ONE_OF* oneOf =
        AppendOneOf(maint_question::ComBaudRate, 1024, 0x3F, 0x40, EFI_IFR_FLAG_CALLBACK, width.flags, options);
    ASSERT_NE(oneOf, nullptr);
    EXPECT_EQ(reinterpret_cast<UINT8*>(oneOf), gPageOpcodes.StartOpcodes->Buffer);
    EXPECT_EQ(Written(gPageOpcodes.StartOpcodes), std::string(width.question) + " " + option + " 29 02");
  }
  // The two widths the pages use: 20 and 17 bytes before the options.
  EXPECT_EQ(forms_testing::Hex(widths[1].question).size(), 20u);
  EXPECT_EQ(forms_testing::Hex(widths[0].question).size(), 17u);

  // No options buffer: nothing at all.
  gPageOpcodes.StartOpcodes->Position = 0;
  EXPECT_EQ(AppendOneOf(maint_question::ComBaudRate, 1024, 0x3F, 0x40, 0, 0, nullptr), nullptr);
  EXPECT_EQ(gPageOpcodes.StartOpcodes->Position, 0u);
  FreeOpcodeBuffer(options);
}

TEST_F(OpcodeBuilder, BuffersGrowByTheRequestPlus512AndKeepTheirBytes) {
  OpcodeBuffer* buffer = gPageOpcodes.StartOpcodes;
  EXPECT_EQ(buffer->BufferSize, 512u);
  EXPECT_EQ(buffer->Position, 0u);
  // 36 checkboxes of 14 bytes take 504 of the 512 bytes. The 37th needs 518, so the buffer grows
  // by the request of 14 plus 512 to 1038 bytes.
  for (int i = 0; i < 36; ++i)
    AppendCheckbox(static_cast<EFI_QUESTION_ID>(maint_question::OptionDelete + i), 924 + i, 0x20, 0x21, 0);
  EXPECT_EQ(buffer->Position, 36u * 14);
  EXPECT_EQ(buffer->BufferSize, 512u) << "36 checkboxes fit";
  AppendCheckbox(maint_question::OptionDelete + 36, 960, 0x20, 0x21, 0);
  EXPECT_EQ(buffer->BufferSize, 512u + 14 + 512);
  for (int i = 0; i <= 36; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(buffer->Buffer[i * 14], EFI_IFR_CHECKBOX_OP);
    // Puts the question id together from its low and high byte. Since the ids rise by one, a
    // checkbox lost or shifted while the buffer grew would show up here.
    EXPECT_EQ(buffer->Buffer[i * 14 + 6] | buffer->Buffer[i * 14 + 7] << 8, maint_question::OptionDelete + i);
  }

  // A large reservation grows by exactly what it asks plus 512.
  UINTN before = buffer->BufferSize;
  // 518 bytes are used and 1038 allocated, so 5000 more do not fit and the size becomes 1038 +
  // 5000 + 512 = 6550. The place handed out is where the writing had stopped, right behind the
  // 37th checkbox.
  UINT8* place = ReserveOpcodeSpace(buffer, 5000);
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(buffer->BufferSize, before + 5000 + 512);
  EXPECT_EQ(place, buffer->Buffer + 37 * 14);

  // Raw opcodes of another buffer are appended as they are.
  OpcodeBuffer* other = AllocateOpcodeBuffer();
  ASSERT_NE(other, nullptr);
  AppendEndOpcode(other);
  AppendEndOpcode(other);
  UINTN position = buffer->Position;
  AppendRawOpcodes(buffer, other);
  EXPECT_EQ(HexText(buffer->Buffer + position, buffer->Position - position), "29 02 29 02");
  FreeOpcodeBuffer(other);
}

TEST_F(OpcodeBuilder, MissingBufferAndMissingMemory) {
  EXPECT_EQ(ReserveOpcodeSpace(nullptr, 4), nullptr);
  EFI_IFR_END end = {};
  EXPECT_EQ(AppendOpcode(nullptr, &end, EFI_IFR_END_OP, sizeof end, 0, false), nullptr);
  EXPECT_EQ(AppendLabelOpcode(nullptr), nullptr);
  // These three calls return nothing to compare; the test only requires that they get through a
  // null buffer.
  AppendEndOpcode(nullptr);
  AppendRawOpcodes(nullptr, gPageOpcodes.StartOpcodes);
  FreeOpcodeBuffer(nullptr);

  // Questions appended outside a session (no StartOpcodes) add nothing.
  OpcodeBuffer* start = gPageOpcodes.StartOpcodes;
  // The buffer is set aside and put back below, because TearDown resets it through the global. The
  // check for Position 7 further down also shows that none of these calls wrote to it.
  gPageOpcodes.StartOpcodes = nullptr;
  AppendAction(maint_question::CommitChanges, 0x35);
  AppendSubtitle(0x05);
  AppendGoto(maint_form::Main, 0x63, 0x05, 0, maint_question::BackToMain);
  AppendCheckbox(maint_question::OptionDelete, 924, 0x20, 0x21, 0);
  AppendString(maint_question::DriverAddDescription, 14, 0x33);
  gPageOpcodes.StartOpcodes = start;

  // Either allocation of a new buffer failing gives null and leaves nothing behind.
  auto& boot = Platform().Boot();
  // A new buffer takes two pool allocations. When the second one fails, the first must be given
  // back, which the unchanged number of leaks proves.
  for (std::uint64_t nth : {1, 2}) {
    SCOPED_TRACE(nth);
    std::size_t leaks = boot.Leaks().size();
    boot.InjectAllocationFault({sim::Allocation::Kind::Pool, nth, false});
    EXPECT_EQ(AllocateOpcodeBuffer(), nullptr);
    boot.ClearAllocationFaults();
    EXPECT_EQ(boot.Leaks().size(), leaks);
  }

  // A buffer that cannot grow keeps its bytes and size; a one-of that cannot be completed
  // leaves no open scope behind.
  AppendSubtitle(0x05);
  OpcodeBuffer* options = AllocateOpcodeBuffer();
  ASSERT_NE(options, nullptr);
  // With 600 bytes reserved here, the options cannot fit into the 512 bytes of `start`.
  // AppendOneOf has room for its own opcode but must then grow the buffer, so it fails halfway.
  ReserveOpcodeSpace(options, 600);
  // The last field is true here, unlike above, so the fault stays in force for both calls that
  // need to grow.
  boot.InjectAllocationFault({sim::Allocation::Kind::Pool, 1, true});
  EXPECT_EQ(ReserveOpcodeSpace(start, 1000), nullptr);
  EXPECT_EQ(start->Position, 7u);
  EXPECT_EQ(start->BufferSize, 512u);
  EXPECT_EQ(AppendOneOf(maint_question::ComBaudRate, 1024, 0x3F, 0x40, 0, 0, options), nullptr);
  EXPECT_EQ(Written(start), "02 07 05 00 00 00 00");
  boot.ClearAllocationFaults();
  FreeOpcodeBuffer(options);
}

}  // namespace
