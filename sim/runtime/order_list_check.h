// Order list variables (BootOrder, DriverOrder, PhysicalBootOrder ...) as a state folder
// holds them may carry an old tail: a tool that rewrites an efivarfs file in place without
// truncating it leaves the bytes of a longer earlier value behind, so an option number is
// listed a second time. The simulator reports such a list and keeps its data as it is.
#pragma once

#include <string>
#include <vector>

#include "sim/runtime/variable_store.h"

namespace sim {

// One line per "*Order" variable (a list of 16-bit option numbers) that lists a number
// twice, naming the variable, the list and where the repeats start.
std::vector<std::string> RepeatedOrderTails(const std::vector<Variable>& variables);

}  // namespace sim
