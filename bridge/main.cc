// kestrune-bridge: lets a host running under DOSBox start the tester. DOS
// cannot run a Linux program; C:\KESTRUNE\kestrune, which PCBTEST.BAT calls,
// reaches the KESTRUNE.BAT that this program writes, and the batch file hands
// each request to it through files.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/bridge.h"
#include "bridge/confine.h"
#include "bridge/wakeup.h"
#include "platform/dos_path.h"
#include "platform/native_file.h"
#include "platform/process.h"
#include "shared/program_start.h"

namespace {

// The number stands again in the first line of kHelp; change both together.
const char kVersion[] = "kestrune-bridge 3.10\n";

// The limits quoted here repeat values kept elsewhere: the default of 50 is kGiveUpSeconds in
// dos_side.h, and the minimum of 5 is checked in main.
const char kHelp[] =
    "kestrune-bridge 3.10: runs the Kestrune upload tester for a PCBoard host\n"
    "under DOSBox.\n"
    "\n"
    "Usage:\n"
    "  kestrune-bridge              serve the DOS side until SIGTERM\n"
    "  kestrune-bridge --help | --version\n"
    "\n"
    "On start it writes KESTRUNE.BAT and KBWAIT.COM into the tester directory,\n"
    "which must lie under a DOS drive. The host's PCBTEST.BAT line\n"
    "C:\\KESTRUNE\\kestrune %1 %2 %3 then reaches KESTRUNE.BAT, which hands the\n"
    "upload to the bridge and waits; the bridge runs the tester in the node's\n"
    "directory with the host's arguments and PCB variables (PCBDAT, PCBOS2), and\n"
    "the batch file sends the caller's output to the node's COM port when the\n"
    "verdict is there. Without a bridge the batch file gives up within a minute\n"
    "and rejects the upload as untested (PCBFAIL.TXT); so does every run the\n"
    "bridge cannot finish. A request that names a path outside every drive\n"
    "directory (after \"..\" and links) is refused the same way and logged.\n"
    "\n"
    "Environment (the same as the tester's):\n"
    "  KESTRUNE_DRIVE_X  the directory that DOS drive X: stands for, for every\n"
    "                    drive the host's paths use (KESTRUNE_DRIVE_C=/srv/dos/c)\n"
    "  KESTRUNE_HOME     the tester directory, when it is not this program's own\n"
    "  KESTRUNE_BRIDGE_RUN_LIMIT  seconds after which a tester still running is\n"
    "                    stopped and the upload rejected (default 900)\n"
    "  KESTRUNE_BRIDGE_GIVE_UP    seconds without a sign of the bridge after which\n"
    "                    KESTRUNE.BAT gives up and rejects the upload (default 50,\n"
    "                    at least 5)\n"
    "On SIGTERM it takes no new request, lets running tests finish and ends.\n";

volatile sig_atomic_t g_stop = 0;

// The flag is set before the wake-up, so a loop that Notify wakes already finds it set.
void OnStop(int) {
  g_stop = 1;
  bridge::Wakeup::Notify();
}

// Only ends the wait; the handler collects no exit status itself.
void OnChild(int) { bridge::Wakeup::Notify(); }

}  // namespace

int main(int argc, char** argv) {
  // Answered before any look at the environment, so help and version work on a machine where
  // nothing is set up yet.
  if (const char* info = kestrune::ProgramInfo(argc, argv, kHelp, kVersion))
    return kestrune::PrintProgramInfo(info);
  if (argc != 1) {
    std::fprintf(stderr,
                 "kestrune-bridge: takes no arguments (got \"%s\"); --help tells what it does.\n",
                 argv[1]);
    return 2;
  }
  bridge::Settings settings;
  settings.testerDir = dos::ProgramDir(argv[0]);
  // The size test keeps a bare "/" whole; "/srv/dos/c/KESTRUNE//" becomes "/srv/dos/c/KESTRUNE".
  // settings.testerDir keeps the form it came in.
  std::string dir = settings.testerDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  settings.testerDos = dos::HostFormOf(dir);
  // A usable DOS form starts with a letter and a colon, as in "C:\KESTRUNE". The size is tested
  // first so that index 1 exists.
  if (settings.testerDos.size() < 2 || settings.testerDos[1] != ':') {
    std::fprintf(stderr,
                 "kestrune-bridge: the tester directory %s lies under no DOS drive:\n"
                 "  set KESTRUNE_DRIVE_<X> to the directory that the host's drive X: stands\n"
                 "  for, and KESTRUNE_HOME to the tester directory as seen under it.\n",
                 dir.c_str());
    return 2;
  }
  settings.testerProgram = dos::ExecutableDir(argv[0]) + "kestrune";  // beside this program
  if (const char* limit = std::getenv("KESTRUNE_BRIDGE_RUN_LIMIT")) {
    // atoi gives 0 for text that starts with no number, so "abc", "0" and "-5" leave the default
    // in place, while "90s" counts as 90.
    const int seconds = std::atoi(limit);
    if (seconds > 0) settings.runLimitSeconds = seconds;
  }
  if (const char* giveUp = std::getenv("KESTRUNE_BRIDGE_GIVE_UP")) {
    const int seconds = std::atoi(giveUp);
    // A value out of range is ignored, not clamped: 4 and 601 both keep the default. HostBatchText
    // spells its limit out as one dot per second, so the range also bounds the length of a batch
    // line.
    if (seconds >= 5 && seconds <= 600) settings.giveUpSeconds = seconds;
  }
  // Checked at start so that a missing tester is reported here and not at the first upload. The
  // message reads errno, so no other call may come between.
  if (!dos::MayExecute(settings.testerProgram)) {
    std::fprintf(stderr, "kestrune-bridge: cannot run the tester %s: %s\n",
                 settings.testerProgram.c_str(), std::strerror(errno));
    return 2;
  }
  settings.drives = bridge::DriveRoots();
  // Both handlers are in place before the bridge exists: a stop signal during Prepare is kept in
  // g_stop until Serve receives it.
  dos::CatchStopSignalsWith(OnStop);
  struct sigaction child {};
  child.sa_handler = OnChild;
  sigemptyset(&child.sa_mask);
  // SIGCHLD then comes when a child ends, not when one is merely suspended.
  child.sa_flags = SA_NOCLDSTOP;
  sigaction(SIGCHLD, &child, nullptr);

  bridge::Bridge b(settings);
  // Exit code 1 means that preparing failed; 2 is kept for wrong arguments or set-up found above.
  if (!b.Prepare()) return 1;
  std::fprintf(stderr, "kestrune-bridge: serving %s (%s), tester %s\n", settings.testerDos.c_str(),
               dir.c_str(), settings.testerProgram.c_str());
  std::fflush(stderr);
  return b.Serve(&g_stop);
}
