// Sixteen nodes of one host run the tester at the same time, over and over,
// against one message base, one caller log and one tester directory whose
// KESTRUNE.INI a writer process rewrites all the while: once a sysop's
// change of two settings through the profile routines, once SETUP's own
// save. Every run must see a whole configuration and leave exactly one
// verdict file with the expected verdict; afterwards every mail in the base
// is whole and indexed and every mail a run sent has arrived, every
// caller-log line and own-log entry is whole, every entry that OFFLINE runs
// posted into the host's public listing is whole, and no work directory is
// left behind.
//
// Each load lasts about 10 seconds; with KESTRUNE_SOAK=1 it lasts
// KESTRUNE_SOAK_SECONDS (default 480).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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
using testing_support::Lines;
using testing_support::StartTester;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::SourceDir;
using testing_support::TesterPath;
using testing_support::WriteFile;
using Clock = std::chrono::steady_clock;

constexpr int kNodes = 16;
constexpr int kRunTimeoutSeconds = 120;

int LoadSeconds() {
  const char* soak = std::getenv("KESTRUNE_SOAK");
  if (!soak || !*soak || std::strcmp(soak, "0") == 0) return 10;
  const char* seconds = std::getenv("KESTRUNE_SOAK_SECONDS");
  int n = seconds ? std::atoi(seconds) : 0;
  return n > 0 ? n : 480;
}

// The uploads each node tests in turn.
enum Kind { kGood, kUnknown, kTrash, kError, kPost, kKinds };

constexpr char kBareVerdict[] = "\r\n\r";  // a pass, or a failure without notice
constexpr char kExternalFailure[] =
    "\r\nAn external program on which Kestrune depends failed.\r\n"
    "Because Kestrune will not be able to fully evaluate your upload,\r\n"
    "it will be accepted, pending further examination by Sysop.\r\n";
constexpr char kUntested[] = "Kestrune> Upload could not be tested";
constexpr char kUntestedVerdict[] = "\r\n\rKestrune> Upload could not be tested";
constexpr char kPrefix[] = "                               | ";
// The ARJ entry's dearchiver is a script whose interpreter does not exist, so
// the executor cannot run it (status 768 + 2, file not found): a failed
// external program, logged, mailed to the sysop, and the upload, which was
// not tested, rejected.
constexpr char kResourceFailure[] = "norun returned 770";

struct Expected {
  const char* pattern;      // the upload's name, %02d the node number
  int exitCode;
  bool pass;                // PCBPASS.TXT, else PCBFAIL.TXT
  const char* verdict;      // the verdict file's bytes
  const char* reason;       // the failure notice or the logged error, if any
};

const char* const kKindNames[kKinds] = {"good upload", "unknown format", "trashcan name",
                                        "resource failure", "offline posting"};

// What a verdict file says, in a few words.
std::string Outcome(bool pass, const std::string& verdict) {
  if (!pass) return "rejected";
  if (verdict == kBareVerdict) return "passed";
  if (verdict == kExternalFailure) return "accepted, external program failed";
  size_t code = verdict.find("error code: ");
  if (code != std::string::npos)
    return "accepted, error " + verdict.substr(code + 12, verdict.find('\r', code) - code - 12);
  return "accepted, unknown text";
}

const Expected kExpected[kKinds] = {
    {"GOOD%02d.ZIP", 0, true, kBareVerdict, nullptr},                                // good
    {"BAD%02d.XYZ", 1, false, kBareVerdict, "Kestrune> Invalid format"},             // unknown
    {"TRASH%02d.ZIP", 1, false, kBareVerdict, "Kestrune> TRASHCAN.PCB rejected filename!"},
    {"ERR%02d.ARJ", 1, false, kUntestedVerdict, kResourceFailure},                   // -35
    {"POST%02d.ZIP", 0, true, kBareVerdict, nullptr},                                // OFFLINE
};

std::string Name(Kind kind, int node) {
  char name[32];
  std::snprintf(name, sizeof name, kExpected[kind].pattern, node);
  return name;
}

std::string DizText(int node) { return "Upload tested on node " + std::to_string(node); }

