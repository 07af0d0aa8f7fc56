/*
 * Runs an installed tester as a child process against a generated node and hands back what it left
 * behind. The program is installed once and copied for each Stage; the constructor then builds the
 * node and sets the scanner, so a test only adds files and settings before calling Execute.
 * Execute and CommandLine both take their variables from Environment, which ties the
 * pseudo-terminal in Line to one COM port. During a run the parent drains that terminal while it
 * polls for the child's exit, and afterwards the reading methods look at the files in the node and
 * tester directories.
 */
#include "tests/support/e2e_node.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "shared/profile.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Single quotes keep the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Keeps the scratch directory and the prefix inside it together, so the installed tree lives
// exactly as long as this object.
struct Install {
  testing_support::ScratchDir scratch;
  std::string prefix;
};

}  // namespace

const std::string& InstalledTester() {
  static std::unique_ptr<Install> install;
  // The static pointer is set only after the install has succeeded. A failure throws with it still
  // empty, so the next caller tries the install again instead of getting a half-made directory.
  if (!install) {
    auto made = std::make_unique<Install>();
    made->prefix = made->scratch / "kestrune";
    const std::string log = made->scratch / "install.log";
    int rc = testing_support::Shell("cmake --install " + Quote(testing_support::BinaryDir()) +
                                    " --prefix " + Quote(made->prefix) + " >" + Quote(log) + " 2>&1");
    // The exit status alone is not enough: the program itself must be there, since every Stage
    // copies or links it from this prefix.
    if (rc != 0 || !fs::exists(made->prefix + "/kestrune"))
      throw std::runtime_error("cmake --install failed:\n" + ReadFile(log));
    install = std::move(made);
  }
  return install->prefix;
}

Line::Line() {
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  slavePath_ = name;
  // The host leaves the port raw: bytes go through unchanged.
  termios t{};
  // Terminal settings belong to the pseudo-terminal and not to this descriptor, so they also hold
  // for a process that opens the slave by its name.
  tcgetattr(slave_, &t);
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
  // Drain depends on this: without O_NONBLOCK its last read would wait for more bytes instead of
  // returning.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // The tester opens the line itself by its name; it must not inherit the
  // test's ends, or a hang-up would not reach it.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

Line::~Line() {
  if (master_ >= 0) close(master_);
  // The slave stays open here for the whole life of the Line, so the master does not report a
  // hang-up before the tester has opened the line or after it has closed it.
  if (slave_ >= 0) close(slave_);
}

std::string Line::Drain() {
  std::string out;
  if (master_ < 0) return out;
  char buf[4096];
  // Reads until the terminal has nothing more to give. An empty buffer (EAGAIN), an end and an
  // error all stop the loop alike, and the bytes gathered so far are returned.
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    break;
  }
  return out;
}

void Line::HoldFlowControl() {
  termios t{};
  tcgetattr(slave_, &t);
  // IXON must be on before the XOFF goes out: in raw mode the byte would pass through as ordinary
  // input and stop nothing.
  t.c_iflag |= IXON;
  tcsetattr(slave_, TCSANOW, &t);
  const char xoff = '\x13';
  if (write(master_, &xoff, 1) != 1) throw std::runtime_error("cannot send XOFF");
}

void Line::HangUp() {
  if (master_ >= 0) close(master_);
  // The -1 marks the line as gone: Drain then returns nothing, poll skips the descriptor, and the
  // destructor does not close it a second time.
  master_ = -1;
}

