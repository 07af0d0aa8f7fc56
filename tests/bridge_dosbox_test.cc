// The host's side under Debian's real DOSBox, headless: the PCBTEST.BAT that
// SETUP writes runs in DOSBox's own command interpreter, reaches the
// KESTRUNE.BAT that kestrune-bridge wrote, and the bridge runs the tester on
// the Linux side. Drive C: is a scratch directory holding the tester
// directory C:\KESTRUNE and the nodes C:\PCB\NODEn; each DOSBox is one node,
// its COM1 a null-modem line into a socket of the test. After PCBTEST.BAT the
// node asks `IF EXIST` for the verdict files, as the host does, and notes
// what DOS saw.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "setup/save.h"
#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::Shell;
using testing_support::WriteFile;

using Clock = std::chrono::steady_clock;

using testing_support::Dos;

const std::string kEicar = testing_support::Eicar();

// The caller's end of a node's COM1: DOSBox's null modem connects to this
// socket, and everything it receives is kept.
class CallerSocket {
 public:
  CallerSocket() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listen_, 1);
    reader_ = std::thread([this] { Read(); });
  }
  ~CallerSocket() {
    done_ = true;
    if (reader_.joinable()) reader_.join();
    close(listen_);
  }
  int port() const { return port_; }
  // What arrived; call after DOSBox has ended.
  std::string Received() {
    done_ = true;
    if (reader_.joinable()) reader_.join();
    return received_;
  }

 private:
  void Read() {
    int conn = -1;
    while (!done_ || conn >= 0) {
      pollfd p{conn >= 0 ? conn : listen_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) {
        if (done_) break;
        continue;
      }
      if (conn < 0) {
        conn = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        continue;
      }
      char buf[4096];
      ssize_t n = read(conn, buf, sizeof buf);
      if (n <= 0) {
        close(conn);
        conn = -1;
        if (done_) break;
        continue;
      }
      received_.append(buf, static_cast<size_t>(n));
    }
    if (conn >= 0) close(conn);
  }

  int listen_ = -1, port_ = 0;
  std::atomic<bool> done_{false};
  std::string received_;
  std::thread reader_;
};

bool HaveDosbox() { return Shell("command -v dosbox >/dev/null 2>&1") == 0; }

