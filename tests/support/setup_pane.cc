#include "tests/support/setup_pane.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace testing_support {
namespace {

std::u32string Wide(const std::string& s) {
  std::u32string w;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    w.push_back(cp);
    i += static_cast<size_t>(n);
  }
  return w;
}

std::string Narrow(const std::u32string& w) {
  std::string s;
  for (char32_t c : w) {
    if (c < 0x80) {
      s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xE0 | (c >> 12)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

}  // namespace

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

void MakeExecutable(const std::string& path, const std::string& script) {
  WriteFile(path, script);
  chmod(path.c_str(), 0755);
}

bool HaveTmux() { return Capture("tmux -V 2>/dev/null").rfind("tmux", 0) == 0; }

SetupPane::SetupPane(const std::string& term, std::vector<std::string> env) {
  static int counter = 0;
  socket_ = "kestrune-setup-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  tester_ = dir_ / "kestrune";
  bin_ = dir_ / "bin";
  std::filesystem::create_directories(tester_);
  std::filesystem::create_directories(bin_);
  WriteFile(dir_ / "tmux.conf", "set -g status off\nset -g escape-time 0\n");
  WriteFile(tester_ + "/KESTRUNE.SCR", "screen");
  term_ = term;
  env_ = std::move(env);
  program_ = SetupPath();
}

SetupPane::~SetupPane() {
  Tmux("kill-server");
  // The server leaves its socket behind.
  const char* tmpdir = std::getenv("TMUX_TMPDIR");
  std::remove(((tmpdir && *tmpdir ? std::string(tmpdir) : std::string("/tmp")) + "/tmux-" +
               std::to_string(getuid()) + "/" + socket_)
                  .c_str());
}

void SetupPane::Tool(const std::string& name, const std::string& script) { MakeExecutable(bin_ + "/" + name, script); }

void SetupPane::Start(const std::string& args) {
  std::string command = "cd " + Quote(tester_) + " && while [ ! -f " + Quote(dir_ / "go") +
                        " ]; do sleep 0.02; done; env TERM=" + term_ + " PATH=" + Quote(bin_) + " LANG=C.UTF-8";
  for (const std::string& e : env_) command += " " + Quote(e);
  command += " " + Quote(program_) + " " + args + "; echo $? > " + Quote(dir_ / "status") + "; stty -a > " +
             Quote(dir_ / "stty") + "; sleep 600";
  Tmux("-f " + Quote(dir_ / "tmux.conf") + " new-session -d -x " + std::to_string(columns_) + " -y " +
       std::to_string(rows_) + " " + Quote(command));
  Tmux("pipe-pane -o " + Quote("cat >> " + Quote(dir_ / "output")));
  WriteFile(dir_ / "go", "");
}

void SetupPane::Resize(int columns, int rows) {
  Tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::vector<std::string> SetupPane::Screen() {
  std::vector<std::string> rows;
  std::istringstream in(Tmux("capture-pane -p"));
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  rows.resize(25);
  return rows;
}

std::string SetupPane::At(int column, int row, size_t length) {
  std::u32string wide = Wide(Screen()[static_cast<size_t>(row - 1)]);
  if (wide.size() < static_cast<size_t>(column - 1)) return {};
  return Narrow(wide.substr(static_cast<size_t>(column - 1), length));
}

bool SetupPane::Shows(int column, int row, const std::string& text) {
  return At(column, row, Wide(text).size()) == text;
}

bool SetupPane::WaitFor(int column, int row, const std::string& text) {
  return WaitUntil([&] { return Shows(column, row, text); });
}

bool SetupPane::WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

std::string SetupPane::Dump() {
  std::string s;
  for (const std::string& r : Screen()) s += r + "\n";
  return s;
}

void SetupPane::Keys(const std::string& keys) { Tmux("send-keys " + keys); }
void SetupPane::Literal(const std::string& text) { Tmux("send-keys -l " + Quote(text)); }
void SetupPane::Hex(const std::string& bytes) {
  std::string hex;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    hex += b;
  }
  Tmux("send-keys -H " + hex);
}

bool SetupPane::Ended() { return Exists(dir_ / "stty"); }
bool SetupPane::WaitForEnd() { return WaitUntil([&] { return Ended() && !ReadFile(dir_ / "stty").empty(); }); }
int SetupPane::Status() { return std::stoi("0" + ReadFile(dir_ / "status")); }
std::string SetupPane::TerminalMode() { return ReadFile(dir_ / "stty"); }
std::string SetupPane::Output() { return ReadFile(dir_ / "output"); }

std::string SetupPane::Tty() {
  std::string tty = Tmux("display -p '#{pane_tty}'");
  while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
  return tty;
}

pid_t SetupPane::SetupPid() {
  const std::string shell = Tmux("display -p '#{pane_pid}'");
  const std::string children =
      ReadFile("/proc/" + std::to_string(std::stoi(shell)) + "/task/" + std::to_string(std::stoi(shell)) + "/children");
  return children.empty() ? 0 : static_cast<pid_t>(std::stoi(children));
}

std::string SetupPane::Tmux(const std::string& args) { return Capture("tmux -L " + socket_ + " " + args + " 2>&1"); }

}  // namespace testing_support