// Line k (from 1) of the long description a node posts offline.
std::string PostLine(int node, int k) {
  char line[64];
  std::snprintf(line, sizeof line, "Node %02d posts line %02d of its description", node, k);
  return line;
}
constexpr int kPostLines = 12;

// The host's description line: name in 13 columns, size in 8, the date and
// what the caller typed.
std::string TypedDescription(const std::string& name, long long size) {
  char head[64];
  std::snprintf(head, sizeof head, "%-13s%8lld  12-22-26  ", name.c_str(), size);
  return std::string(head) + "Typed by the caller\r\n";
}

// The caller-log line for a text (without line breaks): the prefix, unless
// the text begins with "Kestrune>", then the text cut or padded to 62.
std::string CallerLine(const std::string& text) {
  bool own = text.size() >= 9 && strncasecmp(text.c_str(), "Kestrune>", 9) == 0;
  return host_node::HostCallerLogLine((own ? "      " : "      Kestrune> ") + text);
}

// The own log as whole entries: each a header line "Www Mmm DD hh:mm:ss YYYY
// Processing NAME" followed by lines of the text, each beginning with two
// blanks or empty, all ending in CR LF. Fills (name, text) per entry; false,
// with the offset, at the first line that belongs to no whole entry (two
// entries written into each other).
struct LogEntry {
  std::string name, text;
  int lines = 0;  // text lines read so far
};

bool IsEntryHead(const std::string& line, std::string* name) {
  const std::string processing = "     Processing ";
  if (line.size() < 24 + processing.size()) return false;
  for (size_t i : {3u, 7u, 10u, 19u})
    if (line[i] != ' ') return false;
  if (line[13] != ':' || line[16] != ':') return false;
  if (line.compare(24, processing.size(), processing) != 0) return false;
  *name = line.substr(24 + processing.size());
  return true;
}

bool ParseOwnLog(const std::string& log, std::vector<LogEntry>* entries, size_t* badAt) {
  size_t at = 0;
  while (at < log.size()) {
    *badAt = at;
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) return false;
    std::string line = log.substr(at, end - at);
    std::string name;
    if (IsEntryHead(line, &name)) {
      entries->push_back({name, "", 0});
    } else if (entries->empty() || (!line.empty() && line.compare(0, 2, "  ") != 0) ||
               line.find('\r') != std::string::npos) {
      return false;
    } else {
      // The text follows the header's line break and two blanks; its own
      // further lines stand as they are.
      LogEntry& entry = entries->back();
      const bool first = entry.lines++ == 0;
      if (!first) entry.text += '\n';
      entry.text += first && !line.empty() ? line.substr(2) : line;
    }
    at = end + 2;
  }
  return true;
}

// The sysop's name and the description length, which the writers change
// back and forth; neither changes a verdict.
struct WriterState {
  const char* sysop;
  const char* dizLength;
};
constexpr WriterState kWriterStates[2] = {{"SYSOP ONE", "10"}, {"SYSOP TWO", "9"}};

// One rewrite of the configuration; the number of profile routines that
// failed.
using Rewrite = std::function<int(const std::string& ini, int turn)>;

// A sysop changing two settings: the new entries written first (ahead of the
// old ones, so they win at once), then the old ones removed by their values.
// Every routine replaces the file through KESTRUNE.IN~ in one rename, and
// every state between the routines is a whole configuration.
int RewriteKeys(const std::string& ini, int turn) {
  const WriterState& now = kWriterStates[(turn + 1) % 2];
  const WriterState& before = kWriterStates[turn % 2];
  int failures = 0;
  failures +=
      kestrune::ProfileWriteList(ini, "Kestrune", {"SysopName", "DIZLength"},
                                 {now.sysop, now.dizLength}) != kestrune::ProfileResult::kDone;
  failures += kestrune::ProfileDelete(ini, "Kestrune", "SysopName", before.sysop) !=
              kestrune::ProfileResult::kDone;
  failures += kestrune::ProfileDelete(ini, "Kestrune", "DIZLength", before.dizLength) !=
              kestrune::ProfileResult::kDone;
  return failures;
}

