// The run driver with a stand-in TestFile: command lines and run modes, the
// file list, host files, the configuration check, the error path and the
// verdict files, in a generated host node.
#include "tester/driver.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dos_path.h"
#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace kestrune {
namespace {

using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// A plain pass verdict is these three bytes alone. A rejection has the same three bytes and then
// its reason, so the tests that expect another reason put "\r\n\r" before it.
const char kPassBytes[] = "\r\n\r";
const char kUntestedBytes[] = "\r\n\rKestrune> Upload could not be tested";

// Builds the smallest screen file that the driver accepts in these tests: a header of ten bytes
// followed by the text. The text is 29 bytes long, so the ninth header byte becomes 28. That
// length has to fit the one byte it is cast to, which limits how far the text may grow.
std::string ScreenFileBytes() {
  std::string text = "\x1b[2J Kestrune status screen\r\n";
  std::string bytes = {1, 0, 15, 0, 14, 0, 10, 0, static_cast<char>(text.size() - 1), 0};
  return bytes + text;  // CR LF counts as one byte
}

// Builds KESTRUNE.INI with a version that the version check accepts by default. extra lands after
// the last key of the [Kestrune] section, so what is passed there must be whole "Key=Value" lines,
// each with its own CR LF.
std::string Config(const std::string& version = "Kestrune 3.1", const std::string& extra = "") {
  return "[Kestrune]\r\nVersion=" + version +
         "\r\nDataPath=WORK\r\nSCRFile=KESTRUNE.SCR\r\nSysopName=SYSOP\r\nCaller=Yes\r\n"
         "MailError=Yes\r\n" +
         extra;
}

// What the stand-in TestFile saw.
struct Call {
  // These are copies taken at the moment of the call. The driver reuses one RunContext for all
  // files of a run, so the state of an earlier file could not be read back from ctx_ once the run
  // is over.
  std::string file, workDir, currentFileName, nodeText;
  int runMode = 0;
  bool attach = false;
};

// A test first enters the tester's directory with ENTER_TESTER, then builds a node with MakeNode,
// then calls Run, and reads the outcome from the files left on disk, from ctx_ and from the
// recorded calls.
class DriverTest : public ::testing::Test {
 protected:
  // Lays out only the tester's side. The node is left to MakeNode, because many tests need
  // settings of their own for it or build it more than once.
  void SetUp() override {
    tester_ = scratch_ / "kestrune";
    WriteFile(tester_ + "/KESTRUNE.SCR", ScreenFileBytes());
    WriteFile(tester_ + "/KESTRUNE.INI", Config());
    com_ = scratch_ / "com1.out";
    WriteFile(com_, "");
  }

  // Writes the node and enters it; the upload directory holds A.ZIP.
  void MakeNode(const host_node::NodeSettings& settings = host_node::NodeSettings()) {
    // The node takes the same directory each time, so files that a test added there itself may
    // need clearing by that test before a second node is built.
    node_ = host_node::MakeNode(scratch_ / "node", settings);
    node_.ApplyEnvironment();
    WriteFile(node_.dir + "/A.ZIP", "zip");
    WriteFile(node_.dir + "/DESC.TXT",
              "A.ZIP          3  01-01-95  The caller's own description\r\n");
    // The command lines in the tests use plain names such as A.ZIP, which resolve against the
    // node's directory. make_unique builds the new ScopedCwd before the assignment destroys the
    // old one, so a test that calls MakeNode again resets cwd_ first. Otherwise the old object's
    // destructor would run after the new directory was entered.
    cwd_ = std::make_unique<ScopedCwd>(node_.dir);
  }

  // codes: the result code TestFile gives for each call (the last one for
  // the calls after).
  int Run(const std::vector<std::string>& args, std::vector<int> codes = {0}) {
    // Each run gets a fresh context, so no state leaks from the run before. It is kept in ctx_
    // after the run so that tests can look at the configuration, the link and the screen.
    ctx_ = std::make_unique<RunContext>();
    DriverSteps steps;
    steps.testFile = [this, codes](RunContext& c, std::string& file, std::string& workDir) {
      calls_.push_back({file, workDir, c.state.CurrentFileName, c.state.NodeText, c.state.RunMode,
                        c.state.AttachRun});
      // The call just recorded picks its code by position. With codes {1, 1, 0} the third call has
      // min(3, 3) - 1 = 2 and gets 0; with a single code the fifth call has min(5, 1) - 1 = 0 and
      // gets that one. calls_ grows across runs, so a test that gives several codes must start
      // with it empty, and codes must hold at least one entry.
      ResultCode r = static_cast<ResultCode>(codes[std::min(calls_.size(), codes.size()) - 1]);
      if (r == kResultFail) c.state.FailureReason = "Kestrune> stand-in failure";
      return r;
    };
    // Records instead of posting. The result comes from postResult_, which a test sets before Run
    // to make the posting step fail.
    steps.postUpload = [this](RunContext&, const std::string& file, const std::string&,
                              PostingKind kind) {
      posted_.push_back({file, kind});
      return postResult_;
    };
    // Puts a real description file in the node's directory besides recording the call, so that an
    // OFFLINE run finds its description there as it would after the tester's own step.
    // refreshFileList stays empty in this helper; the REFRESH tests build their own steps.
    steps.writeOfflineLine = [this](RunContext&, const std::string& file, const std::string& d) {
      offline_.push_back(file + " " + d);
      WriteFile(node_.dir + "/" + d, file + "          3  01-01-95  Offline placeholder\r\n");
      return PostingError::kNone;
    };
    return RunDriver(*ctx_, args, "kestrune", steps);
  }

  std::string Pass() { return ReadFile(node_.dir + "/PCBPASS.TXT"); }
  std::string Fail() { return ReadFile(node_.dir + "/PCBFAIL.TXT"); }
  std::string OwnLog() { return ReadFile(tester_ + "/KESTRUNE.LOG"); }

