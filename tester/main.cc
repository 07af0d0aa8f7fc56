// Kestrune, the upload tester. The host runs it once per upload through
// PCBTEST.BAT; the verdict goes into PCBPASS.TXT or PCBFAIL.TXT.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tester/driver.h"
#include "tester/run_context.h"
#include "tester/test_file.h"

int main(int argc, char** argv) {
  auto ctx = std::make_unique<kestrune::RunContext>();
  ctx->screen.AttachTerminal(STDOUT_FILENO);
  std::vector<std::string> args(argv + 1, argv + argc);
  int exitCode = kestrune::RunDriver(*ctx, args, argv[0], kestrune::TestFile);
  if (ctx->screen.IsTerminal()) {
    ctx->screen.ReleaseTerminal();
  } else {
    // Run from a script or a log: show what the run decided as plain text.
    ctx->screen.DumpPlain(stdout);
    std::fflush(stdout);
  }
  return exitCode;
}
