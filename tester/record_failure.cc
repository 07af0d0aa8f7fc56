// Failure recording: the reason of a failed upload goes into the description
// file in the host's continuation layout, and, as configured, to the caller
// log and to the uploader.
//
// Choices made for safety:
// - A reason that cannot be written into the description file (read-only,
//   a full disk) never undoes the rejection: the write error goes to the
//   own log on its own and RecordFailure still returns 1, so that the run
//   ends with PCBFAIL.TXT.
// - Lines are added where the host reads them: in front of a Ctrl-Z that
//   ends the file, after a CR LF that the host's last line lacked; each line
//   in one write, and a write that fails leaves the file as it was.
#include "tester/record_failure.h"

#include <string>

#include "platform/dos_file.h"
#include "tester/logs.h"
#include "tester/mail.h"
#include "tester/status_screen.h"

namespace kestrune {

bool AppendDescriptionLine(RunContext& ctx, std::string_view text) {
  std::string line = kContinuationPrefix;
  for (char c : text) {
    if (c == '\n') line += '\r';
    line += c;
  }
  line += "\r\n";
  return dos::AppendToTextFile(ctx.state.DescriptionFile, line) == dos::kNoError;
}

void LogDescriptionWriteError(RunContext& ctx) {
  LogAndMailError(ctx, "Cannot write to description file " + ctx.state.DescriptionFile + "\n");
}

ResultCode RecordFailure(RunContext& ctx, std::string_view reason) {
  // Only an upload run records anything; sysop runs just fail.
  if (!UploadRun(ctx)) return kResultFail;
  if (ctx.config.CallerAll) CallerLogLine(ctx, reason);
  // An OFFLINE or REFRESH run has no caller: a notice to a blank name would
  // only clutter the message base.
  if (ctx.config.MailUser && ctx.state.CallerName.find_first_not_of(" \0", 0, 2) != std::string::npos) {
    std::string body = "Kestrune rejected your upload of " + ctx.state.CurrentFileName + "\n\n";
    body += "It recorded the reason for failure as:\n";
    body.append(reason);
    body += "\n\n";
    SendMail(ctx, body, ctx.state.CallerName);
  }
  // No description file (the host's is missing, reported already): the
  // reason goes to the other places alone.
  if (!ctx.state.DescriptionFile.empty() && !AppendDescriptionLine(ctx, reason)) {
    LogAndMailError(ctx, "Cannot write the reason for failure into " + ctx.state.DescriptionFile +
                             "; the upload stays rejected\n");
  }
  return kResultFail;
}

}  // namespace kestrune
