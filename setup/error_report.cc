/*
 * Ends a run with an explanation on the console. ReportError clears the screen, prints the code
 * and the text that ErrorReportText picks for it, and keeps the code in ctx as well as returning
 * it. A code without a text of its own, such as -2, still gets a report, with "Unknown error" as
 * its body.
 */
#include "setup/error_report.h"

#include <cstdio>

#include "platform/console.h"
#include "setup/screen_primitives.h"

namespace setup {

std::string ErrorReportText(int code) {
  switch (code) {
    case -1:
      return "Path to work directory exceeds 60 bytes"
             "\r\n\r\nCause:  The default work directory path contains more than 80"
             "\r\n        characters.  The Kestrune directory is under too many subdirectories"
             "\r\n\r\nRemedy: Put Kestrune in a directory less 'deep' (closer to the"
             "\r\n        root directory.  Note- this limitation is NOT imposed by Kestrune,"
             "\r\n        rather, DOS does not allow paths longer than 60 characters!"
             "\r\n        On Linux, map a drive letter to the Kestrune directory or one"
             "\r\n        above it (KESTRUNE_DRIVE_C=/path/to/bbs) and run SETUP there:"
             "\r\n        the work directory then takes its short DOS form.";
    case -3:
      return "Error writing KESTRUNE.INI or KESTRUNE.IN~"
             "\r\n\r\nCause: An attempt to write to or read from KESTRUNE.INI or the temporary"
             "\r\n        file KESTRUNE.IN~ failed or was denied."
             "\r\n\r\nRemedy: Verify that a KESTRUNE.IN~ does not exist and that KESTRUNE.INI"
             "\r\n        is not protected from writing or in use.  Run SETUP again.  If the"
             "\r\n        problem persists with no apparent cause, please contact the author."
             "\r\n\r\nNote:   The configuration file was not changed: it still holds the"
             "\r\n        settings it held before this save, and none of the changes made"
             "\r\n        in this run of SETUP.";
    default:
      return "Unknown error";
  }
}

int ReportError(SetupContext& ctx, int code) {
  dos::Console& con = ctx.console;
  ClearScreen(con, Attr(kWhite, kBlack));
  // The fixed text takes 21 characters and the longest int, -2147483648, takes 11, so 33 bytes
  // with the closing zero are enough.
  char line[48];
  std::snprintf(line, sizeof line, "\r\nExecution Error: %d\r\n", code);
  con.PutText(line);
  con.PutText(ErrorReportText(code));
  con.PutText("\r\n\n");
  // The field editors hide the cursor when they end, so it is turned on again for whatever follows
  // on the screen.
  con.SetCursorVisible(true);
  ctx.ErrorCode = code;
  return code;
}

}  // namespace setup
