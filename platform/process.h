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
int RunAndWait(const ChildProgram& child);

// An executable ordinary file (links to one count) under the exact name.
bool IsExecutableFile(const std::string& nativePath);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_PROCESS_H_
