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
//
// The run goes in steps: it starts rejected, is prepared (command line, host
// files, configuration, privileged callers), locks its work directory, tests
// and posts each file, and ends with one verdict. The verdict is a rejection
// from the start of a run: PCBFAIL.TXT says "Kestrune> Upload could not be
// tested" until every test of every file has run, and only then is it
// replaced by the real verdict, so that a tester that is killed or crashes
// leaves the upload rejected. An internal error before the upload's tests
// ended rejects it with the code's reason; one after it was tested and
// passed (posting it failed, its work directory stays) lets it through with
// PCBPASS.TXT explaining why; a termination request (SIGTERM, SIGINT,
// SIGHUP) rejects it as interrupted.
int RunDriver(RunContext& ctx, const std::vector<std::string>& args, const char* argv0,
              const TestFileFunction& testFile);

// The steps the driver hands work to, for callers that replace some of them
// (tests). An empty function means the tester's own.
struct DriverSteps {
  TestFileFunction testFile;
  std::function<PostingError(RunContext&, const std::string& file, const std::string& descFile)>
      writeOfflineLine;
  std::function<PostingError(RunContext&, const std::string& file, const std::string& descFile,
                             PostingKind kind)>
      postUpload;
  std::function<std::vector<std::string>(RunContext&, ConferenceError* error)> refreshFileList;
};
int RunDriver(RunContext& ctx, const std::vector<std::string>& args, const char* argv0,
              const DriverSteps& steps);

// Three decimal digits of a byte ("007").
std::string FormatThreeDigits(uint8_t value);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_DRIVER_H_
