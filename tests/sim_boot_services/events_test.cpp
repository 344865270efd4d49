#include "tests/sim_boot_services/fixture.h"
