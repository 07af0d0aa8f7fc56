// The report that ends SETUP when it cannot go on: the execution error line,
// the cause and the remedy, on a cleared screen.
#ifndef KESTRUNE_SETUP_ERROR_REPORT_H_
#define KESTRUNE_SETUP_ERROR_REPORT_H_

#include <string>
#include <string_view>

#include "setup/setup_context.h"
#include "setup/setup_error.h"

namespace setup {

// The report's text for an error.
std::string ErrorReportText(SetupError error, std::string_view file = "KESTRUNE.INI");

// Writes the report on the console, records the error in ctx.errorCode and
// returns its number (SetupErrorNumber), which the program ends with. The
// caller leaves the program; nothing else is drawn after it.
int ReportError(SetupContext& ctx, SetupError error);

}  // namespace setup

#endif  // KESTRUNE_SETUP_ERROR_REPORT_H_
