// The tester as the host runs it, under faults: full file systems under the
// work directory, the RAM disk, the message base and the description file;
// a description file that cannot be written; unreadable host and tester
// files; a dearchiver ended by a signal; the tester killed in the middle of
// its work; SETUP killed in the middle of its save. Each run must end in the
// error path (PCBPASS.TXT with the internal-error text and the code's
// message, exit code 0) or in a clean verdict; an internal error never
// rejects an upload, and no host file is left corrupt.
//
// KESTRUNE_SOAK=1 repeats the kill-at-any-moment tests many more times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/console.h"
#include "setup/key_source.h"
#include "setup/save.h"
#include "setup/setup_context.h"
#include "shared/executor.h"
#include "shared/profile.h"
#include "tests/support/archive_maker.h"
#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::BinaryDir;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::SourceDir;
using testing_support::StartTester;
using testing_support::TesterPath;
using testing_support::WriteFile;
using Clock = std::chrono::steady_clock;

bool Soak() {
  const char* soak = std::getenv("KESTRUNE_SOAK");
  return soak && *soak && std::strcmp(soak, "0") != 0;
}

// DOS text as the tester writes it: every LF becomes CR LF.
std::string DosText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// PCBPASS.TXT of a passed upload; PCBFAIL.TXT of a failure whose test
// leaves no notice for the caller (only the virus and duplicate checks do).
constexpr char kBareVerdict[] = "\r\n\r";
constexpr char kAccepted[] =
    "Because Kestrune will not be able to fully evaluate your upload,\n"
    "it will be accepted, pending further examination by Sysop.\n";

std::string ErrorMessage(int code, const char* text) {
  return "Kestrune failed with error code: " + std::to_string(code) + text;
}

// PCBPASS.TXT of the error path for an internal error.
std::string InternalErrorPass(int code, const char* text) {
  return DosText(std::string("\nKestrune upload tester suffered an internal program error.\n") +
                 kAccepted + ErrorMessage(code, text));
}

// PCBPASS.TXT of the error path for a failed external program (-35).
[[maybe_unused]] std::string ExternalFailurePass() {
  return DosText(std::string("\nAn external program on which Kestrune depends failed.\n") +
                 kAccepted);
}

// The caller-log line the tester writes for a text: its prefix, the text
// without trailing LF, blanks and CR, cut or padded to 62, then CR LF.
std::string CallerLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
    text.pop_back();
  bool own = text.size() >= 9 && strncasecmp(text.c_str(), "Kestrune>", 9) == 0;
  return host_node::HostCallerLogLine((own ? "      " : "      Kestrune> ") + text);
}

