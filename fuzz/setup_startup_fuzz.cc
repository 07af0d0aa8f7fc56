// SETUP's start-up over a fuzzed configuration file: the scan, the defaults,
// the file loaded over them and the check of whether it loaded
// (WhyNotLoaded), with its notice.
//
// The input is the file's bytes, a zero byte and the keys the sysop types
// (one code a byte). One length in five finds no file; an even length names
// the file on the command line; one length in three finds an old *.KSC file
// beside it. PATH is an empty directory of the scratch directory, which is
// the current directory. The start-up never writes the configuration file,
// and a file it loaded whole is one the tester loads too.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "setup/key_source.h"
#include "setup/setup_context.h"
#include "setup/startup.h"
#include "shared/executor.h"
#include "shared/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  const std::string dir = ScratchDir();
  const std::vector<std::string> parts = SplitInput(data, size, 2);
  const bool exists = size % 5 != 4;
  const std::string ini = dir + "/KESTRUNE.INI";
  if (exists) WriteBytes(ini, parts[0]);
  if (size % 3 == 1) WriteBytes(dir + "/OLD.KSC", "old");
  (void)dos::MakeDirectory(dir + "/bin");
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", (dir + "/bin").c_str(), 1);
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return 0;

  dos::Console console;
  setup::ScriptedKeys keys;
  for (unsigned char c : parts[1]) keys.Key(c);
  kestrune::Executor executor;
  setup::SetupContext ctx(console, keys, executor);
  const char* argv[] = {"kestrune-setup", "KESTRUNE.INI", nullptr};
  (void)setup::StartUp(ctx, size % 2 == 0 ? 2 : 1, argv);

  Require(exists ? ReadBytes(ini) == parts[0] : !dos::EntryExists(ini));
  if (!exists) Require(ctx.loadProblem.empty());
  if (exists && ctx.loadProblem.empty()) {
    kestrune::Configuration tester{};
    Require(kestrune::LoadConfiguration(ini, tester) == 0);
  }
  if (chdir(old) != 0) std::abort();
  setenv("PATH", savedPath.c_str(), 1);
  return 0;
}