  // Members are destroyed in reverse order, so scratch_, being first, goes last: the tests'
  // working directory, the node and the context are all released while the directory tree still
  // exists. Keep it first.
  ScratchDir scratch_;
  std::string tester_, com_;
  // These two hold the environment for the whole life of the fixture. ENTER_TESTER and the channel
  // test lay shorter ScopedEnv objects over them inside a test's body.
  ScopedEnv home_{"KESTRUNE_HOME", nullptr};
  ScopedEnv pcbos2_{"PCBOS2", nullptr};
  host_node::Node node_;
  std::unique_ptr<ScopedCwd> cwd_;
  std::unique_ptr<RunContext> ctx_;
  // Gathers calls over all runs of a test. A test that counts or indexes the calls of one run
  // clears it before that run.
  std::vector<Call> calls_;
  std::vector<std::pair<std::string, PostingKind>> posted_;
  std::vector<std::string> offline_;
  // Stays in force for all later runs of the same test until it is set again.
  PostingError postResult_ = PostingError::kNone;
};

// Every test names its tester directory through KESTRUNE_HOME.
#define ENTER_TESTER() ScopedEnv homeDir("KESTRUNE_HOME", tester_.c_str()); \
  ScopedEnv comDev("KESTRUNE_COM1", com_.c_str())

// The rejected command lines are no arguments at all, more than four, UPLOAD without a description
// file, LOCAL or OFFLINE with one, a fourth argument of six characters and an unknown mode word.
// The mode word is taken in either case, and ATTACH is a TEST run with a flag set. OFFLINE names
// its own description file.
TEST_F(DriverTest, CommandLinesAndRunModes) {
  struct Case {
    std::vector<std::string> args;
    int runMode;  // -1: error -1
    bool attach;
    std::string descriptionFile;
  };
  const std::vector<Case> cases = {
      {{}, -1, false, ""},
      {{"A.ZIP", "UPLOAD", "DESC.TXT", "1", "X"}, -1, false, ""},
      {{"A.ZIP", "UPLOAD"}, -1, false, ""},
      {{"A.ZIP", "LOCAL", "DESC.TXT"}, -1, false, ""},
      {{"A.ZIP", "OFFLINE", "DESC.TXT"}, -1, false, ""},
      {{"A.ZIP", "TEST", "DESC.TXT", "123456"}, -1, false, ""},
      {{"A.ZIP", "FROB"}, -1, false, ""},
      {{"A.ZIP"}, ModeLocal, false, ""},
      {{"a.zip", "local"}, ModeLocal, false, ""},
      {{"A.ZIP", "test"}, ModeTestAnsi, false, ""},
      {{"A.ZIP", "Attach"}, ModeTestAnsi, true, ""},
      {{"A.ZIP", "UPLOAD", "DESC.TXT"}, ModeUploadAnsi, false, "DESC.TXT"},
      {{"A.ZIP", "TEST", "DESC.TXT"}, ModeTestAnsi, false, "DESC.TXT"},
      {{"A.ZIP", "ATTACH", "DESC.TXT", "2F"}, ModeTestAnsi, true, "DESC.TXT"},
      {{"A.ZIP", "OFFLINE"}, ModeUploadQuiet, false, "TEMPPCB.DSC"},
  };
  ENTER_TESTER();
  MakeNode();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    calls_.clear();
    // The log grows over the cases of this loop, so the length before the run marks where this
    // run's entries begin. Without the cut, an entry of an earlier case would satisfy the search.
    const size_t logged = OwnLog().size();
    int exitCode = Run(c.args);
    EXPECT_EQ(exitCode, c.runMode < 0 ? 1 : 0);
    if (c.runMode < 0) {
      // Nothing was tested: the upload stays rejected.
      EXPECT_TRUE(calls_.empty());
      // The driver checks the command line only after it has entered the rejected state, which is
      // why even a run without arguments leaves PCBFAIL.TXT behind.
      EXPECT_FALSE(Exists(node_.dir + "/PCBPASS.TXT"));
      EXPECT_EQ(Fail(), kUntestedBytes);
      EXPECT_NE(OwnLog().substr(logged).find(
                    "Kestrune failed with error code: -1\r\n  (Incorrect Parameters)"),
                std::string::npos);
    } else {
      // An assertion, not an expectation, because the next lines index calls_[0]. It ends the
      // whole test, so the cases after a failing one do not run.
      ASSERT_EQ(calls_.size(), 1u);
      EXPECT_EQ(calls_[0].runMode, c.runMode);
      EXPECT_EQ(calls_[0].attach, c.attach);
      EXPECT_EQ(calls_[0].currentFileName, "A.ZIP");
      EXPECT_EQ(ctx_->state.DescriptionFile, c.descriptionFile);
      EXPECT_EQ(Pass(), kPassBytes);
    }
  }
}

// A wrong command line is the sysop's business: it reaches the tester's own log and adds one
// message to the message base, while the caller log stays byte for byte the same.
TEST_F(DriverTest, NoArgumentsIsLoggedAndMailedButLeavesTheCallerLog) {
  ENTER_TESTER();
  MakeNode();
  std::string callerLogBefore = ReadFile(node_.callerLog);
  EXPECT_EQ(Run({}), 1);
  EXPECT_NE(OwnLog().find("Kestrune failed with error code: -1\r\n  (Incorrect Parameters)"),
            std::string::npos)
      << OwnLog();
  EXPECT_EQ(ReadFile(node_.callerLog), callerLogBefore);
  host_node::MessageBase base = host_node::ReadMessageBase(node_.messageFile, node_.indexFile);
  EXPECT_TRUE(base.Sound()) << base.Report();
  // Exactly one message more than the node was built with, so the error is mailed once and the
  // older messages are kept.
  EXPECT_EQ(base.messages.size(), node_.messages.size() + 1);
}

