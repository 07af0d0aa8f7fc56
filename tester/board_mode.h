// The board mode: Kestrune as the upload check of a BBS that runs natively
// on Linux and starts one command per upload, reading the verdict from its
// exit code (0 passed, 1 rejected, 2 could not be tested).
//
//   kestrune --board NAME [--description FILE] [--user NAME] [--node N]
//            [--report FILE] UPLOAD
//
// The same per-file pipeline as for PCBoard runs, with the configuration of
// the tester's directory; nothing of PCBoard's (host files, verdict files,
// caller log, message base, the caller's screen) is read or written.
#ifndef KESTRUNE_TESTER_BOARD_MODE_H_
#define KESTRUNE_TESTER_BOARD_MODE_H_

#include <string>
#include <vector>

#include "tester/run_context.h"

namespace kestrune {

enum class BoardKind { kSynchronet, kMystic, kEnigma, kWwiv, kGeneric };

struct BoardOptions {
  BoardKind board = BoardKind::kGeneric;
  std::string boardName;
  std::string description;  // the caller's description file; "" for none
  std::string user;
  int node = -1;            // -1: no node, a work directory of the run's own
  std::string report;
  std::string upload;
  std::string problem;      // what is wrong with the command line; "" when nothing
};

// Whether the arguments after the program name ask for the board mode.
bool IsBoardCommandLine(const std::vector<std::string>& args);

// The board mode's arguments (after the program name, "--board" first).
// The upload may also be given as two arguments, its directory and its name.
BoardOptions ParseBoardOptions(const std::vector<std::string>& args);

// Runs the board mode; returns the exit code. argv0 locates ProgramDir.
int RunBoardMode(RunContext& ctx, const std::vector<std::string>& args, const char* argv0);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_BOARD_MODE_H_
