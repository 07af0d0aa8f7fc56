// The executor shared by the tester and SETUP: finds a program the way DOS's
// command interpreter would, runs batch files through the interpreter, carries
// out the redirections written in the parameter text, runs the child without
// a shell and returns its 16-bit status.
//
// The child is started and waited for. A file of exactly the given name that
// can be executed is a program; the DOS extension rules (.COM, .EXE, .BAT)
// apply after that. A batch file (.BAT) is a shell script, run by the
// interpreter (COMSPEC when set, else /bin/sh) given the script's path and
// then the parameters. PATH is split at ':'. The command tail is split at
// blanks into arguments (DOS has no quoting), except for the stretches that
// the calling program marked as one argument (see CommandTail): a path it
// puts in itself never splits at a blank.
//
// Resolution of a name (DOS form or native; it passes through ToHostPath):
//   - a drive that is not a letter ("1:X") -> kSpawnDriveNotLetter (516); a
//     drive letter that no KESTRUNE_DRIVE_<X> maps -> kSpawnInvalidDrive (513);
//   - wildcards ('*', '?') anywhere, no file name part, or a file name of
//     "." or ".." -> kSpawnInvalidName (515);
//   - at each place looked at: a file of exactly that name that can be
//     executed is a program; else a ".bat" name (any case) that exists is a
//     batch file; else a name with another extension that exists is a
//     program (starting it may still fail: 0x0300 + DOS error code); else a
//     name without extension is tried with ".COM", ".EXE", ".BAT" appended in
//     that order (each in upper, then lower case), the first existing file
//     winning;
//   - the places: the name as given (relative to the current directory),
//     then, for a name with neither drive nor directory, each directory of
//     PATH in order (split at ':', leading blanks skipped, empty elements
//     passed over);
//   - nothing found -> kSpawnNotFound (512). A file "exists" when it is there
//     and is not a directory (links are followed).
//
// The interpreter record, looked up at each run while it is empty and then
// kept for the process: COMSPEC, when set, after leading blanks; its name
// ends at the first of ; , = + " [ ] | < > blank tab (on POSIX '/' is the
// path separator and does not end it); the text after the blanks and tabs
// there (cut to 79 characters) becomes the leading parameters, followed by
// one blank. The name is resolved like a program. When COMSPEC is unset or
// does not resolve to a program, the leading parameters are cleared and the
// fallback interpreter (/bin/sh) is resolved; when that fails too, no
// interpreter is known and a batch file gives kSpawnNoInterpreter (519).
// A batch file runs as: interpreter, its leading parameters split at blanks,
// the script's path, the parameters split at blanks (no "/c": on POSIX the
// interpreter is a shell that would take it for a file).
//
// Redirections are read from the parameter text only (see ParseRedirections)
// and carried out in the child: the caller's own standard handles are never
// touched. A redirection name passes through ToHostPath (so NUL is the null
// device and DOS paths work); a file that cannot be opened or created gives
// kSpawnRedirectOpenBase + DOS error code (2 not found, 3 path not found,
// 5 access denied, which includes a read-only file, a directory and a
// symbolic link: redirection files usually lie in a work directory, and a
// link planted there by an upload must not lead outside it). Nothing runs then.
//
// Safety: no shell is ever involved, and each blank-separated word of the
// parameter text becomes exactly one argument (a marked stretch is one word,
// whatever it holds: a blank, '<' or '>' in it is an ordinary character). A
// word that begins with '-'
// is an option to the child: callers that put a file name from an upload
// into the parameters must pass it as a path that begins with a directory
// (the work directory, "./"), never as a bare name.
#ifndef KESTRUNE_SHARED_EXECUTOR_H_
#define KESTRUNE_SHARED_EXECUTOR_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/landlock.h"

namespace kestrune {

// Status values of Executor::Spawn (0..255 are exit codes).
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
  kSpawnRedirectSyntax = 0x0209,  // an empty name, or a stream redirected twice
  kSpawnLoadFailedBase = 0x0300,  // + DOS error code
  kSpawnRedirectOpenBase = 0x0600,  // + DOS error code
  // A detached child (SpawnOptions) that was stopped with its process group.
  kSpawnTimeLimit = 0x0700,       // it ran past the time limit
  kSpawnStopped = 0x0701,         // a termination request came to the caller
};

// A command tail: the parameter text of a run, in which the calling program
// may mark stretches as one argument each. What the sysop configured (the
// parameter fields) is unmarked text: it is split at blanks and may end in
// redirections. A path the program itself puts in (the upload, the work
// directory, a nested archive) is marked: it is never split, and a blank,
// '<' or '>' in it is an ordinary character. A marked stretch and the text
// right before or after it with no blank between make one argument ("-f"
// followed by a marked path is the one argument "-f/up loads/A.ZIP"); it is
// part of a redirection's file name the same way. Text() is the tail as a
// DOS command line shows it (the length test counts it).
class CommandTail {
 public:
  CommandTail() = default;
  CommandTail(std::string_view text) : text_(text), whole_(text.size(), false) {}
  CommandTail(const std::string& text) : CommandTail(std::string_view(text)) {}
  CommandTail(const char* text) : CommandTail(std::string_view(text)) {}
  // A stretch that stays one argument.
  static CommandTail OneArgument(std::string_view text);

