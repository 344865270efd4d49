// A state folder as fwsim keeps it (efivarfs layout: one file "Name-guid" per variable,
// 4 bytes of attributes, then the data), and fwsim boot run on it: what the tests of
// this suite lay out, run and read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/scenario_support/command_run.h"

namespace keeping {

namespace fs = std::filesystem;

inline constexpr const char* kGlobal = "8be4df61-93ca-11d2-aa0d-00e098032b8c";
inline constexpr const char* kPlatformOrders = "59d1c24f-50f1-401a-b101-f33e0daed443";

using Numbers = std::vector<std::uint16_t>;
using Bytes = std::vector<std::uint8_t>;

inline fs::path LaptopFile() { return fs::path(SELVANE_SOURCE_DIR) / "examples/machines/laptop.json"; }

inline fs::path EfiFolder() {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(SELVANE_EFI_DIR);
}

inline std::string BuildName(bool pe_images) { return pe_images ? "image" : "host"; }

// A fresh folder under the test's temporary folder.
inline fs::path FreshFolder(const std::string& name) {
  fs::path folder = fs::path(::testing::TempDir()) / ("keeping_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

inline fs::path VariableFile(const fs::path& state, const std::string& name, const char* guid = kGlobal) {
  return state / (name + "-" + guid);
}

// The data of a variable (without its attributes), or nothing when the file is absent.
inline std::optional<Bytes> ReadVariable(const fs::path& state, const std::string& name, const char* guid = kGlobal) {
  const fs::path file = VariableFile(state, name, guid);
  if (!fs::exists(file)) return std::nullopt;
  const std::string text = scenario_support::ReadFile(file);
  if (text.size() < 4) return Bytes{};
  return Bytes(text.begin() + 4, text.end());
}

inline void WriteVariable(const fs::path& state, const std::string& name, const Bytes& data,
                          const char* guid = kGlobal) {
  std::ofstream out(VariableFile(state, name, guid), std::ios::binary | std::ios::trunc);
  const char attributes[4] = {7, 0, 0, 0};
  out.write(attributes, 4);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes ListBytes(const Numbers& numbers) {
  Bytes bytes;
  for (std::uint16_t n : numbers) {
    bytes.push_back(static_cast<std::uint8_t>(n & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(n >> 8));
  }
  return bytes;
}

inline std::optional<Numbers> ReadOrder(const fs::path& state, const std::string& name = "BootOrder",
                                        const char* guid = kGlobal) {
  const auto bytes = ReadVariable(state, name, guid);
  if (!bytes) return std::nullopt;
  Numbers numbers;
  for (std::size_t i = 0; i + 1 < bytes->size(); i += 2)
    numbers.push_back(static_cast<std::uint16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8)));
  return numbers;
}

inline void WriteOrder(const fs::path& state, const Numbers& numbers) {
  WriteVariable(state, "BootOrder", ListBytes(numbers));
}

inline std::string OptionName(std::uint16_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "Boot%04X", number);
  return name;
}

// Every Boot#### of the folder by number, with its data.
inline std::map<std::uint16_t, Bytes> Options(const fs::path& state) {
  std::map<std::uint16_t, Bytes> options;
  for (const auto& entry : fs::directory_iterator(state)) {
    const std::string file = entry.path().filename().string();
    if (file.size() != 8 + 1 + 36 || file.rfind("Boot", 0) != 0 || file.substr(9) != kGlobal) continue;
    const std::string digits = file.substr(4, 4);
    if (digits.find_first_not_of("0123456789ABCDEF") != std::string::npos) continue;
    options[static_cast<std::uint16_t>(std::stoul(digits, nullptr, 16))] = *ReadVariable(state, file.substr(0, 8));
  }
  return options;
}

// The description of a load option (UTF-16 from byte 6, ASCII characters only).
inline std::string Description(const Bytes& option) {
  std::string text;
  for (std::size_t i = 6; i + 1 < option.size(); i += 2) {
    const std::uint16_t c = static_cast<std::uint16_t>(option[i] | (option[i + 1] << 8));
    if (c == 0) break;
    text += static_cast<char>(c < 0x80 ? c : '?');
  }
  return text;
}

struct BootRun {
  int status = -1;
  std::string output;
  nlohmann::json report;
};

// fwsim COMMAND on the laptop with the folder as its state (and the images with
// pe_images), plus extra arguments; the report is read back when fwsim wrote one.
inline BootRun Fwsim(const std::string& command, const fs::path& state, bool pe_images, const std::string& extra = {},
                     const fs::path& machine = LaptopFile()) {
  std::string line =
      std::string(FWSIM_PATH) + " " + command + " '" + machine.string() + "' --state '" + state.string() + "'";
  if (pe_images) line += " --images '" + EfiFolder().string() + "'";
  if (!extra.empty()) line += " " + extra;
  BootRun run;
  const scenario_support::Outcome outcome = scenario_support::RunCommand(line);
  run.status = outcome.status;
  run.output = outcome.output;
  const fs::path report = state / "report.json";
  if (fs::exists(report)) {
    std::ifstream in(report);
    run.report = nlohmann::json::parse(in, nullptr, false);
  }
  return run;
}

inline BootRun Boot(const fs::path& state, bool pe_images, const std::string& extra = {}) {
  return Fwsim("boot", state, pe_images, extra);
}

// The text of an order for messages: "0000,2001,...".
inline std::string OrderText(const std::optional<Numbers>& numbers) {
  if (!numbers) return "(none)";
  std::string text;
  for (std::uint16_t n : *numbers) {
    char entry[8];
    std::snprintf(entry, sizeof entry, "%s%04X", text.empty() ? "" : ",", n);
    text += entry;
  }
  return text;
}

}  // namespace keeping
