// WriteMessage on a message base whose header, index and messages are fuzzed:
// it must not crash, and a base it refuses must be left byte for byte as it
// was.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "tester/mail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  auto [base, index] = SplitBinary(data, size);
  std::string parts[2] = {base, index};
  std::string msg = ScratchDir() + "/MSGS";
  std::string idx = ScratchDir() + "/MSGS.IDX";
  WriteBytes(msg, parts[0]);
  WriteBytes(idx, parts[1]);
  int rc = kestrune::WriteMessage(msg, idx, "A body\nof two lines", "SYSOP");
  if (rc != 0) {
    if (ReadBytes(msg) != parts[0] || ReadBytes(idx) != parts[1]) __builtin_trap();
  }
  return 0;
}
