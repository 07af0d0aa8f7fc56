// Child processes, started without a shell. The child inherits the
// environment and the current directory.
//
// Two kinds of child:
// - attached (SETUP's text editor): it shares the caller's terminal and
//   standard handles;
// - detached (every child of the tester): it runs in a session of its own,
//   so it has no controlling terminal and no key pressed at the node's
//   console reaches it; its standard input is the null device and its
//   standard output and error go into a pipe that the caller reads (unless
//   descriptors are given for them), so that a closed or broken standard
//   output of the caller never reaches it; it may be given a time limit.
//   A detached child is stopped with its whole process group: SIGTERM, then
//   SIGKILL after a grace of kStopGraceSeconds. Members of its group still
//   running when it ends by itself are killed (nothing it started outlives
//   it).
#ifndef KESTRUNE_PLATFORM_PROCESS_H_
#define KESTRUNE_PLATFORM_PROCESS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/landlock.h"
#include "platform/unique_fd.h"

namespace dos {

inline constexpr int kStopGraceSeconds = 2;

struct ChildProgram {
  std::string path;               // native path of the executable
  std::vector<std::string> args;  // argv[1..]
  // Descriptors to put in place of 0, 1 and 2 (-1: inherit, or for a
  // detached child the null device and the output pipe).
  int stdinFd = -1, stdoutFd = -1, stderrFd = -1;
  bool detached = false;
  // Detached: receives what the child writes to the pipe, as it comes.
  std::function<void(std::string_view)> output;
  // Detached: the seconds the child may run; 0 for no limit.
  int timeLimitSeconds = 0;
  // Detached: the moment (dos::MonotonicMillis) by which the child must have
  // ended, whatever its own limit; -1 for none. The earlier of the two holds.
  long long deadlineMillis = -1;
  // Where the child may write (platform/landlock.h); nullptr: wherever its
  // user may. A ruleset that cannot be made, or that the child cannot
  // apply, starts nothing: RunAndWait gives -1 with that error number.
  const WriteConfinement* confinement = nullptr;
  // "NAME=value" entries that replace or add to the environment the child
  // inherits.
  std::vector<std::string> environment;
};

// Results of RunAndWait besides exit codes and signals.
inline constexpr int kChildTimedOut = -2;  // ran past its time limit; stopped
inline constexpr int kChildStopped = -3;   // stopped on a termination request

// Runs the child and waits. Returns its exit code 0..255, or 256 plus the
// signal number when a signal ended it; -1 when it could not be started
// (errno set; ENOENT, EACCES, ENOEXEC ..., and *startError, when given, set
// to the load error ExecErrorFromErrno gives for it); kChildTimedOut or kChildStopped
// for a detached child that was stopped, or that was not started because a
// termination request had come (kChildStopped).
//
// argv[0] is the path. The descriptors are put in place in the child only:
// the caller's own standard handles are never touched, and no descriptor of
// the caller other than the three standard handles reaches the child. The child starts with
// the default disposition of the usual terminal signals and an empty signal
// mask. While an attached child runs the caller ignores SIGINT and SIGQUIT
// (as system() does), so that Ctrl-C at the console ends the child and not
// the caller; a detached child never sees the console's keys, and a
// termination request to the caller (see CatchStopSignals) stops it.
// Standard I/O buffers of the caller are flushed before the child starts.
[[nodiscard]] int RunAndWait(const ChildProgram& child, DosError* startError = nullptr);

// Termination requests. From this call on, SIGTERM, SIGINT and SIGHUP no
// longer end the process: the first one's number is kept for StopSignal,
// and a detached child that runs is stopped (RunAndWait returns
// kChildStopped, and starts no child afterwards). A signal that was ignored
// when this is called (SIGHUP under nohup) stays ignored. SIGPIPE is
// ignored from now on, so that writing to a pipe whose reader has gone
// fails with EPIPE instead of ending the process.
void CatchStopSignals();
// 0, or the number of the first termination request.
int StopSignal();

// Opens the null device on each of the descriptors 0, 1 and 2 that is
// closed, so that no file the process opens later takes the place of a
// standard handle (and receives what is written to standard output).
void KeepStandardHandlesOpen();

// A program started in the background by a daemon of the host (the bridge):
// it runs in a process group of its own (a Ctrl-C meant for the daemon does
// not reach it), in directory `cwd`, with exactly the environment `env`
// ("NAME=value" each), an empty signal mask, the default SIGPIPE, and the
// null device as its standard input, output and error. Nobody waits for it
// here: ReapEndedChild tells when it ended.
struct BackgroundProgram {
  std::string path;               // native path of the executable; argv[0]
  std::vector<std::string> args;  // argv[1..]
  std::vector<std::string> env;
  std::string cwd;
};
// The child's process number, or -1 (errno set) when it could not be made.
// A child that cannot enter `cwd` or start the program ends with exit code
// 127.
[[nodiscard]] int StartInBackground(const BackgroundProgram& program);
// Asks the process group of a background child to stop (SIGTERM), or ends
// it (SIGKILL, when `force`).
void StopProcessGroup(int pid, bool force);
// How a child ended.
struct ChildEnd {
  int pid = -1;
  bool exited = false;  // exit code in code
  int code = 0;
  int signal = 0;       // the signal that ended it, when not exited
};
// One child of this process that has ended, without waiting: true and *end
// set, or false when none has ended (yet).
bool ReapEndedChild(ChildEnd* end);
// The environment of this process, "NAME=value" each.
std::vector<std::string> CurrentEnvironment();
// For a daemon: SIGTERM, SIGINT and SIGHUP call `handler` (an interrupted
// wait is not resumed), and SIGPIPE is ignored, so that writing to a pipe
// whose reader has gone fails instead of ending the process.
void CatchStopSignalsWith(void (*handler)(int));

// The number of this process (different for each node running at once).
int ProcessId();

// An executable ordinary file (links to one count) under the exact name.
bool IsExecutableFile(const std::string& nativePath);

// How a redirection file is opened for a child's standard handle.
enum class RedirectMode { Input, Output, Append };

// Opens a native path for a child's standard handle: Input reads, Output
// creates or empties, Append creates or positions at the end. The descriptor
// is close-on-exec (RunAndWait puts it in place in the child), or none with
// *dosError set to a DOS error code: 2 file not found, 3 path not found,
// 4 too many open files, 5 access denied (also for a full disk, as DOS's
// create answers when no room for the entry is left, for a directory, for a
// read-only file opened for writing, checked from the mode bits, and for a
// symbolic link as the last component unless followLinks is set: a file
// named in a work directory must not lead outside it).
[[nodiscard]] UniqueFd OpenRedirection(const std::string& nativePath, RedirectMode mode,
                                       bool followLinks, DosError* dosError);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_PROCESS_H_
