// The driver's code running on a simulated platform built from an inline machine
// description: the support library and the driver core state point at the platform's
// tables, the device path utilities and a fresh BootManagerSharedState.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/boot_services/boot_services.h"
#include "sim/platform/platform.h"
#include "tests/device_paths/path_builder.h"

namespace device_paths_test {

class FirmwareTest : public ::testing::Test {
 protected:
  // Builds the platform; `devices` is the machine's "devices" array.
  // Volume folders of the machine must lie inside `base_folder` (the source tree unless given).
  void Start(nlohmann::json devices = nlohmann::json::array(), nlohmann::json variables = nlohmann::json::array(),
             std::filesystem::path base_folder = SELVANE_SOURCE_DIR);
  // Builds the platform from a whole machine description.
  void StartMachine(const sim::Machine& machine, sim::PlatformOptions options = {});
  void TearDown() override;

  sim::Platform& Platform() { return *platform_; }
  EFI_BOOT_SERVICES* Bs() { return platform_->SystemTable()->BootServices; }
  EFI_RUNTIME_SERVICES* Rt() { return platform_->SystemTable()->RuntimeServices; }

  // Global-namespace variables through the runtime services.
  void SetGlobal(const std::u16string& name, const Bytes& data);
  std::optional<Bytes> Global(const std::u16string& name);
  std::optional<UINT32> GlobalAttributes(const std::u16string& name);

  // Takes ownership of a pool buffer returned by the code under test; null gives empty.
  Bytes TakePath(EFI_DEVICE_PATH_PROTOCOL* path);
  Bytes TakeNode(EFI_DEVICE_PATH_PROTOCOL* node);
  Bytes TakeBytes(void* buffer, std::size_t size);
  std::u16string TakeText(CHAR16* text);
  void FreePool(void* buffer);

  std::uint64_t PoolInUse();
  // Handles carrying a protocol, in install order.
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID& protocol);

 private:
  std::unique_ptr<sim::Platform> platform_;
};

// A machine description entry for a read-only volume over a folder of the source tree.
nlohmann::json SourceFolderVolume(const std::string& relative_folder, const std::string& label);

}  // namespace device_paths_test
