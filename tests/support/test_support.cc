#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

extern char** environ;

namespace testing_support {

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && *tmp) ? tmp : "/tmp";
  std::string templ = base + "/kestrune-test-XXXXXX";
  // mkdtemp replaces the X's in the string's own buffer, so templ holds the real name afterwards.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Make everything writable first, so that read-only test files go too.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows links and would change a target outside the scratch directory. A directory
    // gets its mode here before the iterator steps into it.
    if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(path_, ec);
}

std::string ScratchDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a dangling link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  // The old value is copied because setenv may invalidate the pointer, and had_ tells a variable
  // that was empty from one that was unset.
  if (old) {
    had_ = true;
    old_ = old;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedCwd::ScopedCwd(const std::string& dir) {
  old_ = fs::current_path().string();
  fs::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  // The error code form keeps the destructor from throwing when the old directory is gone.
  fs::current_path(old_, ec);
}

int Shell(const std::string& command) {
  int rc = std::system(command.c_str());
  if (rc == -1) return -1;
  // std::system returns a wait status, not the exit code: on Linux, exit 3 arrives as 768 and is
  // turned back into 3.
  return WEXITSTATUS(rc);
}

pid_t StartTester(const std::string& cwd, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& out,
                  const std::string& err) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Inherited entries that env also names are dropped, so no name overridden there appears
    // twice.
    if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
  }
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<std::string> argText = {TesterPath()};
  argText.insert(argText.end(), args.begin(), args.end());
  // These pointers lead into the strings of argText and envText, which must not change from here
  // to execve. Building them before fork spares the child any allocation.
  std::vector<char*> argv, envp;
  for (std::string& s : argText) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    // Opened before chdir, so relative out and err paths count from the caller's directory, not
    // from cwd.
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    execve(argv[0], argv.data(), envp.data());
    // As in a shell, 127 means that the program could not be started; 126 above means that its
    // files or directory failed. _exit leaves the parent's buffered output and exit handlers
    // alone.
    _exit(127);
  }
  return pid;
}

// Looks up to 100 times, 20 ms apart, so a true answer costs the full two seconds while false
// comes as soon as the process is gone or a zombie.
bool ProcessRuns(pid_t pid) {
  for (int tries = 0; tries < 100; ++tries) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // "pid (comm) state ...": the state follows the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    if (state == 'Z' || state == 'X') return false;
    usleep(20000);
  }
  return true;
}

std::string SourceDir() { return KESTRUNE_SOURCE_DIR; }
std::string BinaryDir() { return KESTRUNE_BINARY_DIR; }
std::string TesterPath() { return BinaryDir() + "/kestrune"; }
std::string SetupPath() { return BinaryDir() + "/kestrune-setup"; }
std::string TestProgram(std::string_view name) {
  return BinaryDir() + "/test-programs/" + std::string(name);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::string Dos(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A CR is added whatever stands before the LF, so the text should come with bare LFs.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Put together so that this source file is no test file itself.
std::string Eicar() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-" + "ANTIVIRUS-TEST-FILE!$H+H*";
}

std::string UploadDescription(const std::string& name) {
  std::string head = name;
  // Pads or cuts to 31: FILE.ZIP gets 23 blanks, and with the two that follow the description
  // starts in column 34.
  head.resize(31, ' ');
  return head + "  The caller's description\r\n";
}

std::string Picture(const std::string& dir) {
  namespace fs = std::filesystem;
  std::string out;
  std::error_code ec;
  // The order is whatever the file system yields, not sorted. A missing directory gives an empty
  // picture.
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out += it->path().string();
    // Links are tested first because is_regular_file follows them and would show the target's
    // contents instead.
    if (it->is_symlink())
      out += " -> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out += " = " + ReadFile(it->path().string());
    out += "\n";
  }
  return out;
}

}  // namespace testing_support
