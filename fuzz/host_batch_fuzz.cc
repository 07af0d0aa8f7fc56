// SETUP's check of the host's PCBTEST.BAT when it ends.
//
// The input is the batch file, a zero byte and the keys the sysop types
// (one code a byte) when SETUP asks whether to recreate it. PATH is a bin
// directory of the scratch directory holding the batch file; the current
// directory lies on drive C, which is the scratch directory. One length in
// four finds an old PCBTEST.OLD that is a directory and cannot be replaced.
// Afterwards the batch file is either as it was or the new one, with the
// old one kept as PCBTEST.OLD; it is never lost.
#include <unistd.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "setup/key_source.h"
#include "setup/save.h"
#include "setup/setup_context.h"
#include "shared/executor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  const std::string dir = ScratchDir();
  std::vector<std::string> parts = SplitInput(data, size, 2);
  (void)dos::MakeDirectory(dir + "/bin");
  (void)dos::MakeDirectory(dir + "/NODE1");
  const std::string batch = dir + "/bin/PCBTEST.BAT";
  WriteBytes(batch, parts[0]);
  if (size % 4 == 3) (void)dos::MakeDirectory(dir + "/bin/PCBTEST.OLD");
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", (dir + "/bin").c_str(), 1);
  setenv("KESTRUNE_DRIVE_C", dir.c_str(), 1);
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir((dir + "/NODE1").c_str()) != 0) return 0;

  // A tester in the directory SETUP runs from, so that it may offer to
  // point the batch file at it.
  const std::string program = setup::TesterProgram("");
  WriteBytes(program, "#!/bin/sh\n");
  chmod(program.c_str(), 0755);
  const std::string command = setup::TesterCommand("");
  const bool runs = setup::BatchRunsTester(batch, command, program);
  dos::Console console;
  setup::ScriptedKeys keys;
  for (unsigned char c : parts[1]) keys.Key(c);
  kestrune::Executor executor;
  setup::SetupContext ctx(console, keys, executor);
  setup::CheckHostBatch(ctx);

  const std::string now = ReadBytes(batch);
  Require(!runs || now == parts[0]);
  if (now != parts[0]) {
    // The new text: a shell script for a file that began with "#!", else
    // DOS text, where each line ends in CR LF.
    std::string expected;
    if (parts[0].rfind("#!", 0) == 0) {
      expected = setup::NewShellScriptText(program);
    } else {
      for (char c : setup::NewBatchText(command)) {
        if (c == '\n') expected += '\r';
        expected += c;
      }
    }
    Require(now == expected);
    Require(ReadBytes(dir + "/bin/PCBTEST.OLD") == parts[0]);
    Require(setup::BatchRunsTester(batch, command, program));
  }
  if (chdir(old) != 0) std::abort();
  setenv("PATH", savedPath.c_str(), 1);
  unsetenv("KESTRUNE_DRIVE_C");
  return 0;
}