// The writer process: rewrites the configuration until `stop` exists, then
// leaves "<rewrites> <failures>" in `result`.
[[noreturn]] void WriterLoop(const Rewrite& rewrite, const std::string& ini,
                             const std::string& stop, const std::string& result) {
  long rewrites = 0, failures = 0;
  for (int turn = 0; !Exists(stop); ++turn) {
    failures += rewrite(ini, turn);
    ++rewrites;
    usleep(1000);
  }
  std::string text = std::to_string(rewrites) + " " + std::to_string(failures) + "\n";
  int fd = open(result.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    ssize_t n = write(fd, text.data(), text.size());
    (void)n;
    close(fd);
  }
  _exit(0);
}

struct NodeRun {
  int number = 0;
  std::string dir;
  std::map<std::string, std::string> env;
  pid_t pid = -1;
  Kind kind = kGood;
  int turn = 0;
  bool finalRun = false;
  bool done = false;
  Clock::time_point started;
  std::string typed;
  std::array<int, kKinds> runs{};
};

class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = scratch_ / "home";
    fs::create_directories(home_);
    fs::copy(SourceDir() + "/data/install", home_, fs::copy_options::recursive);
    fs::copy_file(BinaryDir() + "/KESTRUNE.SCR", home_ + "/KESTRUNE.SCR");
    ini_ = home_ + "/KESTRUNE.INI";
    Set("Kestrune", {{"MailUser", "Yes"}, {"MailError", "Yes"}, {"Caller", "Yes"},
                     {"CallerAll", "Yes"}, {"FailNoDIZ", "No"}, {"GIFRes", "No"},
                     {"AgeLimit", "0"}, {"Trash", "Yes"}, {"KeyWords", "Yes"},
                     {"SysopName", kWriterStates[0].sysop}, {"DIZLength", kWriterStates[0].dizLength},
                     {"Virus", "clamscan"}});
    // The real scanner with the tester directory's one-signature database,
    // named from the node directories beside it.
    Set("clamscan", {{"Parms", "-r -i --no-summary -d ../home/EICAR.NDB"}, {"Level", "1"}});
    WriteFile(home_ + "/TRASHCAN.PCB", "; Names the load test rejects\r\nTRASH??.ZIP\r\n");
    WriteFile(home_ + "/norun", "#!/no/such/interpreter\n");
    fs::permissions(home_ + "/norun", fs::perms::owner_all);
    Set("ARJ", {{"dearchiver", "norun"}, {"dearchivecommand", "x"}});
    for (const auto& e : fs::directory_iterator(home_)) homeAtStart_.insert(e.path().filename());

    // One host: its message base, caller log and conference file serve all
    // nodes through the drive letter H; each node has its own PCBOARD.SYS and
    // PCBOARD.DAT in its own directory.
    host_ = host_node::MakeNode(scratch_ / "host");
    callerLogAtStart_ = ReadFile(host_.callerLog);
    messagesAtStart_ = host_node::ReadMessageBase(host_.messageFile, host_.indexFile).messages.size();

    const char* inherited = std::getenv("PATH");
    const std::string path = BinaryDir() + "/test-programs:" + (inherited ? inherited : "/usr/bin:/bin");
    for (int n = 1; n <= kNodes; ++n) {
      NodeRun node;
      node.number = n;
      host_node::NodeSettings settings;
      settings.node = static_cast<uint8_t>(n);
      settings.callerName = CallerName(n);
      char dir[16];
      std::snprintf(dir, sizeof dir, "node%02d", n);
      node.dir = host_node::MakeNode(scratch_ / dir, settings).dir;
      node.env = {{"PCBDAT", node.dir + "/PCBOARD.DAT"},
                  {"KESTRUNE_DRIVE_H", host_.dir},
                  {"KESTRUNE_HOME", home_ + "/"},
                  {"KESTRUNE_COM1", node.dir + "/COM1.OUT"},
                  {"PATH", path}};
      std::vector<testing_support::ArchiveEntry> files = {
          {"README.TXT", "An upload of the load test.\r\n"},
          {"FILE_ID.DIZ", DizText(n) + "\r\n"}};
      testing_support::MakeArchive("ZIP", node.dir + "/" + Name(kGood, n), files);
      testing_support::MakeArchive("ZIP", node.dir + "/" + Name(kTrash, n), files);
      WriteFile(node.dir + "/" + Name(kUnknown, n), "not an archive of any configured type\r\n");
      std::string posted;
      for (int k = 1; k <= kPostLines; ++k) posted += PostLine(n, k) + "\r\n";
      testing_support::MakeArchive("ZIP", node.dir + "/" + Name(kPost, n),
                                   {{"README.TXT", "Posted by the load test.\r\n"},
                                    {"FILE_ID.DIZ", posted}});
      WriteFile(node.dir + "/" + Name(kError, n), "an ARJ archive its dearchiver cannot extract\r\n");
      nodes_.push_back(node);
    }
  }

  static std::string CallerName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "CALLER %02d", n);
    return name;
  }

  void Set(const std::string& section,
           const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> keys, values;
    for (const auto& [key, value] : entries) {
      ASSERT_EQ(kestrune::ProfileDelete(ini_, section, key, "*"), kestrune::ProfileResult::kDone)
          << key;
      keys.push_back(key);
      values.push_back(value);
    }
    ASSERT_EQ(kestrune::ProfileWriteList(ini_, section, keys, values),
              kestrune::ProfileResult::kDone);
  }

  std::string WorkDir(const NodeRun& node) const {
    char name[16];
    std::snprintf(name, sizeof name, "/WORK%03d", node.number);
    return home_ + name;
  }

  void Problem(const NodeRun& node, const std::string& what) {
    ++problemCount_;
    if (problems_.size() >= 30) return;
    std::ostringstream s;
    s << "node " << node.number << ", run " << node.turn << " (" << Name(node.kind, node.number)
      << "): " << what;
    problems_.push_back(s.str());
  }

  void RunLoad(const Rewrite& rewrite);

  void Start(NodeRun& node, Kind kind) {
    node.kind = kind;
    const std::string upload = node.dir + "/" + Name(kind, node.number);
    if (kind == kPost) {
      // Posted into the host's listing, as the sysop posts files offline.
      WriteFile(node.dir + "/COM1.OUT", "");
      node.started = Clock::now();
      node.pid = StartTester(node.dir, {upload, "OFFLINE"}, node.env, node.dir + "/OUT.TXT",
                             node.dir + "/ERR.TXT");
      ASSERT_GT(node.pid, 0) << "fork failed";
      return;
    }
    // The host writes the caller's description before it runs the tester.
    node.typed = TypedDescription(Name(kind, node.number),
                                  static_cast<long long>(fs::file_size(upload)));
    WriteFile(node.dir + "/DESC.TXT", node.typed);
    WriteFile(node.dir + "/COM1.OUT", "");
    node.started = Clock::now();
    node.pid = StartTester(node.dir, {upload, "UPLOAD", "DESC.TXT"}, node.env,
                           node.dir + "/OUT.TXT", node.dir + "/ERR.TXT");
    ASSERT_GT(node.pid, 0) << "fork failed";
  }

  // Everything one run must have left.
  void CheckRun(NodeRun& node, int status) {
    const Expected& x = kExpected[node.kind];
    ++node.runs[node.kind];
    const std::string err = ReadFile(node.dir + "/ERR.TXT");
    if (!WIFEXITED(status)) {
      Problem(node, "ended by signal " + std::to_string(WTERMSIG(status)) + "\n" + err);
      return;
    }
    if (err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos)
      Problem(node, "sanitizer report:\n" + err);
    const bool pass = Exists(node.dir + "/PCBPASS.TXT");
    const bool fail = Exists(node.dir + "/PCBFAIL.TXT");
    const std::string verdict = ReadFile(node.dir + (pass ? "/PCBPASS.TXT" : "/PCBFAIL.TXT"));
    if (pass == fail) {
      Problem(node, pass ? "both verdict files" : "no verdict file");
    } else if (pass != x.pass || verdict != x.verdict) {
      ++wrongVerdicts_[std::string(kKindNames[node.kind]) + ": " + Outcome(pass, verdict)];
      std::string text = verdict;
      if (text.find("KESTRUNE.INI") != std::string::npos || text.find("(.INI)") != std::string::npos)
        text = "A RUN SAW NO WHOLE CONFIGURATION: " + text;
      Problem(node, std::string("verdict ") + (pass ? "PCBPASS.TXT" : "PCBFAIL.TXT") + ": " + text);
    }
    if (WEXITSTATUS(status) != x.exitCode)
      Problem(node, "exit code " + std::to_string(WEXITSTATUS(status)));

    if (node.kind == kPost) {
      // The description of an OFFLINE run is gone; the work directory of
      // node 000 may be another posting run's by now.
      if (Exists(node.dir + "/TEMPPCB.DSC")) Problem(node, "TEMPPCB.DSC stays behind");
      return;
    }
    // The description file.
    std::vector<std::string> lines = Lines(ReadFile(node.dir + "/DESC.TXT"));
    std::string typedLine = Lines(node.typed)[0];
    if (node.kind == kError) {
      if (ReadFile(node.dir + "/DESC.TXT") != node.typed + kPrefix + kUntested + "\r\n")
        Problem(node, "description file:\n" + ReadFile(node.dir + "/DESC.TXT"));
    } else if (node.kind == kUnknown) {
      std::string want = node.typed + kPrefix + x.reason + "\r\n";
      if (ReadFile(node.dir + "/DESC.TXT") != want)
        Problem(node, "description file:\n" + ReadFile(node.dir + "/DESC.TXT"));
    } else {
      std::string first = typedLine.substr(0, 31) + "  " + DizText(node.number);
      if (lines.empty() || lines[0] != first)
        Problem(node, "description not imported:\n" + ReadFile(node.dir + "/DESC.TXT"));
      if (x.reason && (lines.empty() || lines.back() != std::string(kPrefix) + x.reason))
        Problem(node, "no failure notice in the description:\n" + ReadFile(node.dir + "/DESC.TXT"));
    }

    // The work directory: gone, except that an unrecognised upload leaves
    // its copy there until the node's next run.
    const std::string work = WorkDir(node);
    if (node.kind == kUnknown) {
      std::vector<std::string> names;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(work, ec)) names.push_back(e.path().filename());
      if (names != std::vector<std::string>{Name(kUnknown, node.number)})
        Problem(node, "the work directory does not hold just the failed upload's copy");
    } else if (Exists(work)) {
      Problem(node, "the work directory stays behind");
    }
  }

  ScratchDir scratch_;
  std::string home_, ini_;
  std::set<std::string> homeAtStart_;
  host_node::Node host_;
  std::string callerLogAtStart_;
  size_t messagesAtStart_ = 0;
  std::vector<NodeRun> nodes_;
  std::vector<std::string> problems_;
  long problemCount_ = 0;
  std::map<std::string, int> wrongVerdicts_;  // "kind: outcome" -> runs
};

