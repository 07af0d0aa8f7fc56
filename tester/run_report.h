// The report of a run: one JSON object that says what was tested, how each
// check came out and what the verdict is, for the sysop's tools and for the
// boards that keep a record of their upload checks.
#ifndef KESTRUNE_TESTER_RUN_REPORT_H_
#define KESTRUNE_TESTER_RUN_REPORT_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tester/run_context.h"

namespace kestrune {

// What a run decided. An upload passes only when every test of it ran.
enum class RunVerdict { kPass, kFail, kUntested };

// The verdict of a tested file from the code its test returned (before an
// untested upload was turned into a rejection). A termination request, any
// negative code and a file that was never tested (nothing tested) are
// kUntested.
RunVerdict ClassifyVerdict(bool tested, ResultCode code, bool stopped);
// "pass", "fail", "untested".
const char* VerdictName(RunVerdict verdict);
// The exit code of the board mode: 0 passed, 1 rejected, 2 not tested.
int VerdictExitCode(RunVerdict verdict);

struct RunReport {
  std::string mode;      // "pcboard", or the board's name
  std::string upload;    // the file as given; "" when none was named
  RunVerdict verdict = RunVerdict::kUntested;
  bool accepted = false;  // whether the host was told to take the upload
  int resultCode = 0;     // the number the logs show for the deciding code
  std::string reason;     // "" for a pass
  bool haveDescription = false;
  std::string description;
  std::vector<std::string> notes;
};

// SHA-256 of a file as 64 lower-case hexadecimal digits; "" when it cannot
// be read.
std::string FileSha256(const std::string& path);

// The report as JSON, with the checks and contents statistics of `record`
// (the configuration says which checks were switched off).
nlohmann::json ReportJson(const RunReport& report, const RunRecord& record,
                          const Configuration& config);

// Writes the JSON object into `path` through a temporary file beside it, so
// that a reader never sees half a report; false when it cannot be written.
bool WriteReportFile(const std::string& path, const nlohmann::json& json);

// The last rejection reason ("Kestrune> ...") in a description file's text;
// "" when there is none.
std::string LastRejectionLine(const std::string& text);

// The report of a run of the host's own command line, when KESTRUNE.INI
// names one (Report=; a relative name lies in the current directory, the
// node's). `accepted`: whether the verdict file lets the upload through.
// Errors are logged; the verdict never depends on the report.
void WriteConfiguredReport(RunContext& ctx, bool accepted, ResultCode decided);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_RUN_REPORT_H_
