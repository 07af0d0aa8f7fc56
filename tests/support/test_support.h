// Helpers shared by the tests: scratch directories, files, environment.
#ifndef KESTRUNE_TESTS_SUPPORT_TEST_SUPPORT_H_
#define KESTRUNE_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed (with
// everything in it) when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes bytes to a file, creating parent directories.
void WriteFile(const std::string& path, std::string_view bytes);
// The whole file as bytes ("" when missing).
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// The lines of a text (LF or CR LF line ends), without their line ends; a
// last line without one counts, nothing after the last line end does.
std::vector<std::string> Lines(const std::string& text);
// Text with each LF written as CR LF (how DOS text lands on disk).
std::string Dos(const std::string& text);
// The EICAR anti-virus test string.
std::string Eicar();
// The host's description file of an upload: the name in the listing's
// 31 columns, then the caller's typed description.
std::string UploadDescription(const std::string& name);
// Everything below a directory, one line an entry: the path, then " -> "
// and a link's target or " = " and a file's contents.
std::string Picture(const std::string& dir);

// Sets (or with nullptr unsets) an environment variable for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// Changes the current directory for the object's life.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();

 private:
  std::string old_;
};

// Runs a shell command line (test set-up only: making archives with real
// tools); returns its exit status.
int Shell(const std::string& command);

// Paths of the build: the tester and SETUP executables, the built screen
// file, the test programs directory, the source tree.
std::string SourceDir();
std::string BinaryDir();
std::string TesterPath();
std::string SetupPath();
std::string TestProgram(std::string_view name);

// Starts the built tester in `cwd` with `args`, `env` over the inherited
// environment, standard input from /dev/null and its output and errors into
// the files `out` and `err`. Returns the child's process id (the caller waits
// for it).
pid_t StartTester(const std::string& cwd, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& out,
                  const std::string& err);

// Whether process `pid` still runs (a zombie does not count), waiting up to
// two seconds for one that is being ended to go.
bool ProcessRuns(pid_t pid);

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_TEST_SUPPORT_H_
