// The end-to-end stage: the tester installed with `cmake --install` (once per
// test program), a copy of that installed tester directory and a generated
// PCBoard node per case, and a pseudo-terminal standing in for the node's COM
// port, whose master side the test reads while the tester runs.
//
// A case reads as a short story:
//   e2e::Stage s;                                  // node 1, ANSI caller on COM1
//   s.Description("FOO.ZIP", 1234, "A typed description");
//   s.Zip("FOO.ZIP", {{"README.TXT", "..."}});
//   e2e::Run r = s.Run({"FOO.ZIP", "UPLOAD", "DESC.TXT"});
//   EXPECT_EQ(r.exitCode, 0);
//   EXPECT_EQ(s.Pass(), "\r\n\r");
//   EXPECT_NE(r.received.find("\x1b[2J"), std::string::npos);
//
// The tester runs as a child process in the node directory, with the node's
// environment (PCBDAT, the node's drive letter), KESTRUNE_COM<n> naming the
// pseudo-terminal's slave for the caller's port and /dev/null for the others, no KESTRUNE_HOME (the installed program finds its
// directory itself), standard input from /dev/null and standard output and
// error into a file. Nothing it does reaches a real serial port.
#ifndef KESTRUNE_TESTS_SUPPORT_E2E_NODE_H_
#define KESTRUNE_TESTS_SUPPORT_E2E_NODE_H_

#include <string>
#include <utility>
#include <vector>

#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace e2e {

// The tester directory made by `cmake --install <build> --prefix <dir>`,
// installed on first use and removed when the test program ends. Throws
// std::runtime_error when the install fails.
const std::string& InstalledTester();

// A pseudo-terminal in raw mode: the tester writes into the slave (named by
// slavePath), the test reads the master.
class Line {
 public:
  Line();
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_; }
  // Reads what is waiting on the master side without blocking.
  std::string Drain();
  // The caller holds flow control: software flow control on, and an XOFF
  // sent that is never followed by XON. Output to the line stops once the
  // terminal's buffer is full.
  void HoldFlowControl();
  // The caller hangs up: the master side is closed, and writes to the line
  // fail from then on.
  void HangUp();

 private:
  int master_ = -1, slave_ = -1;
  std::string slavePath_;
};

struct Run {
  int exitCode = -1;      // the tester's exit status (128+n for signal n)
  std::string output;     // its standard output and error
  std::string received;   // every byte that reached the caller's line
};

struct PackedFile {
  std::string name;       // may hold '/' for a subdirectory
  std::string data;
};

class Stage {
 public:
  explicit Stage(const host_node::NodeSettings& settings = host_node::NodeSettings());
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // KESTRUNE.INI of this case's tester directory, through the profile
  // routines: Set adds the entry first in its section (a single-valued key
  // then takes the new value), Delete removes entries whose value begins
  // with `value` ("*": every value of the key).
  void Set(const std::string& key, const std::string& value,
           const std::string& section = "Kestrune");
  void Delete(const std::string& key, const std::string& value,
              const std::string& section = "Kestrune");
  // Makes ClamAV's clamscan, the scanner of the sample configuration, the
  // only scanner, with a signature database of the EICAR test string that
  // the stage writes into the node directory (E2E.NDB), so that it works
  // without ClamAV's own databases. Every stage starts this way.
  void UseClamAV();
  // A scanner program of the test's own (a shell script in the tester
  // directory) with its exit code for a virus, in place of clamscan.
  void UseScanner(const std::string& name, const std::string& script, int level);

  // The host's description file DESC.TXT in the node directory: the first
  // line in listing layout (name, size, date 03-07-95) with `text`.
  void Description(const std::string& name, long size, const std::string& text,
                   const std::string& file = "DESC.TXT");
  // A ZIP archive made with Info-ZIP zip at `path` (relative: in the node
  // directory), its files and the archive itself dated `date`
  // ("YYYY-MM-DD", noon local time).
  // Returns the native path.
  std::string Zip(const std::string& path, const std::vector<PackedFile>& files,
                  const std::string& date = "2024-03-07");
  // A file with the given bytes (relative: in the node directory).
  std::string File(const std::string& path, const std::string& bytes);

  // Runs the installed tester copy in the node directory. `today` fixes the
  // date through KESTRUNE_TODAY ("" leaves the clock alone); `env` adds
  // variables or replaces the test's own.
  Run Execute(const std::vector<std::string>& args, const std::string& today = "2025-06-15",
              const std::vector<std::pair<std::string, std::string>>& env = {});

  // A shell command line that runs the tester here as Execute does, but with
  // the terminal of the shell that runs it (its TERM and its standard
  // handles), for running it in a terminal multiplexer.
  std::string CommandLine(const std::vector<std::string>& args,
                          const std::string& today = "2025-06-15",
                          const std::vector<std::pair<std::string, std::string>>& env = {}) const;

  // What the run left.
  std::string Pass() const;
  std::string Fail() const;
  bool HasPass() const;
  bool HasFail() const;
  std::string ReadDescription(const std::string& file = "DESC.TXT") const;
  std::string OwnLog() const;
  std::string CallerLog() const;
  // The message base, read back with host_node::ReadMessageBase; a base that
  // is not sound fails the calling test.
  std::vector<host_node::Message> Mail() const;
  // Entries of the tester directory and the node directory that look like
  // work directories (WORKnnn, KESTWnnn) or anything below them.
  std::vector<std::string> LeftoverWorkDirs() const;

  testing_support::ScratchDir scratch;
  std::string tester;          // this case's copy of the installed tester directory
  std::string program;         // tester + "/kestrune"
  host_node::Node node;
  host_node::NodeSettings settings;
  Line line;                   // the caller's end of COM<lineCom>
  char lineCom = 0;            // '1' to '4'; 0: the port digit of PCBOARD.SYS
  // How long a run may take before it counts as hung and is killed.
  int runLimitSeconds = 300;
  // The caller hangs up once this many bytes have arrived (0: never).
  size_t hangUpAfter = 0;

 private:
  std::vector<std::string> Environment(const std::string& today,
                                       const std::vector<std::pair<std::string, std::string>>& env) const;
};

// The 64-byte caller-log line the tester writes for `text`: "      Kestrune> "
// (or six blanks when the text begins with "Kestrune>"), the text, cut or
// padded to 62 characters, CR LF.
std::string CallerLine(const std::string& text);
using testing_support::Dos;
// The host listing head of a file: name padded to 13, size in 8 columns,
// two blanks, the date as given, two blanks (33 characters).
std::string ListingHead(const std::string& name, long size, const std::string& date);
// How often `needle` occurs in `text`.
size_t Count(const std::string& text, const std::string& needle);
// The screen text of an installed KESTRUNE.SCR, as the tester sends it to an
// ANSI caller (read as DOS text, cut at a zero byte).
std::string ScreenText(const std::string& scrFile);
using testing_support::Eicar;

inline const std::string kPrefix = "                               | ";

}  // namespace e2e

#endif  // KESTRUNE_TESTS_SUPPORT_E2E_NODE_H_
