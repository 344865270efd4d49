// EFI_LOAD_OPTION bytes written independently of the code under test.
#pragma once

#include <string>

#include "tests/device_paths/path_builder.h"

namespace load_options_test {

using device_paths_test::Bytes;
using device_paths_test::Fields;

inline Bytes OptionBytes(std::uint32_t attributes, const std::u16string& description, const Bytes& file_path_list,
                         const Bytes& optional_data = {}) {
  return Fields().U32(attributes).U16(file_path_list.size()).Utf16(description).Raw(file_path_list).Raw(optional_data);
}

// Builds the values of BootOrder and BootNext.
inline Bytes U16List(std::initializer_list<std::uint16_t> numbers) {
  Fields fields;
  for (std::uint16_t n : numbers) fields.U16(n);
  return fields;
}

inline const Bytes kRc = {'R', 'C'};

}  // namespace load_options_test