// Covers how the file argument becomes a list: no match, several matches and a single match, with
// and without wildcards. It also shows how the results of several files combine into one verdict.
TEST_F(DriverTest, FileList) {
  ENTER_TESTER();
  MakeNode();
  WriteFile(node_.dir + "/UP/ONE.ZIP", "1");
  WriteFile(node_.dir + "/UP/TWO.ZIP", "2");
  WriteFile(node_.dir + "/UP/THREE.ZIP", "3");
  // This name fits the pattern *.ZIP as well, yet only three files may be tested, so names that
  // begin with a dot are left out of the search.
  WriteFile(node_.dir + "/UP/.HIDDEN.ZIP", "h");

  // Nothing matches.
  EXPECT_EQ(Run({"UP/*.ARJ"}), 1);
  EXPECT_EQ(Fail(), kUntestedBytes);
  EXPECT_NE(OwnLog().find("(File to test does not exist)"), std::string::npos);
  EXPECT_TRUE(calls_.empty());

  // Three matches, in the search's order; the last code decides.
  EXPECT_EQ(Run({"UP/*.ZIP"}, {1, 1, 0}), 0);
  // Three calls although the first two files failed: a failure does not stop the loop, and the 0
  // of the last file makes the exit code 0.
  ASSERT_EQ(calls_.size(), 3u);
  std::vector<std::string> names;
  for (const Call& c : calls_) {
    EXPECT_EQ(c.file.substr(0, 3), "UP/");
    names.push_back(c.currentFileName);
  }
  // The files were written in the order ONE, TWO, THREE, so this list shows that the search sorts
  // by name.
  EXPECT_EQ(names, (std::vector<std::string>{"ONE.ZIP", "THREE.ZIP", "TWO.ZIP"}));
  EXPECT_EQ(Pass(), kPassBytes);
  EXPECT_FALSE(Exists(node_.dir + "/PCBFAIL.TXT"));

  calls_.clear();
  // The counterpart of the run above: two passes followed by a failure reject the whole run, with
  // the reason of the last file.
  EXPECT_EQ(Run({"UP/*.ZIP"}, {0, 0, 1}), 1);
  EXPECT_EQ(Fail(), "\r\n\rKestrune> stand-in failure");
  EXPECT_FALSE(Exists(node_.dir + "/PCBPASS.TXT"));

  // One match of a plain name keeps the argument as it was given; a
  // pattern of one match gives the file's name, which the steps after the
  // driver can open and copy.
  const struct {
    const char* argument;
    const char* entry;
    const char* currentFileName;
  } single[] = {
      {"up/one.zip", "up/one.zip", "ONE.ZIP"},
      {"UP/O*.ZIP", "UP/ONE.ZIP", "ONE.ZIP"},
      {"UP/?WO.*", "UP/TWO.ZIP", "TWO.ZIP"},
  };
  for (const auto& c : single) {
    SCOPED_TRACE(c.argument);
    calls_.clear();
    EXPECT_EQ(Run({c.argument}), 0);
    ASSERT_EQ(calls_.size(), 1u);
    // "up/one.zip" finds UP/ONE.ZIP without regard to case and is handed on as typed, whereas
    // currentFileName is the bare name in upper case. "UP/O*.ZIP" must come out as "UP/ONE.ZIP",
    // since a pattern cannot be opened as a file.
    EXPECT_EQ(calls_[0].file, c.entry);
    EXPECT_EQ(calls_[0].currentFileName, c.currentFileName);
  }
}

// A drive letter is mapped to a directory by a variable named after it, here KESTRUNE_DRIVE_U. The
// matches must keep the prefix that was typed, because the steps after the search resolve the
// drive again from the entry.
TEST_F(DriverTest, DrivePatternKeepsItsDrive) {
  ENTER_TESTER();
  MakeNode();
  WriteFile(node_.dir + "/UP/ONE.ZIP", "1");
  WriteFile(node_.dir + "/UP/TWO.ZIP", "2");
  std::string up = node_.dir + "/UP";
  ScopedEnv drive("KESTRUNE_DRIVE_U", up.c_str());
  EXPECT_EQ(Run({"U:*.ZIP"}), 0);
  ASSERT_EQ(calls_.size(), 2u);
  // No separator is put between the drive and the name: "U:*.ZIP" gives "U:ONE.ZIP", and further
  // down "U:\*.ZIP" gives "U:\ONE.ZIP".
  EXPECT_EQ(calls_[0].file, "U:ONE.ZIP");
  EXPECT_EQ(calls_[1].file, "U:TWO.ZIP");
  // The drive is no part of the file's name.
  EXPECT_EQ(calls_[0].currentFileName, "ONE.ZIP");
  calls_.clear();
  EXPECT_EQ(Run({"u:t*.zip"}), 0);
  ASSERT_EQ(calls_.size(), 1u);
  // The drive letter stays in lower case as typed, while the name comes from the directory, so
  // "u:t*.zip" gives "u:TWO.ZIP".
  EXPECT_EQ(calls_[0].file, "u:TWO.ZIP");
  EXPECT_EQ(calls_[0].currentFileName, "TWO.ZIP");
  calls_.clear();
  EXPECT_EQ(Run({"U:ONE.ZIP"}), 0);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].file, "U:ONE.ZIP");
  EXPECT_EQ(calls_[0].currentFileName, "ONE.ZIP");
  calls_.clear();
  EXPECT_EQ(Run({"U:\\*.ZIP"}), 0);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].file, "U:\\ONE.ZIP");
}

// The command line is the same UPLOAD in each case; only the host files and the configuration
// differ. A local caller gets the quiet mode. A remote one gets ANSI only with both graphics and
// ANSI on, and text otherwise.
TEST_F(DriverTest, HostFilesDecideTheRunMode) {
  struct Case {
    const char* what;
    host_node::NodeSettings settings;
    std::string extra;
    int runMode;
    std::string node;
  };
  // push_back copies s, so changing s afterwards leaves the cases already stored as they were.
  std::vector<Case> cases;
  host_node::NodeSettings s;
  cases.push_back({"ansi caller", s, "", ModeUploadAnsi, "001"});
  s = {};
  s.local = true;
  cases.push_back({"local caller", s, "", ModeUploadQuiet, "001"});
  s = {};
  s.ansi = false;
  cases.push_back({"graphics without ANSI", s, "", ModeUploadText, "001"});
  s = {};
  s.graphics = false;
  cases.push_back({"no graphics", s, "", ModeUploadText, "001"});
  s = {};
  // With both keys set the quiet mode wins over the text mode that NonGraphics alone would give.
  cases.push_back({"NonGraphics and NoOutput", s, "NonGraphics=Yes\r\nNoOutput=Yes\r\n",
                   ModeUploadQuiet, "001"});
  cases.push_back({"NonGraphics", s, "NonGraphics=Yes\r\n", ModeUploadText, "001"});
  // The node number has to reach NodeText as three digits, so 200 stays "200" and 7 becomes "007".
  // The work directory's name ends in this text.
  s.node = 200;
  cases.push_back({"node 200", s, "", ModeUploadAnsi, "200"});
  s.node = 7;
  cases.push_back({"node 7", s, "", ModeUploadAnsi, "007"});
  ENTER_TESTER();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cwd_.reset();
    MakeNode(c.settings);
    WriteFile(tester_ + "/KESTRUNE.INI", Config("Kestrune 3.1", c.extra));
    calls_.clear();
    EXPECT_EQ(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}), 0);
    ASSERT_EQ(calls_.size(), 1u) << Pass();
    EXPECT_EQ(calls_[0].runMode, c.runMode);
    EXPECT_EQ(calls_[0].nodeText, c.node);
    if (c.settings.local) {
      // A local caller has no remote channel, so no port may be chosen even though the host files
      // describe one.
      EXPECT_EQ(ctx_->link.port, 0);
    }
  }
}

