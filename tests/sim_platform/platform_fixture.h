// A platform built from a machine description written inline in a test.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sim/platform/platform.h"

namespace sim::testing {

inline std::unique_ptr<Platform> MakePlatform(const std::string& json, PlatformOptions options = {}) {
  return std::make_unique<Platform>(ParseMachine(json, "test.json"), std::move(options));
}

// A fresh, empty folder under the test temporary directory, apart from those of tests
// running at the same time in other processes.
inline std::filesystem::path FreshFolder(const std::string& name) {
  std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("sim_platform_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace sim::testing
