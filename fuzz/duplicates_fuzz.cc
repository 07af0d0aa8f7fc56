// The duplicate checker's verdict, DUBRASK.RES, as the checker leaves it in
// the node's directory (the current directory, here the scratch directory).
//
// DUBRASK.EXE in the program directory is a script that copies the input
// into DUBRASK.RES. The input's length picks the case: the caller is
// privileged or not; one length in five leaves an old DUBRASK.RES that is
// a directory (it cannot be removed, and no verdict can be told from it),
// one in five makes the script leave no result file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dos_file.h"
#include "tester/screening.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  const std::string dir = ScratchDir();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  WriteBytes(dir + "/RESULT.IN", bytes);
  const bool noResult = size % 5 == 1;
  WriteBytes(dir + "/DUBRASK.EXE", noResult ? "#!/bin/sh\nexit 0\n"
                                            : "#!/bin/sh\nexec cat RESULT.IN >DUBRASK.RES\n");
  chmod((dir + "/DUBRASK.EXE").c_str(), 0755);
  if (size % 5 == 2) (void)dos::MakeDirectory(dir + "/DUBRASK.RES");
  WriteBytes(dir + "/FOO.ZIP", "PK");
  (void)dos::MakeDirectory(dir + "/WORK000");

  auto ctx = std::make_unique<kestrune::RunContext>();
  PrepareContext(*ctx);
  ctx->state.RunMode = kestrune::ModeUploadQuiet;
  ctx->state.CurrentFileName = "FOO.ZIP";
  ctx->state.PrivilegedUser = size % 2 == 0;
  ctx->config.PrivNoDupe = true;
  ctx->config.PluginsCount = 1;
  kestrune::SetField(ctx->config.Plugins[0], "Dubrask");
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return 0;
  const kestrune::ResultCode r =
      kestrune::CheckDuplicates(*ctx, dir + "/WORK000", dir + "/FOO.ZIP");
  if (chdir(old) != 0) std::abort();
  // Without a verdict the upload never passes; the upload itself stays.
  Require(r != 0 || (!noResult && size % 5 != 2));
  Require(ReadBytes(dir + "/FOO.ZIP") == "PK");
  return 0;
}