// The channel comes from the fourth argument if there is one, else from PCBOS2 and the two lines
// of the host's configuration. FOSSIL ports count from zero: "2F" gives 1, "PORT 1" gives 0. The
// device of PCBOS2 keeps 1 for COM1. 0x3F8 and the argument 1016 are the same number, the usual
// UART address of COM1.
TEST_F(DriverTest, RemoteChannel) {
  struct Case {
    const char* what;
    std::string port;
    std::string line52, line272;
    const char* pcbos2;
    uint16_t expectPort;
    bool fossil, device;
  };
  const std::vector<Case> cases = {
      {"UART of the port digit", "", "COM1", "0", nullptr, 0x3F8, false, false},
      {"fourth argument 2F", "2F", "COM1", "0", nullptr, 1, true, false},
      {"fourth argument 1016", "1016", "COM1", "0", nullptr, 1016, false, false},
      {"PCBOS2", "", "COM1", "0", "Yes", 1, false, true},
      {"port line", "", "PORT 1", "0", nullptr, 0, true, false},
      {"FOSSIL line", "", "COM1", "-1", nullptr, 0, true, false},
  };
  ENTER_TESTER();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cwd_.reset();
    host_node::NodeSettings settings;
    settings.line52 = c.line52;
    settings.line272 = c.line272;
    MakeNode(settings);
    ScopedEnv os2("PCBOS2", c.pcbos2);
    std::vector<std::string> args = {"A.ZIP", "UPLOAD", "DESC.TXT"};
    // An empty port means that the argument is absent. Passing it as an empty string would still
    // make it a fourth argument.
    if (!c.port.empty()) args.push_back(c.port);
    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(ctx_->link.port, c.expectPort);
    EXPECT_EQ(ctx_->link.fossil, c.fossil);
    EXPECT_EQ(ctx_->link.device, c.device);
  }
}

// A PCBOARD.SYS of 128 bytes is there but is not accepted, and it is reported with the same code
// and text as one that cannot be read.
TEST_F(DriverTest, Pcboard128BytesIsError2) {
  ENTER_TESTER();
  host_node::NodeSettings settings;
  settings.sysSize = 128;
  MakeNode(settings);
  EXPECT_EQ(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}), 1);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(Fail(), kUntestedBytes);
  EXPECT_NE(OwnLog().find("code: -2\r\n  (Cannot access PCBOARD.SYS)"), std::string::npos)
      << OwnLog();
}

TEST_F(DriverTest, ConferenceConfiguration) {
  ENTER_TESTER();
  host_node::NodeSettings settings;
  settings.conference = 5;
  MakeNode(settings);
  EXPECT_EQ(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}), 0);
  // The caller is in conference 5 but no KESTRUNE.005 exists yet, so the settings come from
  // KESTRUNE.INI.
  EXPECT_STREQ(ctx_->config.DataPath, "WORK");
  // The conference number with three digits is the file's extension. Once the file exists it is
  // used in place of KESTRUNE.INI, and the second run must see its DataPath.
  WriteFile(tester_ + "/KESTRUNE.005", "[Kestrune]\r\nVersion=Kestrune 3.1\r\nDataPath=CONF5\r\n"
                                       "SCRFile=KESTRUNE.SCR\r\n");
  calls_.clear();
  EXPECT_EQ(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}), 0);
  EXPECT_STREQ(ctx_->config.DataPath, "CONF5");
  ASSERT_EQ(calls_.size(), 1u);
  // The work directory is DataPath under the tester's directory with the node's three digits
  // appended: "CONF5" and "001" give CONF5001. Nodes that run at the same time thus stay apart.
  EXPECT_EQ(calls_[0].workDir, tester_ + "/CONF5001");
}

// Version "Kestrune 3.10" is accepted, while "Kestrune 3.0" stops the run before any test and is
// announced in five places: the local console, the caller's line, the own log, the caller log and
// the sysop's mail.
TEST_F(DriverTest, VersionCheck) {
  ENTER_TESTER();
  MakeNode();
  WriteFile(tester_ + "/KESTRUNE.INI", Config("Kestrune 3.10"));
  EXPECT_EQ(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}), 0);
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(Pass(), kPassBytes);

  cwd_.reset();
  MakeNode();
  // Emptied so that what is read back from it later was sent by the second run alone.
  WriteFile(com_, "");
  WriteFile(tester_ + "/KESTRUNE.INI", Config("Kestrune 3.0"));
  calls_.clear();
  EXPECT_EQ(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}), 1);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(Fail(), kUntestedBytes);
  EXPECT_FALSE(Exists(node_.dir + "/PCBPASS.TXT"));
  // The local console.
  std::string screen;  // rows joined, so that a long path may wrap
  for (int row = 1; row <= 25; ++row) screen += ctx_->screen.RowBytes(row);
  EXPECT_NE(screen.find("KESTRUNE.INI is an old version (Kestrune 3.0)."), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Please run SETUP!"), std::string::npos);
  // The caller.
  std::string sent = ReadFile(com_);
  EXPECT_NE(sent.find("Kestrune has been incorrectly installed by the sysop.  KESTRUNE.CFG"),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("this new version of Kestrune will operate correctly."), std::string::npos);
  // The own log, the caller log and the sysop's mail.
  EXPECT_NE(OwnLog().find("KESTRUNE.INI is an old version.\r\n\r  Please run SETUP."),
            std::string::npos)
      << OwnLog();
  // The caller and the caller log are told of KESTRUNE.CFG, the console and the own log of
  // KESTRUNE.INI. The search strings are therefore not interchangeable.
  EXPECT_NE(ReadFile(node_.callerLog).find("Kestrune> KESTRUNE.CFG is old - please run SETUP"),
            std::string::npos)
      << ReadFile(node_.callerLog);
  host_node::MessageBase base = host_node::ReadMessageBase(node_.messageFile, node_.indexFile);
  // Stops here if the base is damaged, since the messages read from it would then mean nothing.
  ASSERT_TRUE(base.Sound()) << base.Report();
  bool oldVersionMail = false;
  for (const host_node::Message& m : base.messages)
    if (m.to == "SYSOP" && m.body.find("is an old version.") != std::string::npos)
      oldVersionMail = true;
  EXPECT_TRUE(oldVersionMail);
}

