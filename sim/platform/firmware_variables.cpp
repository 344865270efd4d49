#include "sim/platform/firmware_variables.h"

#include "sim/runtime/variable_store.h"

namespace sim {
namespace {

std::vector<std::uint8_t> LittleEndian(std::uint64_t value, std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return data;
}

}  // namespace

void PublishFirmwareVariables(VariableStore& variables, const FirmwareVariables& values) {
  constexpr std::uint32_t kAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  const struct {
    const char16_t* name;
    std::uint64_t value;
    std::size_t bytes;
  } published[] = {
      {u"SecureBoot", values.secure_boot ? 1u : 0u, 1},
      {u"SetupMode", values.setup_mode ? 1u : 0u, 1},
      {u"OsIndicationsSupported", values.os_indications_supported, 8},
      {u"BootOptionSupport", values.boot_option_support, 4},
  };
  for (const auto& variable : published)
    variables.Publish({variable.name, EFI_GLOBAL_VARIABLE, kAttributes, LittleEndian(variable.value, variable.bytes),
                       true});
}

}  // namespace sim
