// A machine description, read from JSON and checked whole before anything is built from
// it (docs/machine-description.md gives the format with an example per section). A
// problem anywhere is a MachineError with the JSON pointer of the bad value.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/board_costs.h"
#include "sim/machine/config_node.h"
#include "uefi/base_types.h"

namespace sim {

struct VariableSeed {
  std::u16string name;
  EFI_GUID guid;
  std::uint32_t attributes;
  std::vector<std::uint8_t> data;
  bool read_only = false;  // SetVariable answers EFI_WRITE_PROTECTED, as for LangCodes
};

struct VariableStoreSettings {
  std::uint64_t nv_storage_bytes = 256 * 1024;   // QueryVariableInfo's maximum storage
  std::uint64_t max_variable_bytes = 64 * 1024;  // name (with its NUL) + data
};

struct HobSeed {
  EFI_GUID guid;
  std::vector<std::uint8_t> data;
};

enum class PcdType { U8, U16, U32, U64, Bool, Pointer };

struct PcdSeed {
  EFI_GUID space;
  std::uint64_t token;
  PcdType type;
  std::vector<std::uint8_t> value;  // little-endian for the integer types
  std::uint64_t max_size;           // Pointer: the largest SetPtr accepts; others: the type's size
};

struct WindowSeed {
  std::string name;
  std::uint64_t base;
  std::vector<std::uint8_t> bytes;
  bool read_only;
};

struct ImageSeed {
  std::string name;             // a host image name, or "<name>.efi" under --images
  std::vector<EFI_GUID> depex;  // protocols that must be installed before it runs
};

struct ConfigTableSeed {
  EFI_GUID guid;
  std::vector<std::uint8_t> data;
};

enum class GcdType : std::uint32_t { NonExistent, Reserved, SystemMemory, MemoryMappedIo, Persistent, MoreReliable };

struct GcdSeed {
  std::uint64_t base;
  std::uint64_t length;
  GcdType type;
  std::uint64_t capabilities;
  std::uint64_t attributes;
};

struct ConsoleSettings {
  std::uint32_t columns = 80;
  std::uint32_t rows = 25;
  std::vector<std::uint32_t> keys;  // (scan code << 16) | unicode char, fed to ConIn in order
  // Once the keys ran out, virtual time code may go on polling ConIn for a key before the
  // run ends as "waiting for input" (0: no end).
  std::uint64_t input_wait_ms = 30000;
};

// The variables a firmware publishes about itself (volatile, read-only for callers).
struct FirmwareVariables {
  bool secure_boot = false;                    // SecureBoot
  bool setup_mode = true;                      // SetupMode: no platform key enrolled
  std::uint64_t os_indications_supported = 0;  // OsIndicationsSupported
  std::uint32_t boot_option_support = 0;       // BootOptionSupport
};

struct DeviceSeed {
  std::string kind;
  std::string name;
  std::string json_path;  // "/devices/<i>"
};

struct Machine {
  std::string file_name;  // as given on the command line; errors start with it
  std::string name;
  std::string firmware_vendor = "Selvane Simulated Platform";
  std::uint32_t firmware_revision = 0x00010000;
  FirmwareVariables firmware_variables;
  std::string base_time = "2024-01-01T00:00:00";  // GetTime at virtual time 0

  std::vector<VariableSeed> variables;
  VariableStoreSettings variable_store;
  BoardCosts costs;             // what the virtual clock charges (sim/core/board_time.h)
  std::uint32_t boot_mode = 0;  // hand-off HOB; 0 = full configuration
  std::vector<HobSeed> hobs;
  std::vector<PcdSeed> pcds;
  std::array<std::vector<std::uint8_t>, 2> cmos;  // two banks of 256 bytes
  std::vector<WindowSeed> memory_windows;
  std::vector<GcdSeed> memory_space;
  std::vector<ImageSeed> images;
  std::vector<ConfigTableSeed> configuration_tables;
  ConsoleSettings console;
  // An access to memory nothing claims reads all ones (and is recorded), as a board's
  // open bus does; "bus": {"unclaimed_memory": "end-run"} makes it end the run instead.
  bool unclaimed_memory_ends_run = false;
  bool exit_boot_services = false;
  // After the dispatch, the platform boot manager raises SetupFormsSignal and boots the
  // boot maintenance load-file option (sim/boot_phase/boot_manager_phase.h).
  bool boot_maintenance = false;
  // Then it boots BootNext and BootOrder's options (sim/boot_phase/load_option_boot.h).
  bool boot_load_options = false;
  std::vector<DeviceSeed> devices;

  // The parsed document; device factories read their entries from it.
  nlohmann::json document;
  // Folder that {"file": ...} byte references are relative to (the machine file's).
  std::filesystem::path base_folder;
};

// The largest machine file read (a description is a few KiB; bulk data comes from
// "file" references).
inline constexpr std::uint64_t kMaxMachineFileBytes = 16ull << 20;

// Reads and checks a machine file. Throws MachineError (JSON path + problem; the caller
// prefixes the file name) and never touches anything outside the file.
Machine LoadMachineFile(const std::filesystem::path& file);
// The same from text already in memory; `file_name` names it in errors and
// `base_folder` resolves {"file": ...} references.
Machine ParseMachine(const std::string& text, std::string file_name, std::filesystem::path base_folder = {});

}  // namespace sim
