// The report that ends SETUP when it cannot go on: the execution error line,
// the cause and the remedy, on a cleared screen.
#ifndef KESTRUNE_SETUP_ERROR_REPORT_H_
#define KESTRUNE_SETUP_ERROR_REPORT_H_

#include <string>
#include <string_view>

#include "setup/setup_context.h"

namespace setup {

// The report's text for a code (-1: the default work directory is too long,
// -3: the configuration file could not be written).
std::string ErrorReportText(int code, std::string_view file = "KESTRUNE.INI");

// Writes the report on the console and returns the code, which the program
// ends with (DOS sees 255 for -1 and 253 for -3). The caller leaves the
// program; nothing else is drawn after it.
int ReportError(SetupContext& ctx, int code);

}  // namespace setup

#endif  // KESTRUNE_SETUP_ERROR_REPORT_H_
