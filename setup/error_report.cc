/*
 * Composes the report for an error that ends SETUP and prints it on a cleared console. ReportError
 * writes the error's number, then the text ErrorReportText builds for ctx.configFile, so that a
 * failed save names the files it really used. It leaves the error in ctx.errorCode and hands its
 * number back to the caller.
 */
#include "setup/error_report.h"

#include <cstdio>

#include "platform/console.h"
#include "setup/save.h"
#include "setup/screen_primitives.h"

namespace setup {

std::string ErrorReportText(SetupError error, std::string_view file) {
  switch (error) {
    case SetupError::kWorkDirectoryTooLong:
      return "Path to work directory exceeds 60 bytes"
             "\r\n\r\nCause:  The default work directory path contains more than 80"
             "\r\n        characters.  The Kestrune directory is under too many subdirectories"
             "\r\n\r\nRemedy: Put Kestrune in a directory less 'deep' (closer to the"
             "\r\n        root directory.  Note- this limitation is NOT imposed by Kestrune,"
             "\r\n        rather, DOS does not allow paths longer than 60 characters!"
             "\r\n        On Linux, map a drive letter to the Kestrune directory or one"
             "\r\n        above it (KESTRUNE_DRIVE_C=/path/to/bbs) and run SETUP there:"
             "\r\n        the work directory then takes its short DOS form.";
    case SetupError::kConfigurationNotWritten: {
      // The names of the files a save really uses: the file, the staging
      // copy it writes first, the backup it keeps.
      const std::string f(file);
      // Both names come from the functions of setup/save.h instead of being spelled out here, so
      // the report follows a change in how they are formed.
      const std::string staging = StagingName(file);
      const std::string backup = BackupName(file);
      return "Error writing " + f + " or " + staging +
             "\r\n\r\nCause: An attempt to write to or read from " + f + ", its backup " + backup +
             "\r\n        or the staging copy " + staging + " failed or was denied." +
             "\r\n\r\nRemedy: Verify that " + f + ", " + staging + " and " + backup +
             "\r\n        are not protected from writing or in use, and that their directory" +
             "\r\n        can be written.  Run SETUP again." +
             "\r\n\r\nNote:   The configuration file was not changed: it still holds the" +
             "\r\n        settings it held before this save, and none of the changes made" +
             "\r\n        in this run of SETUP.";
    }
    // An error without a text of its own can still be told apart by the number ReportError prints
    // above this.
    default:
      return "Unknown error";
  }
}

int ReportError(SetupContext& ctx, SetupError error) {
  dos::Console& con = ctx.console;
  ClearScreen(con, Attr(kWhite, kBlack));
  char line[48];
  // The fixed text takes 21 characters and an int at most 11, so 48 bytes hold the line whole.
  std::snprintf(line, sizeof line, "\r\nExecution Error: %d\r\n", SetupErrorNumber(error));
  con.PutText(line);
  con.PutText(ErrorReportText(error, ctx.configFile));
  con.PutText("\r\n\n");
  // The field editors hide the cursor when they end, so it is turned on again for whatever follows
  // SETUP.
  con.SetCursorVisible(true);
  ctx.errorCode = error;
  return SetupErrorNumber(error);
}

}  // namespace setup
