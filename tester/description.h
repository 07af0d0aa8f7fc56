// Description import and filtering, followed by the contents statistics and
// the age test in the same call.
#ifndef KESTRUNE_TESTER_DESCRIPTION_H_
#define KESTRUNE_TESTER_DESCRIPTION_H_

#include <string>

#include "tester/run_context.h"

namespace kestrune {

struct ContentsStatistics;

// `contents`: the statistics of the tree as it was extracted.
ResultCode ImportDescription(RunContext& ctx, const std::string& workDir,
                             const ContentsStatistics& contents);
// Filters one line in place; the line never grows. Shows the notice.
void FilterDescriptionLine(RunContext& ctx, std::string& line);
// The filter alone (no screen), for callers and tests.
void FilterText(const Configuration& config, std::string& line);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_DESCRIPTION_H_
