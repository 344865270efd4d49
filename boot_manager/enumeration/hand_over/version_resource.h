// The product version in the version resource of an image's resource section, read
// from untrusted bytes: every directory, entry and data position is checked against
// the section data before it is read.
#pragma once

#include <span>

#include "uefi/base_types.h"

// Whether the first version resource (ID 16) of the resource tree in Section, whose
// directory lies at DirectoryRva, holds a VS_VERSION_INFO block whose product version
// (most significant part) is above 6.1. FALSE for any other outcome.
BOOLEAN VersionResourceAbove61(std::span<const UINT8> Section, UINT32 DirectoryRva);
