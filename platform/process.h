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
};

// Results of RunAndWait besides exit codes and signals.
inline constexpr int kChildTimedOut = -2;  // ran past its time limit; stopped
inline constexpr int kChildStopped = -3;   // stopped on a termination request

// Runs the child and waits. Returns its exit code 0..255, or 256 plus the
// signal number when a signal ended it; -1 when it could not be started
// (errno set; ENOENT, EACCES, ENOEXEC ...); kChildTimedOut or kChildStopped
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
int RunAndWait(const ChildProgram& child);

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

// An executable ordinary file (links to one count) under the exact name.
bool IsExecutableFile(const std::string& nativePath);

// How a redirection file is opened for a child's standard handle.
enum class RedirectMode { Input, Output, Append };

// Opens a native path for a child's standard handle: Input reads, Output
// creates or empties, Append creates or positions at the end. The descriptor
// is close-on-exec (RunAndWait puts it in place in the child), or -1 with
// *dosError set to a DOS error code: 2 file not found, 3 path not found,
// 4 too many open files, 5 access denied (also for a directory, for a
// read-only file opened for writing, checked from the mode bits, and for a
// symbolic link as the last component unless followLinks is set: a file
// named in a work directory must not lead outside it).
int OpenRedirection(const std::string& nativePath, RedirectMode mode, bool followLinks,
                    int* dosError);
void CloseRedirection(int fd);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_PROCESS_H_
