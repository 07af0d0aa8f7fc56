// The run context handed to every step of the tester: the configuration, the
// run state, the status screen's colours and console, the remote link and the
// executor. One per process in the program; tests make their own.
#ifndef KESTRUNE_TESTER_RUN_CONTEXT_H_
#define KESTRUNE_TESTER_RUN_CONTEXT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_text.h"
#include "platform/unique_fd.h"
#include "shared/configuration.h"
#include "shared/executor.h"
#include "tester/result_code.h"
#include "tester/run_record.h"

namespace kestrune {

// The kind of run and of remote output (RunMode): a plain enum, whose
// numbers the run modes go by.
enum RunModeValue : uint8_t {
  ModeLocal = 0,
  ModeUploadAnsi = 1,
  ModeUploadText = 2,
  ModeUploadQuiet = 3,
  ModeTestAnsi = 4,
  ModeTestText = 5,
  ModeTestQuiet = 6,
  ModeUnknown = 255,
};

// What a run posts to the host (PostingMode).
enum class PostingModeValue : uint8_t {
  kNone = 0,       // nothing to post
  kOffline = 1,    // an OFFLINE or REFRESH run: each file is posted to the host
  kConverted = 3,  // an upload converted to ZIP: its description file is rewritten
};

// What PostUpload does with one file, from the run's PostingMode and the
// file's verdict.
enum class PostingKind : uint8_t {
  kOfflinePassed = 0,    // posted to the public upload directory and listing
  kOfflineFailed = 1,    // posted to the private ones
  kConvertedPassed = 2,  // its description file rewritten, nothing posted
  kConvertedFailed = 3,  // the same
};

// The kind for a file of a run whose PostingMode is `mode` (not kNone).
constexpr PostingKind PostingKindFor(PostingModeValue mode, bool failed) {
  if (mode == PostingModeValue::kOffline)
    return failed ? PostingKind::kOfflineFailed : PostingKind::kOfflinePassed;
  return failed ? PostingKind::kConvertedFailed : PostingKind::kConvertedPassed;
}

inline constexpr const char* kContinuationPrefix = "                               | ";
inline constexpr const char* kProgramTitle = "Kestrune 3.10";

struct RunState {
  RunModeValue RunMode = ModeUnknown;
  PostingModeValue PostingMode = PostingModeValue::kNone;
  bool AttachRun = false;
  bool PrivilegedUser = false;
  uint8_t NestingDepth = 0;
  std::string ProgramDir;       // ends in '/'
  std::string DescriptionFile;  // "" when none
  std::string CallerName;       // 25 bytes as stored in PCBOARD.SYS
  std::string NodeText = "000";
  std::string CurrentFileName;  // upper case, no directory
  std::string FailureReason;    // at most 239 characters
  // Read from the host files (step 7 of the driver).
  bool HostFilesRead = false;
  uint8_t NodeNumber = 0;
  uint8_t ConferenceNumber = 0;
  std::string SecondArgument;   // the keyword as given
  // The test of one upload, all its children together, ends by this moment
  // (dos::MonotonicMillis; -1: no limit): TimeLimit from the start of the
  // upload's test. Past it the upload is rejected as taking too long.
  long long TestDeadline = -1;
  // PCBPASS.TXT of an earlier run could not be removed: the upload stays
  // rejected whatever its tests find.
  bool StaleVerdict = false;
  // Embedded archives opened so far in the test of the current upload, held
  // against EmbeddedLimit.
  int EmbeddedTested = 0;
  // The work tree of the upload under test (set by TestFile while it tests
  // the upload itself): the directories its external programs may write,
  // each with everything beneath it, those that exist when a program
  // starts. Empty: programs run unconfined (a step run on its own).
  std::vector<std::string> WorkTree;
  // The TMPDIR (and TMP, TEMP) of those programs, inside the work tree;
  // "" to leave theirs.
  std::string ChildTempDirectory;
  // The own log has told that the kernel cannot confine programs (once a
  // run).
  bool UnconfinedLogged = false;
};

struct ScreenColours {
  int16_t Background = 1;
  int16_t LabelColour = 15;
  int16_t ValueColour = 14;
  int16_t ResultColour = 10;
};

// The remote channel. All three ways of sending end in the COM device.
struct RemoteLink {
  uint16_t port = 0;       // FOSSIL port, COM number, or UART base address
  bool waitForCts = false;
  bool fossil = false;
  bool device = false;
  dos::UniqueFd handle;    // the open device
  // Set when the line stopped taking bytes (the device failed, or a caller
  // held flow control for the stall limit): everything sent later in the
  // run is dropped, as bytes are without carrier, so that a caller who went
  // away never holds up the verdict.
  bool dead = false;
};

struct RunContext {
  Configuration config{};
  RunState state;
  ScreenColours colours;
  RemoteLink link;
  dos::Console screen;
  Executor executor;
  // Without a terminal: print each child's screen as plain text when the
  // child ends (the program sets it; tests leave it off).
  bool childScreensAsText = false;
  // KESTRUNE.LOG stays open from its first entry until the run ends.
  dos::TextWriter ownLog;
  // What was wrong with a mistyped command line (no arguments, a file that
  // does not exist), told on standard error when the run ends.
  std::string commandLineProblem;
  // Directories every external program may write besides the work tree:
  // none in the program; a test gives the one its stand-ins record into.
  std::vector<std::string> childWritableDirectories;
  // What the pipeline did with the upload, for the run's report.
  RunRecord record;
};

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_RUN_CONTEXT_H_
