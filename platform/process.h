// Child processes, started without a shell. The child inherits the
// environment and the current directory.
#ifndef KESTRUNE_PLATFORM_PROCESS_H_
#define KESTRUNE_PLATFORM_PROCESS_H_

#include <string>
#include <vector>

namespace dos {

struct ChildProgram {
  std::string path;               // native path of the executable
  std::vector<std::string> args;  // argv[1..]
  // Descriptors to put in place of 0, 1 and 2 (-1: inherit).
  int stdin_fd = -1, stdout_fd = -1, stderr_fd = -1;
};

// Runs the child and waits. Returns its exit code 0..255, or 256 plus the
// signal number when a signal ended it; -1 when it could not be started
// (errno set; ENOENT, EACCES, ENOEXEC ...).
//
// argv[0] is the path. The descriptors are put in place in the child only:
// the caller's own standard handles are never touched, and no descriptor of
// the caller other than the three standard handles reaches the child. The child starts with
// the default disposition of the usual terminal signals and an empty signal
// mask; while it runs the caller ignores SIGINT and SIGQUIT (as system()
// does), so that Ctrl-C at the console ends the child and not the tester.
// Standard I/O buffers of the caller are flushed before the child starts.
int RunAndWait(const ChildProgram& child);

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
