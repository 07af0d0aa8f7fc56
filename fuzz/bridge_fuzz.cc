// The bridge's readers: the queue KBQUEUE.TXT, the node list KBNODES.TXT and
// a node's request KBRIDGE.REQ with its KBRIDGE.ENV.
//
// The input is the four texts, separated by zero bytes. Drive C is the
// scratch directory, which holds the tester directory KESTRUNE and the node
// directory NODE1 with the request (the seeds name it C:\NODE1 in the queue,
// or @@/NODE1 in the node list, which holds native paths: each "@@" there
// becomes the scratch directory). The tester is a script that exits at once. The bridge
// looks once at the queue and the nodes and then stops, letting a run it
// started finish. A request it took is always answered: the node that asked
// finds KBRIDGE.BAT.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/confine.h"
#include "bridge/dos_side.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  const std::string dir = ScratchDir();
  const std::vector<std::string> parts = SplitInput(data, size, 4);
  const std::string tester = dir + "/KESTRUNE/", node = dir + "/NODE1/";
  (void)dos::MakeDirectory(dir + "/KESTRUNE");
  (void)dos::MakeDirectory(dir + "/NODE1");
  WriteBytes(tester + bridge::kQueue, parts[0]);
  std::string nodes = parts[1];
  for (size_t at; (at = nodes.find("@@")) != std::string::npos;) nodes.replace(at, 2, dir);
  WriteBytes(tester + bridge::kNodeList, nodes);
  WriteBytes(node + bridge::kRequest, parts[2]);
  WriteBytes(node + bridge::kEnvironment, parts[3]);
  const std::string program = tester + "kestrune";
  WriteBytes(program, "#!/bin/sh\nexit 0\n");
  chmod(program.c_str(), 0755);
  setenv("KESTRUNE_DRIVE_C", dir.c_str(), 1);

  bridge::Settings settings;
  settings.testerDir = tester;
  settings.testerDos = "C:\\KESTRUNE";
  settings.testerProgram = program;
  settings.drives = bridge::DriveRoots();
  settings.pollMilliseconds = 5;
  {
    bridge::Bridge b(settings);
    if (b.Prepare()) {
      b.ServeOnce(false);
      volatile sig_atomic_t stop = 1;
      b.Serve(&stop);
    }
  }
  unsetenv("KESTRUNE_DRIVE_C");
  Require(dos::EntryExists(node + bridge::kRequest) || dos::EntryExists(node + bridge::kAnswer));
  return 0;
}
