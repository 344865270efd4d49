// The forms browser's readers over packages of arbitrary bytes: a forms package read
// into formsets (or refused with a message) and the conditions of what it accepts
// evaluated with question values taken from the same bytes; an image package read into
// its images.
#include <cstdlib>
#include <span>
#include <string>

#include "sim/hii/browser/expression.h"
#include "sim/hii/browser/ifr_parser.h"
#include "sim/hii/image/image_package.h"
#include "tests/fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::string error;
  if (auto sets = sim::ParseFormsPackage(bytes, &error)) {
    auto read = [&](EFI_QUESTION_ID id) -> std::optional<std::uint64_t> {
      if (size == 0 || id % 7 == 0) return std::nullopt;
      return data[id % size];
    };
    for (const auto& set : *sets) {
      for (const auto& condition : set.conditions) {
        std::string why;
        sim::EvaluateCondition(condition.expression, read, &why);
      }
      for (const auto& form : set.forms)
        for (const auto& statement : form.statements)
          for (std::size_t index : statement.conditions)
            if (index >= set.conditions.size()) std::abort();
    }
  } else if (error.empty()) {
    std::abort();  // a refusal always says why
  }
  error.clear();
  if (!sim::ParseImagePackage(bytes, &error) && error.empty()) std::abort();
  return 0;
}