// After the tests have all run and passed, a failure of the tester's own
// (the work directory stays) lets the upload through for the sysop to
// examine; PCBFAIL.TXT of the start goes.
TEST_F(DriverTest, AFailureAfterTheTestsLetsTheUploadThrough) {
  ENTER_TESTER();
  MakeNode();
  EXPECT_EQ(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}, {kErrorRemoveWorkDirectory}), 0);
  EXPECT_NE(Pass().find("internal program error"), std::string::npos) << Pass();
  EXPECT_NE(Pass().find("pending further examination by Sysop"), std::string::npos);
  EXPECT_NE(Pass().find("(Cannot remove work directory)"), std::string::npos);
  EXPECT_FALSE(Exists(node_.dir + "/PCBFAIL.TXT"));
  EXPECT_NE(OwnLog().find("Kestrune failed with error code: -10"), std::string::npos);
}

// What the driver makes of an internal error from TestFile, which comes
// before the file's tests have all run: whatever its code, the upload is
// rejected with the code's reason, and the error is logged as before.
TEST_F(DriverTest, AnUploadNotTestedThroughIsRejectedWhateverTheCode) {
  ENTER_TESTER();
  MakeNode();
  const std::string untested = "Kestrune> Upload could not be tested";
  struct Case {
    ResultCode code;
    const char* logged;  // the driver's entry in KESTRUNE.LOG; nullptr: none
    std::string reason;  // "": let through
  } cases[] = {
      {kErrorMakeWorkDirectory, "code: -9\r\n  (Cannot make work directory)", untested},
      {kErrorOpenFileToTest, "code: -11\r\n  (Cannot open file to test)", untested},
      {kErrorReadFileToTest, "code: -12\r\n  (Cannot read from file to test)", untested},
      {kErrorOpenFileIdDiz, "code: -14\r\n  (Cannot open FILE_ID.DIZ)", untested},
      {kErrorScanFailed, nullptr, untested},  // the scanner logged its exit code
      {kErrorTimeLimit, nullptr, "Kestrune> Test took too long"},
      {kErrorExternalProgram, nullptr, untested},  // the program's step logged it
      {kErrorCannotExecute, "code: -25\r\n  (Invalid execute external process attempt)",
       untested},
      {kErrorCommandTooLong, "code: -26\r\n  (Command is too long)", untested},
      {kErrorKeywordsFile, "code: -28\r\n  (Cannot access keys file)", untested},
      {kErrorTrashcanFile, "code: -21\r\n  (Cannot access trashcan file)", untested},
      {kErrorDeletionListFile, "code: -37\r\n  (Cannot access deletion list file)", untested},
      {kErrorNestedTooDeep, "code: -47\r\n  (Embedded archives nested too deep to test)",
       untested},
      {kErrorTooManyArchives, "code: -48\r\n  (Too many embedded archives to test)",
       "Kestrune> Test took too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ResultCodeNumber(c.code));
    const size_t logged = OwnLog().size();
    // Read afresh for each case because each rejection adds a line to DESC.TXT: the second case
    // starts with the first one's reason already in the file. Comparing against the text just
    // before the run checks that exactly one line was added.
    const std::string description = ReadFile(node_.dir + "/DESC.TXT");
    const bool rejected = !c.reason.empty();
    // calls_ is not cleared in this loop. With a single code the index is 0 however many calls
    // there have been, so each case still gets its own code.
    EXPECT_EQ(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}, {c.code}), rejected ? 1 : 0);
    const std::string log = OwnLog().substr(logged);
    if (c.logged) {
      EXPECT_NE(log.find(std::string("Kestrune failed with error ") + c.logged),
                std::string::npos)
          << log;
    } else {
      // For these codes the step that failed has written its own entry, and a second one from the
      // driver would report the same error twice.
      EXPECT_EQ(log.find("error code"), std::string::npos) << log;
    }
    if (rejected) {
      EXPECT_FALSE(Exists(node_.dir + "/PCBPASS.TXT")) << Pass();
      EXPECT_EQ(Fail(), "\r\n\r" + c.reason);
      EXPECT_EQ(ReadFile(node_.dir + "/DESC.TXT"),
                description + kContinuationPrefix + c.reason + "\r\n");
    } else {
      EXPECT_FALSE(Exists(node_.dir + "/PCBFAIL.TXT")) << Fail();
      EXPECT_NE(Pass().find("pending further examination by Sysop"), std::string::npos);
      EXPECT_EQ(ReadFile(node_.dir + "/DESC.TXT"), description);
    }
  }
}