Stage::Stage(const host_node::NodeSettings& s) : settings(s) {
  const std::string& installed = InstalledTester();
  tester = scratch / "kestrune";
  // A copy of the installed directory per case, so that each case has its
  // own KESTRUNE.INI, list files and KESTRUNE.LOG; the programs themselves
  // are hard links to the installed ones where the file system allows.
  for (auto it = fs::recursive_directory_iterator(installed); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path rel = fs::relative(it->path(), installed);
    const fs::path to = fs::path(tester) / rel;
    if (it->is_directory()) {
      fs::create_directories(to);
      continue;
    }
    fs::create_directories(to.parent_path());
    const std::string name = rel.string();
    bool linked = false;
    // Only these two may share their data with the installed tree. The other files are copied,
    // because writing to a linked KESTRUNE.INI in place would change it for every later case.
    if (name == "kestrune" || name == "kestrune-setup") {
      std::error_code ec;
      // The error_code form does not throw, so a file system that refuses the link, for instance
      // across devices, leads to the plain copy below.
      fs::create_hard_link(it->path(), to, ec);
      linked = !ec;
    }
    if (!linked) fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing);
  }
  program = tester + "/kestrune";
  node = host_node::MakeNode(scratch / "node", settings);
  UseClamAV();
}

// A failed ASSERT_EQ leaves only this helper; the test is marked as failed but goes on after the
// call.
void Stage::Set(const std::string& key, const std::string& value, const std::string& section) {
  ASSERT_EQ(kestrune::ProfileWrite(tester + "/KESTRUNE.INI", section, key, value),
            kestrune::ProfileResult::kDone)
      << key;
}

void Stage::Delete(const std::string& key, const std::string& value, const std::string& section) {
  ASSERT_EQ(kestrune::ProfileDelete(tester + "/KESTRUNE.INI", section, key, value),
            kestrune::ProfileResult::kDone)
      << key;
}

