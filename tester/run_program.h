// The tester's entry to the executor: find test, length test, framed screen,
// the child's output in the frame, the time limit.
#ifndef KESTRUNE_TESTER_RUN_PROGRAM_H_
#define KESTRUNE_TESTER_RUN_PROGRAM_H_

#include <string>
#include <string_view>
#include <vector>

#include "tester/run_context.h"

namespace kestrune {

// A path as it is put on an external program's command line: native, and
// always beginning with a directory ("./-rf.zip"), so that a file name taken
// from an upload can never become an option.
std::string ArgumentPath(std::string_view path);
// The same path as one argument of a command tail, never split at a blank.
CommandTail PathArgument(std::string_view path);

// What RunProgram did with a program: the result code, and the status the
// executor returned for it.
struct [[nodiscard]] ProgramRun {
  static constexpr int kNoStatus = -1;
  // kResultPass when the program was handed to the executor, whose status
  // then says how that went; else why it was not run or not run to its end:
  // kErrorCannotExecute (not found), kErrorCommandTooLong, kErrorTimeLimit,
  // kErrorStopped.
  ResultCode code = kResultPass;
  // With kResultPass: the exit code 0..255, or a status of Executor::Spawn
  // (256 + signal, kSpawnLoadFailedBase + cause ...). Else kNoStatus.
  int status = kNoStatus;

  bool Ran() const { return code == kResultPass; }
  // It ran and ended with exit code 0.
  bool Succeeded() const { return Ran() && status == 0; }
  bool operator==(const ProgramRun&) const = default;
};

// The child runs detached: in a session of its own, standard input from the
// null device and its standard output and error shown in the frame's rows 2
// to 25, each unless the parameters redirect it. Without a terminal, and
// with ctx.childScreensAsText, the frame as the child left it is printed to
// standard output as plain text when it ends, so that a run from a script
// or a log shows what each child said.
//
// TimeLimit bounds the whole test of one upload (StartTestClock): a child
// still running when that time is up is stopped with its process group (one
// that would start after it is not started), logged, and kErrorTimeLimit is
// the code: the driver rejects the upload ("Kestrune> Test took too long").
// After a termination request to the tester (SIGTERM, SIGINT, SIGHUP) the
// running child is stopped the same way, no further child starts, and the
// code is kErrorStopped. Every step hands a code up unchanged.
//
// While an upload is tested (ctx.state.WorkTree set) the child is confined
// (platform/landlock.h): it reads what it likes but writes only beneath the
// work tree's directories and to the null device, with its TMPDIR, TMP and
// TEMP at ctx.state.ChildTempDirectory; the overload with writableFiles lets
// a plug-in write the files it owns as well (each must exist). A child that
// cannot be confined is not started (a status of kSpawnLoadFailedBase + the
// cause). Where the kernel has no Landlock the own log says so once a run
// and the children run unconfined.
ProgramRun RunProgram(RunContext& ctx, std::string_view program, const CommandTail& parameters);
ProgramRun RunProgram(RunContext& ctx, std::string_view program, const CommandTail& parameters,
                      const std::vector<std::string>& writableFiles);

// The confinement RunProgram gives a child, for a caller that runs one
// through the executor itself: while an upload is tested, writing only in
// the work tree's directories that exist (and those of
// ctx.childWritableDirectories), to the null device and to writableFiles,
// and the temporary directory in the work tree. Outside an upload's test it
// leaves the options alone.
void ConfineChild(RunContext& ctx, const std::vector<std::string>& writableFiles,
                  SpawnOptions* options);

// Starts the clock of one upload's test: TimeLimit seconds from now for all
// its children together (no limit for TimeLimit 0), and no embedded archive
// opened yet.
void StartTestClock(RunContext& ctx);
// Whether the upload's time has run out.
bool TestTimeIsUp(const RunContext& ctx);
// Logs (own log and caller log) that `program` was stopped, or not started,
// because the upload's time ran out; kErrorTimeLimit.
ResultCode ReportTimeLimit(RunContext& ctx, std::string_view program);

// The frame RunProgram draws for a child: row 1 black on `background` with
// the title "Kestrune 3.10 Shell - Executing <program>" (just "Kestrune 3.10
// Shell" when that would exceed 78 characters) centred at column
// (80 - length) / 2; then rows 2 to 25 become the window, cleared in
// `background` on black, the cursor at their top left.
void ShowShellFrame(dos::Console& screen, int background, std::string_view program);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_RUN_PROGRAM_H_
