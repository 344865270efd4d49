// The simulator's parsers need no firmware environment: nothing to set up.
#include "tests/fuzz/fuzz_environment.h"

void InitializeFuzzEnvironment() {}
