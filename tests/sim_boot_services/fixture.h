// A fresh simulated boot services instance per test, driven through its EFIAPI table
// the way firmware drives it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/boot_services/boot_services.h"

namespace sim::testing {

class BootServicesTest : public ::testing::Test {
 protected:
  BootServicesTest() : services_(clock_, instruments_), bs_(services_.Table()) { services_.Activate(); }

  std::uint64_t Calls(const std::string& name) const {
    auto found = instruments_.calls.find(name);
    return found == instruments_.calls.end() ? 0 : found->second;
  }

  VirtualClock clock_;
  Instruments instruments_;
  BootServices services_;
  EFI_BOOT_SERVICES* bs_;
};

// Distinct protocol GUIDs for tests.
inline EFI_GUID TestGuid(UINT32 n) { return {0x7e570000u + n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// Device paths built from hardware-vendor-like nodes: each node is 4 header bytes and
// one payload byte, so paths differ by payload.
class DevicePathBuilder {
 public:
  DevicePathBuilder& Node(UINT8 payload) {
    bytes_.insert(bytes_.end(), {HARDWARE_DEVICE_PATH, 0x01, 5, 0, payload});
    return *this;
  }
  DevicePathBuilder& EndInstance() {
    bytes_.insert(bytes_.end(), {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, 0});
    return *this;
  }
  std::vector<UINT8> Build() const {
    std::vector<UINT8> bytes = bytes_;
    bytes.insert(bytes.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return bytes;
  }

 private:
  std::vector<UINT8> bytes_;
};

inline EFI_DEVICE_PATH_PROTOCOL* AsPath(std::vector<UINT8>& bytes) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}

}  // namespace sim::testing
