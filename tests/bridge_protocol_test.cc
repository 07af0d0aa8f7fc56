// kestrune-bridge against a DOS side played by the test (the files that
// KESTRUNE.BAT writes), for what DOSBox cannot show quickly: a bridge stopped
// in the middle of a run finishes it, and what dead nodes left is removed
// instead of being run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::Shell;
using testing_support::WriteFile;

class BridgeProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = scratch / "c";
    tester = drive + "/KESTRUNE";
    fs::create_directories(tester);
    fs::copy(testing_support::SourceDir() + "/data/install", tester,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(testing_support::BinaryDir() + "/KESTRUNE.SCR", tester + "/KESTRUNE.SCR",
                  fs::copy_options::overwrite_existing);
    // The scanner takes two seconds, so that the run is still going when the
    // bridge is told to stop.
    std::string ini = ReadFile(tester + "/KESTRUNE.INI");
    ini.replace(ini.find("Virus=clamscan"), 14, "Virus=slowscan");
    ini += "\r\n[slowscan]\r\nParms=\r\nLevel=1\r\n";
    WriteFile(tester + "/KESTRUNE.INI", ini);
    WriteFile(tester + "/slowscan", "#!/bin/sh\nsleep 2\nexit 0\n");
    chmod((tester + "/slowscan").c_str(), 0755);
    host_node::NodeSettings settings;
    settings.drive = 0;
    node = host_node::MakeNode(drive + "/PCB/NODE1", settings);
    ASSERT_EQ(Shell("cd " + node.dir + " && echo hello >README.TXT && zip -q -X UP.ZIP README.TXT"),
              0);
    WriteFile(node.dir + "/DESC.TXT", "UP.ZIP           1234  03-07-95  Hello\r\n");
  }
  void TearDown() override {
    if (bridge > 0) {
      kill(bridge, SIGKILL);
      waitpid(bridge, nullptr, 0);
    }
  }

  void StartBridge(const char* runLimit = nullptr) {
    log = scratch / "bridge.log";
    const std::string program = testing_support::BinaryDir() + "/kestrune-bridge";
    bridge = fork();
    ASSERT_GE(bridge, 0);
    if (bridge == 0) {
      setenv("KESTRUNE_DRIVE_C", drive.c_str(), 1);
      setenv("KESTRUNE_HOME", tester.c_str(), 1);
      if (runLimit) setenv("KESTRUNE_BRIDGE_RUN_LIMIT", runLimit, 1);
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  int StopBridge(int limitSeconds) {
    kill(bridge, SIGTERM);
    int status = 0;
    for (int i = 0; i < limitSeconds * 10; ++i) {
      if (waitpid(bridge, &status, WNOHANG) == bridge) {
        bridge = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }
  static bool WaitFor(const std::string& path, int limitSeconds) {
    for (int i = 0; i < limitSeconds * 10 && !Exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Exists(path);
  }
  // The request as KESTRUNE.BAT leaves it in the node directory.
  void Request(const std::string& args) {
    WriteFile(node.dir + "/KBRIDGE.ENV", "PATH=Z:\\\r\nPCBDAT=C:\\PCB\\NODE1\\PCBOARD.DAT\r\n");
    WriteFile(node.dir + "/KBRIDGE.TMP", "C:\\PCB\\NODE1\r\nARGS " + args + "\r\n");
    fs::rename(node.dir + "/KBRIDGE.TMP", node.dir + "/KBRIDGE.REQ");
  }
  static void Age(const std::string& path, int seconds) {
    struct utimbuf t;
    t.actime = t.modtime = time(nullptr) - seconds;
    utime(path.c_str(), &t);
  }

  testing_support::ScratchDir scratch;
  std::string drive, tester, log;
  host_node::Node node;
  pid_t bridge = -1;
};

TEST_F(BridgeProtocol, StoppedInTheMiddleOfARunItFinishesIt) {
  StartBridge();
  ASSERT_TRUE(WaitFor(tester + "/KESTRUNE.BAT", 10)) << ReadFile(log);
  Request("C:\\PCB\\NODE1\\UP.ZIP UPLOAD C:\\PCB\\NODE1\\DESC.TXT");
  WriteFile(tester + "/KBQUEUE.TXT", "C:\\PCB\\NODE1\r\n");
  ASSERT_TRUE(WaitFor(node.dir + "/KBRIDGE.RUN", 10)) << ReadFile(log);
  EXPECT_TRUE(Exists(node.dir + "/KBRIDGE.ALV"));
  EXPECT_EQ(StopBridge(60), 0) << ReadFile(log);
  // The tester ran to its verdict and the answer is there for the batch file.
  EXPECT_EQ(ReadFile(node.dir + "/PCBPASS.TXT"), "\r\n\r") << ReadFile(log);
  EXPECT_TRUE(Exists(node.dir + "/KBRIDGE.BAT")) << ReadFile(log);
  EXPECT_FALSE(Exists(node.dir + "/KBRIDGE.RUN"));
  // The node directory is remembered for the next start.
  EXPECT_NE(ReadFile(tester + "/KBNODES.TXT").find(node.dir), std::string::npos);
}

// A tester that does not end (here its scanner hangs) is stopped after the
// bridge's limit, with its scanner, and the upload it did not finish testing
// is rejected: the node, which waits as long as the bridge is alive, is
// answered.
TEST_F(BridgeProtocol, OverlongRunIsStoppedAndRejected) {
  // The scanner may write only in the work tree: its process number goes
  // into its temporary directory, read while it hangs.
  WriteFile(tester + "/slowscan", "#!/bin/sh\necho $$ >\"$TMPDIR/scanner.pid\"\nexec sleep 600\n");
  StartBridge("2");
  ASSERT_TRUE(WaitFor(tester + "/KESTRUNE.BAT", 10)) << ReadFile(log);
  Request("C:\\PCB\\NODE1\\UP.ZIP UPLOAD C:\\PCB\\NODE1\\DESC.TXT");
  WriteFile(tester + "/KBQUEUE.TXT", "C:\\PCB\\NODE1\r\n");
  const std::string pidFile = tester + "/WORK001.TMP/scanner.pid";
  ASSERT_TRUE(WaitFor(pidFile, 30)) << ReadFile(log);
  std::string told;
  for (int i = 0; i < 100 && told.find('\n') == std::string::npos; ++i) {
    told = ReadFile(pidFile);
    if (told.find('\n') == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const pid_t scanner = static_cast<pid_t>(std::atol(told.c_str()));
  ASSERT_GT(scanner, 0);
  ASSERT_TRUE(WaitFor(node.dir + "/KBRIDGE.BAT", 30)) << ReadFile(log);
  EXPECT_TRUE(Exists(node.dir + "/PCBFAIL.TXT")) << ReadFile(log);
  EXPECT_FALSE(Exists(node.dir + "/PCBPASS.TXT"));
  // A bound for a loaded machine (ended but not yet reaped counts as gone).
  bool gone = false;
  for (int i = 0; i < 10 && !gone; ++i) gone = !testing_support::ProcessRuns(scanner);
  EXPECT_TRUE(gone) << "the hanging scanner still runs";
  EXPECT_EQ(StopBridge(30), 0);
}

TEST_F(BridgeProtocol, WhatDeadNodesLeftIsRemovedNotRun) {
  // A node the bridge knows from an earlier start: a request whose batch
  // file gave up long ago, and an answer nobody called.
  WriteFile(tester + "/KBNODES.TXT", node.dir + "\n");
  Request("C:\\PCB\\NODE1\\UP.ZIP UPLOAD C:\\PCB\\NODE1\\DESC.TXT");
  WriteFile(node.dir + "/KBRIDGE.BAT", "@ECHO OFF\r\n");
  WriteFile(node.dir + "/KBRIDGE.CO1", "old output");
  for (const char* name : {"KBRIDGE.REQ", "KBRIDGE.ENV", "KBRIDGE.BAT", "KBRIDGE.CO1"})
    Age(node.dir + "/" + name, 600);
  StartBridge();
  ASSERT_TRUE(WaitFor(tester + "/KESTRUNE.BAT", 10)) << ReadFile(log);
  // The old request is deleted once its node has not answered the bridge's
  // question whether it still waits (KBRIDGE.ALV left alone).
  for (int i = 0; i < 100 && (Exists(node.dir + "/KBRIDGE.BAT") || Exists(node.dir + "/KBRIDGE.REQ"));
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const char* name : {"KBRIDGE.REQ", "KBRIDGE.ENV", "KBRIDGE.BAT", "KBRIDGE.CO1",
                           "KBRIDGE.RUN", "KBRIDGE.ALV", "PCBPASS.TXT", "PCBFAIL.TXT"})
    EXPECT_FALSE(Exists(node.dir + "/" + name)) << name << "\n" << ReadFile(log);
  // A fresh request of the same node is served.
  Request("C:\\PCB\\NODE1\\UP.ZIP TEST");
  EXPECT_TRUE(WaitFor(node.dir + "/KBRIDGE.BAT", 60)) << ReadFile(log);
  EXPECT_EQ(ReadFile(node.dir + "/PCBPASS.TXT"), "\r\n\r");
  EXPECT_EQ(StopBridge(30), 0);
}

// The node gives up while its tester runs (the batch file deletes the run's
// files and leaves PCBFAIL.TXT): the tester is stopped, and what it would
// have said never reaches the node: no pass, no answer.
TEST_F(BridgeProtocol, ResultAfterTheNodeGaveUpIsDiscarded) {
  WriteFile(tester + "/slowscan",
            "#!/bin/sh\necho $$ >\"$TMPDIR/scanner.pid\"\nsleep 30\nexit 0\n");
  // The scanner writes only in its work tree: its temporary directory.
  const std::string pidFile = tester + "/WORK001.TMP/scanner.pid";
  StartBridge();
  ASSERT_TRUE(WaitFor(tester + "/KESTRUNE.BAT", 10)) << ReadFile(log);
  WriteFile(node.dir + "/PCBFAIL.TXT", "\r\nKestrune: your upload could not be tested\r\n");
  Request("C:\\PCB\\NODE1\\UP.ZIP UPLOAD C:\\PCB\\NODE1\\DESC.TXT");
  WriteFile(tester + "/KBQUEUE.TXT", "C:\\PCB\\NODE1\r\n");
  ASSERT_TRUE(WaitFor(pidFile, 20)) << ReadFile(log);
  // What KESTRUNE.BAT does when it gives up.
  for (const auto& e : fs::directory_iterator(node.dir))
    if (e.path().filename().string().rfind("KBRIDGE.", 0) == 0) fs::remove(e.path());
  const pid_t scanner = static_cast<pid_t>(std::atol(ReadFile(pidFile).c_str()));
  // Long before its own end (30 s): a bound for a loaded machine.
  bool gone = false;
  for (int i = 0; i < 10 && !gone; ++i) gone = !testing_support::ProcessRuns(scanner);
  EXPECT_TRUE(gone) << "the scanner of a run nobody waits for still runs";
  // Time for a verdict of the stopped run to turn up, were it still to come.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_FALSE(Exists(node.dir + "/PCBPASS.TXT"));
  EXPECT_TRUE(Exists(node.dir + "/PCBFAIL.TXT"));
  EXPECT_FALSE(Exists(node.dir + "/KBRIDGE.BAT"));
  EXPECT_NE(ReadFile(log).find("result discarded"), std::string::npos) << ReadFile(log);
  EXPECT_EQ(StopBridge(30), 0);
}

// Requests written on the DOS side that name paths outside every drive
// directory (through "..", through a link, or from another directory than
// the one they lie in) are refused: the upload is rejected as untested, the
// node answered, the file outside untouched, and the bridge says why.
TEST_F(BridgeProtocol, PathsOutsideTheDrivesAreRefused) {
  const std::string outside = scratch / "outside";
  fs::create_directories(outside);
  const std::string victim = "VICTIM.TXT           1234  03-07-95  Not the host's\r\n";
  WriteFile(outside + "/VICTIM.TXT", victim);
  ASSERT_EQ(Shell("cp " + node.dir + "/UP.ZIP " + outside + "/UP.ZIP"), 0);
  ASSERT_EQ(symlink(outside.c_str(), (drive + "/LINK").c_str()), 0);
  struct Case {
    const char* what;
    std::string dosDir, args, log;
  } cases[] = {
      {"description through ..", "C:\\PCB\\NODE1",
       "C:\\PCB\\NODE1\\UP.ZIP UPLOAD C:\\..\\outside\\VICTIM.TXT", "the description file"},
      {"description through a link", "C:\\PCB\\NODE1",
       "C:\\PCB\\NODE1\\UP.ZIP UPLOAD C:\\LINK\\VICTIM.TXT", "the description file"},
      {"upload through a link", "C:\\PCB\\NODE1", "C:\\LINK\\UP.ZIP UPLOAD DESC.TXT", "the upload"},
      {"relative upload through ..", "C:\\PCB\\NODE1",
       "..\\..\\..\\outside\\UP.ZIP UPLOAD DESC.TXT", "the upload"},
      {"another directory", "C:\\..\\outside", "C:\\PCB\\NODE1\\UP.ZIP UPLOAD DESC.TXT",
       "its directory"},
  };
  WriteFile(tester + "/KBNODES.TXT", node.dir + "\n");
  StartBridge();
  ASSERT_TRUE(WaitFor(tester + "/KESTRUNE.BAT", 10)) << ReadFile(log);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(node.dir + "/KBRIDGE.BAT");
    WriteFile(node.dir + "/PCBPASS.TXT", "left over\r\n");
    WriteFile(node.dir + "/KBRIDGE.ENV", "PCBDAT=C:\\PCB\\NODE1\\PCBOARD.DAT\r\n");
    WriteFile(node.dir + "/KBRIDGE.TMP", c.dosDir + "\r\nARGS " + c.args + "\r\n");
    fs::rename(node.dir + "/KBRIDGE.TMP", node.dir + "/KBRIDGE.REQ");
    ASSERT_TRUE(WaitFor(node.dir + "/KBRIDGE.BAT", 10)) << ReadFile(log);
    EXPECT_NE(ReadFile(node.dir + "/PCBFAIL.TXT").find("could not be tested"), std::string::npos);
    EXPECT_FALSE(Exists(node.dir + "/PCBPASS.TXT"));
    EXPECT_FALSE(Exists(node.dir + "/KBRIDGE.RUN"));
    EXPECT_NE(ReadFile(log).find("request refused: " + c.log), std::string::npos) << ReadFile(log);
  }
  EXPECT_EQ(ReadFile(outside + "/VICTIM.TXT"), victim);
  EXPECT_EQ(ReadFile(tester + "/KESTRUNE.LOG"), "");  // the tester never ran

  // A queue line naming a directory outside the drives makes no node of it:
  // a request there is never run.
  WriteFile(outside + "/KBRIDGE.ENV", "");
  WriteFile(outside + "/KBRIDGE.REQ", "C:\\..\\outside\r\nARGS C:\\..\\outside\\UP.ZIP TEST\r\n");
  WriteFile(tester + "/KBQUEUE.TXT", "C:\\..\\outside\r\nC:\\LINK\r\n");
  for (int i = 0; i < 30 && Exists(tester + "/KBQUEUE.TXT"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(Exists(outside + "/KBRIDGE.REQ"));
  EXPECT_FALSE(Exists(outside + "/KBRIDGE.RUN"));
  EXPECT_FALSE(Exists(outside + "/PCBFAIL.TXT"));
  EXPECT_EQ(ReadFile(tester + "/KBNODES.TXT").find("outside"), std::string::npos);
  EXPECT_NE(ReadFile(log).find("lies outside every KESTRUNE_DRIVE_ directory: not served"),
            std::string::npos)
      << ReadFile(log);
  EXPECT_EQ(StopBridge(30), 0);
}

}  // namespace
