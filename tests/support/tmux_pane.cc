/*
 * Drives a terminal by building tmux command lines and running them through the shell. The
 * constructor prepares the config file and a command prefix naming a private socket; no server
 * exists until Open runs. After that, Tmux puts the prefix before its arguments and Capture
 * returns what was printed, so keys go in and screens come out as text. Screen reads are
 * snapshots, and tests therefore poll through WaitUntil instead of trusting a single read.
 */
#include "tests/support/tmux_pane.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace testing_support {
namespace {

// Decodes UTF-8 so that one element is one character and columns can be indexed: bytes E2 94 80
// become 0x2500. A sequence cut off at the end of the string stops at the last byte present.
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

// Inside single quotes the shell treats nothing as special, so only a quote itself needs work:
// close, escaped quote, reopen. it's becomes 'it'\''s'.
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

// Without tmux the error text is discarded and the output is empty, so the prefix test fails.
bool HaveTmux() { return Capture("tmux -V 2>/dev/null").rfind("tmux", 0) == 0; }

TmuxPane::TmuxPane(std::vector<std::string> serverEnv, bool utf8) {
  static int counter = 0;
  // The process id separates concurrent test runs, the counter separates panes within one process.
  socket_ = "kestrune-pane-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  WriteFile(serverDir_ / "tmux.conf", "set -g status off\nset -g escape-time 0\n");
  for (const std::string& e : serverEnv) prefix_ += Quote(e) + " ";
  // env is needed because the shell doesn't take a quoted 'A=1' as an assignment. With that entry
  // and utf8 set, the prefix reads: env 'A=1' tmux -L <socket> -u.
  prefix_ = (prefix_.empty() ? "" : "env " + prefix_) + "tmux -L " + socket_ + (utf8 ? " -u" : "");
}

TmuxPane::~TmuxPane() { Close(); }

void TmuxPane::Close() {
  Tmux("kill-server");
  // The server leaves its socket behind.
  const char* tmpdir = std::getenv("TMUX_TMPDIR");
  std::remove(((tmpdir && *tmpdir ? std::string(tmpdir) : std::string("/tmp")) + "/tmux-" +
               std::to_string(getuid()) + "/" + socket_)
                  .c_str());
}

bool TmuxPane::Open(const std::string& command, int columns, int rows) {
  rows_ = rows;
  return Shell(prefix_ + " -f " + Quote(serverDir_ / "tmux.conf") + " new-session -d -x " +
               std::to_string(columns) + " -y " + std::to_string(rows) + " " + Quote(command) +
               " >/dev/null 2>&1") == 0;
}

// Quoted twice because two shells parse it: the inner layer is for the one tmux starts, the outer
// for the one Capture starts.
void TmuxPane::LogOutput(const std::string& file) { Tmux("pipe-pane -o " + Quote("cat >> " + Quote(file))); }

void TmuxPane::Resize(int columns, int rows) {
  Tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::vector<std::string> TmuxPane::Screen() {
  std::vector<std::string> rows;
  std::istringstream in(Tmux("capture-pane -p"));
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  // Pads or cuts to the height given to Open, so rows can be indexed even when tmux printed less.
  rows.resize(static_cast<size_t>(rows_));
  return rows;
}

std::string TmuxPane::At(const std::vector<std::string>& screen, int column, int row, size_t length) {
  if (row < 1 || static_cast<size_t>(row) > screen.size()) return {};
  std::u32string wide = Wide(screen[static_cast<size_t>(row - 1)]);
  // substr throws when its start lies past the end; a row shorter than the column yields empty
  // text instead.
  if (wide.size() < static_cast<size_t>(column - 1)) return {};
  return Narrow(wide.substr(static_cast<size_t>(column - 1), length));
}

std::string TmuxPane::At(int column, int row, size_t length) { return At(Screen(), column, row, length); }

bool TmuxPane::Shows(int column, int row, const std::string& text) {
  return At(column, row, Wide(text).size()) == text;
}

bool TmuxPane::WaitFor(int column, int row, const std::string& text) {
  return WaitUntil([&] { return Shows(column, row, text); });
}

bool TmuxPane::WaitUntil(const std::function<bool()>& done, int polls) {
  for (int i = 0; i < polls; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

std::string TmuxPane::Dump(const std::vector<std::string>& screen) {
  std::string s;
  for (const std::string& r : screen) s += r + "\n";
  return s;
}

std::string TmuxPane::Dump() { return Dump(Screen()); }

void TmuxPane::Keys(const std::string& keys) { Tmux("send-keys " + keys); }
void TmuxPane::Literal(const std::string& text) { Tmux("send-keys -l " + Quote(text)); }
// Bytes are read unsigned so that 0x80 and above print as two digits. Two digits, a space and the
// terminator exactly fill the buffer.
void TmuxPane::Hex(const std::string& bytes) {
  std::string hex;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    hex += b;
  }
  Tmux("send-keys -H " + hex);
}

std::string TmuxPane::Tty() {
  std::string tty = Tmux("display -p '#{pane_tty}'");
  while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
  return tty;
}

// The leading 0 makes empty or non-numeric output parse as 0, where stoi would otherwise throw.
pid_t TmuxPane::PanePid() { return static_cast<pid_t>(std::stoi("0" + Tmux("display -p '#{pane_pid}'"))); }

// Error messages are merged into the result, so a failed command returns its message as if it were
// output.
std::string TmuxPane::Tmux(const std::string& args) { return Capture(prefix_ + " " + args + " 2>&1"); }

}  // namespace testing_support
