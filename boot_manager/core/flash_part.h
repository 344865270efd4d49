// Library initialisation step that identifies the boot flash part: the candidates the
// platform lists in its PCDs are probed in turn (the token remembered from before
// first), and the descriptor of the part found is what the platform's flash services
// use. A part nothing matches ends as the generic part, learned from its SFDP tables.
#pragma once

#include "uefi/status.h"

inline constexpr EFI_GUID kFlashPartPcdTokenSpace = {
    0xcbdef572, 0x719d, 0x426e, {0x8a, 0x43, 0x75, 0xae, 0x91, 0x3c, 0xff, 0xb2}};
inline constexpr EFI_GUID kFlashCommandPcdTokenSpace = {
    0xec17a54e, 0xfec1, 0x431b, {0xad, 0x9c, 0xb4, 0xf0, 0xbc, 0x6e, 0x2e, 0x56}};
inline constexpr EFI_GUID kFlashNamePcdTokenSpace = {
    0x2f779836, 0x610c, 0x4615, {0xa4, 0x62, 0x54, 0xe7, 0x3e, 0xf1, 0x61, 0x92}};
inline constexpr EFI_GUID kFlashVendorPcdTokenSpace = {
    0xe9a68f2a, 0x13f1, 0x4505, {0xb6, 0xa1, 0xe1, 0x82, 0x18, 0x8a, 0xc4, 0x9a}};
inline constexpr UINTN kChosenFlashPartToken = 0x20000001;
inline constexpr UINT32 kGenericFlashPartToken = 0x12345678;
inline constexpr UINT32 kGenericFlashDeviceId = 0x12345678;
inline constexpr UINT32 kFlashProbePostCode = 0x41;

// Step 12: finds the part and stores its token in the chosen-part PCD.
[[nodiscard]] EFI_STATUS IdentifyFlashPart();
// Reads the candidate's PCDs into the descriptor and probes the part.
[[nodiscard]] EFI_STATUS ProbeFlashCandidate(UINT32 Token);