// An OFFLINE run posts the file whether it passed or failed, and tells the posting step which
// through the PostingKind.
TEST_F(DriverTest, OfflineRunPostsEveryFile) {
  ENTER_TESTER();
  MakeNode();
  EXPECT_EQ(Run({"A.ZIP", "OFFLINE"}, {1}), 1);
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].first, "A.ZIP");
  // The result code 1 selects the failed kind; the run with code 0 below selects the passed one.
  EXPECT_EQ(posted_[0].second, PostingKind::kOfflineFailed);
  ASSERT_EQ(offline_.size(), 1u);
  EXPECT_EQ(offline_[0], "A.ZIP TEMPPCB.DSC");
  EXPECT_EQ(Fail(), "\r\n\rKestrune> stand-in failure");

  posted_.clear();
  EXPECT_EQ(Run({"A.ZIP", "OFFLINE"}, {0}), 0);
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].second, PostingKind::kOfflinePassed);

  posted_.clear();
  postResult_ = PostingError::kConferenceFile;
  // The file has been tested and passed by the time the posting fails, so the upload is let
  // through and PCBPASS.TXT carries the error as its explanation.
  EXPECT_EQ(Run({"A.ZIP", "OFFLINE"}, {0}), 0);
  EXPECT_NE(Pass().find("code: -37\r\n  (Posting the upload failed)"), std::string::npos);
}

// A failure before the test (the host's files, the configuration, the
// screen file, the description file) leaves the upload untested: rejected,
// and the error reported as ever.
TEST_F(DriverTest, SetUpFailuresRejectTheUploadUntested) {
  ENTER_TESTER();
  struct Case {
    const char* what;
    // Holds a function and not a path because node_ is filled only when MakeNode runs inside the
    // loop. The lambdas capture this and so read the paths of the current node.
    std::function<void()> spoil;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"no PCBOARD.DAT", [this] { std::filesystem::remove(node_.pcboardDat); },
       "code: -3\r\n  (Cannot access PCBOARD.DAT)"},
      {"no KESTRUNE.INI", [this] { std::filesystem::remove(tester_ + "/KESTRUNE.INI"); },
       "code: -4\r\n  (Cannot access KESTRUNE.INI)"},
      {"no screen file", [this] { std::filesystem::remove(tester_ + "/KESTRUNE.SCR"); },
       "code: -6\r\n  (Cannot access specified .SCR file)"},
      {"short screen file", [this] { WriteFile(tester_ + "/KESTRUNE.SCR", std::string(9, '\1')); },
       "code: -6\r\n  (Cannot access specified .SCR file)"},
      {"no description file", [this] { std::filesystem::remove(node_.dir + "/DESC.TXT"); },
       "code: -7\r\n  (Cannot open description file)"},
      {"empty description file", [this] { WriteFile(node_.dir + "/DESC.TXT", ""); },
       "code: -7\r\n  (Cannot open description file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cwd_.reset();
    MakeNode();
    // Repairs what the case before removed or cut short, so that each case fails for its own
    // reason only. DESC.TXT is renewed by MakeNode. The spoiling has to come after these lines.
    WriteFile(tester_ + "/KESTRUNE.SCR", ScreenFileBytes());
    WriteFile(tester_ + "/KESTRUNE.INI", Config());
    c.spoil();
    calls_.clear();
    // The log does not exist before the first case has run, hence the check.
    const size_t logged = Exists(tester_ + "/KESTRUNE.LOG") ? OwnLog().size() : 0;
    EXPECT_EQ(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}), 1);
    EXPECT_TRUE(calls_.empty());
    EXPECT_FALSE(Exists(node_.dir + "/PCBPASS.TXT"));
    EXPECT_EQ(Fail(), kUntestedBytes);
    EXPECT_NE(OwnLog().substr(logged).find(c.text), std::string::npos) << OwnLog();
  }
}

// A line counts only as a whole name. Blanks at its end are ignored, so "John Caller  " matches,
// but neither "JOHN" nor "JOHN CALLER X" does, which rules out a comparison by prefix in either
// direction.
TEST_F(DriverTest, PrivilegedUsers) {
  ENTER_TESTER();
  MakeNode();
  WriteFile(tester_ + "/KESTRUNE.INI", Config("Kestrune 3.1", "Privilege=Yes\r\n"));
  WriteFile(node_.dir + "/PRIVILEG.PCB", "SOMEONE ELSE\r\nJohn Caller  \r\n");
  EXPECT_EQ(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}), 0);
  EXPECT_TRUE(ctx_->state.PrivilegedUser);
  WriteFile(node_.dir + "/PRIVILEG.PCB", "JOHN\r\nJOHN CALLER X\r\n");
  EXPECT_EQ(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}), 0);
  EXPECT_FALSE(ctx_->state.PrivilegedUser);
}

// The list is read from the node's directory, else from the tester's (where
// SETUP edits it). Without one, or with one that cannot be read, nobody is
// privileged and the file is tested as for any caller.
TEST_F(DriverTest, WhereThePrivilegedUserListIsRead) {
  ENTER_TESTER();
  struct Case {
    const char* what;
    const char* node;    // nullptr: none in the node's directory
    const char* tester;  // nullptr: none in the tester's directory
    bool privileged;
    bool logged;
  } cases[] = {
      {"node only", "JOHN CALLER\r\n", nullptr, true, false},
      {"tester only", nullptr, "john caller\r\n", true, false},
      {"the node's list wins", "SOMEONE ELSE\r\n", "JOHN CALLER\r\n", false, false},
      {"neither", nullptr, nullptr, false, true},
      {"unreadable in the node", "", "JOHN CALLER\r\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cwd_.reset();
    std::filesystem::remove(tester_ + "/PRIVILEG.PCB");
    // Without this, a mention of PRIVILEG.PCB logged by an earlier case would count for the
    // present one.
    std::filesystem::remove(tester_ + "/KESTRUNE.LOG");
    MakeNode();
    // remove_all and not remove, because the name may stand for a directory as well as a file.
    std::filesystem::remove_all(node_.dir + "/PRIVILEG.PCB");
    WriteFile(tester_ + "/KESTRUNE.INI", Config("Kestrune 3.1", "Privilege=Yes\r\n"));
    if (c.node) WriteFile(node_.dir + "/PRIVILEG.PCB", c.node);
    if (c.node && !*c.node) {
      // A directory of the name: there, but no list to read.
      std::filesystem::remove(node_.dir + "/PRIVILEG.PCB");
      std::filesystem::create_directory(node_.dir + "/PRIVILEG.PCB");
    }
    if (c.tester) WriteFile(tester_ + "/PRIVILEG.PCB", c.tester);
    calls_.clear();
    EXPECT_EQ(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}), 0);
    EXPECT_EQ(calls_.size(), 1u);  // the file is tested in every case
    EXPECT_EQ(Pass(), kPassBytes);
    EXPECT_EQ(ctx_->state.PrivilegedUser, c.privileged);
    // A missing list and an unreadable one are both logged. The unreadable one in the node does
    // not make the driver fall back on the tester's list, although that one names the caller: the
    // first place where the name exists decides.
    EXPECT_EQ(OwnLog().find("PRIVILEG.PCB") != std::string::npos, c.logged) << OwnLog();
  }
}

