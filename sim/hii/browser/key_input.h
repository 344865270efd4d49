// Keys for the forms browser, read from the console input protocol of the system table
// (so scripted keys and a person at a terminal reach it the same way). When no key is
// ready the browser waits on WaitForKey; when the platform has no more keys to give
// (a key script that has run out) the wait fails and the browser ends its session.
#pragma once

#include <cstdint>
#include <optional>

#include "uefi/tables.h"

namespace sim {

struct BrowserKey {
  std::uint16_t scan = 0;
  char16_t unicode = 0;
};

// Scan codes of the simple text input protocol the browser acts on.
namespace scan {
inline constexpr std::uint16_t kUp = 0x01, kDown = 0x02, kRight = 0x03, kLeft = 0x04, kHome = 0x05, kEnd = 0x06,
                               kPageUp = 0x09, kPageDown = 0x0A, kF9 = 0x13, kF10 = 0x14, kEsc = 0x17;
}

// The next key, or nullopt when none will come.
std::optional<BrowserKey> ReadBrowserKey(EFI_SYSTEM_TABLE* system);

inline bool IsEnter(const BrowserKey& key) { return key.scan == 0 && (key.unicode == u'\r' || key.unicode == u'\n'); }
inline bool IsEsc(const BrowserKey& key) { return key.scan == scan::kEsc; }
inline bool IsBackspace(const BrowserKey& key) { return key.scan == 0 && key.unicode == 0x08; }
inline bool IsPrintable(const BrowserKey& key) { return key.scan == 0 && key.unicode >= 0x20 && key.unicode != 0x7F; }

}  // namespace sim
