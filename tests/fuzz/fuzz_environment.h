// The little platform the fuzz targets run the driver's parsers on: pool from the host
// heap, and no protocols at all (so device path text comes from the built-in converter).
#pragma once

#include <cstddef>
#include <cstdint>

void InitializeFuzzEnvironment();

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
