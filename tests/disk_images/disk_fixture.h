// A scratch folder for disk image tests, the Debian tools run on what the simulator made,
// and the block I/O and file system of a built machine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/tool_run.h"
#include "sim/platform/platform.h"
#include "tests/scenario_support/platform_paths.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/simple_file_system.h"

namespace disk_test {

namespace fs = std::filesystem;
using scenario_support::PathsWith;
using json = nlohmann::json;

// Runs a tool that must succeed and gives its output.
std::string Tool(const std::vector<std::string>& arguments);

void WriteFile(const fs::path& path, const std::string& text);

class DiskFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A machine with one AHCI controller and these devices behind it ("controller": "ahci").
  std::unique_ptr<sim::Platform> Build(json devices);
  EFI_BLOCK_IO_PROTOCOL* BlockIo(sim::Platform& platform, const std::string& path_text);
  std::vector<std::uint8_t> ReadBlocks(EFI_BLOCK_IO_PROTOCOL* io, EFI_LBA lba, UINTN count);
  // A file's bytes read through the simple file system of the handle with `path_text`.
  std::string ReadThroughFileSystem(sim::Platform& platform, const std::string& path_text, const std::u16string& name);

  fs::path base_;
};

}  // namespace disk_test