// The host's description line for an upload: name in 13 columns, size in 8,
// two blanks, the date, two blanks and what the caller typed.
std::string TypedDescription(const std::string& name, long long size) {
  char head[64];
  std::snprintf(head, sizeof head, "%-13s%8lld  12-22-26  ", name.c_str(), size);
  return std::string(head) + "Typed by the caller\r\n";
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

bool SanitizerReport(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos ||
         err.find("runtime error:") != std::string::npos;
}

// How a tester process ended.
struct Exit {
  bool exited = false;  // ended through exit()
  int code = -1;
  int signal = 0;
  bool timedOut = false;
};

std::string Describe(const Exit& e) {
  if (e.timedOut) return "did not end in time";
  if (e.exited) return "exit code " + std::to_string(e.code);
  return "killed by signal " + std::to_string(e.signal);
}

// One tester process: started in its own current directory with its own
// environment, standard input from /dev/null, output into files.
class TesterProcess {
 public:
  TesterProcess(const std::string& cwd, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, const std::string& out,
                const std::string& err)
      : pid_(StartTester(cwd, args, env, out, err)) {}
  ~TesterProcess() {
    if (running()) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  TesterProcess(const TesterProcess&) = delete;
  TesterProcess& operator=(const TesterProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !done_; }

  // Whether it has ended (reaping it then).
  bool Poll() {
    if (!running()) return true;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) Record(status);
    return !running();
  }

  Exit Wait(int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!Poll()) {
      if (Clock::now() > deadline) {
        Kill();
        exit_.timedOut = true;
        return exit_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exit_;
  }

  // SIGKILL, and reaped.
  void Kill() {
    if (!running()) return;
    kill(pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) Record(status);
  }

 private:
  void Record(int status) {
    done_ = true;
    exit_.exited = WIFEXITED(status);
    exit_.code = exit_.exited ? WEXITSTATUS(status) : -1;
    exit_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  pid_t pid_ = -1;
  bool done_ = false;
  Exit exit_;
};

// Whether a process (not a child of ours) is gone or only a zombie.
bool ProcessGone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// Sets keys of one section of a configuration file the way SETUP does:
// the old entries removed, the new ones written.
void SetKeys(const std::string& ini, const std::string& section,
             const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::string> keys, values;
  for (const auto& [key, value] : entries) {
    ASSERT_EQ(kestrune::ProfileDelete(ini, section, key, "*"), kestrune::ProfileResult::kDone)
        << key;
    keys.push_back(key);
    values.push_back(value);
  }
  ASSERT_EQ(kestrune::ProfileWriteList(ini, section, keys, values), kestrune::ProfileResult::kDone);
}

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = scratch_ / "home";
    fs::create_directories(home_);
    fs::copy(SourceDir() + "/data/install", home_, fs::copy_options::recursive);
    fs::copy_file(BinaryDir() + "/KESTRUNE.SCR", home_ + "/KESTRUNE.SCR");
    ini_ = home_ + "/KESTRUNE.INI";
    // Everything that mails and logs is on; screening that needs more than
    // the archive is off.
    SetKeys(ini_, "Kestrune",
            {{"MailUser", "Yes"}, {"MailError", "Yes"}, {"Caller", "Yes"}, {"CallerAll", "Yes"},
             {"FailNoDIZ", "No"}, {"GIFRes", "No"}, {"AgeLimit", "0"}, {"SysopName", "SYSOP"},
             {"Virus", "clamscan"}});
    // The real scanner with the tester directory's one-signature database,
    // named from the node directory.
    SetKeys(ini_, "clamscan", {{"Parms", "-r -i --no-summary -d ../home/EICAR.NDB"}, {"Level", "1"}});
    host_node::NodeSettings settings;
    settings.callerName = "JOHN CALLER";
    node_ = host_node::MakeNode(scratch_ / "node", settings);
    callerLogAtStart_ = ReadFile(node_.callerLog);
    messagesAtStart_ = host_node::ReadMessageBase(node_.messageFile, node_.indexFile).messages.size();

    testing_support::MakeArchive(
        "ZIP", node_.dir + "/GOOD.ZIP",
        {{"README.TXT", "An upload for the fault tests.\r\n"},
         {"FILE_ID.DIZ", "Good upload for the fault tests\r\n"}});
    WriteFile(node_.dir + "/BAD.XYZ", "no archive of any configured type\r\n");

    env_["PCBDAT"] = node_.pcboardDat;
    env_["KESTRUNE_DRIVE_H"] = node_.dir;
    env_["KESTRUNE_HOME"] = home_ + "/";
    env_["KESTRUNE_COM1"] = scratch_ / "COM1.OUT";
    const char* path = std::getenv("PATH");
    env_["PATH"] = BinaryDir() + "/test-programs:" + (path ? path : "/usr/bin:/bin");
  }

  void TearDown() override {
    for (const std::string& dir : mounts_) umount2(dir.c_str(), MNT_DETACH);
  }

  // Mounts a tmpfs of `size` on `dir` (made when missing); false, with the
  // reason in skipReason_, when this process may not.
  bool MountTmpfs(const std::string& dir, const char* size) {
    if (geteuid() != 0) {
      skipReason_ = "mounting a small tmpfs needs root";
      return false;
    }
    fs::create_directories(dir);
    std::string options = std::string("size=") + size + ",mode=0755";
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      skipReason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return false;
    }
    mounts_.push_back(dir);
    return true;
  }

  std::string Upload(const std::string& name) const { return node_.dir + "/" + name; }
  std::string DescriptionPath() const { return node_.dir + "/DESC.TXT"; }
  std::string WorkDir() const { return home_ + "/WORK001"; }

  // The host writes the caller's description for the upload.
  std::string WriteDescription(const std::string& name) {
    std::string typed = TypedDescription(name, static_cast<long long>(fs::file_size(Upload(name))));
    WriteFile(DescriptionPath(), typed);
    return typed;
  }

  std::unique_ptr<TesterProcess> Start(const std::string& name) {
    WriteFile(scratch_ / "COM1.OUT", "");
    return std::make_unique<TesterProcess>(node_.dir,
                                           std::vector<std::string>{Upload(name), "UPLOAD", "DESC.TXT"},
                                           env_, scratch_ / "out.txt", scratch_ / "err.txt");
  }

  Exit Run(const std::string& name) { return Start(name)->Wait(120); }

  std::string Out() const { return ReadFile(scratch_ / "out.txt"); }
  std::string Err() const { return ReadFile(scratch_ / "err.txt"); }
  std::string Pass() const { return ReadFile(node_.dir + "/PCBPASS.TXT"); }
  std::string Fail() const { return ReadFile(node_.dir + "/PCBFAIL.TXT"); }
  bool HasPass() const { return Exists(node_.dir + "/PCBPASS.TXT"); }
  bool HasFail() const { return Exists(node_.dir + "/PCBFAIL.TXT"); }
  std::string OwnLog() const { return ReadFile(home_ + "/KESTRUNE.LOG"); }

  // The caller-log records written since the start of the test.
  std::vector<std::string> NewCallerLogRecords() const {
    std::string log = ReadFile(node_.callerLog);
    std::vector<std::string> records;
    for (size_t at = callerLogAtStart_.size(); at < log.size(); at += 64)
      records.push_back(log.substr(at, 64));
    return records;
  }

  // Every problem of the host files: the message base and the caller log.
  std::string HostFileProblems() const {
    std::string problems;
    host_node::MessageBase base = host_node::ReadMessageBase(node_.messageFile, node_.indexFile);
    if (!base.Sound()) problems += "message base:\n" + base.Report() + "\n";
    std::string log = ReadFile(node_.callerLog);
    if (log.compare(0, callerLogAtStart_.size(), callerLogAtStart_) != 0)
      problems += "caller log: the host's own lines changed\n";
    if (log.size() % 64 != 0)
      problems += "caller log: size " + std::to_string(log.size()) + " is no multiple of 64\n";
    for (size_t at = 0; at + 64 <= log.size(); at += 64) {
      std::string record = log.substr(at, 64);
      if (record.substr(62) != "\r\n" || record.find('\r') != 62)
        problems += "caller log: record at " + std::to_string(at) + " is not 62 characters and CR LF\n";
    }
    return problems;
  }

  // Messages of the base written since the start, with a recipient.
  std::vector<host_node::Message> NewMessagesTo(const std::string& to) const {
    host_node::MessageBase base = host_node::ReadMessageBase(node_.messageFile, node_.indexFile);
    std::vector<host_node::Message> found;
    for (size_t i = messagesAtStart_; i < base.messages.size(); ++i)
      if (base.messages[i].to == to) found.push_back(base.messages[i]);
    return found;
  }

  // Diagnostics for a failed expectation.
  std::string Context() const {
    return "\n--- stdout ---\n" + Out() + "\n--- stderr ---\n" + Err() + "\n--- KESTRUNE.LOG ---\n" +
           OwnLog();
  }

  // The work directory: gone, or holding nothing but the copy of a failed
  // upload (which stays there until the next run clears it).
  void ExpectNoExtractionLeftBehind(const std::string& upload) const {
    if (!Exists(WorkDir())) return;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(WorkDir())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{upload})
        << "the work directory holds more than the copy of the failed upload";
  }

  ScratchDir scratch_;
  std::string home_, ini_;
  host_node::Node node_;
  std::string callerLogAtStart_;
  size_t messagesAtStart_ = 0;
  std::map<std::string, std::string> env_;
  std::vector<std::string> mounts_;
  std::string skipReason_;
};