// REFRESH takes its files from the refreshFileList step and not from the command line, writes a
// placeholder description for each and posts each one after its test.
TEST_F(DriverTest, RefreshRunPostsTheFilesItIsGiven) {
  ENTER_TESTER();
  MakeNode();
  WriteFile(node_.dir + "/TEMPPCB.DSC", "left over");
  DriverSteps steps;
  std::vector<std::string> tested;
  steps.testFile = [&](RunContext& c, std::string& file, std::string&) {
    tested.push_back(file + " " + c.state.DescriptionFile);
    return kResultPass;
  };
  steps.refreshFileList = [&](RunContext&, ConferenceError* error) {
    *error = ConferenceError::kNone;
    // B.ZIP is never created. The driver tests what the list names without looking for the files
    // itself.
    return std::vector<std::string>{node_.dir + "/A.ZIP", node_.dir + "/B.ZIP"};
  };
  steps.writeOfflineLine = [&](RunContext&, const std::string& file, const std::string& d) {
    // The list gives full paths, but a line in a description file begins with the bare file name,
    // so the directory is cut off.
    WriteFile(node_.dir + "/" + d, dos::BaseName(file) + "          3  01-01-95  placeholder\r\n");
    return PostingError::kNone;
  };
  steps.postUpload = [&](RunContext&, const std::string& file, const std::string& d,
                         PostingKind kind) {
    posted_.push_back({dos::BaseName(file) + " " + d, kind});
    return PostingError::kNone;
  };
  ctx_ = std::make_unique<RunContext>();
  EXPECT_EQ(RunDriver(*ctx_, {"refresh"}, "kestrune", steps), 0);
  EXPECT_EQ(ctx_->state.RunMode, ModeUploadQuiet);
  EXPECT_EQ(tested.size(), 2u);
  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[1].first, "B.ZIP TEMPPCB.DSC");
  EXPECT_EQ(posted_[1].second, PostingKind::kOfflinePassed);
  // Not deleted after each file, as an OFFLINE run does.
  EXPECT_TRUE(Exists(node_.dir + "/TEMPPCB.DSC"));
  EXPECT_EQ(Pass(), kPassBytes);
}

// The list step reports its failure through the error argument, and the driver turns it into one
// of its own codes: the host data file becomes -3, the record file -37. Nothing is tested, and the
// exit code is 1.
TEST_F(DriverTest, RefreshWithoutTheHostsUploadPlacesIsAnInternalError) {
  ENTER_TESTER();
  MakeNode();
  const struct {
    ConferenceError listError;
    const char* text;
  } cases[] = {
      {ConferenceError::kHostDataFile, "code: -3\r\n  (Cannot access PCBOARD.DAT)"},
      {ConferenceError::kRecordFile, "code: -37\r\n  (Posting the upload failed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DriverSteps steps;
    bool tested = false;
    steps.testFile = [&](RunContext&, std::string&, std::string&) {
      tested = true;
      return kResultPass;
    };
    steps.refreshFileList = [&](RunContext&, ConferenceError* error) {
      *error = c.listError;
      return std::vector<std::string>{};
    };
    ctx_ = std::make_unique<RunContext>();
    const size_t logged = Exists(tester_ + "/KESTRUNE.LOG") ? OwnLog().size() : 0;
    EXPECT_EQ(RunDriver(*ctx_, {"REFRESH"}, "kestrune", steps), 1);
    EXPECT_FALSE(tested);
    const std::string log = OwnLog().substr(logged);
    EXPECT_NE(log.find(c.text), std::string::npos) << log;
    // The error must name the host's side and not be mistaken for a fault in the tester's
    // configuration.
    EXPECT_EQ(log.find("KESTRUNE.INI"), std::string::npos) << log;
  }
}

// A rejection stays a rejection when its verdict file cannot be written
// whole: PCBFAIL.TXT stays, cut short (the host asks only whether it
// exists), no PCBPASS.TXT appears and the exit code says fail.
TEST_F(DriverTest, AFailVerdictCutShortStaysAFailure) {
  ENTER_TESTER();
  MakeNode();
  // In a child whose files cannot grow past 3 bytes: PCBFAIL.TXT takes
  // "\r\n\r" but not the reason.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ ends the process at the first write past the limit. Ignored, it lets that
    // write fail with an error, which is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{3, 3};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit and not exit or return: the child must not run the fixture's destructors, which would
    // act on the directory the parent still needs, nor go on with the remaining tests.
    _exit(Run({"A.ZIP", "UPLOAD", "DESC.TXT"}, {1}));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False if a signal ended the child; the exit code would then have no meaning.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(Exists(node_.dir + "/PCBFAIL.TXT"));
  EXPECT_FALSE(Exists(node_.dir + "/PCBPASS.TXT"));
}

// From the start of a run until its verdict, the node's directory holds
// PCBFAIL.TXT saying the upload could not be tested, and no PCBPASS.TXT; a
// pass replaces it. Stale verdict files made read-only go all the same; a
// stale PCBPASS.TXT that cannot be deleted (here a directory of that name)
// keeps the upload rejected, whatever its tests find.
TEST_F(DriverTest, TheVerdictIsARejectionUntilTheTestsEnd) {
  ENTER_TESTER();
  MakeNode();
  enum Stale { kNone, kReadOnly, kUndeletable };
  struct Case {
    const char* what;
    Stale stale;
    int code;
    int exitCode;
    const char* fail;  // nullptr: no PCBFAIL.TXT after the run
  } cases[] = {
      {"passed", kNone, 0, 0, nullptr},
      {"rejected", kNone, 1, 1, "\r\n\rKestrune> stand-in failure"},
      {"read-only stale files, passed", kReadOnly, 0, 0, nullptr},
      {"read-only stale files, rejected", kReadOnly, 1, 1, "\r\n\rKestrune> stand-in failure"},
      {"undeletable PCBPASS.TXT, passed", kUndeletable, 0, 1, kUntestedBytes},
      {"undeletable PCBPASS.TXT, rejected", kUndeletable, 1, 1,
       "\r\n\rKestrune> stand-in failure"},
  };
  const std::string pass = node_.dir + "/PCBPASS.TXT";
  const std::string fail = node_.dir + "/PCBFAIL.TXT";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all because the undeletable cases leave a directory under this name.
    std::filesystem::remove_all(pass);
    WriteFile(fail, "stale");
    if (c.stale == kReadOnly) {
      WriteFile(pass, "stale");
      std::filesystem::permissions(pass, std::filesystem::perms::owner_read);
      std::filesystem::permissions(fail, std::filesystem::perms::owner_read);
    }
    if (c.stale == kUndeletable) std::filesystem::create_directory(pass);
    bool seen = false;
    DriverSteps steps;
    steps.testFile = [&](RunContext& ctx, std::string&, std::string&) {
      seen = true;
      // Checked inside the step, since this is the only point where the state between the start
      // and the verdict can be seen. After the run the files already hold the final verdict.
      EXPECT_EQ(Fail(), kUntestedBytes);
      EXPECT_EQ(Exists(pass), c.stale == kUndeletable);
      if (c.code == 1) ctx.state.FailureReason = "Kestrune> stand-in failure";
      return static_cast<ResultCode>(c.code);
    };
    ctx_ = std::make_unique<RunContext>();
    // With the undeletable PCBPASS.TXT a passed test still gives exit code 1, and PCBFAIL.TXT
    // keeps the text from the start. A failed test replaces that text with its own reason.
    EXPECT_EQ(RunDriver(*ctx_, {"A.ZIP", "UPLOAD", "DESC.TXT"}, "kestrune", steps), c.exitCode);
    EXPECT_TRUE(seen);
    if (c.fail) {
      EXPECT_EQ(Fail(), c.fail);
    } else {
      EXPECT_FALSE(Exists(fail));
      EXPECT_EQ(Pass(), kPassBytes);
    }
    if (c.stale == kUndeletable) {
      EXPECT_TRUE(std::filesystem::is_directory(pass));
      EXPECT_NE(OwnLog().find("Cannot delete the old PCBPASS.TXT"), std::string::npos);
    } else if (c.fail) {
      EXPECT_FALSE(Exists(pass));
    }
  }
  std::filesystem::remove_all(pass);
}

