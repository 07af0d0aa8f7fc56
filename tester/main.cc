// Kestrune, the upload tester. The host runs it once per upload through
// PCBTEST.BAT; the verdict goes into PCBPASS.TXT or PCBFAIL.TXT.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tester/driver.h"
#include "tester/run_context.h"
#include "tester/test_file.h"

int main(int argc, char** argv) {
  auto ctx = std::make_unique<kestrune::RunContext>();
  std::vector<std::string> args(argv + 1, argv + argc);
  return kestrune::RunDriver(*ctx, args, argv[0], kestrune::TestFile);
}