// Takes every page left on a file system.
void FillUp(const std::string& dir) {
  int fd = open((dir + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string page(static_cast<size_t>(sysconf(_SC_PAGESIZE)), 'f');
  while (write(fd, page.data(), page.size()) > 0) {
  }
  close(fd);
}

const std::string kEicar = testing_support::Eicar();

// A ZIP archive that holds twice what a 256 KiB file system takes (random
// bytes do not compress).
void MakeBigZip(const std::string& path) {
  std::mt19937 random(7);
  std::string big(640 * 1024, '\0');
  for (char& c : big) c = static_cast<char>(random());
  testing_support::MakeArchive("ZIP", path,
                               {{"BIG.BIN", big}, {"FILE_ID.DIZ", "Too big to extract\r\n"}});
}

// The work directory's file system is full: unzip gives up with its disk-full
// code, which the sample configuration's adapter reports as 41. The upload
// could not be tested, so it is rejected ("Archive too large to test"), and
// the resource failure is logged as "kestrune-zip returned 41 (disk full)"
// and mailed to the sysop; any other code fails the upload as well.
TEST_F(FaultsTest, FullWorkFileSystem) {
  const std::string mnt = scratch_ / "fs";
  if (!MountTmpfs(mnt, "256k")) GTEST_SKIP() << skipReason_;
  env_["KESTRUNE_DRIVE_W"] = mnt;
  SetKeys(ini_, "Kestrune", {{"DataPath", "W:\\WORK"}});
  MakeBigZip(Upload("BIG.ZIP"));

  // What unzip itself answers on this file system.
  const std::string probe = mnt + "/PROBE";
  int unzipCode = testing_support::Shell("unzip -o -qq '" + Upload("BIG.ZIP") + "' -d '" + probe +
                                         "/' </dev/null >/dev/null 2>&1");
  fs::remove_all(probe);
  ASSERT_NE(unzipCode, 0) << "the archive fits: the test proves nothing";

  const std::string typed = WriteDescription("BIG.ZIP");
  Exit e = Run("BIG.ZIP");
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_FALSE(SanitizerReport(Err())) << Err();
  EXPECT_EQ(e.code, 1) << "unzip answered " << unzipCode << Context();
  EXPECT_TRUE(HasFail()) << Context();
  EXPECT_FALSE(HasPass());
  const std::string reason = "Kestrune> Archive too large to test";
  EXPECT_NE(ReadFile(DescriptionPath()).find("| Kestrune> "), std::string::npos) << "no reason";
  if (unzipCode == 50) {
    EXPECT_EQ(ReadFile(DescriptionPath()), typed + std::string(31, ' ') + "| " + reason + "\r\n");
    const std::string message = "kestrune-zip returned 41 (disk full)";
    EXPECT_NE(OwnLog().find(message), std::string::npos) << Context();
    std::vector<std::string> records = NewCallerLogRecords();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2], CallerLine(message));
    EXPECT_EQ(records.back(), CallerLine(reason));
    std::vector<host_node::Message> mails = NewMessagesTo("SYSOP");
    ASSERT_EQ(mails.size(), 1u) << "the logged error is mailed to the sysop";
    EXPECT_NE(mails[0].body.find(message), std::string::npos) << mails[0].body;
  }
  EXPECT_TRUE(fs::is_empty(mnt)) << "the full file system keeps parts of the upload";
  EXPECT_EQ(HostFileProblems(), "");
}

// The RAM disk is full: the extraction is tried again in the data path,
// where it fits, and the upload is tested as usual. Neither directory stays.
TEST_F(FaultsTest, FullRamDiskFallsBackToTheDataPath) {
  const std::string mnt = scratch_ / "ram";
  if (!MountTmpfs(mnt, "256k")) GTEST_SKIP() << skipReason_;
  env_["KESTRUNE_DRIVE_R"] = mnt;
  SetKeys(ini_, "Kestrune", {{"RAMDisk", "R"}});
  MakeBigZip(Upload("BIG.ZIP"));
  const std::string typed = WriteDescription("BIG.ZIP");

  Exit e = Run("BIG.ZIP");
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_EQ(e.code, 0) << Context();
  EXPECT_FALSE(SanitizerReport(Err())) << Err();
  EXPECT_FALSE(HasFail());
  EXPECT_EQ(Pass(), kBareVerdict) << Context();
  EXPECT_EQ(FirstLine(ReadFile(DescriptionPath())),
            FirstLine(typed).substr(0, 31) + "  Too big to extract");
  EXPECT_TRUE(fs::is_empty(mnt)) << "the RAM disk keeps parts of the upload";
  EXPECT_FALSE(Exists(WorkDir())) << "the data-path work directory stays behind";
  EXPECT_EQ(OwnLog(), "") << "an internal error was logged";
  EXPECT_EQ(HostFileProblems(), "");
}

