// The forms browser's readers need no platform around them: nothing to set up.
#include "tests/fuzz/fuzz_environment.h"

void InitializeFuzzEnvironment() {}