// Sixteen nodes test uploads while the writer rewrites the configuration,
// then everything is checked.
void Load::RunLoad(const Rewrite& rewrite) {
  const std::string stop = scratch_ / "STOP";
  const std::string writerResult = scratch_ / "WRITER.TXT";
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) WriterLoop(rewrite, ini_, stop, writerResult);

  const auto deadline = Clock::now() + std::chrono::seconds(LoadSeconds());
  for (NodeRun& node : nodes_) Start(node, static_cast<Kind>(node.number % kKinds));

  int active = kNodes;
  while (active > 0) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid < 0) break;
    if (pid == 0) {
      for (NodeRun& node : nodes_) {
        if (node.pid > 0 && Clock::now() - node.started > std::chrono::seconds(kRunTimeoutSeconds)) {
          Problem(node, "did not end in time");
          kill(node.pid, SIGKILL);
          node.started = Clock::now() + std::chrono::hours(1);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (pid == writer) {
      writer = -1;
      ADD_FAILURE() << "the configuration writer ended early";
      continue;
    }
    NodeRun* node = nullptr;
    for (NodeRun& n : nodes_)
      if (n.pid == pid) node = &n;
    if (!node) continue;
    node->pid = -1;
    CheckRun(*node, status);
    ++node->turn;
    if (node->finalRun) {
      node->done = true;
      --active;
    } else if (Clock::now() < deadline) {
      Start(*node, static_cast<Kind>((node->number + node->turn) % kKinds));
    } else {
      // A last good upload clears what an unrecognised one left.
      node->finalRun = true;
      Start(*node, kGood);
    }
  }

  // The writer stops; the file it leaves is a whole configuration.
  WriteFile(stop, "");
  if (writer > 0) {
    int status = 0;
    auto until = Clock::now() + std::chrono::seconds(30);
    while (waitpid(writer, &status, WNOHANG) == 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (Clock::now() >= until) {
      kill(writer, SIGKILL);
      waitpid(writer, &status, 0);
      ADD_FAILURE() << "the configuration writer did not stop";
    }
  }
  long rewrites = 0, writerFailures = -1;
  std::istringstream(ReadFile(writerResult)) >> rewrites >> writerFailures;
  EXPECT_GT(rewrites, 0) << "the configuration was never rewritten";
  EXPECT_EQ(writerFailures, 0) << "profile writes failed under load";
  kestrune::Configuration config;
  EXPECT_EQ(kestrune::LoadConfiguration(ini_, config), 0);
  EXPECT_EQ(std::string(config.Version).substr(0, 12), "Kestrune 3.1");
  EXPECT_FALSE(Exists(home_ + "/KESTRUNE.IN~")) << "the writer's temporary file stays";

  // Every run.
  int runs[kKinds] = {};
  std::map<std::string, int> failedRunsOf;  // recipient -> failing runs
  for (const NodeRun& node : nodes_) {
    for (int k = 0; k < kKinds; ++k) runs[k] += node.runs[k];
    failedRunsOf[CallerName(node.number)] =
        node.runs[kUnknown] + node.runs[kTrash] + node.runs[kError];
  }
  std::string all;
  for (const auto& [what, count] : wrongVerdicts_)
    all += "  " + std::to_string(count) + " runs of a " + what + "\n";
  all += "The first problems:\n";
  for (const std::string& p : problems_) all += p + "\n";
  EXPECT_EQ(problemCount_, 0) << problemCount_ << " problems; wrong verdicts:\n" << all;
  RecordProperty("good_runs", runs[kGood]);
  RecordProperty("unknown_format_runs", runs[kUnknown]);
  RecordProperty("trashcan_runs", runs[kTrash]);
  RecordProperty("resource_failure_runs", runs[kError]);
  RecordProperty("configuration_rewrites", static_cast<int>(rewrites));

  // The own log: one whole entry per resource failure, none interleaved with
  // another node's; no run saw a half configuration.
  const std::string ownLog = ReadFile(home_ + "/KESTRUNE.LOG");
  EXPECT_EQ(ownLog.find("(Cannot access KESTRUNE.INI)"), std::string::npos) << ownLog;
  EXPECT_EQ(ownLog.find("(Old/Invalid configuration (.INI) in use)"), std::string::npos) << ownLog;
  std::vector<LogEntry> logged;
  size_t badAt = 0;
  EXPECT_TRUE(ParseOwnLog(ownLog, &logged, &badAt))
      << "KESTRUNE.LOG is broken at byte " << badAt << ": "
      << ::testing::PrintToString(ownLog.substr(badAt, 200));
  int resourceEntries = 0;
  std::map<std::string, int> otherEntries;
  for (const LogEntry& entry : logged) {
    if (entry.text == std::string(kResourceFailure) + "\n" && entry.name.rfind("ERR", 0) == 0)
      ++resourceEntries;
    else
      ++otherEntries[entry.text];
  }
  EXPECT_EQ(resourceEntries, runs[kError]) << "own-log entries lost or doubled";
  std::string unexpected;
  for (const auto& [text, count] : otherEntries)
    unexpected += "  " + std::to_string(count) + " times: " + ::testing::PrintToString(text) + "\n";
  EXPECT_TRUE(otherEntries.empty()) << "unexpected own-log entries:\n" << unexpected;

  // No work directory and no temporary file is left in the tester directory:
  // it holds what it held before, and the own log.
  std::set<std::string> expectedNames = homeAtStart_;
  expectedNames.insert("KESTRUNE.LOG");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(home_)) {
    std::string name = e.path().filename();
    if (!expectedNames.count(name)) left.push_back(name);
  }
  EXPECT_TRUE(left.empty()) << "left behind: " << ::testing::PrintToString(left);

  // The caller log: the host's lines, then one whole line per failed run.
  const std::string log = ReadFile(host_.callerLog);
  ASSERT_EQ(log.compare(0, callerLogAtStart_.size(), callerLogAtStart_), 0)
      << "the host's own caller-log lines changed";
  EXPECT_EQ(log.size() % 64, 0u) << "the caller log holds a broken line";
  int unknownLines = 0, trashLines = 0, errorLines = 0, untestedLines = 0, brokenLines = 0;
  std::map<std::string, int> otherLines;
  for (size_t at = callerLogAtStart_.size(); at + 64 <= log.size(); at += 64) {
    std::string record = log.substr(at, 64);
    if (record.compare(62, 2, "\r\n") != 0 || record.find('\r') != 62) {
      if (++brokenLines <= 5)
        ADD_FAILURE() << "caller-log line at " << at << " is not whole: "
                      << ::testing::PrintToString(record);
    } else if (record == CallerLine(kExpected[kUnknown].reason)) {
      ++unknownLines;
    } else if (record == CallerLine(kExpected[kTrash].reason)) {
      ++trashLines;
    } else if (record == CallerLine(kResourceFailure)) {
      ++errorLines;
    } else if (record == CallerLine(kUntested)) {
      ++untestedLines;
    } else {
      ++otherLines[record.substr(0, 62)];
    }
  }
  EXPECT_EQ(brokenLines, 0);
  std::string others;
  for (const auto& [line, count] : otherLines)
    others += "  " + std::to_string(count) + " times: " + ::testing::PrintToString(line) + "\n";
  EXPECT_TRUE(otherLines.empty()) << "unexpected caller-log lines:\n" << others;
  EXPECT_EQ(unknownLines, runs[kUnknown]) << "caller-log lines lost or doubled";
  EXPECT_EQ(trashLines, runs[kTrash]) << "caller-log lines lost or doubled";
  EXPECT_EQ(errorLines, runs[kError]) << "caller-log lines lost or doubled";
  EXPECT_EQ(untestedLines, runs[kError]) << "caller-log lines lost or doubled";

  // The message base: sound, every mail whole at the offset its index record
  // gives, and exactly one mail to a caller per failed run and one to the
  // sysop per logged error: a node that finds the base locked waits for it.
  host_node::MessageBase base = host_node::ReadMessageBase(host_.messageFile, host_.indexFile);
  ASSERT_TRUE(base.Sound()) << base.Report();
  EXPECT_EQ(base.highest - base.lowest + 1, static_cast<double>(base.messages.size()));
  EXPECT_EQ(base.active, static_cast<double>(base.messages.size()));
  std::map<std::string, int> mailsTo;
  int sysopMails = 0, unexpectedMails = 0;
  for (size_t i = messagesAtStart_; i < base.messages.size(); ++i) {
    const host_node::Message& m = base.messages[i];
    bool known = false;
    if (m.to == kWriterStates[0].sysop || m.to == kWriterStates[1].sysop) {
      // The error mail: the own-log entry of a resource failure.
      ++sysopMails;
      const std::string head = "Kestrune reported the following error condition:\n\n";
      size_t processing = m.body.find("     Processing ERR");
      known = m.body.rfind(head, 0) == 0 && processing == head.size() + 24 &&
              m.body.find(std::string(".ARJ\n  ") + kResourceFailure + "\n", processing) !=
                  std::string::npos;
    } else {
      ++mailsTo[m.to];
      int node = std::atoi(m.to.c_str() + std::min<size_t>(m.to.size(), 7));
      for (Kind k : {kUnknown, kTrash, kError}) {
        if (node < 1 || node > kNodes || m.to != CallerName(node)) continue;
        std::string body = "Kestrune rejected your upload of " + Name(k, node) +
                           "\n\nIt recorded the reason for failure as:\n" +
                           (k == kError ? kUntested : kExpected[k].reason) + "\n\n";
        if (m.body == body) known = true;
      }
    }
    if (!known || m.from != "KESTRUNE" || m.subject != "Kestrune AutoMail Message") {
      if (++unexpectedMails <= 5)
        ADD_FAILURE() << "message " << m.number << " to " << ::testing::PrintToString(m.to)
                      << " from " << m.from << ": " << ::testing::PrintToString(m.body);
    }
  }
  EXPECT_EQ(unexpectedMails, 0) << "mails no run of this load should send";
  for (const auto& [to, count] : failedRunsOf)
    EXPECT_EQ(mailsTo[to], count) << "mails to " << to << " lost or doubled";
  EXPECT_EQ(sysopMails, runs[kError]) << "error mails lost or doubled";
  RecordProperty("mails_written", static_cast<int>(base.messages.size() - messagesAtStart_));
  int attempts = runs[kUnknown] + runs[kTrash] + runs[kError];
  RecordProperty("mails_attempted", attempts);
  EXPECT_GT(base.messages.size(), messagesAtStart_) << "no mail reached the message base";

  // The public listing: nothing but whole entries of the files posted, one
  // per OFFLINE run. An entry is its head line and continuation lines: the
  // node's description lines in order (as many as DIZLength allowed at the
  // time), then the statistics; no line of another node's entry among them.
  const std::vector<std::string> listing = Lines(ReadFile(host_.publicListing));
  std::map<int, int> entriesOf;
  int brokenEntries = 0;
  auto broken = [&](size_t line, const std::string& why) {
    if (++brokenEntries <= 5)
      ADD_FAILURE() << "listing line " << line + 1 << ": " << why << ": "
                    << ::testing::PrintToString(listing[line]);
  };
  for (size_t i = 0; i < listing.size();) {
    int node = 0;
    if (listing[i].rfind(kPrefix, 0) == 0 || std::sscanf(listing[i].c_str(), "POST%d.ZIP", &node) != 1 ||
        node < 1 || node > kNodes) {
      broken(i, "no head of a posted file");
      ++i;
      continue;
    }
    if (listing[i].size() < 33 || listing[i].substr(33) != PostLine(node, 1)) broken(i, "head");
    ++entriesOf[node];
    int k = 2;
    bool statistics = false;
    for (++i; i < listing.size() && listing[i].rfind(kPrefix, 0) == 0; ++i) {
      const std::string text = listing[i].substr(sizeof kPrefix - 1);
      if (!statistics && k <= kPostLines && text == PostLine(node, k)) {
        ++k;
      } else if (text.find("posts line") == std::string::npos) {
        statistics = true;
      } else {
        broken(i, "a line of another entry in node " + std::to_string(node) + "'s");
      }
    }
  }
  EXPECT_EQ(brokenEntries, 0) << "the public listing holds torn or mixed entries";
  int posts = 0;
  for (const NodeRun& node : nodes_) {
    posts += node.runs[kPost];
    EXPECT_EQ(entriesOf[node.number], node.runs[kPost])
        << "listing entries of node " << node.number << " lost or doubled";
  }
  RecordProperty("offline_posting_runs", posts);
  EXPECT_GT(posts, 0) << "no OFFLINE run posted";
}

TEST_F(Load, SixteenNodesWhileASysopChangesSettings) { RunLoad(RewriteKeys); }

// SETUP's own save, as it runs when the sysop leaves SETUP, over and over,
// alternating two configurations that differ only in the sysop's name and
// the description length. Whatever moment a tester reads the file at, it
// must find a whole configuration.
TEST_F(Load, SixteenNodesWhileSetupSaves) {
  std::array<kestrune::Configuration, 2> records;
  for (int i = 0; i < 2; ++i) {
    records[i] = kestrune::EmptyConfiguration();
    ASSERT_EQ(kestrune::LoadConfiguration(ini_, records[i]), 0);
    std::snprintf(records[i].SysopName, sizeof records[i].SysopName, "%s", kWriterStates[i].sysop);
    records[i].DIZLength = static_cast<int16_t>(std::atoi(kWriterStates[i].dizLength));
  }
  RunLoad([records](const std::string& ini, int turn) {
    dos::Console console;
    setup::ScriptedKeys keys;
    kestrune::Executor executor;
    setup::SetupContext ctx(console, keys, executor);
    ctx.configFile = ini;
    ctx.config = records[(turn + 1) % 2];
    return setup::WriteConfiguration(ctx) != setup::SetupError::kNone ? 1 : 0;
  });
}

}  // namespace
