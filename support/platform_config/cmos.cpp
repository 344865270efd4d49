#include "support/platform_config/cmos.h"

#include "hw/hw.h"

namespace {

constexpr UINT16 kLowerIndexPort = 0x70;
constexpr UINT16 kLowerDataPort = 0x71;
constexpr UINT16 kUpperIndexPort = 0x72;
constexpr UINT16 kUpperDataPort = 0x73;
constexpr UINT8 kNmiMask = 0x80;

constexpr UINT8 kLowerChecksummed[] = {0x76, 0x77, 0x7D};
constexpr UINT8 kUpperChecksummed[] = {0x46, 0x60, 0x6E, 0x77, 0x78, 0x79, 0x7A, 0x7B};

constexpr UINT8 kUpperPresenceIndex = 0x40;
constexpr UINT8 kUpperPresenceIndex2 = 0x41;
constexpr UINT8 kUpperPresencePattern = 0x88;
constexpr UINT8 kUpperPresencePattern2 = 0x77;

// Holds interrupts off for one index/data pair.
class InterruptsOff {
 public:
  InterruptsOff() : were_enabled_(SaveAndDisableInterrupts()) {}
  ~InterruptsOff() {
    // Interrupts that were already off stay off, so these accesses can be used inside a caller's
    // own interrupt-free section.
    if (were_enabled_) RestoreInterrupts(true);
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  bool were_enabled_;
};

void SelectLowerIndex(UINT8 Index) {
  UINT8 nmi = IoRead8(kLowerIndexPort) & kNmiMask;
  // Bit 7 of this port is the NMI mask, which leaves seven bits for the index: 0xFD selects the
  // same byte as 0x7D.
  IoWrite8(kLowerIndexPort, static_cast<UINT8>(nmi | (Index & ~kNmiMask)));
}

}  // namespace

UINT8 CmosRead(UINT8 Index) {
  InterruptsOff off;
  SelectLowerIndex(Index);
  return IoRead8(kLowerDataPort);
}

void CmosWrite(UINT8 Index, UINT8 Value) {
  InterruptsOff off;
  SelectLowerIndex(Index);
  IoWrite8(kLowerDataPort, Value);
}

UINT8 CmosUpperRead(UINT8 Index) {
  InterruptsOff off;
  // The upper index port takes the full eight bits, with no mask bit to preserve.
  IoWrite8(kUpperIndexPort, Index);
  return IoRead8(kUpperDataPort);
}

void CmosUpperWrite(UINT8 Index, UINT8 Value) {
  InterruptsOff off;
  IoWrite8(kUpperIndexPort, Index);
  IoWrite8(kUpperDataPort, Value);
}

UINT8 CmosBankRead(CmosBank Bank, UINT8 Index) {
  return Bank == CmosBank::Lower ? CmosRead(Index) : CmosUpperRead(Index);
}

void CmosBankWrite(CmosBank Bank, UINT8 Index, UINT8 Value) {
  if (Bank == CmosBank::Lower) CmosWrite(Index, Value);
  else CmosUpperWrite(Index, Value);
}

// The probe overwrites both indexes and does not restore them, so they cannot hold data. Writing a
// different value second keeps a mere echo of the last byte written from passing as 0x88.
bool UpperCmosPresent() {
  CmosUpperWrite(kUpperPresenceIndex, kUpperPresencePattern);
  CmosUpperWrite(kUpperPresenceIndex2, kUpperPresencePattern2);
  return CmosUpperRead(kUpperPresenceIndex) == kUpperPresencePattern;
}

std::span<const UINT8> CmosChecksummedIndexes(CmosBank Bank) {
  if (Bank == CmosBank::Lower) return kLowerChecksummed;
  return kUpperChecksummed;
}

// The words lie at 0x4E/0x4F and 0x42/0x43, outside the checksummed indexes, so storing a checksum
// does not change the sum.
UINT8 CmosChecksumIndex(CmosBank Bank) { return Bank == CmosBank::Lower ? 0x4E : 0x42; }

bool CmosIndexChecksummed(CmosBank Bank, UINT8 Index) {
  for (UINT8 index : CmosChecksummedIndexes(Bank))
    if (index == Index) return true;
  return false;
}

bool CmosChecksumValid(CmosBank Bank) {
  // Because of the nonzero seed, a bank that reads as all zeros fails: the sum is 0x109 but the
  // stored word is 0.
  UINT16 sum = kCmosChecksumSeed;
  for (UINT8 index : CmosChecksummedIndexes(Bank)) sum = static_cast<UINT16>(sum + CmosBankRead(Bank, index));
  UINT8 at = CmosChecksumIndex(Bank);
  UINT16 stored = static_cast<UINT16>(CmosBankRead(Bank, at) | CmosBankRead(Bank, static_cast<UINT8>(at + 1)) << 8);
  return stored == sum;
}
