// UpdateFormPackage over a forms package of outside bytes (an exported package list can
// hold anything another driver installed): the first byte picks the formset filter and
// whether the page has an end label, the rest is the package. It reads nothing past the
// package, writes nothing past its output, and a package it accepts comes back as a
// package of the length it reports with the page right after the start label.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boot_manager/maintenance_pages/opcodes/form_update.h"
#include "boot_manager/maintenance_pages/opcodes/opcode_buffer.h"
#include "tests/fuzz/fuzz_environment.h"

namespace {

constexpr EFI_GUID kFormSet = {0x642237c7, 0x35d4, 0x472d, {0x83, 0x65, 0x12, 0xe0, 0xcc, 0xf2, 0x7a, 0x22}};

OpcodeBuffer* Label(UINT16 Number) {
  OpcodeBuffer* buffer = AllocateOpcodeBuffer();
  if (buffer == nullptr) std::abort();
  IfrExtendOpcode* label = AppendLabelOpcode(buffer);
  label->ExtendOpCode = kIfrExtendLabel;
  label->Number = Number;
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool initialized = (InitializeFuzzEnvironment(), true);
  (void)initialized;
  if (size < 1) return 0;
  const bool anyFormSet = (data[0] & 1) != 0;
  const bool withEnd = (data[0] & 2) == 0;
  // An exact-size copy, so that the sanitizer sees any read past the package.
  std::vector<std::uint8_t> package(data + 1, data + size);
  OpcodeBuffer* start = Label(0x1003);
  EFI_IFR_SUBTITLE subtitle = {};
  subtitle.Statement.Prompt = 0x05;
  AppendOpcode(start, &subtitle, EFI_IFR_SUBTITLE_OP, sizeof subtitle, 0, false);
  OpcodeBuffer* end = withEnd ? Label(kIfrEndLabelNumber) : nullptr;

  std::vector<std::uint8_t> out(package.size() + start->Position);
  UINTN written = UpdateFormPackage(anyFormSet ? nullptr : &kFormSet, 0x1003, package.data(), package.size(), start,
                                    end, out.data(), out.size());
  if (written != 0) {
    if (written > out.size()) std::abort();
    if (!withEnd && written != package.size() + start->Position - sizeof(IfrExtendOpcode)) std::abort();
    UINTN length = out[0] | out[1] << 8 | out[2] << 16;
    if (length != written || out[3] != package[3]) std::abort();
    // The start label is followed by the page's subtitle.
    bool found = false;
    for (UINTN at = 0; at + start->Position <= written && !found; ++at)
      found = std::memcmp(out.data() + at, start->Buffer, start->Position) == 0;
    if (!found) std::abort();
  }
  FreeOpcodeBuffer(start);
  FreeOpcodeBuffer(end);
  return 0;
}