// Needs both the tester copy and the node in place, which is why the constructor calls it last. In
// the signature line, target type 0 means any file and the offset * any position, followed by the
// bytes to match as hex.
void Stage::UseClamAV() {
  std::string hex;
  char b[3];
  for (unsigned char c : Eicar()) {
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  // The database lies in the node directory, the scanner's current directory.
  WriteFile(node.dir + "/E2E.NDB", "E2E.Test.Eicar:0:*:" + hex + "\n");
  // Set adds an entry and leaves other scanners in the list, so the list is emptied first.
  Delete("Virus", "*");
  Set("Virus", "clamscan");
  ASSERT_EQ(kestrune::ProfileWriteList(tester + "/KESTRUNE.INI", "clamscan", {"Parms", "Level"},
                                       {"-r --no-summary -d E2E.NDB", "1"}),
            kestrune::ProfileResult::kDone);
}

// Each call replaces the scanner chosen before, clamscan included. The shell line is put in front
// here, so `script` is just the commands.
void Stage::UseScanner(const std::string& name, const std::string& script, int level) {
  const std::string path = tester + "/" + name;
  WriteFile(path, "#!/bin/sh\n" + script);
  chmod(path.c_str(), 0755);
  Delete("Virus", "*");
  Set("Virus", name);
  ASSERT_EQ(kestrune::ProfileWriteList(tester + "/KESTRUNE.INI", name, {"Parms", "Level"},
                                       {"", std::to_string(level)}),
            kestrune::ProfileResult::kDone);
}

void Stage::Description(const std::string& name, long size, const std::string& text,
                        const std::string& file) {
  WriteFile(node.dir + "/" + file, ListingHead(name, size, "03-07-95") + text + "\r\n");
}

// A path starting with '/' is used as it stands; others go below the node directory.
std::string Stage::File(const std::string& path, const std::string& bytes) {
  const std::string full = !path.empty() && path[0] == '/' ? path : node.dir + "/" + path;
  WriteFile(full, bytes);
  return full;
}

std::string Stage::Zip(const std::string& path, const std::vector<PackedFile>& files,
                       const std::string& date) {
  const std::string full = !path.empty() && path[0] == '/' ? path : node.dir + "/" + path;
  static int serial = 0;
  // The serial number gives each call a fresh staging directory, so files of one archive cannot
  // slip into the next.
  const std::string stage = scratch / ("zip-stage-" + std::to_string(++serial));
  std::string names;
  for (const PackedFile& f : files) {
    WriteFile(stage + "/" + f.name, f.data);
    // Names are passed relative to the staging directory and in the order of `files`; the command
    // changes into that directory first, so no scratch path is stored in the archive.
    names += " " + Quote(f.name);
  }
  fs::create_directories(fs::path(full).parent_path());
  // The files get their date before zip records it, and the archive only afterwards, since writing
  // it sets its time anew.
  std::string cmd = "cd " + Quote(stage) + " && find . -exec touch -d " + Quote(date + " 12:00:00") +
                    " {} + && zip -q -X " + Quote(full) + names + " && touch -d " +
                    Quote(date + " 12:00:00") + " " + Quote(full);
  if (testing_support::Shell(cmd + " >/dev/null 2>&1") != 0)
    throw std::runtime_error("zip failed: " + cmd);
  fs::remove_all(stage);
  return full;
}

// Builds the list in layers: the inherited variables that survive the filter, the node's own, the
// four ports, the date, then the caller's extras.
std::vector<std::string> Stage::Environment(
    const std::string& today, const std::vector<std::pair<std::string, std::string>>& env) const {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    // Nothing of the test's own environment may steer the tester.
    if (v.rfind("KESTRUNE_", 0) == 0 || v.rfind("PCBDAT=", 0) == 0 || v.rfind("PCBOS2=", 0) == 0)
      continue;
    bool replaced = false;
    // The "=" is part of the comparison, so an extra named TERM replaces TERM=xterm but leaves
    // TERMINFO=... alone.
    for (const auto& extra : env) replaced = replaced || v.rfind(extra.first + "=", 0) == 0;
    if (replaced) continue;
    out.push_back(v);
  }
  for (const auto& [name, value] : node.environment) out.push_back(name + "=" + value);
  // The caller's line is one COM port; the other three lead nowhere, so
  // that a run that picks the wrong port shows it and no byte reaches a
  // real serial port.
  const char com = lineCom ? lineCom : settings.portDigit;
  // With `com` '2', KESTRUNE_COM2 names the slave and ports 1, 3 and 4 get /dev/null.
  for (char n = '1'; n <= '4'; ++n)
    out.push_back(std::string("KESTRUNE_COM") + n + "=" + (n == com ? line.slavePath() : "/dev/null"));
  if (!today.empty()) out.push_back("KESTRUNE_TODAY=" + today);
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

Run Stage::Execute(const std::vector<std::string>& args, const std::string& today,
                   const std::vector<std::pair<std::string, std::string>>& env) {
  Run result;
  line.Drain();  // what an earlier run left does not count
  const std::string outputPath = scratch / "output.txt";
  std::vector<std::string> envStrings = Environment(today, env);
  std::vector<char*> envp;
  // The pointers refer into envStrings, so that vector must be complete before this loop and stay
  // unchanged until execve. The same goes for argStrings below; both arrays end in a null pointer,
  // as execve requires.
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings;
  argStrings.push_back(program);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) throw std::runtime_error("cannot open the run's files");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child leaves with _exit, so the test program's exit handlers and destructors do not run
    // twice. Exit code 126 means the node directory could not be entered, 127 that the program
    // could not be started.
    if (chdir(node.dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out);
  close(in);

  // Read the caller's line all the time, so that the tester never waits on
  // a full pseudo-terminal buffer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runLimitSeconds);
  int status = 0;
  bool ended = false;
  while (!ended) {
    pollfd p{line.master(), POLLIN, 0};
    // Wakes on arriving bytes or after 50 ms, so the exit and the deadline are checked even when
    // the line is silent. After a hang-up the descriptor is negative, and poll serves as a plain
    // pause.
    poll(&p, 1, 50);
    result.received += line.Drain();
    // The count is checked after a whole drain, so `received` may hold more than hangUpAfter bytes
    // when the line is cut.
    if (hangUpAfter && line.master() >= 0 && result.received.size() >= hangUpAfter) line.HangUp();
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) ended = true;
    if (!ended && std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The killed child is still waited for, so no zombie remains and `status` is filled; the
      // exit code becomes 128 + 9 = 137.
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the tester did not end within " << runLimitSeconds << " seconds";
      ended = true;
    }
  }
  // Picks up bytes written between the last drain in the loop and the child's exit.
  result.received += line.Drain();
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitCode = 128 + WTERMSIG(status);
  result.output = ReadFile(outputPath);
  return result;
}

