#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

namespace fuzz_support {

namespace {

// Nothing of the machine's environment reaches the code under test: the
// host's and the tester's variables are removed, the serial ports write to
// /dev/null, temporary files go to the scratch directory, and the process
// gives up its controlling terminal. The DOS device CON is the terminal
// (/dev/tty): a fuzzed name "CON" or "con.txt" would otherwise read the
// keys typed at the terminal or write into it; without a controlling
// terminal opening it fails, as for a missing file.
void IsolateEnvironment(const std::string& scratch) {
  if (getsid(0) != getpid()) {  // a session leader would hang up its group
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty >= 0) {
      ioctl(tty, TIOCNOTTY);
      close(tty);
    }
  }
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (name.rfind("KESTRUNE_", 0) == 0 || name.rfind("PCB", 0) == 0) names.push_back(name);
  }
  for (const std::string& name : names) unsetenv(name.c_str());
  for (int n = 1; n <= 4; ++n)
    setenv(("KESTRUNE_COM" + std::to_string(n)).c_str(), "/dev/null", 1);
  setenv("TMP", scratch.c_str(), 1);
  setenv("TEMP", scratch.c_str(), 1);
}

// The directory the process started in, taken before any target changes it.
const std::string& StartDirectory() {
  static const std::string* dir = [] {
    std::vector<char> buf(8192);
    auto* made = new std::string(getcwd(buf.data(), buf.size()) ? buf.data() : ".");
    return made;
  }();
  return *dir;
}

}  // namespace

const std::string& ScratchDir() {
  // Never destroyed, so that the clean-up at exit can still use it.
  static const std::string* dir = [] {
    StartDirectory();
    std::string base = fs::temp_directory_path().string() + "/kestrune-fuzz-XXXXXX";
    if (!mkdtemp(base.data())) std::abort();
    IsolateEnvironment(base);
    auto* made = new std::string(base);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(ScratchDir(), ec);
    });
    return made;
  }();
  return *dir;
}

void ClearScratch() {
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(ScratchDir(), ec)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(entry.path(), ec);
  }
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t parts) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && out.size() < parts) {
      out.emplace_back();
    } else {
      out.back() += static_cast<char>(data[i]);
    }
  }
  while (out.size() < parts) out.emplace_back();
  return out;
}

std::pair<std::string, std::string> SplitBinary(const uint8_t* data, size_t size) {
  if (size < 2) return {std::string(reinterpret_cast<const char*>(data), size), std::string()};
  size_t rest = size - 2;
  size_t cut = rest == 0 ? 0 : (data[0] | (data[1] << 8)) % (rest + 1);
  const char* p = reinterpret_cast<const char*>(data + 2);
  return {std::string(p, cut), std::string(p + cut, rest - cut)};
}

void Require(bool holds) {
  if (holds) return;
  if (chdir(StartDirectory().c_str()) != 0) {
    // Still a crash; the input is printed by libFuzzer all the same.
  }
  __builtin_trap();
}

void PrepareContext(kestrune::RunContext& ctx) {
  ctx.config = kestrune::Configuration{};
  ctx.state = kestrune::RunState{};
  ctx.state.RunMode = kestrune::ModeLocal;
  ctx.state.ProgramDir = ScratchDir() + "/";
  ctx.config.MailError = false;
  unsetenv("PCBDAT");
}

}  // namespace fuzz_support
