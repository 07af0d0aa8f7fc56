// Failure recording: the reason of a failed upload goes into the description
// file in the host's continuation layout, and, as configured, to the caller
// log and to the uploader.
#include "tester/record_failure.h"

#include <string>

#include "platform/dos_text.h"
#include "tester/logs.h"
#include "tester/mail.h"
#include "tester/status_screen.h"

namespace kestrune {

bool AppendDescriptionLine(RunContext& ctx, std::string_view text) {
  dos::TextWriter out;
  if (!out.Open(ctx.state.DescriptionFile, dos::WriteMode::Append, dos::Share::DenyReadWrite))
    return false;
  std::string line = kContinuationPrefix;
  line.append(text);
  line += '\n';
  bool ok = out.Write(line);
  return out.Close() && ok;
}

ResultCode RecordFailure(RunContext& ctx, std::string_view reason) {
  // Only an upload run records anything; sysop runs just fail.
  if (!UploadRun(ctx)) return 1;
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
  if (!AppendDescriptionLine(ctx, reason)) return -16;
  return 1;
}

}  // namespace kestrune
