// The built tester scanning through ClamAV's daemon, as a sysop's host with
// a real database would: clamdscan --fdpass against a clamd that the test
// starts with its own configuration, socket and database (the shipped
// EICAR.NDB), running as another user when the test runs as root, so that
// only the passed file descriptors let it read the work directory. A daemon
// that is down rejects the upload as untested and mails the sysop. SETUP
// fills in clamdscan while the daemon answers its ping, clamscan after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "setup/scanner_table.h"
#include "shared/configuration.h"
#include "shared/executor.h"
#include "tests/support/installed_tester.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::Shell;
using testing_support::WriteFile;

bool HaveClamd() {
  return Shell("command -v clamd >/dev/null 2>&1 && command -v clamdscan >/dev/null 2>&1") == 0;
}

// clamd in the foreground with a configuration of the test's own.
class Clamd {
 public:
  explicit Clamd(const std::string& dir) : dir_(dir) {
    fs::create_directories(dir_ + "/db");
    fs::copy_file(testing_support::SourceDir() + "/data/install/EICAR.NDB", dir_ + "/db/EICAR.NDB");
    conf_ = dir_ + "/clamd.conf";
    std::string text = "LocalSocket " + dir_ + "/clamd.sock\nDatabaseDirectory " + dir_ +
                       "/db\nForeground yes\nLogFile " + dir_ + "/clamd.log\nTemporaryDirectory " +
                       dir_ + "\n";
    const bool asNobody = geteuid() == 0 && Shell("id nobody >/dev/null 2>&1") == 0;
    if (asNobody) text += "User nobody\n";
    WriteFile(conf_, text);
    // The daemon makes its socket after it became that user.
    if (asNobody) Shell("chown -R nobody " + dir_);
    // Every directory on the way must be open to the daemon's user.
    for (fs::path p = dir_; p != p.root_path(); p = p.parent_path())
      chmod(p.c_str(), 0755);
    Start();
  }
  ~Clamd() { Stop(); }
  void Start() {
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execlp("clamd", "clamd", ("--config-file=" + conf_).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 300 && !Answers(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool Answers() const {
    return Shell("clamdscan --config-file=" + conf_ + " --ping 1 >/dev/null 2>&1") == 0;
  }
  const std::string& conf() const { return conf_; }
  std::string Log() const { return ReadFile(dir_ + "/clamd.log"); }

 private:
  std::string dir_, conf_;
  pid_t pid_ = -1;
};

// clamdscan as the sample configuration names it; the wrapper first on PATH
// only points it at this test's daemon.
std::string PathToTheDaemonsClient(const testing_support::ScratchDir& s, const Clamd& clamd) {
  WriteFile(s / "bin/clamdscan",
            "#!/bin/sh\nexec /usr/bin/clamdscan --config-file=" + clamd.conf() + " \"$@\"\n");
  chmod((s / "bin/clamdscan").c_str(), 0755);
  return s / "bin:" + std::string(getenv("PATH"));
}

TEST(ClamdProcess, SetupChoosesClamdscanWhileTheDaemonAnswers) {
  if (!HaveClamd()) GTEST_SKIP() << "no clamd (scripts/install-deps.sh installs clamav-daemon)";
  testing_support::ScratchDir s;
  Clamd clamd(s / "clamd");
  ASSERT_TRUE(clamd.Answers()) << clamd.Log();
  ScopedEnv pathEnv("PATH", PathToTheDaemonsClient(s, clamd).c_str());
  const bool haveClamscan = !kestrune::FindOnPath("clamscan").empty();
  struct Case {
    bool daemonUp;
    const char* file;
    const char* parms;
  } cases[] = {
      {true, "clamdscan", "--fdpass -i --no-summary"},
      {false, haveClamscan ? "clamscan" : "", haveClamscan ? "-r -i --no-summary" : ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.daemonUp ? "daemon up" : "daemon down");
    if (!c.daemonUp) clamd.Stop();
    kestrune::Configuration config = kestrune::EmptyConfiguration();
    kestrune::Executor executor;
    setup::ScanScanners(config, executor);
    EXPECT_STREQ(config.Virus[0], c.file) << clamd.Log();
    EXPECT_STREQ(config.Parms[0], c.parms);
    EXPECT_EQ(config.Level[0], c.file[0] ? 1 : 0);
  }
}

TEST(ClamdProcess, UploadsAreScannedByTheDaemonAndADaemonDownRejects) {
  if (!HaveClamd()) GTEST_SKIP() << "no clamd (scripts/install-deps.sh installs clamav-daemon)";
  testing_support::ScratchDir s;
  Clamd clamd(s / "clamd");
  ASSERT_TRUE(clamd.Answers()) << clamd.Log();
  ScopedEnv pathEnv("PATH", PathToTheDaemonsClient(s, clamd).c_str());

  struct Case {
    const char* what;
    std::string member, data;
    bool daemonUp;
    int exit;
    const char* verdict;  // in PCBFAIL.TXT; nullptr: passed
    const char* log;      // in KESTRUNE.LOG ("" nothing)
  } cases[] = {
      {"clean", "README.TXT", "Nothing to see here.\r\n", true, 0, nullptr, ""},
      {"infected", "EICAR.COM", testing_support::Eicar(), true, 1, "failed virus scanning", ""},
      {"daemon down", "README.TXT", "Nothing to see here.\r\n", false, 1,
       "Upload could not be tested", "clamdscan returned 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.daemonUp) clamd.Stop();
    testing_support::InstalledTester t;
    t.SetIni("Virus=", "Virus=clamdscan");
    std::string ini = ReadFile(t.tester + "/KESTRUNE.INI");
    ini += "\r\n[clamdscan]\r\nParms=--fdpass -i --no-summary\r\nLevel=1\r\n";
    WriteFile(t.tester + "/KESTRUNE.INI", ini);
    testing_support::ScratchDir src;
    WriteFile(src / c.member, c.data);
    ASSERT_EQ(Shell("cd " + src.path() + " && zip -q -X " + t.node.dir + "/UP.ZIP " + c.member), 0);
    WriteFile(t.node.dir + "/DESC.TXT", testing_support::UploadDescription("UP.ZIP"));
    const size_t mails = t.Mail().size();
    EXPECT_EQ(t.Run({"UP.ZIP", "UPLOAD", "DESC.TXT"}), c.exit) << t.Output() << t.OwnLog();
    if (c.verdict) {
      EXPECT_NE(t.Fail().find(c.verdict), std::string::npos) << t.Fail() << t.OwnLog();
      EXPECT_FALSE(Exists(t.node.dir + "/PCBPASS.TXT"));
      EXPECT_GT(t.Mail().size(), mails) << "the sysop is mailed";
    } else {
      EXPECT_TRUE(Exists(t.node.dir + "/PCBPASS.TXT")) << t.Fail() << t.OwnLog() << clamd.Log();
    }
    if (*c.log) {
      EXPECT_NE(t.OwnLog().find(c.log), std::string::npos) << t.OwnLog();
    } else {
      EXPECT_EQ(t.OwnLog().find("returned"), std::string::npos) << t.OwnLog();
    }
  }
}

}  // namespace
