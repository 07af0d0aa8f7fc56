/*
 * Makes an empty configuration record by zeroing all its bytes.
 */
#include "shared/configuration.h"

#include <cstring>

namespace kestrune {

Configuration EmptyConfiguration() {
  Configuration c;
  std::memset(&c, 0, sizeof c);
  return c;
}

}  // namespace kestrune
