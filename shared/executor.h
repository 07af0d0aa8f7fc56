// The executor shared by the tester and SETUP: finds a program the way DOS's
// command interpreter would, runs batch files through the interpreter, carries
// out the redirections written in the parameter text, runs the child without
// a shell and returns its 16-bit status.
//
// On POSIX memory is never swapped: the child is started and waited for. A
// file of exactly the given name that can be executed is a program; the DOS
// extension rules (.COM, .EXE, .BAT) apply after that. A batch file (.BAT) is
// a shell script, run by the interpreter (COMSPEC when set, else /bin/sh)
// given the script's path and then the parameters. PATH is split at ':'. The
// command tail is split at blanks into arguments (DOS has no quoting).
#ifndef KESTRUNE_SHARED_EXECUTOR_H_
#define KESTRUNE_SHARED_EXECUTOR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Status values of SpawnSwapped (0..255 are exit codes).
enum SpawnStatus : uint16_t {
  kSpawnSignalBase = 256,        // + signal number (the Ctrl-Break case)
  kSpawnNotFound = 0x0200,
  kSpawnInvalidDrive = 0x0201,
  kSpawnInvalidDirectory = 0x0202,
  kSpawnInvalidName = 0x0203,
  kSpawnDriveNotLetter = 0x0204,
  kSpawnDirectoryTooLong = 0x0205,
  kSpawnDriveNotReady = 0x0206,
  kSpawnNoInterpreter = 0x0207,
  kSpawnNoMemoryForTail = 0x0208,
  kSpawnLoadFailedBase = 0x0300,  // + DOS error code
  kSpawnRedirectSyntax = 0x0600,
  kSpawnRedirectOpenBase = 0x0600,  // + DOS error code
};

// The result of reading the redirections at the end of a command tail.
struct Redirections {
  std::string tail;              // the text before the first '<' or '>'
  std::string input;             // empty: none
  std::string output;            // empty: none; a leading '>' means append
  std::string error;             // as output, for standard error
  bool syntax_error = false;     // empty name, or a stream redirected twice
};
Redirections ParseRedirections(std::string_view commandTail);

// Splits a command tail at blanks (and tabs) into arguments.
std::vector<std::string> SplitArguments(std::string_view tail);

class Executor {
 public:
  // Runs program with parameters; the status described above.
  uint16_t SpawnSwapped(std::string_view program, std::string_view parameters);

  // Resolution as SpawnSwapped does it; for callers that show or test it.
  // Returns 0 and the native path, or a status (kSpawnNotFound ...).
  uint16_t ResolveProgram(std::string_view name, std::string* path, bool* isBatch) const;

  // The interpreter record, filled at the first run.
  const std::string& InterpreterPath() const { return interpreter_path_; }
  const std::string& InterpreterParameters() const { return interpreter_params_; }

 private:
  void FindInterpreter();
  bool interpreter_checked_ = false;
  std::string interpreter_path_;
  std::string interpreter_params_;
};

// Looks a file up under its exact name: as named (relative to the current
// directory), then in each directory of PATH. The full native path, or "".
// No extension is tried. Used by the find tests of RunProgram and the scans.
std::string FindOnPath(std::string_view name);

}  // namespace kestrune

#endif  // KESTRUNE_SHARED_EXECUTOR_H_
