/*
 * Compares, matches and case-folds UTF-16 strings and converts them to and from 8-bit FAT names.
 * The functions form one static protocol table, which a registered device kind puts on a new
 * handle when it is installed. Comparison and matching both fold case through CollationUpper, so
 * they agree on what counts as equal, and folding covers Latin-1 letters only. Each protocol
 * member first counts its call in the active platform's statistics.
 */
#include "sim/protocols/unicode_collation.h"

#include "sim/boot_services/boot_services.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

void CountCall(const char* member) {
  // Without an active platform the call just goes uncounted.
  if (Platform* platform = Platform::Active()) platform->Stats().Count(std::string("UnicodeCollation.") + member);
}

// 0xF7 here and 0xD7 below are the division and multiplication signs, which sit among the letters
// but have no case. 0xDF and 0xFF are left out because their capitals do not lie 0x20 lower.
bool IsLatin1Lower(CHAR16 c) { return (c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7); }
bool IsLatin1Upper(CHAR16 c) { return (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }

INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL*, const CHAR16* Str1, const CHAR16* Str2) {
  CountCall("StriColl");
  // Testing Str1 for the end is enough: if Str2 ends first, the units differ and the loop stops.
  while (*Str1 != 0 && CollationUpper(*Str1) == CollationUpper(*Str2)) {
    ++Str1;
    ++Str2;
  }
  // Widening to a signed type first lets the result go negative: "abc" against "ABD" gives 0x43 -
  // 0x44 = -1.
  return static_cast<INTN>(CollationUpper(*Str1)) - static_cast<INTN>(CollationUpper(*Str2));
}

// '*' any run, '?' any one character, "[abc]" / "[a-z]" one of a set; case-insensitive.
bool Match(const CHAR16* string, const CHAR16* pattern) {
  for (;; ++pattern) {
    CHAR16 p = *pattern;
    if (p == 0) return *string == 0;
    if (p == u'*') {
      // Tries the rest of the pattern at every position, the terminator included, so '*' can also
      // match nothing. "*.EFI" matches "boot.efi" once rest reaches ".efi".
      for (const CHAR16* rest = string;; ++rest) {
        if (Match(rest, pattern + 1)) return true;
        if (*rest == 0) return false;
      }
    }
    // Only '*' or the pattern's end can match an empty remainder, and both are handled above.
    if (*string == 0) return false;
    if (p == u'?') {
      ++string;
      continue;
    }
    if (p == u'[') {
      CHAR16 c = CollationUpper(*string);
      bool matched = false;
      CHAR16 previous = 0;
      ++pattern;
      for (; *pattern != 0 && *pattern != u']'; ++pattern) {
        // '-' forms a range only between two characters; first in the set or just before ']' it
        // stands for itself.
        if (*pattern == u'-' && previous != 0 && pattern[1] != 0 && pattern[1] != u']') {
          ++pattern;
          if (c >= CollationUpper(previous) && c <= CollationUpper(*pattern)) matched = true;
          // A range's end cannot start another range, so "[a-c-e]" means a to c, '-' or 'e'.
          previous = 0;
          continue;
        }
        previous = *pattern;
        if (CollationUpper(*pattern) == c) matched = true;
      }
      // A set without ']' matches nothing. Returning here also keeps the outer loop from stepping
      // past the pattern's terminator.
      if (!matched || *pattern == 0) return false;
      ++string;
      continue;
    }
    if (CollationUpper(p) != CollationUpper(*string)) return false;
    ++string;
  }
}

BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL*, const CHAR16* String, const CHAR16* Pattern) {
  CountCall("MetaiMatch");
  return Match(String, Pattern) ? TRUE : FALSE;
}

void EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* Str) {
  CountCall("StrLwr");
  for (; *Str != 0; ++Str) *Str = CollationLower(*Str);
}

void EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* Str) {
  CountCall("StrUpr");
  for (; *Str != 0; ++Str) *Str = CollationUpper(*Str);
}

void EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL*, UINTN FatSize, const CHAR8* Fat, CHAR16* String) {
  CountCall("FatToStr");
  UINTN i = 0;
  // The cast keeps bytes above 0x7F from being sign-extended. String needs room for FatSize + 1
  // units.
  for (; i < FatSize && Fat[i] != 0; ++i) String[i] = static_cast<UINT8>(Fat[i]);
  String[i] = 0;
}

bool IsFatCharacter(CHAR16 c) {
  if (c < 0x20 || c > 0x7E) return false;
  constexpr char16_t kRefused[] = u"\"*+,/:;<=>?[\\]|";
  for (char16_t refused : kRefused)
    if (refused != 0 && c == refused) return false;
  return true;
}

// Upper-cases String into at most FatSize bytes; characters FAT does not allow become
// '_' and make the result TRUE. Periods and spaces are dropped as 8.3 names drop them.
BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL*, const CHAR16* String, UINTN FatSize, CHAR8* Fat) {
  CountCall("StrToFat");
  BOOLEAN substituted = FALSE;
  UINTN out = 0;
  for (; *String != 0 && out < FatSize; ++String) {
    CHAR16 c = *String;
    // Dropped characters take no room in the output: "boot.efi" becomes "BOOTEFI" with FALSE,
    // while "a+b" becomes "A_B" with TRUE.
    if (c == u'.' || c == u' ') continue;
    if (IsFatCharacter(c)) {
      Fat[out++] = static_cast<CHAR8>(CollationUpper(c));
    } else {
      Fat[out++] = '_';
      substituted = TRUE;
    }
  }
  // A name that fills all FatSize bytes gets no terminator.
  if (out < FatSize) Fat[out] = 0;
  return substituted;
}

constinit EFI_UNICODE_COLLATION_PROTOCOL gCollation = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, "en"};

class UnicodeCollationDevice : public Device {
 public:
  explicit UnicodeCollationDevice(std::string name) : Device("unicode-collation", std::move(name)) {}
  void Install(Platform& platform) override {
    platform.Boot().InstallOnNewHandle(EFI_UNICODE_COLLATION_PROTOCOL2_GUID, &gCollation);
  }
  void Report(nlohmann::json& section) const override { section["languages"] = gCollation.SupportedLanguages; }
};

std::unique_ptr<Device> MakeUnicodeCollation(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name"});
  return std::make_unique<UnicodeCollationDevice>(name);
}
REGISTER_DEVICE_KIND("unicode-collation", MakeUnicodeCollation);

}  // namespace

// Latin-1 case pairs lie 0x20 apart, so 0xE9 becomes 0xC9; other characters are returned
// unchanged.
CHAR16 CollationUpper(CHAR16 c) { return IsLatin1Lower(c) ? static_cast<CHAR16>(c - 0x20) : c; }
CHAR16 CollationLower(CHAR16 c) { return IsLatin1Upper(c) ? static_cast<CHAR16>(c + 0x20) : c; }

EFI_UNICODE_COLLATION_PROTOCOL* UnicodeCollation() { return &gCollation; }

}  // namespace sim
