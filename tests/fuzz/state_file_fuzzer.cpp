// The state folder loader over one file: the first input byte is the length of the
// file name, the name follows, the rest is the file's bytes. A file is either not a
// variable's, refused with a reason, or a variable exactly as the store writes it: its
// file name comes back from the variable, within the store's limits, with attributes
// SetVariable stores.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>

#include "sim/runtime/variable_store.h"
#include "tests/fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t name_length = std::min<std::size_t>(data[0], size - 1);
  std::string_view name(reinterpret_cast<const char*>(data + 1), name_length);
  std::span<const std::uint8_t> bytes(data + 1 + name_length, size - 1 - name_length);
  const sim::VariableStoreSettings limits{4096, 1024};
  sim::StateFile file = sim::VariableStore::ReadStateFile(name, bytes, limits);
  if (!file.is_variable) {
    if (file.variable || !file.problem.empty()) std::abort();
    return 0;
  }
  if (file.variable.has_value() == !file.problem.empty()) std::abort();  // one or the other
  if (!file.variable) return 0;
  const sim::Variable& variable = *file.variable;
  if (sim::VariableStore::FileName(variable.name, variable.guid) != name) std::abort();
  if ((variable.name.size() + 1) * 2 + variable.data.size() > limits.max_variable_bytes) std::abort();
  if (!(variable.attributes & EFI_VARIABLE_NON_VOLATILE) || !(variable.attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS))
    std::abort();
  if (variable.data.size() + 4 != bytes.size()) std::abort();
  return 0;
}
