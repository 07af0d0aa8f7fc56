// The run driver: command line, host files, configuration, the per-file loop
// and the verdict files.
#ifndef KESTRUNE_TESTER_DRIVER_H_
#define KESTRUNE_TESTER_DRIVER_H_

#include <functional>
#include <string>
#include <vector>

#include "tester/posting.h"
#include "tester/run_context.h"

namespace kestrune {

using TestFileFunction =
    std::function<ResultCode(RunContext&, std::string& file, std::string& workDir)>;

// Runs the tester with the arguments after the program name; returns the exit
// code (1 when the verdict is fail, 0 otherwise). argv0 locates ProgramDir.
int RunDriver(RunContext& ctx, const std::vector<std::string>& args, const char* argv0,
              const TestFileFunction& testFile);

// The steps the driver hands work to, for callers that replace some of them
// (tests). An empty function means the tester's own.
struct DriverSteps {
  TestFileFunction testFile;
  std::function<PostingError(RunContext&, const std::string& file, const std::string& descFile)>
      writeOfflineLine;
  std::function<PostingError(RunContext&, const std::string& file, const std::string& descFile,
                             int kind)>
      postUpload;
  std::function<std::vector<std::string>(RunContext&, ConferenceError* error)> refreshFileList;
};
int RunDriver(RunContext& ctx, const std::vector<std::string>& args, const char* argv0,
              const DriverSteps& steps);

// The verdict is a rejection from the start of a run: PCBFAIL.TXT says
// "Kestrune> Upload could not be tested" until every test of every file has
// run, and only then is it replaced by the real verdict, so that a tester
// that is killed or crashes leaves the upload rejected.
//
// The error path for an internal error before the upload's tests ended
// (whatever its code): the error reported (own log, mail, caller log), the
// upload rejected with the code's reason (PCBFAIL.TXT, the description
// file), LeaveProgram; returns the exit code 1.
int ErrorPath(RunContext& ctx, ResultCode code);
// The error path for an internal error after the upload was tested and
// passed (posting it failed, its work directory stays): PCBPASS.TXT with the
// explanation, the log entries, LeaveProgram; returns the exit code 0 (1
// when PCBPASS.TXT cannot be written or PCBFAIL.TXT removed: the upload
// stays rejected).
int TestedErrorPath(RunContext& ctx, ResultCode code);
// For a negative code other than a stop (the upload's test did not end): the
// error reported as the error path reports it (own log, mail, caller log),
// the upload rejected through RecordFailure with the code's reason, which
// also becomes FailureReason when no test left one; kResultFail. A verdict
// or a stop is returned unchanged.
ResultCode RejectUntested(RunContext& ctx, ResultCode code);
// The end after a termination request (SIGTERM, SIGINT, SIGHUP): the work
// directory (when named) removed, PCBFAIL.TXT written, LeaveProgram.
// Returns the exit code 1.
int StopPath(RunContext& ctx, const std::string& workDir);
void LeaveProgram(RunContext& ctx);
// Three decimal digits of a byte ("007").
std::string FormatThreeDigits(uint8_t value);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_DRIVER_H_
