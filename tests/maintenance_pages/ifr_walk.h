// Test helpers for IFR bytes: hex text in and out, and a walk over the opcodes of a forms
// package that checks every length and scope on the way.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "uefi/hii/ifr.h"
#include "uefi/hii/ifr_extensions.h"

namespace forms_testing {

inline std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) bytes.push_back(std::stoi(digits.substr(i, 2), nullptr, 16));
  return bytes;
}

inline std::string HexText(const std::uint8_t* bytes, std::size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (i != 0) text.push_back(' ');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

inline std::vector<std::uint8_t> GuidBytes(const EFI_GUID& guid) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&guid);
  return {bytes, bytes + sizeof guid};
}

struct WalkedOpcode {
  std::uint8_t code;
  std::vector<std::uint8_t> bytes;  // the whole opcode, header included
  int depth;                        // scopes open around it (an END lies outside the one it closes)
  std::uint16_t form;               // form it lies in, 0 outside forms

  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8); }
  bool IsExtend(std::uint8_t extend) const {
    return code == EFI_IFR_GUID_OP && bytes.size() == sizeof(IfrExtendOpcode) &&
           std::vector<std::uint8_t>(bytes.begin() + 2, bytes.begin() + 18) == GuidBytes(kIfrExtensionGuid) &&
           bytes[18] == extend;
  }
  bool IsLabel() const { return IsExtend(kIfrExtendLabel); }
  std::uint16_t Number() const { return U16(19); }
};

// The opcodes of a forms package (its package header first). Fails the test and stops
// at a length that lies or at scopes that do not balance.
inline std::vector<WalkedOpcode> WalkFormsPackage(const std::uint8_t* package, std::size_t size) {
  std::vector<WalkedOpcode> opcodes;
  EXPECT_GE(size, 4u);
  if (size < 4) return opcodes;
  std::size_t length = package[0] | package[1] << 8 | package[2] << 16;
  EXPECT_EQ(package[3], EFI_HII_PACKAGE_FORMS);
  EXPECT_EQ(length, size);
  int depth = 0;
  std::vector<std::uint16_t> forms;
  for (std::size_t at = 4; at < size;) {
    std::size_t opLength = size - at >= 2 ? package[at + 1] & 0x7F : 0;
    if (opLength < 2 || opLength > size - at) {
      ADD_FAILURE() << "opcode at " << at << " has a bad length";
      break;
    }
    bool scope = (package[at + 1] & 0x80) != 0;
    if (package[at] == EFI_IFR_END_OP && --depth < 0) {
      ADD_FAILURE() << "END at " << at << " closes nothing";
      break;
    }
    WalkedOpcode op{
        package[at], {package + at, package + at + opLength}, depth, forms.empty() ? std::uint16_t{0} : forms.back()};
    opcodes.push_back(op);
    if (op.code == EFI_IFR_FORM_OP) forms.push_back(op.U16(2));
    if (op.code == EFI_IFR_END_OP && !forms.empty() && depth == 1) forms.pop_back();
    if (scope) ++depth;
    at += opLength;
  }
  EXPECT_EQ(depth, 0) << "scopes left open";
  return opcodes;
}

}  // namespace forms_testing