std::string Stage::CommandLine(const std::vector<std::string>& args, const std::string& today,
                               const std::vector<std::pair<std::string, std::string>>& env) const {
  std::string cmd = "cd " + Quote(node.dir) + " && env -i";
  for (const std::string& v : Environment(today, env))
    if (v.rfind("TERM=", 0) != 0) cmd += " " + Quote(v);
  // TERM stands in double quotes so that the shell running the line fills in its own value;
  // everything else is single-quoted and stays literal. The inherited TERM is left out above for
  // this reason.
  cmd += " \"TERM=$TERM\" " + Quote(program);
  for (const std::string& a : args) cmd += " " + Quote(a);
  return cmd;
}

std::string Stage::Pass() const { return ReadFile(node.dir + "/PCBPASS.TXT"); }
std::string Stage::Fail() const { return ReadFile(node.dir + "/PCBFAIL.TXT"); }
bool Stage::HasPass() const { return testing_support::Exists(node.dir + "/PCBPASS.TXT"); }
bool Stage::HasFail() const { return testing_support::Exists(node.dir + "/PCBFAIL.TXT"); }
std::string Stage::ReadDescription(const std::string& file) const {
  return ReadFile(node.dir + "/" + file);
}
std::string Stage::OwnLog() const { return ReadFile(tester + "/KESTRUNE.LOG"); }
std::string Stage::CallerLog() const { return ReadFile(node.callerLog); }

std::vector<host_node::Message> Stage::Mail() const {
  host_node::MessageBase base = host_node::ReadMessageBase(node.messageFile, node.indexFile);
  // An unsound base is reported without stopping, and the messages that were read are still
  // returned.
  EXPECT_TRUE(base.Sound()) << base.Report();
  return base.messages;
}

std::vector<std::string> Stage::LeftoverWorkDirs() const {
  std::vector<std::string> out;
  for (const std::string& dir : {tester, node.dir}) {
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      // Upper case is used for the comparison alone; the result holds the path as it is on disk.
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (name.rfind("WORK", 0) == 0 || name.rfind("KESTW", 0) == 0) out.push_back(e.path().string());
    }
  }
  return out;
}

std::string CallerLine(const std::string& text) {
  std::string head = "      ";
  // Nine characters are the length of "kestrune>", compared without regard to case.
  std::string lower = text.substr(0, 9);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower != "kestrune>") head += "Kestrune> ";
  std::string line = head + text;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
    line.pop_back();
  // Trailing blanks and line ends are gone by now, so a short text is padded and a long one cut.
  // With the added prefix, 6 + 10 characters are taken and 46 remain for the text.
  line.resize(62, ' ');
  return line + "\r\n";
}

std::string ListingHead(const std::string& name, long size, const std::string& date) {
  std::string head = name;
  head.resize(13, ' ');
  char num[16];
  // The size is right-aligned: 1234 gives four blanks and the digits. A size of more than eight
  // digits widens the column and shifts the date.
  std::snprintf(num, sizeof num, "%8ld", size);
  return head + num + "  " + date + "  ";
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // The search resumes behind each match, so overlapping ones are not counted: "aa" occurs twice
  // in "aaaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

std::string ScreenText(const std::string& scrFile) {
  std::string raw = ReadFile(scrFile);
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Byte 26 is the DOS end-of-file mark; what follows it is ignored.
    if (raw[i] == 26) break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  if (text.size() < 10) return "";
  // The length is stored low byte first: 0x34 0x12 gives 0x1234, or 4660. It is applied after the
  // CR of each CR LF has been dropped, so it counts a line end as one character. The casts keep
  // bytes above 127 from turning negative.
  size_t n = static_cast<unsigned char>(text[8]) | (static_cast<unsigned char>(text[9]) << 8);
  // A length beyond the end of the text just takes what is there.
  std::string body = text.substr(10, n);
  size_t zero = body.find('\0');
  return zero == std::string::npos ? body : body.substr(0, zero);
}

}  // namespace e2e
