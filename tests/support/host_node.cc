// STUB: to be replaced.
#include "tests/support/host_node.h"
