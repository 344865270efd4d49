#include "sim/devices/spi_flash/flash_parts.h"

#include <algorithm>
#include <cctype>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An SFDP space: the 8-byte SFDP header, one 8-byte parameter header per table, then
// the tables at the addresses their headers give (the gaps read as 0xFF).
struct SfdpTable {
  std::uint16_t id;  // 0xFF00 is the basic flash parameter table
  std::uint8_t major, minor;
  std::uint32_t address;
  Bytes bytes;  // a whole number of double words
};

Bytes SfdpSpace(std::uint8_t major, std::uint8_t minor, const std::vector<SfdpTable>& tables) {
  Bytes space = {'S', 'F', 'D', 'P', minor, major, static_cast<std::uint8_t>(tables.size() - 1), 0xFF};
  for (const SfdpTable& table : tables) {
    const auto dwords = static_cast<std::uint8_t>(table.bytes.size() / 4);
    space.insert(space.end(),
                 {static_cast<std::uint8_t>(table.id), table.minor, table.major, dwords,
                  static_cast<std::uint8_t>(table.address), static_cast<std::uint8_t>(table.address >> 8),
                  static_cast<std::uint8_t>(table.address >> 16), static_cast<std::uint8_t>(table.id >> 8)});
  }
  for (const SfdpTable& table : tables) {
    if (space.size() < table.address + table.bytes.size()) space.resize(table.address + table.bytes.size(), 0xFF);
    std::copy(table.bytes.begin(), table.bytes.end(), space.begin() + table.address);
  }
  return space;
}

// Winbond's serial NOR family (W25Q…JV): one basic table of 16 double words at 0x80;
// the parts differ in their density word (double word 2).
Bytes WinbondJvSfdp(std::uint32_t density) {
  Bytes table = {
      0xE5, 0x20, 0xF9, 0xFF,  // 4 KiB erase 0x20; 1-1-2, 1-2-2, 1-4-4, 1-1-4 fast reads; 3-byte addresses
      0,    0,    0,    0,     // density
      0x44, 0xEB, 0x08, 0x6B,  // 1-4-4 read 0xEB (4 dummies, 2 mode clocks), 1-1-4 read 0x6B (8 dummies)
      0x08, 0x3B, 0x42, 0xBB,  // 1-1-2 read 0x3B (8 dummies), 1-2-2 read 0xBB (2 dummies, 2 mode clocks)
      0xFE, 0xFF, 0xFF, 0xFF,  // no 2-2-2 or 4-4-4 reads
      0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x40, 0xEB, 0x0C, 0x20, 0x0F, 0x52,  // erase types: 4 KiB 0x20, 32 KiB 0x52
      0x10, 0xD8, 0x00, 0x00,                                                  // 64 KiB 0xD8
      0x36, 0x02, 0xA6, 0x00,                                                  // erase times
      0x82, 0xEA, 0x14, 0xC4,  // page size 256, program and chip erase times
      0xE9, 0x63, 0x76, 0x33,  // suspend and resume
      0x7A, 0x75, 0x7A, 0x75,  // suspend and resume instructions
      0xF7, 0xA2, 0xD5, 0x5C,  // deep power-down 0xB9 / release 0xAB, status polling
      0x19, 0xF7, 0x4D, 0xFF,  // quad enable, 0-4-4 mode
      0xE9, 0x30, 0xF8, 0x80,  // soft reset, volatile status register write enable 0x50
  };
  for (int i = 0; i < 4; ++i) table[4 + i] = static_cast<std::uint8_t>(density >> (8 * i));
  return SfdpSpace(1, 5, {{0xFF00, 1, 5, 0x80, table}});
}

// Macronix MX25L25645G: 32 MiB, 3- or 4-byte addresses; basic table at 0x30 and the
// 4-byte address instruction table at 0x110.
Bytes MacronixL256Sfdp() {
  Bytes basic = {
      0xE5, 0x20, 0xFB, 0xFF,  // 4 KiB erase 0x20; 3- or 4-byte addresses
      0xFF, 0xFF, 0xFF, 0x0F,  // 256 Mbit
      0x44, 0xEB, 0x08, 0x6B, 0x08, 0x3B, 0x04, 0xBB, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x44,
      0xEB, 0x0C, 0x20, 0x0F, 0x52, 0x10, 0xD8, 0x00, 0xFF, 0xD6, 0x49, 0xC5, 0x00, 0x81, 0xDF, 0x04, 0xE3, 0x44, 0x03,
      0x67, 0x38, 0x30, 0xB0, 0x30, 0xB0, 0xF7, 0xBD, 0xD5, 0x5C, 0x4A, 0x9E, 0x29, 0xFF, 0xF0, 0x50, 0xF9, 0x85,
  };
  Bytes four_byte = {0x7F, 0xEF, 0xFF, 0xFF, 0x21, 0x5C, 0xDC, 0xFF};
  return SfdpSpace(1, 6, {{0xFF00, 1, 6, 0x30, basic}, {0xFF84, 1, 0, 0x110, four_byte}});
}

// Micron MT25QL01GBBB: 1 Gbit, 4-byte addresses; basic table at 0x30 and the 4-byte
// address instruction table at 0x80.
Bytes MicronQl01gSfdp() {
  Bytes basic = {
      0xE5, 0x20, 0xFB, 0xFF,  // 4 KiB erase 0x20; 3- or 4-byte addresses
      0xFF, 0xFF, 0xFF, 0x3F,  // 1 Gbit
      0x29, 0xEB, 0x27, 0x6B, 0x27, 0x3B, 0x27, 0xBB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x27, 0xBB, 0xFF, 0xFF, 0x29,
      0xEB, 0x0C, 0x20, 0x10, 0xD8, 0x0F, 0x52, 0x00, 0x00, 0x24, 0x4A, 0x99, 0x00, 0x8B, 0x8E, 0x03, 0xE1, 0xAC, 0x01,
      0x27, 0x38, 0x7A, 0x75, 0x7A, 0x75, 0xFB, 0xFD, 0xD5, 0x5C, 0x00, 0xF6, 0x5F, 0xFF, 0xE8, 0x30, 0xF8, 0x80,
  };
  Bytes four_byte = {0xFB, 0xFE, 0xCF, 0xFF, 0x21, 0xDC, 0x5C, 0xFF};
  return SfdpSpace(1, 6, {{0xFF00, 1, 6, 0x30, basic}, {0xFF84, 1, 0, 0x80, four_byte}});
}

const std::vector<FlashPartModel>& Parts() {
  static const std::vector<FlashPartModel> parts = {
      {"W25Q64JV", {0xEF, 0x40, 0x17}, 8u << 20, WinbondJvSfdp(0x03FFFFFF)},
      {"W25Q128JV", {0xEF, 0x40, 0x18}, 16u << 20, WinbondJvSfdp(0x07FFFFFF)},
      {"MX25L25645G", {0xC2, 0x20, 0x19}, 32u << 20, MacronixL256Sfdp()},
      {"MT25QL01G", {0x20, 0xBA, 0x21}, 128u << 20, MicronQl01gSfdp()},
  };
  return parts;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

const FlashPartModel* FindFlashPart(std::string_view name) {
  for (const FlashPartModel& part : Parts())
    if (SameName(part.name, name)) return &part;
  return nullptr;
}

std::vector<std::string> FlashPartNames() {
  std::vector<std::string> names;
  for (const FlashPartModel& part : Parts()) names.push_back(part.name);
  return names;
}

}  // namespace sim
