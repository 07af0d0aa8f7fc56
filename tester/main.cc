// Kestrune, the upload tester. The host runs it once per upload through
// PCBTEST.BAT; the verdict goes into PCBPASS.TXT or PCBFAIL.TXT.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "shared/program_start.h"
#include "tester/board_mode.h"
#include "tester/driver.h"
#include "tester/pipeline.h"
#include "tester/run_context.h"

namespace {

const char kVersion[] = "Kestrune 3.10\n";

const char kHelp[] =
    "Kestrune 3.10, the upload tester for PCBoard hosts.\n"
    "\n"
    "Usage:\n"
    "  kestrune FILE UPLOAD DESC [PORT]\n"
    "      test an upload; the host's PCBTEST.BAT runs this after every upload\n"
    "  kestrune FILE TEST [DESC [PORT]]\n"
    "      a sysop's test run: no duplicate check, nothing recorded for the caller\n"
    "  kestrune FILE ATTACH [DESC [PORT]]\n"
    "      a message attachment: embedded archives and the description do not\n"
    "      fail it\n"
    "  kestrune FILE [LOCAL]\n"
    "      test at the local console; no host files are read\n"
    "  kestrune PATTERN OFFLINE\n"
    "      test files already on disk and post them into the host's upload\n"
    "      directory and listing (public when passed, private when failed)\n"
    "  kestrune REFRESH\n"
    "      test and post the files of the public upload directory that its\n"
    "      listing does not list yet\n"
    "  kestrune --board NAME [--description FILE] [--user NAME] [--node N]\n"
    "           [--report FILE] UPLOAD\n"
    "      the upload check of a BBS that runs on Linux: NAME is synchronet,\n"
    "      mystic, enigma, wwiv or generic; the exit status is 0 passed,\n"
    "      1 rejected, 2 could not be tested (wwiv: a rejected upload is moved\n"
    "      into the quarantine directory). UPLOAD may also be given as its\n"
    "      directory and its name\n"
    "  kestrune --help | --version\n"
    "\n"
    "FILE may be a DOS pattern (C:\\UPLOAD\\*.ZIP). DESC is the host's description\n"
    "file, which the tester rewrites. PORT names the node's port: nF for the FOSSIL\n"
    "port of COMn (2F), or the UART's I/O address in decimal (1016 for 0x3F8).\n"
    "\n"
    "Run it in the node's directory: the verdict is left there in PCBPASS.TXT\n"
    "(accepted) or PCBFAIL.TXT (rejected, with the reason for the caller). The\n"
    "exit status is 1 when the last file tested failed, 0 otherwise. Until every\n"
    "test has run PCBFAIL.TXT says the upload could not be tested, and an error\n"
    "before that (a missing host file, program or list) leaves it rejected.\n"
    "\n"
    "Environment:\n"
    "  KESTRUNE_HOME     the tester's directory (KESTRUNE.INI, list files,\n"
    "                    KESTRUNE.LOG, work directories); default the program's own\n"
    "  KESTRUNE_DRIVE_X  the directory that DOS drive X: stands for\n"
    "                    (KESTRUNE_DRIVE_C=/srv/dos/c)\n"
    "  KESTRUNE_COMn     the device of the node's COMn (default /dev/ttyS0 for COM1)\n"
    "  PCBDAT            the host's PCBOARD.DAT (default: in the current directory)\n"
    "  PCBOS2            Y: without PORT, talk to the caller through the device of\n"
    "                    the COM port named in PCBOARD.SYS\n";

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: asking for the usage text must not delete a
  // verdict, read host files or take over the terminal.
  if (const char* info = kestrune::ProgramInfo(argc, argv, kHelp, kVersion))
    return kestrune::PrintProgramInfo(info);
  // A closed standard handle must not be taken by a file opened later, and
  // a standard output that goes nowhere (a pipe whose reader has gone) must
  // not end the tester: the verdict and the exit code 0 or 1 still come.
  // SIGTERM, SIGINT and SIGHUP stop the children and lead to the driver's
  // stop path.
  dos::KeepStandardHandlesOpen();
  dos::CatchStopSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  // A board that runs on Linux: no PCBoard files, no screen, the verdict
  // in the exit code.
  if (kestrune::IsBoardCommandLine(args)) {
    auto board = std::make_unique<kestrune::RunContext>();
    return kestrune::RunBoardMode(*board, args, argv[0]);
  }
  auto ctx = std::make_unique<kestrune::RunContext>();
  if (!ctx->screen.AttachTerminal()) ctx->childScreensAsText = true;  // standard output
  int exitCode = kestrune::RunDriver(*ctx, args, argv[0], kestrune::TestFile);
  if (ctx->screen.IsTerminal()) {
    ctx->screen.ReleaseTerminal();
  } else {
    // Run from a script or a log: show what the run decided as plain text.
    ctx->screen.DumpPlain(stdout);
    std::fflush(stdout);
  }
  if (!ctx->commandLineProblem.empty()) {
    // The host reads only the verdict files; a sysop at a terminal is told here.
    std::fprintf(stderr,
                 "kestrune: %s (PCBFAIL.TXT rejects the upload as untested).\n"
                 "kestrune --help lists the forms of the command.\n",
                 ctx->commandLineProblem.c_str());
  }
  return exitCode;
}
