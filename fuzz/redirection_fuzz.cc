// The executor's reading of redirections and arguments in a command tail.
#include <cstdint>

#include "shared/executor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view tail(reinterpret_cast<const char*>(data), size);
  kestrune::Redirections r = kestrune::ParseRedirections(tail);
  if (r.tail.size() > tail.size()) __builtin_trap();
  kestrune::SplitArguments(r.tail);
  return 0;
}