// However a run ends, the host finds one verdict file, the exit code says
// the same, and so does the run's report (Report=): a pass, a rejection, an
// internal error before the tests ended, one after the upload was tested
// (its work directory stays, or an OFFLINE run's posting fails), a set-up
// error (no screen file) and a pass that cannot be written (a stale
// PCBPASS.TXT that cannot be deleted).
TEST_F(DriverTest, EveryEndingWritesOneVerdictThatTheReportAgreesWith) {
  ENTER_TESTER();
  MakeNode();
  WriteFile(tester_ + "/KESTRUNE.INI", Config("Kestrune 3.1", "Report=KESTRUNE.JSN\r\n"));
  const std::vector<std::string> upload = {"A.ZIP", "UPLOAD", "DESC.TXT"};
  const struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    int postResult;
    bool noScreen, stalePass;
    bool passed;
  } cases[] = {
      {"passed", upload, kResultPass, 0, false, false, true},
      {"rejected", upload, kResultFail, 0, false, false, false},
      {"not tested through", upload, kErrorMakeWorkDirectory, 0, false, false, false},
      {"work directory stays", upload, kErrorRemoveWorkDirectory, 0, false, false, true},
      {"posting failed", {"A.ZIP", "OFFLINE"}, kResultPass, -4, false, false, true},
      {"no screen file", upload, kResultPass, 0, true, false, false},
      {"pass that cannot be written", upload, kResultPass, 0, false, true, false},
  };
  const std::string pass = node_.dir + "/PCBPASS.TXT";
  const std::string fail = node_.dir + "/PCBFAIL.TXT";
  const std::string screen = tester_ + "/KESTRUNE.SCR";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(pass);
    std::filesystem::remove(fail);
    // An old report would otherwise be read as this run's if the driver wrote none.
    std::filesystem::remove(node_.dir + "/KESTRUNE.JSN");
    if (c.stalePass) std::filesystem::create_directory(pass);
    if (c.noScreen) std::filesystem::rename(screen, screen + ".away");
    postResult_ = static_cast<PostingError>(c.postResult);
    const int exitCode = Run(c.args, {c.code});
    // Put back right after the run, before any check can end the test, because the next case needs
    // the screen file again.
    if (c.noScreen) std::filesystem::rename(screen + ".away", screen);

    // Asks for a regular file because the stale PCBPASS.TXT is a directory, which Exists would
    // count as a pass.
    const bool passFile = std::filesystem::is_regular_file(pass);
    EXPECT_EQ(passFile, c.passed);
    // Fails if both files exist as well as if neither does.
    EXPECT_NE(passFile, Exists(fail));
    EXPECT_EQ(exitCode, c.passed ? 0 : 1);
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // is not an object, so the assertion below shows the file's content instead of the test ending
    // in a throw.
    const nlohmann::json report =
        nlohmann::json::parse(ReadFile(node_.dir + "/KESTRUNE.JSN"), nullptr, false);
    ASSERT_TRUE(report.is_object()) << ReadFile(node_.dir + "/KESTRUNE.JSN");
    EXPECT_EQ(report["accepted"], c.passed);
  }
  std::filesystem::remove_all(pass);
}

// Takes a number that needs padding, one that does not, and 255, the largest uint8_t. No value of
// that type needs more than three digits.
TEST(DriverText, FormatThreeDigits) {
  EXPECT_EQ(FormatThreeDigits(7), "007");
  EXPECT_EQ(FormatThreeDigits(200), "200");
  EXPECT_EQ(FormatThreeDigits(255), "255");
}

}  // namespace
}  // namespace kestrune
