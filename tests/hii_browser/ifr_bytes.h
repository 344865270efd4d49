// Forms packages written in a test: IFR opcodes as bytes, a forms package around them,
// an en-US string package, and a package list of both.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "uefi/hii/packages.h"

namespace ifr_bytes {

using Bytes = std::vector<std::uint8_t>;

// Encodes HII packages byte by byte, so that a test can write a formset as a flat list of calls
// joined by Cat. Op puts the opcode header in front of a body, and the statement helpers supply
// the bodies in their binary field order. FormsPackage and StringPackage add the package headers,
// and PackageList places finished packages behind a GUID and a total length. Nothing is validated:
// callers must balance scopes with End() themselves, and may equally build malformed input on
// purpose.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
// Low byte first, as UEFI stores integers: 0x1234 becomes 0x34, 0x12.
inline Bytes U16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
inline Bytes GuidBytes(const EFI_GUID& guid) {
  Bytes out(16);
  std::memcpy(out.data(), &guid, 16);
  return out;
}
// An opcode with its header; `scope` opens a scope that End() closes.
inline Bytes Op(std::uint8_t code, const Bytes& body, bool scope = false) {
  // The length counts the two header bytes and has only seven bits, because bit 7 is the scope
  // flag. A five-byte body gives 7; an empty body with a scope gives 0x82. A body above 125 bytes
  // would spill into the flag.
  return Cat({{code, static_cast<std::uint8_t>((body.size() + 2) | (scope ? 0x80 : 0))}, body});
}
inline Bytes End() { return {0x29, 0x02}; }
// The header shared by questions is 11 bytes: five 16-bit fields and the flags. A checkbox is
// therefore 2 + 11 + 1 = 14 bytes long.
inline Bytes Question(std::uint16_t prompt, std::uint16_t help, std::uint16_t id, std::uint16_t varstore,
                      std::uint16_t offset, std::uint8_t flags) {
  return Cat({U16(prompt), U16(help), U16(id), U16(varstore), U16(offset), {flags}});
}

inline Bytes FormSet(const EFI_GUID& guid, std::uint16_t title, const EFI_GUID& class_guid) {
  // The byte 1 is the number of class GUIDs that follow, so it must change together with them.
  return Op(0x0E, Cat({GuidBytes(guid), U16(title), U16(0), {1}, GuidBytes(class_guid)}), true);
}
inline Bytes Form(std::uint16_t id, std::uint16_t title) { return Op(0x01, Cat({U16(id), U16(title)}), true); }
// The name is stored as single bytes with a closing zero inside the opcode, so its length adds to
// the opcode's length.
inline Bytes Varstore(const EFI_GUID& guid, std::uint16_t id, std::uint16_t size, const std::string& name) {
  Bytes body = Cat({GuidBytes(guid), U16(id), U16(size)});
  body.insert(body.end(), name.begin(), name.end());
  body.push_back(0);
  return Op(0x24, body);
}
inline Bytes DefaultStore(std::uint16_t id) { return Op(0x5C, Cat({U16(0), U16(id)})); }
inline Bytes Subtitle(std::uint16_t prompt) { return Op(0x02, Cat({U16(prompt), U16(0), {0}})); }
inline Bytes Text(std::uint16_t prompt, std::uint16_t two) { return Op(0x03, Cat({U16(prompt), U16(0), U16(two)})); }
inline Bytes Checkbox(std::uint16_t prompt, std::uint16_t id, std::uint16_t offset, std::uint8_t flags,
                      std::uint8_t checkbox_flags = 0) {
  // Questions with storage use help string 25 and varstore 1 throughout, so the formset has to
  // declare a varstore with id 1 that covers the offset.
  return Op(0x06, Cat({Question(prompt, 25, id, 1, offset, flags), {checkbox_flags}}));
}
// An 8-bit one-of; its options follow, then End().
inline Bytes OneOf8(std::uint16_t prompt, std::uint16_t id, std::uint16_t offset, std::uint8_t flags) {
  // The tail is the size flag 0 for 8 bits, then minimum 0, maximum 0xFF and step 1.
  return Op(0x05, Cat({Question(prompt, 25, id, 1, offset, flags), {0, 0, 0xFF, 1}}), true);
}
inline Bytes Option8(std::uint16_t text, std::uint8_t value, std::uint8_t flags = 0) {
  // The middle byte is the value's type, 0 for an 8-bit number. Flag 0x10 marks the option as the
  // default.
  return Op(0x09, Cat({U16(text), {flags, 0, value}}));
}
inline Bytes Numeric16(std::uint16_t prompt, std::uint16_t id, std::uint16_t offset, std::uint8_t flags,
                       std::uint16_t min, std::uint16_t max) {
  // Size flag 1 selects 16-bit limits, followed by a step of 1. The scope stays open for a
  // Default16 and needs its own End().
  return Op(0x07, Cat({Question(prompt, 25, id, 1, offset, flags), {1}, U16(min), U16(max), U16(1)}), true);
}
// Default store 0, then type 1 for a 16-bit number, then the value.
inline Bytes Default16(std::uint16_t value) { return Op(0x5B, Cat({U16(0), {1}, U16(value)})); }
inline Bytes String(std::uint16_t prompt, std::uint16_t id, std::uint16_t offset, std::uint8_t flags, std::uint8_t min,
                    std::uint8_t max) {
  return Op(0x1C, Cat({Question(prompt, 25, id, 1, offset, flags), {min, max, 0}}));
}
inline Bytes Action(std::uint16_t prompt, std::uint16_t id, std::uint8_t flags) {
  // Varstore 0 means that the question has no storage; the trailing zero is an empty configuration
  // string id.
  return Op(0x0C, Cat({Question(prompt, 25, id, 0, 0, flags), U16(0)}));
}
inline Bytes Ref(std::uint16_t prompt, std::uint16_t id, std::uint8_t flags, std::uint16_t form) {
  return Op(0x0F, Cat({Question(prompt, 25, id, 0, 0, flags), U16(form)}));
}
inline Bytes OrderedList(std::uint16_t prompt, std::uint16_t id, std::uint16_t offset, std::uint8_t flags,
                         std::uint8_t containers) {
  // The opcode carries no element width; that comes from the type of the options placed in its
  // scope.
  return Op(0x23, Cat({Question(prompt, 25, id, 1, offset, flags), {containers, 0}}), true);
}
inline Bytes Label(std::uint16_t number) {
  // Labels are not a native opcode but a GUID extension: the GUID, the extension's own opcode 0,
  // then the number.
  return Op(0x5F, Cat({GuidBytes({0x0f0b1735, 0x87a0, 0x4193, {0xb2, 0x66, 0x53, 0x8c, 0x38, 0xaf, 0x48, 0xce}}),
                       {0},
                       U16(number)}));
}
inline Bytes EqIdVal(std::uint16_t question, std::uint16_t value) { return Op(0x12, Cat({U16(question), U16(value)})); }
// The condition's opcodes come first inside this scope, then the statements it governs, then
// End().
inline Bytes SuppressIf() { return Op(0x0A, {}, true); }
inline Bytes GrayOutIf() { return Op(0x19, {}, true); }

inline Bytes FormsPackage(const Bytes& opcodes) {
  // The package length includes its own four-byte header and occupies 24 bits; the type takes the
  // fourth byte.
  const std::uint32_t length = static_cast<std::uint32_t>(opcodes.size() + 4);
  return Cat({{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
               static_cast<std::uint8_t>(length >> 16), EFI_HII_PACKAGE_FORMS},
              opcodes});
}

// A string package (en-US unless another language is given) holding `texts` as ids 1, 2, ...
inline Bytes StringPackage(const std::vector<std::u16string>& texts, const std::string& language = "en-US") {
  Bytes blocks;
  for (const auto& text : texts) {
    // Block type 0x14 is a UTF-16 string ended by a zero character. Blocks carry no id: position
    // alone numbers them, starting from 1.
    blocks.push_back(0x14);
    for (char16_t c : text)
      blocks.insert(blocks.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    blocks.insert(blocks.end(), {0, 0});
  }
  blocks.push_back(0);
  // The fixed part is 4 + 4 + 4 + 32 + 2 = 46 bytes, then the language and its zero. For "en-US"
  // that makes 46 + 5 + 1 = 52.
  const std::uint32_t header = static_cast<std::uint32_t>(46 + language.size() + 1);
  const std::uint32_t length = header + static_cast<std::uint32_t>(blocks.size());
  Bytes out;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(length | 0x04u << 24);
  put32(header);
  // The header size is written again as the offset of the string blocks, since they start right
  // after the header.
  put32(header);
  out.insert(out.end(), 32, 0);
  // String id 1 doubles as the name of the language.
  out.insert(out.end(), {1, 0});
  out.insert(out.end(), language.begin(), language.end());
  out.push_back(0);
  return Cat({out, blocks});
}

inline Bytes PackageList(const EFI_GUID& guid, std::initializer_list<Bytes> packages) {
  // Room for the 16-byte GUID and the 4-byte length, filled in last because the total is known
  // only after the packages are appended.
  Bytes out(20, 0);
  for (const auto& package : packages) out.insert(out.end(), package.begin(), package.end());
  // The closing end package, four bytes long with type 0xDF, counts towards the list's length.
  out.insert(out.end(), {4, 0, 0, 0xDF});
  EFI_HII_PACKAGE_LIST_HEADER header{guid, static_cast<UINT32>(out.size())};
  std::memcpy(out.data(), &header, sizeof header);
  return out;
}

}  // namespace ifr_bytes