  CommandTail& operator+=(const CommandTail& more);
  CommandTail& operator+=(char c);
  friend CommandTail operator+(CommandTail a, const CommandTail& b) { return a += b; }
  friend CommandTail operator+(CommandTail a, char c) { return a += c; }

  const std::string& Text() const { return text_; }
  size_t size() const { return text_.size(); }
  // Whether character i lies in a marked stretch.
  bool Marked(size_t i) const { return whole_[i]; }
  // The first n characters, marks kept.
  CommandTail Prefix(size_t n) const;

 private:
  std::string text_;
  std::vector<bool> whole_;
};

// The result of reading the redirections at the end of a command tail.
struct Redirections {
  std::string tail;              // the text before the first '<' or '>'
  std::string input;             // empty: none
  std::string output;            // empty: none; a leading '>' means append
  std::string error;             // as output, for standard error
  bool syntaxError = false;     // empty name, or a stream redirected twice
};
// Everything from the first '<' or '>' on is a series of redirections, each
// possibly preceded by blanks: "<name" input, ">name" output (created or
// emptied), ">>name" output appended, ">&name" standard error, ">&>name"
// standard error appended. Blanks may stand between operator and name; the
// name ends at a name terminator (IsNameTerminator). Reading stops at the
// first item after a name that is neither '<' nor '>'; the rest is dropped.
Redirections ParseRedirections(std::string_view commandTail);
// The same for a tail with marked stretches: a '<' or '>' in one starts no
// redirection, and a file name runs on through it. *tail is the part before
// the first redirection, marks kept (Redirections::tail is its text).
Redirections ParseRedirections(const CommandTail& commandTail, CommandTail* tail);

// The name terminators of COMSPEC and of redirection file names.
bool IsNameTerminator(char c);

// Splits a command tail at blanks (and tabs) into arguments.
std::vector<std::string> SplitArguments(std::string_view tail);
// Splits a command tail with marked stretches; a marked stretch is never split.
std::vector<std::string> SplitCommandTail(const CommandTail& tail);

// How a child runs. The default is SETUP's text editor: on the caller's
// terminal, with the caller's standard handles where no redirection names
// others. Detached is the tester's way (platform/process.h): a session of
// its own, standard input from the null device and standard output and
// error into `output`, each unless a redirection says otherwise, and the
// time limit (kSpawnTimeLimit) and termination requests (kSpawnStopped).
struct SpawnOptions {
  bool detached = false;
  std::function<void(std::string_view)> output;
  int timeLimitSeconds = 0;  // 0: none
  // The moment (dos::MonotonicMillis) by which the child must have ended; -1:
  // none. With a time limit as well, the earlier holds.
  long long deadlineMillis = -1;
  // Confined: the child may write only beneath writable.directories and to
  // writable.files (platform/landlock.h); a child that cannot be confined is
  // not started (kSpawnLoadFailedBase + the DOS error of the cause).
  // Redirection files are opened by the executor before the child starts and
  // so are not held to it.
  bool confined = false;
  dos::WriteConfinement writable;
  // "NAME=value" entries in place of those of the same name in the
  // environment the child inherits (TMPDIR ...).
  std::vector<std::string> environment;
};

// What a search of PATH learnt of one directory: its entries' names
// (dos::ReadDirectoryListing), so that one reading answers for every
// program looked up there. `directory` is its identity
// (dos::DirectoryIdentity), which changes with its entries, so that a
// reading is never used for a directory that changed. `listed` is false for
// a directory that could not be listed: every probe there is made.
struct PathReading {
  std::string directory;
  std::string listing;
  bool listed = false;
};

class Executor {
 public:
  // Runs program with parameters; the status described above.
  [[nodiscard]] uint16_t Spawn(std::string_view program, const CommandTail& parameters,
                               const SpawnOptions& options = SpawnOptions());

  // The interpreter tried when COMSPEC is unset or does not resolve
  // ("/bin/sh"). Tests name a missing file to get the no-interpreter case.
  // Clears the interpreter record, so the next run looks it up again.
  void SetFallbackInterpreter(std::string_view name);

  // Resolution as Spawn does it; for callers that show or test it.
  // Returns 0 and the native path, or a status (kSpawnNotFound ...).
  [[nodiscard]] uint16_t ResolveProgram(std::string_view name, std::string* path,
                                        bool* isBatch) const;

  // FindOnPath (below) with this executor's readings of PATH directories:
  // the find test of a program and the search of Spawn that follows
  // it read each directory once.
  std::string FindOnPath(std::string_view name) const;

  // The interpreter record, filled at the first run that finds one.
  const std::string& InterpreterPath() const { return interpreterPath_; }
  const std::string& InterpreterParameters() const { return interpreterParams_; }

 private:
  void FindInterpreter();
  bool interpreterChecked_ = false;
  std::string fallbackInterpreter_ = "/bin/sh";
  std::string interpreterPath_;
  std::string interpreterParams_;
  mutable std::vector<PathReading> readings_;
};

// Looks a file up under its exact name: as named (relative to the current
// directory; DOS names pass through ToHostPath), then, for a name with
// neither drive nor directory, in each directory of PATH, as Spawn
// searches it (so that what the find test accepts is what the executor
// runs). The full native path, or "". No extension is tried; a directory is
// not a file. Used by the find tests of RunProgram and the scans.
std::string FindOnPath(std::string_view name);

}  // namespace kestrune

#endif  // KESTRUNE_SHARED_EXECUTOR_H_