// The host's message base and caller log lie on a file system that fills up
// while failed uploads are mailed and logged: mails are lost, but verdicts
// stay clean, the base stays sound and no caller-log line is cut; once there
// is room again, mail gets through.
TEST_F(FaultsTest, FullHostFileSystem) {
  const std::string msgs = node_.dir + "/MSGS";
  const std::string message = ReadFile(node_.messageFile), index = ReadFile(node_.indexFile);
  fs::remove(node_.messageFile);
  fs::remove(node_.indexFile);
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (!MountTmpfs(msgs, std::to_string(16 * pageSize).c_str())) GTEST_SKIP() << skipReason_;
  WriteFile(node_.messageFile, message);
  WriteFile(node_.indexFile, index);
  // The caller log moves there too, grown with the host's own lines until
  // its last page has room for two more.
  std::string log = callerLogAtStart_;
  while (log.size() % pageSize != pageSize - 128)
    log += host_node::HostCallerLogLine("      host line");
  callerLogAtStart_ = log;
  node_.callerLog = msgs + "/CALLER.LOG";
  WriteFile(node_.callerLog, log);
  std::string dat = ReadFile(node_.pcboardDat);
  size_t line30 = 0;
  for (int i = 1; i < 30; ++i) line30 = dat.find('\n', line30) + 1;
  dat.replace(line30, dat.find('\r', line30) - line30, "H:\\MSGS\\CALLER.LOG");
  WriteFile(node_.pcboardDat, dat);
  // Every page left is taken.
  {
    int fd = open((msgs + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string page(pageSize, 'f');
    while (write(fd, page.data(), page.size()) > 0) {
    }
    close(fd);
  }

  // Failed uploads until mail has been lost three times in a row.
  int lost = 0;
  // (A mail takes at least two blocks of 128, so a page holds at most
  // pageSize / 256 of them; every fourth upload is a good one.)
  const int maxRounds = static_cast<int>(pageSize / 256) * 2 + 16;
  for (int round = 0; round < maxRounds && lost < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string upload = round % 4 == 3 ? "GOOD.ZIP" : "BAD.XYZ";
    const size_t mails = NewMessagesTo("JOHN CALLER").size();
    WriteDescription(upload);
    Exit e = Run(upload);
    ASSERT_TRUE(e.exited) << Describe(e) << Context();
    EXPECT_FALSE(SanitizerReport(Err())) << Err();
    ASSERT_NE(HasPass(), HasFail()) << Context();
    EXPECT_EQ(upload == "GOOD.ZIP" ? Pass() : Fail(), kBareVerdict) << Context();
    EXPECT_EQ(e.code, upload == "GOOD.ZIP" ? 0 : 1) << Context();
    ASSERT_EQ(HostFileProblems(), "");
    if (upload == "BAD.XYZ") lost = NewMessagesTo("JOHN CALLER").size() == mails ? lost + 1 : 0;
  }
  ASSERT_EQ(lost, 3) << "the message base never filled its file system";
  EXPECT_EQ(NewCallerLogRecords().size(), 2u);

  fs::remove(msgs + "/FILLER");
  const size_t mailsBefore = NewMessagesTo("JOHN CALLER").size();
  const size_t linesBefore = NewCallerLogRecords().size();
  WriteDescription("BAD.XYZ");
  Exit e = Run("BAD.XYZ");
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_EQ(e.code, 1) << Context();
  EXPECT_EQ(HostFileProblems(), "");
  EXPECT_EQ(NewMessagesTo("JOHN CALLER").size(), mailsBefore + 1) << "no mail after the space came back";
  EXPECT_EQ(NewCallerLogRecords().size(), linesBefore + 1);
}

// The description file lies on a full file system: the import of the
// archive's FILE_ID.DIZ cannot write its new description. The write error is
// logged, the tests go on and the good upload passes; the host's description
// stays whole, as it was.
TEST_F(FaultsTest, FullDescriptionFileSystem) {
  const std::string mnt = scratch_ / "desc";
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (!MountTmpfs(mnt, std::to_string(16 * pageSize).c_str())) GTEST_SKIP() << skipReason_;
  const std::string description = mnt + "/DESC.TXT";
  const std::string typed = TypedDescription("GOOD.ZIP", static_cast<long long>(fs::file_size(Upload("GOOD.ZIP"))));
  WriteFile(description, typed);
  FillUp(mnt);

  Exit e = TesterProcess(node_.dir, {Upload("GOOD.ZIP"), "UPLOAD", description}, env_,
                         scratch_ / "out.txt", scratch_ / "err.txt")
               .Wait(120);
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_EQ(e.code, 0) << Context();
  EXPECT_FALSE(SanitizerReport(Err())) << Err();
  EXPECT_FALSE(HasFail());
  EXPECT_EQ(Pass(), kBareVerdict) << Context();
  EXPECT_NE(OwnLog().find("Cannot write to description file " + description), std::string::npos)
      << Context();
  // As the host wrote it, or with whole lines added (the statistics line
  // may still fit the file's last page).
  const std::string now = ReadFile(description);
  EXPECT_EQ(now.substr(0, typed.size()), typed) << "the description file changed";
  for (size_t at = typed.size(); at < now.size();) {
    size_t end = now.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a torn line: " << now;
    EXPECT_EQ(now.compare(at, 33, std::string(31, ' ') + "| "), 0) << now;
    at = end + 2;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(mnt)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DESC.TXT", "FILLER"})) << "a temporary file stays";
  EXPECT_FALSE(Exists(WorkDir())) << "the work directory stays behind";
  EXPECT_EQ(HostFileProblems(), "");
}

// A description file the tester may not write, with a good archive: the
// import's write error is logged (and mailed to the sysop), the archive is
// tested all the same and passes, and the description stays exactly as the
// host wrote it.
TEST_F(FaultsTest, UnwritableDescriptionIsLoggedAndTheTestsGoOn) {
  const std::string typed = WriteDescription("GOOD.ZIP");
  ASSERT_EQ(chmod(DescriptionPath().c_str(), 0444), 0);

  Exit e = Run("GOOD.ZIP");
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_EQ(e.code, 0) << Context();
  EXPECT_FALSE(SanitizerReport(Err())) << Err();
  EXPECT_FALSE(HasFail());
  EXPECT_EQ(Pass(), kBareVerdict) << Context();
  EXPECT_NE(Out().find("Testing for viruses with"), std::string::npos) << "the scan did not run";

  EXPECT_EQ(ReadFile(DescriptionPath()), typed) << "the description file changed";
  struct stat st;
  ASSERT_EQ(stat(DescriptionPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "the description file is no longer read-only";
  EXPECT_FALSE(Exists(WorkDir())) << "the work directory stays behind";
  const std::string message = "Cannot write to description file DESC.TXT";
  EXPECT_NE(OwnLog().find(message), std::string::npos) << Context();
  std::vector<host_node::Message> mails = NewMessagesTo("SYSOP");
  ASSERT_FALSE(mails.empty()) << "the logged error is mailed to the sysop";
  EXPECT_NE(mails[0].body.find(message), std::string::npos) << mails[0].body;
  EXPECT_EQ(HostFileProblems(), "");
}

// A rejected upload stays rejected whatever goes wrong after the test that
// rejected it: a description file that takes no reason, a full node file
// system (no reason, no mail, no caller-log line, and an empty PCBFAIL.TXT),
// a message base that another node keeps locked, stale verdict files that
// cannot be deleted. Each fault is logged; the run ends with PCBFAIL.TXT and
// exit code 1. The uploads: an archive carrying the EICAR test virus (found
// by the real clamscan with a database the test writes) and a file of no
// configured type.
struct RejectionFault {
  const char* name;
  // Sets the fault up; false (with the fixture's skipReason_) to skip.
  std::function<bool(class FaultsRejection&)> apply;
  const char* logged;     // what the own log must hold
  bool stalePass = false; // a stale PCBPASS.TXT stays beside PCBFAIL.TXT
};

void PrintTo(const RejectionFault& fault, std::ostream* os) { *os << fault.name; }

class FaultsRejection : public FaultsTest,
                        public ::testing::WithParamInterface<std::tuple<const char*, RejectionFault>> {
 public:
  // Moves the node directory onto a small tmpfs and fills it up.
  bool NodeOnFullFileSystem() {
    const std::string saved = scratch_ / "node-saved";
    fs::copy(node_.dir, saved, fs::copy_options::recursive);
    if (!MountTmpfs(node_.dir, "2m")) return false;
    fs::copy(saved, node_.dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    FillUp(node_.dir);
    return true;
  }
  // A second process (another node) holds the message base's region lock.
  bool LockMessageBase() {
    locker_ = fork();
    if (locker_ < 0) return false;
    if (locker_ == 0) {
      int fd = open(node_.messageFile.c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 16;
      fl.l_len = 6;
      if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
      pause();
      _exit(0);
    }
    // Until the lock is seen from here.
    for (int i = 0; i < 500; ++i) {
      int fd = open(node_.messageFile.c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 16;
      fl.l_len = 6;
      bool held = fd >= 0 && fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
      if (fd >= 0) close(fd);
      if (held) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void TearDown() override {
    if (locker_ > 0) {
      kill(locker_, SIGKILL);
      int status;
      waitpid(locker_, &status, 0);
    }
    FaultsTest::TearDown();
  }
  // Read-only files go; a directory in the place of PCBPASS.TXT cannot.
  bool StaleVerdicts() {
    WriteFile(node_.dir + "/PCBFAIL.TXT", "stale");
    if (chmod((node_.dir + "/PCBFAIL.TXT").c_str(), 0444) != 0) return false;
    return mkdir((node_.dir + "/PCBPASS.TXT").c_str(), 0755) == 0;
  }
  bool ReadOnlyDescription() { return chmod(DescriptionPath().c_str(), 0444) == 0; }
  bool MessageBaseLockedForTheNotice() {
    // Only the uploader's notice is mailed (the wait for it is ten seconds).
    SetKeys(ini_, "Kestrune", {{"MailVirus", "No"}, {"MailError", "No"}});
    return LockMessageBase();
  }
  pid_t locker_ = -1;
};

const RejectionFault kRejectionFaults[] = {
    {"ReadOnlyDescription", [](FaultsRejection& t) { return t.ReadOnlyDescription(); },
     "Cannot write the reason for failure into DESC.TXT; the upload stays rejected"},
    {"FullNodeFileSystem", [](FaultsRejection& t) { return t.NodeOnFullFileSystem(); },
     "Cannot write the reason into PCBFAIL.TXT; the upload stays rejected"},
    {"MessageBaseLockedByAnotherNode",
     [](FaultsRejection& t) { return t.MessageBaseLockedForTheNotice(); },
     "Mail to JOHN CALLER given up (the message base stayed locked by another node):"},
    {"StaleVerdictsThatCannotBeDeleted", [](FaultsRejection& t) { return t.StaleVerdicts(); },
     "Cannot delete the old PCBPASS.TXT (DOS error 5); the upload is rejected", true},
};

TEST_P(FaultsRejection, TheUploadStaysRejected) {
  const std::string upload = std::get<0>(GetParam());
  const RejectionFault& fault = std::get<1>(GetParam());
  // The EICAR signature, in a database of the test's own.
  std::string hex;
  char b[3];
  for (unsigned char c : std::string(kEicar)) {
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  WriteFile(home_ + "/TEST.NDB", "Faults.Test.Eicar:0:*:" + hex + "\n");
  SetKeys(ini_, "clamscan", {{"Parms", "-r -i --no-summary -d ../home/TEST.NDB"}, {"Level", "1"}});
  testing_support::MakeArchive("ZIP", Upload("VIRUS.ZIP"),
                               {{"EICAR.COM", kEicar}, {"FILE_ID.DIZ", "A harmless tool\r\n"}});
  WriteDescription(upload);
  if (!fault.apply(*this)) {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    FAIL() << "the fault could not be set up";
  }

  Exit e = Run(upload);
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_FALSE(SanitizerReport(Err())) << Err();
  EXPECT_EQ(e.code, 1) << Context();
  EXPECT_TRUE(HasFail()) << "no PCBFAIL.TXT" << Context();
  if (!fault.stalePass) {
    EXPECT_FALSE(HasPass()) << "the rejection became a pass" << Context();
  }
  EXPECT_NE(OwnLog().find(fault.logged), std::string::npos) << Context();
  if (upload == "VIRUS.ZIP") {
    EXPECT_NE(Out().find("WARNING: POSSIBLE VIRUS INFECTION"), std::string::npos) << Out();
  }
  ExpectNoExtractionLeftBehind(upload);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultsRejection,
    ::testing::Combine(::testing::Values("VIRUS.ZIP", "BAD.XYZ"),
                       ::testing::ValuesIn(kRejectionFaults)),
    [](const auto& info) {
      std::string upload = std::get<0>(info.param);
      return upload.substr(0, upload.find('.')) + "_" + std::get<1>(info.param).name;
    });

// OFFLINE posting into the host's listings, which other nodes and the host
// read at any time: each entry goes in whole or not at all.
class FaultsPosting : public FaultsTest {
 protected:
  void SetUp() override {
    FaultsTest::SetUp();
    SetKeys(ini_, "Kestrune", {{"DIZLength", "12"}, {"Virus", ""}});
    std::string diz;
    for (int i = 1; i <= 12; ++i)
      diz += "Line " + std::to_string(i) + " of a long description of the upload.\r\n";
    testing_support::MakeArchive("ZIP", Offline("GOOD.ZIP"),
                                 {{"README.TXT", "Posted offline.\r\n"}, {"FILE_ID.DIZ", diz}});
    WriteFile(Offline("BAD.XYZ"), "no archive of any configured type\r\n");
  }
  std::string Offline(const std::string& name) const { return scratch_ / ("offline/" + name); }
  std::unique_ptr<TesterProcess> StartOffline(const std::string& name) {
    return std::make_unique<TesterProcess>(node_.dir,
                                           std::vector<std::string>{Offline(name), "OFFLINE"}, env_,
                                           scratch_ / "out.txt", scratch_ / "err.txt");
  }
  // Whether a listing is its start followed by whole entries only.
  static bool WholeEntries(const std::string& listing, const std::string& start,
                           const std::string& entry, int* count) {
    *count = 0;
    if (listing.compare(0, start.size(), start) != 0) return false;
    for (size_t at = start.size(); at < listing.size(); at += entry.size(), ++*count)
      if (listing.compare(at, entry.size(), entry) != 0) return false;
    return true;
  }
};

// The tester killed at any moment of OFFLINE runs that post a passing and a
// failing file: the public and the private listing only ever hold whole
// entries, and the next whole run adds one more.
TEST_F(FaultsPosting, KilledAtAnyMomentLeavesEveryListingWhole) {
  const int rounds = Soak() ? 300 : 16;
  // Whole runs give the entries and the time a run takes.
  std::map<std::string, std::string> entry;
  long long longest = 0;
  for (const char* name : {"GOOD.ZIP", "BAD.XYZ"}) {
    const std::string& listing = std::string(name) == "GOOD.ZIP" ? node_.publicListing
                                                                 : node_.privateListing;
    const std::string before = ReadFile(listing);
    auto started = Clock::now();
    Exit e = StartOffline(name)->Wait(120);
    longest = std::max<long long>(
        longest,
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count());
    ASSERT_TRUE(e.exited) << Describe(e) << Context();
    entry[name] = ReadFile(listing).substr(before.size());
    ASSERT_GT(entry[name].size(), std::string(name) == "GOOD.ZIP" ? 600u : 100u) << entry[name];
  }
  const std::string publicStart, privateStart;

  const unsigned seed = static_cast<unsigned>(std::random_device()());
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> delay(0, longest * 5 / 4);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
    {
      std::unique_ptr<TesterProcess> tester = StartOffline(round % 2 ? "GOOD.ZIP" : "BAD.XYZ");
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      tester->Kill();
    }
    int n = 0;
    ASSERT_TRUE(WholeEntries(ReadFile(node_.publicListing), publicStart, entry["GOOD.ZIP"], &n))
        << "the public listing is torn:\n" << ReadFile(node_.publicListing);
    ASSERT_TRUE(WholeEntries(ReadFile(node_.privateListing), privateStart, entry["BAD.XYZ"], &n))
        << "the private listing is torn:\n" << ReadFile(node_.privateListing);
    ASSERT_FALSE(SanitizerReport(Err())) << Err();
  }
  int before = 0, after = 0;
  WholeEntries(ReadFile(node_.publicListing), publicStart, entry["GOOD.ZIP"], &before);
  Exit e = StartOffline("GOOD.ZIP")->Wait(120);
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_EQ(e.code, 0) << Context();
  ASSERT_TRUE(WholeEntries(ReadFile(node_.publicListing), publicStart, entry["GOOD.ZIP"], &after));
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(HostFileProblems(), "");
}

// The listings lie on a file system that has room for part of an entry
// only: the append fails and the listing is cut back to its old length. A
// passed file ends in the error path (posting failed, -37); a failed file
// stays failed.
TEST_F(FaultsPosting, FullListingFileSystemLeavesEveryListingWhole) {
  const std::string lists = node_.dir + "/LISTS";
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (!MountTmpfs(lists, std::to_string(16 * pageSize).c_str())) GTEST_SKIP() << skipReason_;
  // The host's own entries fill each listing up to 20 bytes before the end
  // of its last page.
  std::string hostLines;
  while (hostLines.size() + 64 <= pageSize - 20)
    hostLines += host_node::HostCallerLogLine("HOST.ZIP          100  01-01-95  The host's own");
  hostLines.resize(pageSize - 22, ' ');
  hostLines += "\r\n";
  for (const std::string& listing : {node_.publicListing, node_.privateListing})
    WriteFile(listing, hostLines);
  FillUp(lists);

  Exit e = StartOffline("GOOD.ZIP")->Wait(120);
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_FALSE(SanitizerReport(Err())) << Err();
  EXPECT_EQ(e.code, 0) << Context();
  EXPECT_EQ(Pass(), InternalErrorPass(-37, "\n  (Posting the upload failed)")) << Context();
  EXPECT_EQ(ReadFile(node_.publicListing), hostLines) << "the public listing is torn";

  e = StartOffline("BAD.XYZ")->Wait(120);
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_EQ(e.code, 1) << Context();
  EXPECT_TRUE(HasFail());
  EXPECT_FALSE(HasPass()) << "a failed posting turned the rejection into a pass";
  EXPECT_EQ(ReadFile(node_.privateListing), hostLines) << "the private listing is torn";
  EXPECT_NE(OwnLog().find("Cannot write to listing file"), std::string::npos) << Context();
  EXPECT_EQ(HostFileProblems(), "");
}

// Files a run needs before it tests anything: the host's PCBOARD.SYS (-2)
// and PCBOARD.DAT (-3), the tester's KESTRUNE.INI (-4, or -5 when it is too
// old) and screen file (-6), and the description file (-7).
struct StartupFault {
  const char* name;
  std::function<void(const std::string& home, const host_node::Node& node)> damage;
  int code;
  const char* text;
  // The configuration was loaded, so Caller is on and the message also goes
  // to the caller log (before that nothing is written there).
  bool configLoaded;
};

void PrintTo(const StartupFault& fault, std::ostream* os) { *os << fault.name; }

class FaultsStartup : public FaultsTest, public ::testing::WithParamInterface<StartupFault> {};

void KeepLines(const std::string& path, int lines) {
  std::string text = ReadFile(path);
  size_t at = 0;
  for (int i = 0; i < lines; ++i) at = text.find('\n', at) + 1;
  WriteFile(path, text.substr(0, at));
}

void ReplaceByDirectory(const std::string& path) {
  fs::remove(path);
  fs::create_directory(path);
}

constexpr char kSysText[] = "\n  (Cannot access PCBOARD.SYS)";
constexpr char kDatText[] = "\n  (Cannot access PCBOARD.DAT)";
constexpr char kIniText[] = "\n  (Cannot access KESTRUNE.INI)";

const StartupFault kHostFileFaults[] = {
    {"SysIsADirectory", [](auto&, const auto& n) { ReplaceByDirectory(n.pcboardSys); }, -2,
     kSysText, false},
    {"SysMissing", [](auto&, const auto& n) { fs::remove(n.pcboardSys); }, -2, kSysText, false},
    {"SysOf128Bytes", [](auto&, const auto& n) { fs::resize_file(n.pcboardSys, 128); }, -2,
     kSysText, false},
    {"SysEmpty", [](auto&, const auto& n) { fs::resize_file(n.pcboardSys, 0); }, -2, kSysText,
     false},
    {"SysWith255AtOffset128",
     [](auto&, const auto& n) {
       std::string sys = ReadFile(n.pcboardSys);
       sys[128] = static_cast<char>(255);
       WriteFile(n.pcboardSys, sys);
     },
     -2, kSysText, false},
    {"DatMissing", [](auto&, const auto& n) { fs::remove(n.pcboardDat); }, -3, kDatText, false},
    {"DatIsADirectory", [](auto&, const auto& n) { ReplaceByDirectory(n.pcboardDat); }, -3,
     kDatText, false},
    {"DatOf51Lines", [](auto&, const auto& n) { KeepLines(n.pcboardDat, 51); }, -3, kDatText,
     false},
    {"DatOf56Lines", [](auto&, const auto& n) { KeepLines(n.pcboardDat, 56); }, -3, kDatText,
     false},
};

const StartupFault kTesterFileFaults[] = {
    {"IniMissing", [](const std::string& h, auto&) { fs::remove(h + "/KESTRUNE.INI"); }, -4,
     kIniText, false},
    {"IniIsADirectory", [](const std::string& h, auto&) { ReplaceByDirectory(h + "/KESTRUNE.INI"); },
     -4, kIniText, false},
    {"IniWithoutVersion",
     [](const std::string& h, auto&) {
       EXPECT_EQ(kestrune::ProfileDelete(h + "/KESTRUNE.INI", "Kestrune", "Version", "*"),
                 kestrune::ProfileResult::kDone);
     },
     -4, kIniText, false},
    {"IniOfAnOldVersion",
     [](const std::string& h, auto&) {
       EXPECT_EQ(kestrune::ProfileDelete(h + "/KESTRUNE.INI", "Kestrune", "Version", "*"),
                 kestrune::ProfileResult::kDone);
       EXPECT_EQ(kestrune::ProfileWrite(h + "/KESTRUNE.INI", "Kestrune", "Version", "Kestrune 3.0"),
                 kestrune::ProfileResult::kDone);
     },
     -5, "\n  (Old/Invalid configuration (.INI) in use)", true},
    {"ScreenFileMissing", [](const std::string& h, auto&) { fs::remove(h + "/KESTRUNE.SCR"); }, -6,
     "\n  (Cannot access specified .SCR file)", true},
    {"DescriptionMissing", [](auto&, const auto& n) { fs::remove(n.dir + "/DESC.TXT"); }, -7,
     "\n  (Cannot open description file)", true},
    {"DescriptionEmpty", [](auto&, const auto& n) { WriteFile(n.dir + "/DESC.TXT", ""); }, -7,
     "\n  (Cannot open description file)", true},
};

// A fault before the test leaves the upload untested: it is rejected, and
// the error reported as ever.
constexpr const char* kUntested = "Kestrune> Upload could not be tested";

TEST_P(FaultsStartup, RejectsTheUploadUntested) {
  const StartupFault& fault = GetParam();
  WriteDescription("GOOD.ZIP");
  fault.damage(home_, node_);
  const bool hadDescription = Exists(DescriptionPath());
  const std::string description = ReadFile(DescriptionPath());

  Exit e = Run("GOOD.ZIP");
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_EQ(e.code, 1) << Context();
  EXPECT_FALSE(SanitizerReport(Err())) << Err();
  EXPECT_FALSE(HasPass()) << "an untested upload passed";
  EXPECT_EQ(Fail(), "\r\n\r" + std::string(kUntested)) << Context();

  const std::string message = ErrorMessage(fault.code, fault.text);
  EXPECT_NE(OwnLog().find(DosText(message)), std::string::npos) << Context();
  std::vector<std::string> records = NewCallerLogRecords();
  if (fault.configLoaded) {
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2], CallerLine(message));
    EXPECT_EQ(records.back(), CallerLine(kUntested));
  } else {
    EXPECT_TRUE(records.empty()) << "a caller-log line before the configuration";
  }
  EXPECT_EQ(Exists(DescriptionPath()), hadDescription);
  // A description the host wrote takes the reason.
  if (!description.empty()) {
    EXPECT_EQ(ReadFile(DescriptionPath()),
              description + std::string(31, ' ') + "| " + kUntested + "\r\n");
  }
  EXPECT_FALSE(Exists(WorkDir())) << "a work directory before any testing";
  EXPECT_EQ(HostFileProblems(), "");
}

INSTANTIATE_TEST_SUITE_P(HostFiles, FaultsStartup, ::testing::ValuesIn(kHostFileFaults),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(TesterFiles, FaultsStartup, ::testing::ValuesIn(kTesterFileFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A dearchiver that writes part of the contents and is then ended by a
// signal: the contents could not be tested, so the upload is rejected with
// its reason (never let through untested), and the signal is logged. The
// files it wrote are not taken as the archive's contents (its FILE_ID.DIZ
// never reaches the description) and nothing extracted stays behind.
class FaultsKilledDearchiver : public FaultsTest, public ::testing::WithParamInterface<int> {};

TEST_P(FaultsKilledDearchiver, IsNotTakenAsExtracted) {
  SetKeys(ini_, "ZIP", {{"dearchiver", "fault_unpack"}});
  env_["FAULT_UNPACK_END"] = "kill:" + std::to_string(GetParam());
  const std::string typed = WriteDescription("GOOD.ZIP");

  Exit e = Run("GOOD.ZIP");
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_FALSE(SanitizerReport(Err())) << Err();
  ASSERT_TRUE(HasFail()) << "the upload was let through untested" << Context();
  EXPECT_FALSE(HasPass());
  EXPECT_EQ(e.code, 1);
  EXPECT_NE(OwnLog().find("fault_unpack returned " + std::to_string(256 + GetParam())),
            std::string::npos)
      << Context();
  const std::string description = ReadFile(DescriptionPath());
  EXPECT_EQ(description.find("Written by a dearchiver that failed"), std::string::npos)
      << "the dying dearchiver's FILE_ID.DIZ was imported:\n" << description;
  EXPECT_EQ(description, typed + std::string(31, ' ') + "| Kestrune> Archive could not be tested\r\n")
      << "the description was rewritten";
  ExpectNoExtractionLeftBehind("GOOD.ZIP");
  EXPECT_EQ(HostFileProblems(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, FaultsKilledDearchiver,
                         ::testing::Values(SIGKILL, SIGTERM, SIGSEGV, SIGABRT, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The tester killed while its dearchiver is writing into the work directory
// leaves that directory behind, with a nested directory and a read-only
// file in it; the next run clears it and tests the upload as usual.
TEST_F(FaultsTest, KilledDuringExtractionThenRunAgain) {
  SetKeys(ini_, "ZIP", {{"dearchiver", "fault_unpack"}});
  // The dearchiver may write only in the work tree: its temporary
  // directory beside the work directory holds the sign.
  const std::string ready = WorkDir() + ".TMP/READY";
  env_["FAULT_UNPACK_READY"] = ready;
  env_["FAULT_UNPACK_END"] = "sleep:60";
  env_["FAULT_UNPACK_FILES"] = "8";
  const std::string typed = WriteDescription("GOOD.ZIP");

  {
    std::unique_ptr<TesterProcess> tester = Start("GOOD.ZIP");
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!Exists(ready) && !tester->Poll() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(Exists(ready)) << "the dearchiver never started" << Context();
    ASSERT_TRUE(tester->running()) << "the tester ended while its dearchiver ran" << Context();
    tester->Kill();
    // The dearchiver is the tester's child, left running: ended as well.
    pid_t unpacker = std::atoi(ReadFile(ready).c_str());
    ASSERT_GT(unpacker, 0);
    kill(unpacker, SIGKILL);
    deadline = Clock::now() + std::chrono::seconds(10);
    while (!ProcessGone(unpacker) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(Exists(WorkDir() + "/PART008.TXT")) << "no half-extracted work directory";
  ASSERT_TRUE(Exists(WorkDir() + "/SUB/DEEP.TXT"));
  // The killed run leaves the verdict of its start: not tested, rejected.
  EXPECT_FALSE(HasPass());
  EXPECT_EQ(Fail(), "\r\n\rKestrune> Upload could not be tested");
  EXPECT_EQ(ReadFile(DescriptionPath()), typed) << "the killed run changed the description";

  SetKeys(ini_, "ZIP", {{"dearchiver", "kestrune-zip"}});
  Exit e = Run("GOOD.ZIP");
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_EQ(e.code, 0) << Context();
  EXPECT_FALSE(SanitizerReport(Err())) << Err();
  EXPECT_FALSE(HasFail());
  EXPECT_EQ(Pass(), kBareVerdict) << Context();
  EXPECT_FALSE(Exists(WorkDir())) << "the leftover work directory stays";
  EXPECT_FALSE(Exists(WorkDir() + ".TMP")) << "the leftover temporary directory stays";
  EXPECT_EQ(FirstLine(ReadFile(DescriptionPath())),
            FirstLine(typed).substr(0, 31) + "  Good upload for the fault tests");
  EXPECT_EQ(OwnLog(), "") << "an internal error was logged";
  EXPECT_EQ(HostFileProblems(), "");
}

// The tester killed at any moment of a run that fails an upload (and so
// writes the caller log, mails the uploader and appends to the description
// file): the caller log never holds a broken line, the description file is
// as the host wrote it or carries the whole failure notice, and the next
// complete runs give clean verdicts over sound host files.
TEST_F(FaultsTest, KilledAtAnyMomentLeavesHostFilesWhole) {
  const std::string reason = "Kestrune> Invalid format";
  const std::string failNotice = std::string(31, ' ') + "| " + reason + "\r\n";
  const int rounds = Soak() ? 300 : 10;

  // Whole runs tell how long a run takes and what each leaves in the
  // description file: the failure notice appended (BAD.XYZ), the archive's
  // own description imported in one rename and the statistics line appended
  // (GOOD.ZIP).
  std::map<std::string, std::string> typed, finished;
  long long longest = 0;
  for (const char* upload : {"BAD.XYZ", "GOOD.ZIP"}) {
    typed[upload] = WriteDescription(upload);
    auto started = Clock::now();
    Exit e = Run(upload);
    longest = std::max<long long>(
        longest,
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count());
    ASSERT_TRUE(e.exited) << Describe(e) << Context();
    ASSERT_EQ(e.code, std::string(upload) == "BAD.XYZ" ? 1 : 0) << Context();
    finished[upload] = ReadFile(DescriptionPath());
  }
  ASSERT_EQ(finished["BAD.XYZ"], typed["BAD.XYZ"] + failNotice);

  const unsigned seed = static_cast<unsigned>(std::random_device()());
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> delay(0, longest * 5 / 4);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
    const std::string upload = round % 2 ? "GOOD.ZIP" : "BAD.XYZ";
    WriteDescription(upload);
    {
      std::unique_ptr<TesterProcess> tester = Start(upload);
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      tester->Kill();
    }
    // As the host wrote it, or whole lines of what a whole run leaves (the
    // statistics line follows the imported description in a write of its
    // own).
    std::string description = ReadFile(DescriptionPath());
    const std::string& whole = finished[upload];
    EXPECT_TRUE(description == typed[upload] ||
                (description.size() >= 2 && description.compare(description.size() - 2, 2, "\r\n") == 0 &&
                 whole.compare(0, description.size(), description) == 0))
        << "the description file is broken:\n" << description;
    std::string log = ReadFile(node_.callerLog);
    ASSERT_EQ(log.size() % 64, 0u) << "a caller-log line was cut";
    for (const std::string& record : NewCallerLogRecords())
      ASSERT_EQ(record, CallerLine(reason));
    ASSERT_FALSE(SanitizerReport(Err())) << Err();
  }

  // Complete runs after the kills: a failing one, which mails and logs, and
  // a good one over the work directory the failing one left.
  std::string typedNow = WriteDescription("BAD.XYZ");
  Exit e = Run("BAD.XYZ");
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_EQ(e.code, 1) << Context();
  EXPECT_EQ(Fail(), kBareVerdict);
  EXPECT_FALSE(HasPass());
  EXPECT_EQ(ReadFile(DescriptionPath()), typedNow + failNotice);
  WriteDescription("GOOD.ZIP");
  e = Run("GOOD.ZIP");
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_EQ(e.code, 0) << Context();
  EXPECT_EQ(Pass(), kBareVerdict) << Context();
  EXPECT_FALSE(HasFail());
  EXPECT_FALSE(Exists(WorkDir()));
  EXPECT_EQ(HostFileProblems(), "");
  std::vector<host_node::Message> mails = NewMessagesTo("JOHN CALLER");
  ASSERT_FALSE(mails.empty());
  EXPECT_EQ(mails.back().body, "Kestrune rejected your upload of BAD.XYZ\n\n"
                               "It recorded the reason for failure as:\n" + reason + "\n\n");
  EXPECT_EQ(OwnLog(), "") << "an internal error was logged";
}

// SETUP killed at any moment of its save: KESTRUNE.INI is always one whole
// configuration, the old or the new, and the tester gives clean verdicts
// with it; the next save completes and leaves no temporary file.
TEST_F(FaultsTest, SetupKilledWhileSavingLeavesAWholeConfiguration) {
  const int rounds = Soak() ? 300 : 20;
  const char* const sysops[2] = {"SYSOP ONE", "SYSOP TWO"};
  std::array<kestrune::Configuration, 2> records;
  for (int i = 0; i < 2; ++i) {
    records[i] = kestrune::EmptyConfiguration();
    ASSERT_EQ(kestrune::LoadConfiguration(ini_, records[i]), 0);
    std::snprintf(records[i].SysopName, sizeof records[i].SysopName, "%s", sysops[i]);
  }
  const int archivers = records[0].ArchiverCount, scanners = records[0].VirusCount;
  auto save = [&](int which) {
    dos::Console console;
    setup::ScriptedKeys keys;
    kestrune::Executor executor;
    setup::SetupContext ctx(console, keys, executor);
    ctx.configFile = ini_;
    ctx.config = records[which];
    return setup::WriteConfiguration(ctx);
  };
  // Saves in a child process, the way SETUP runs beside the nodes.
  auto saveInChild = [&](int which) {
    pid_t pid = fork();
    if (pid == 0) _exit(save(which) == setup::SetupError::kNone ? 0 : 3);
    return pid;
  };
  auto started = Clock::now();
  pid_t first = saveInChild(0);
  ASSERT_GT(first, 0);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "SETUP's save failed";
  const long long saveTime =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();

  const unsigned seed = static_cast<unsigned>(std::random_device()());
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> delay(0, saveTime * 5 / 4);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
    pid_t pid = saveInChild((round + 1) % 2);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);

    kestrune::Configuration loaded = kestrune::EmptyConfiguration();
    ASSERT_EQ(kestrune::LoadConfiguration(ini_, loaded), 0) << "no configuration after the kill";
    const std::string sysop = loaded.SysopName;
    EXPECT_TRUE(sysop == sysops[0] || sysop == sysops[1]) << "SysopName " << sysop;
    EXPECT_EQ(loaded.ArchiverCount, archivers) << "a half-saved archiver table";
    EXPECT_EQ(loaded.VirusCount, scanners) << "a half-saved scanner table";
  }

  // The tester works with whatever the kills left.
  WriteDescription("GOOD.ZIP");
  Exit e = Run("GOOD.ZIP");
  ASSERT_TRUE(e.exited) << Describe(e) << Context();
  EXPECT_EQ(e.code, 0) << Context();
  EXPECT_EQ(Pass(), kBareVerdict) << Context();

  // A save that is not interrupted cleans up after the killed ones.
  ASSERT_EQ(save(0), setup::SetupError::kNone);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(home_)) {
    std::string name = entry.path().filename();
    if (name.rfind("KESTRUNE.", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"KESTRUNE.INI", "KESTRUNE.SCR"}))
      << "a temporary file of the save stays";
}

}  // namespace