class BridgeDosbox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDosbox()) GTEST_SKIP() << "dosbox is not installed (scripts/install-deps.sh installs it)";
    drive = scratch / "c";
    UseTesterDirectory(drive + "/KESTRUNE", 0);
  }
  // The tester directory: C:\KESTRUNE, or with a drive letter a directory
  // of its own mounted as that drive (K:\ holding the tester).
  void UseTesterDirectory(const std::string& dir, char letter) {
    tester = dir;
    testerDrive = letter;
    fs::create_directories(tester);
    fs::copy(testing_support::SourceDir() + "/data/install", tester,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(testing_support::BinaryDir() + "/KESTRUNE.SCR", tester + "/KESTRUNE.SCR",
                  fs::copy_options::overwrite_existing);
    // clamscan with the one EICAR signature shipped beside the tester,
    // named from a node directory (C:\PCB\NODEn).
    std::string ini = ReadFile(tester + "/KESTRUNE.INI");
    const std::string parms = "Parms=-r -i --no-summary";
    ASSERT_NE(ini.find(parms), std::string::npos);
    const std::string db =
        fs::relative(tester + "/EICAR.NDB", fs::path(drive) / "PCB" / "NODE1").string();
    ini.replace(ini.find(parms), parms.size(), "Parms=-r -i -d " + db);
    WriteFile(tester + "/KESTRUNE.INI", ini);
  }
  // clamscan behind a program of that name, first on the bridge's PATH,
  // that notes its process number and waits `seconds`, so that a run is
  // still going when the test acts on it. It writes only in its work tree:
  // the note goes into its temporary directory (ScannerPidFile).
  void SlowScanner(int seconds) {
    slowBin = scratch / "slowbin";
    WriteFile(slowBin + "/clamscan", "#!/bin/sh\necho $$ >\"$TMPDIR/scanner.pid\"\nsleep " +
                                         std::to_string(seconds) +
                                         "\nexec /usr/bin/clamscan \"$@\"\n");
    chmod((slowBin + "/clamscan").c_str(), 0755);
  }
  // Where node n's slow scanner notes its process number.
  std::string ScannerPidFile(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "/WORK%03d.TMP/scanner.pid", n);
    return tester + name;
  }
  void TearDown() override {
    if (bridge > 0) StopBridge();
  }

  // Node n in C:\PCB\NODEn with the PCBTEST.BAT that SETUP writes when it
  // runs in C:\KESTRUNE.
  host_node::Node MakeNode(int n) {
    host_node::NodeSettings settings;
    settings.node = static_cast<uint8_t>(n);
    settings.drive = 0;
    host_node::Node node =
        host_node::MakeNode(drive + "/PCB/NODE" + std::to_string(n), settings);
    std::string command;
    {
      ScopedEnv c("KESTRUNE_DRIVE_C", drive.c_str());
      const std::string k = testerDrive ? tester : "";
      ScopedEnv t(TesterDriveVariable().c_str(), testerDrive ? k.c_str() : nullptr);
      ScopedCwd cwd(tester);
      command = setup::TesterCommand("");
    }
    EXPECT_EQ(command, testerDrive ? std::string(1, testerDrive) + ":\\kestrune"
                                   : std::string("C:\\KESTRUNE\\kestrune"));
    WriteFile(node.dir + "/PCBTEST.BAT", Dos(setup::NewBatchText(command)));
    return node;
  }

  // An upload in the node directory made with Info-ZIP, and the host's
  // description file DESC.TXT for it.
  void Upload(const host_node::Node& node, const std::string& name, const std::string& member,
              const std::string& data, const std::string& desc = "DESC.TXT") {
    testing_support::ScratchDir src;
    WriteFile(src / member, data);
    ASSERT_EQ(Shell("cd " + src.path() + " && zip -q -X " + node.dir + "/" + name + " " + member), 0);
    std::string head = name;
    head.resize(13, ' ');
    head += "    1234  03-07-95";
    WriteFile(node.dir + "/" + desc, head + "  A caller's description\r\n");
  }

  void StartBridge(std::string program = testing_support::BinaryDir() + "/kestrune-bridge") {
    bridgeLog = scratch / "bridge.log";
    if (Exists(bridgeLog)) {
      // A bridge started again: the earlier one's lines stay in the log.
      fs::rename(bridgeLog, scratch / ("bridge" + std::to_string(++bridgeStarts) + ".log"));
    }
    bridge = fork();
    ASSERT_GE(bridge, 0);
    if (bridge == 0) {
      setenv("KESTRUNE_DRIVE_C", drive.c_str(), 1);
      if (testerDrive)
        setenv(TesterDriveVariable().c_str(), tester.c_str(), 1);
      else
        setenv("KESTRUNE_HOME", tester.c_str(), 1);
      unsetenv("PCBDAT");
      if (!giveUp.empty()) setenv("KESTRUNE_BRIDGE_GIVE_UP", giveUp.c_str(), 1);
      if (!slowBin.empty()) setenv("PATH", (slowBin + ":" + getenv("PATH")).c_str(), 1);
      int log = open(bridgeLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      dup2(log, 2);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !Exists(tester + "/KESTRUNE.BAT"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(Exists(tester + "/KESTRUNE.BAT")) << ReadFile(bridgeLog);
  }
  // SIGTERM; the exit status of the bridge.
  int StopBridge() {
    kill(bridge, SIGTERM);
    int status = 0;
    for (int i = 0; i < 600; ++i) {
      if (waitpid(bridge, &status, WNOHANG) == bridge) {
        bridge = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(bridge, SIGKILL);
    waitpid(bridge, &status, 0);
    bridge = -1;
    return -1;
  }

  // Starts DOSBox as node n: runs PCBTEST.BAT with the host's three
  // arguments, then notes in SEEN.TXT which verdict DOS finds.
  pid_t StartNode(int n, const std::string& upload, int callerPort) {
    return StartNodeIn(n, n, upload, "DESC.TXT", "SEEN.TXT", callerPort);
  }
  // DOSBox number n in the directory of node `dir`, noting the verdict in
  // `seen`.
  pid_t StartNodeIn(int n, int dirNumber, const std::string& upload, const std::string& desc,
                    const std::string& seen, int callerPort) {
    const std::string conf = scratch / ("dosbox" + std::to_string(n) + ".conf");
    std::string serial = "serial1=disabled\n";
    if (callerPort > 0)
      serial = "serial1=nullmodem server:127.0.0.1 port:" + std::to_string(callerPort) +
               " transparent:1\n";
    WriteFile(conf,
              "[sdl]\noutput=surface\n[cpu]\ncycles=auto\n[mixer]\nnosound=true\n"
              "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[speaker]\npcspeaker=false\n"
              "tandy=off\n[serial]\n" + serial + "[autoexec]\n");
    const std::string dosDir = "C:\\PCB\\NODE" + std::to_string(dirNumber);
    std::vector<std::string> args{"dosbox", "-conf", conf, "-c", "mount c " + drive};
    if (testerDrive) {
      args.push_back("-c");
      args.push_back(std::string("mount ") + testerDrive + " " + tester);
    }
    args.insert(args.end(), {
                                  "-c", "c:",
                                  "-c", "cd \\PCB\\NODE" + std::to_string(dirNumber),
                                  "-c", "SET PCBDAT=" + dosDir + "\\PCBOARD.DAT",
                                  "-c", "CALL PCBTEST.BAT " + dosDir + "\\" + upload + " UPLOAD " +
                                            dosDir + "\\" + desc,
                                  "-c", "IF EXIST PCBPASS.TXT ECHO PASS>> " + seen,
                                  "-c", "IF EXIST PCBFAIL.TXT ECHO FAIL>> " + seen,
                                  "-c", "exit"});
    const std::string log = scratch / ("dosbox" + std::to_string(n) + ".log");
    const std::string home = scratch.path();
    pid_t pid = fork();
    if (pid == 0) {
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("HOME", home.c_str(), 1);  // DOSBox writes its own settings there
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("dosbox", argv.data());
      _exit(127);
    }
    return pid;
  }

  // Waits for a DOSBox; the seconds it took, or -1 when it had to be killed
  // after `limit` seconds.
  static double WaitNode(pid_t pid, int limit) {
    const auto start = Clock::now();
    int status = 0;
    while (std::chrono::duration<double>(Clock::now() - start).count() < limit) {
      if (waitpid(pid, &status, WNOHANG) == pid)
        return std::chrono::duration<double>(Clock::now() - start).count();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }

  static std::vector<std::string> BridgeFiles(const std::string& dir) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("KBRIDGE.", 0) == 0) left.push_back(name);
    }
    return left;
  }

  std::string Logs(int nodes) const {
    std::string text;
    for (int i = 1; i <= bridgeStarts; ++i)
      text += "bridge (start " + std::to_string(i) + "):\n" +
              ReadFile(scratch / ("bridge" + std::to_string(i) + ".log"));
    text += "bridge:\n" + ReadFile(bridgeLog);
    text += "\nKESTRUNE.LOG:\n" + ReadFile(tester + "/KESTRUNE.LOG");
    for (int n = 1; n <= nodes; ++n)
      text += "\ndosbox " + std::to_string(n) + ":\n" +
              ReadFile(scratch / ("dosbox" + std::to_string(n) + ".log"));
    return text;
  }

  std::string TesterDriveVariable() const {
    return std::string("KESTRUNE_DRIVE_") + (testerDrive ? testerDrive : 'K');
  }

  testing_support::ScratchDir scratch;
  std::string drive, tester, bridgeLog;
  std::string giveUp;  // KESTRUNE_BRIDGE_GIVE_UP for the bridge, when set
  std::string slowBin;  // first on the bridge's PATH, when set
  int bridgeStarts = 0;
  char testerDrive = 0;
  pid_t bridge = -1;
};

// Two nodes test at once: a clean ZIP passes on node 1, the EICAR test file
// in a ZIP fails on node 2 with its notice, and each verdict lands in its own
// node, seen by DOS. Node 1's caller gets the tester's screen over COM1.
TEST_F(BridgeDosbox, TwoNodesAtOnceEachGetTheirVerdict) {
  host_node::Node one = MakeNode(1), two = MakeNode(2);
  Upload(one, "CLEAN.ZIP", "README.TXT", "Nothing to see here.\r\n");
  Upload(two, "EICAR.ZIP", "EICAR.COM", kEicar);
  StartBridge();
  CallerSocket caller;
  const pid_t a = StartNode(1, "CLEAN.ZIP", caller.port());
  const pid_t b = StartNode(2, "EICAR.ZIP", 0);
  const double ta = WaitNode(a, 240), tb = WaitNode(b, 240);
  ASSERT_GE(ta, 0) << Logs(2);
  ASSERT_GE(tb, 0) << Logs(2);

  EXPECT_EQ(ReadFile(one.dir + "/SEEN.TXT"), "PASS\r\n") << Logs(2);
  EXPECT_EQ(ReadFile(one.dir + "/PCBPASS.TXT"), "\r\n\r");
  EXPECT_FALSE(Exists(one.dir + "/PCBFAIL.TXT"));

  EXPECT_EQ(ReadFile(two.dir + "/SEEN.TXT"), "FAIL\r\n") << Logs(2);
  EXPECT_EQ(ReadFile(two.dir + "/PCBFAIL.TXT"),
            "\r\n\r\r\nYour upload failed virus scanning!  Though this does not positively mean\r\n"
            "it contains a virus, it is likely.  Please check your file and your\r\n"
            "system carefully.  The sysop will examine your upload further.\r\n");
  EXPECT_FALSE(Exists(two.dir + "/PCBPASS.TXT"));
  EXPECT_NE(ReadFile(two.dir + "/DESC.TXT").find("Kestrune> POSSIBLE VIRUS INFECTION!!"),
            std::string::npos);
  // The rejection went into node 2's caller log, which the tester finds
  // through PCBDAT as DOS set it; node 1's did not get it.
  EXPECT_NE(ReadFile(two.callerLog).find("Kestrune> POSSIBLE VIRUS"), std::string::npos);
  EXPECT_EQ(ReadFile(one.callerLog).find("VIRUS"), std::string::npos);

  // The caller saw the status screen (ANSI, from the node's COM1).
  const std::string received = caller.Received();
  EXPECT_NE(received.find("\x1b["), std::string::npos) << received.size() << " bytes";
  // Nothing of the exchange is left in the nodes.
  EXPECT_TRUE(BridgeFiles(one.dir).empty()) << BridgeFiles(one.dir)[0];
  EXPECT_TRUE(BridgeFiles(two.dir).empty()) << BridgeFiles(two.dir)[0];
  EXPECT_EQ(StopBridge(), 0);
}

// The tester directory as a drive of its own (the package's /opt/kestrune
// mounted as K:): PCBTEST.BAT runs K:\kestrune, the bridge is started with
// no KESTRUNE_HOME, as the tester directory's program.
TEST_F(BridgeDosbox, TesterDirectoryAsItsOwnDrive) {
  UseTesterDirectory(scratch / "k", 'K');
  for (const char* program : {"kestrune", "kestrune-bridge", "kestrune-inventory"})
    fs::copy_file(testing_support::BinaryDir() + "/" + program, tester + "/" + program);
  host_node::Node one = MakeNode(1);
  Upload(one, "CLEAN.ZIP", "README.TXT", "Nothing to see here.\r\n");
  StartBridge(tester + "/kestrune-bridge");
  const pid_t a = StartNode(1, "CLEAN.ZIP", 0);
  ASSERT_GE(WaitNode(a, 240), 0) << Logs(1);
  EXPECT_EQ(ReadFile(one.dir + "/SEEN.TXT"), "PASS\r\n") << Logs(1);
  EXPECT_EQ(ReadFile(one.dir + "/PCBPASS.TXT"), "\r\n\r");
  EXPECT_TRUE(BridgeFiles(one.dir).empty());
  EXPECT_EQ(StopBridge(), 0);
}

// A tester that cannot start (here: no bridge ever wrote KESTRUNE.BAT, so
// DOS finds no such command) leaves the verdict the batch file put down
// before it: the upload is rejected, an old PCBPASS.TXT is gone.
TEST_F(BridgeDosbox, ATesterThatCannotStartLeavesTheUploadRejected) {
  host_node::Node one = MakeNode(1);
  Upload(one, "CLEAN.ZIP", "README.TXT", "Nothing to see here.\r\n");
  WriteFile(one.dir + "/PCBPASS.TXT", "from an earlier upload\r\n");
  ASSERT_EQ(ReadFile(tester + "/" + setup::kUntestedFile), std::string(setup::kUntestedText) + "\r\n");
  ASSERT_FALSE(Exists(tester + "/KESTRUNE.BAT"));
  const pid_t a = StartNode(1, "CLEAN.ZIP", 0);
  ASSERT_GE(WaitNode(a, 120), 0) << Logs(1);
  EXPECT_EQ(ReadFile(one.dir + "/SEEN.TXT"), "FAIL\r\n") << Logs(1);
  EXPECT_EQ(ReadFile(one.dir + "/PCBFAIL.TXT"), "Kestrune> Upload could not be tested\r\n");
  EXPECT_FALSE(Exists(one.dir + "/PCBPASS.TXT"));
}

// What DOS leaves when no verdict comes: the upload rejected as untested.
void ExpectRejectedAsUntested(const std::string& dir, const std::string& logs) {
  EXPECT_EQ(ReadFile(dir + "/SEEN.TXT"), "FAIL\r\n") << logs;
  EXPECT_NE(ReadFile(dir + "/PCBFAIL.TXT").find("could not be tested"), std::string::npos)
      << ReadFile(dir + "/PCBFAIL.TXT");
  EXPECT_FALSE(Exists(dir + "/PCBPASS.TXT"));
}

// With the bridge stopped, KESTRUNE.BAT (still there from its last start)
// gives up after its time and rejects the upload as untested: it is never
// passed unseen.
TEST_F(BridgeDosbox, NoBridgeRejectsTheUploadAsUntested) {
  giveUp = "6";
  host_node::Node one = MakeNode(1);
  Upload(one, "CLEAN.ZIP", "README.TXT", "Nothing to see here.\r\n");
  StartBridge();
  ASSERT_EQ(StopBridge(), 0);
  const auto start = Clock::now();
  const pid_t a = StartNode(1, "CLEAN.ZIP", 0);
  ASSERT_GE(WaitNode(a, 120), 0) << Logs(1);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LT(seconds, 30.0);
  ExpectRejectedAsUntested(one.dir, Logs(1));
  EXPECT_TRUE(BridgeFiles(one.dir).empty());
  EXPECT_NE(ReadFile(tester + "/KESTRUNE.LOG").find("CLEAN.ZIP rejected as untested"),
            std::string::npos);
}

// The bridge is killed while the tester runs (the scanner still waits): the
// tester ends with it, and the node either gives up with the upload rejected
// as untested, or, when a bridge starts again in time, gets the verdict of a
// new run of the tester. Nothing the first run would have said turns up
// later.
TEST_F(BridgeDosbox, KilledBridgeRejectsOrARestartedOneTakesOver) {
  struct Case {
    bool restart;
    const char* seen;
  } cases[] = {{false, "FAIL\r\n"}, {true, "FAIL\r\n"}};
  giveUp = "8";
  SlowScanner(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restart ? "restarted" : "not restarted");
    const int n = c.restart ? 2 : 1;
    host_node::Node node = MakeNode(n);
    Upload(node, "EICAR.ZIP", "EICAR.COM", kEicar);
    const std::string pidFile = ScannerPidFile(n);
    StartBridge();
    const pid_t a = StartNode(n, "EICAR.ZIP", 0);
    for (int i = 0; i < 300 && !Exists(pidFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(Exists(pidFile)) << Logs(n);
    kill(bridge, SIGKILL);
    waitpid(bridge, nullptr, 0);
    bridge = -1;
    const pid_t scanner = static_cast<pid_t>(std::atol(ReadFile(pidFile).c_str()));
    // The tester stops its scanner with a grace period before SIGKILL; a
    // scanner that has ended but is not reaped yet counts as gone. A bound
    // for a loaded machine, not a measure of speed.
    bool gone = false;
    for (int i = 0; i < 10 && !gone; ++i) gone = !testing_support::ProcessRuns(scanner);
    EXPECT_TRUE(gone) << "the killed bridge's scanner still runs";
    if (c.restart) StartBridge();
    ASSERT_GE(WaitNode(a, 120), 0) << Logs(n);
    EXPECT_EQ(ReadFile(node.dir + "/SEEN.TXT"), c.seen) << Logs(n);
    EXPECT_FALSE(Exists(node.dir + "/PCBPASS.TXT")) << Logs(n);
    const std::string fail = ReadFile(node.dir + "/PCBFAIL.TXT");
    if (c.restart) {
      EXPECT_NE(fail.find("failed virus scanning"), std::string::npos) << fail << Logs(n);
      EXPECT_NE(ReadFile(bridgeLog).find("taking over the run"), std::string::npos) << Logs(n);
      EXPECT_EQ(StopBridge(), 0);
    } else {
      // Either the tester's own word (it was ended) or the batch file's.
      EXPECT_TRUE(fail.find("Testing was interrupted") != std::string::npos ||
                  fail.find("could not be tested") != std::string::npos)
          << fail << Logs(n);
    }
    EXPECT_TRUE(BridgeFiles(node.dir).empty()) << Logs(n);
  }
}

// A bridge started after the node wrote its request (longer ago than a
// fresh one) serves it, since the node shows that it still waits.
TEST_F(BridgeDosbox, BridgeStartedLateServesTheWaitingNode) {
  giveUp = "30";
  host_node::Node one = MakeNode(1);
  Upload(one, "CLEAN.ZIP", "README.TXT", "Nothing to see here.\r\n");
  StartBridge();
  ASSERT_EQ(StopBridge(), 0);
  const pid_t a = StartNode(1, "CLEAN.ZIP", 0);
  for (int i = 0; i < 100 && !Exists(one.dir + "/KBRIDGE.REQ"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::seconds(7));
  StartBridge();
  ASSERT_GE(WaitNode(a, 120), 0) << Logs(1);
  EXPECT_EQ(ReadFile(one.dir + "/SEEN.TXT"), "PASS\r\n") << Logs(1);
  EXPECT_EQ(ReadFile(one.dir + "/PCBPASS.TXT"), "\r\n\r");
  EXPECT_FALSE(Exists(one.dir + "/PCBFAIL.TXT"));
  EXPECT_EQ(ReadFile(bridgeLog).find("stale"), std::string::npos) << Logs(1);
  EXPECT_EQ(StopBridge(), 0);
}

// A description file named from DOS outside the drive: the request is
// refused, DOS finds the upload rejected as untested, and the file outside
// is left as it was.
TEST_F(BridgeDosbox, DescriptionOutsideTheDrivesIsRefused) {
  host_node::Node one = MakeNode(1);
  Upload(one, "CLEAN.ZIP", "README.TXT", "Nothing to see here.\r\n");
  const std::string victim = scratch / "outside/VICTIM.TXT";
  WriteFile(victim, "CLEAN.ZIP            1234  03-07-95  Not the host's\r\n");
  StartBridge();
  const pid_t a = StartNodeIn(1, 1, "CLEAN.ZIP", "..\\..\\..\\outside\\VICTIM.TXT", "SEEN.TXT", 0);
  ASSERT_GE(WaitNode(a, 120), 0) << Logs(1);
  ExpectRejectedAsUntested(one.dir, Logs(1));
  EXPECT_EQ(ReadFile(victim), "CLEAN.ZIP            1234  03-07-95  Not the host's\r\n");
  EXPECT_NE(ReadFile(bridgeLog).find("request refused: the description file"), std::string::npos)
      << Logs(1);
  EXPECT_TRUE(BridgeFiles(one.dir).empty());
  EXPECT_EQ(StopBridge(), 0);
}

// Two PCBTEST.BAT runs in one node directory: the second waits for the
// first, and each run sees its own verdict (the infected upload first, the
// clean one started while it is being scanned).
TEST_F(BridgeDosbox, TwoRunsInOneDirectoryEachGetTheirOwnVerdict) {
  SlowScanner(2);
  host_node::Node one = MakeNode(1);
  Upload(one, "EICAR.ZIP", "EICAR.COM", kEicar, "DESC1.TXT");
  Upload(one, "CLEAN.ZIP", "README.TXT", "Nothing to see here.\r\n", "DESC2.TXT");
  StartBridge();
  const pid_t a = StartNodeIn(1, 1, "EICAR.ZIP", "DESC1.TXT", "SEEN1.TXT", 0);
  for (int i = 0; i < 300 && !Exists(ScannerPidFile(1)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const pid_t b = StartNodeIn(2, 1, "CLEAN.ZIP", "DESC2.TXT", "SEEN2.TXT", 0);
  ASSERT_GE(WaitNode(a, 120), 0) << Logs(2);
  ASSERT_GE(WaitNode(b, 120), 0) << Logs(2);
  EXPECT_EQ(ReadFile(one.dir + "/SEEN1.TXT"), "FAIL\r\n") << Logs(2);
  EXPECT_EQ(ReadFile(one.dir + "/SEEN2.TXT"), "PASS\r\n") << Logs(2);
  EXPECT_NE(ReadFile(one.dir + "/DESC1.TXT").find("POSSIBLE VIRUS"), std::string::npos);
  EXPECT_EQ(ReadFile(one.dir + "/DESC2.TXT").find("Kestrune>"), std::string::npos);
  EXPECT_TRUE(BridgeFiles(one.dir).empty());
  EXPECT_EQ(StopBridge(), 0);
}

}  // namespace
