// The tester's own log KESTRUNE.LOG and the host's caller log.
#include "tester/logs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/text.h"
#include "shared/profile.h"
#include "tester/host_files.h"
#include "tester/mail.h"

namespace kestrune {

namespace {

constexpr size_t kCallerLineWidth = 62;

}  // namespace

std::string OwnLogHeader(const RunContext& ctx) {
  dos::LocalTime t = dos::Now();
  std::string header = dos::Printf("%s %s %02d %02d:%02d:%02d %4d", dos::DayName(t.weekday),
                                   dos::MonthName(t.month), t.day, t.hour, t.minute, t.second,
                                   t.year);
  header += "     Processing ";
  header += ctx.state.CurrentFileName;
  header += "\n  ";
  return header;
}

namespace {

// The own log, opened at its first entry (through a link the sysop made, to
// the file it names); it stays open until the run ends.
void OpenOwnLog(RunContext& ctx) {
  if (ctx.ownLog.IsOpen()) return;
  ctx.ownLog.Open(dos::FollowLinks(ctx.state.ProgramDir + "KESTRUNE.LOG"), dos::WriteMode::Append,
                  dos::Share::DenyNone);
}

void AppendEntry(RunContext& ctx, const std::string& header, std::string_view text) {
  OpenOwnLog(ctx);
  if (!ctx.ownLog.IsOpen()) return;
  std::string entry = header;
  entry += text;
  entry += "\n";
  ctx.ownLog.Write(entry);
  // The log stays open for the run, but each entry reaches the file at
  // once, so that a tester that is killed later still leaves it behind.
  ctx.ownLog.Flush();
}

}  // namespace

void LogAndMailError(RunContext& ctx, std::string_view text) {
  text = dos::CText(text);
  std::string header = OwnLogHeader(ctx);

  // The sysop hears of the error even when the log itself cannot be written.
  // The entry itself says everything the mail would: a mail that cannot be
  // delivered leaves nothing more behind.
  if (ctx.config.MailError) {
    std::string body = "Kestrune reported the following error condition:\n\n";
    body += header;
    body += text;
    body += "\n\nPlease look into it as soon as possible!\n";
    body += "Note that Kestrune could not fully examine the upload because of the\n";
    body += "error, so please examine it manually as soon as possible\n";
    DeliverMail(ctx, body,
                std::string_view(ctx.config.SysopName,
                                 strnlen(ctx.config.SysopName, sizeof ctx.config.SysopName)));
  }
  AppendEntry(ctx, header, text);
}

void LogOnly(RunContext& ctx, std::string_view text) {
  AppendEntry(ctx, OwnLogHeader(ctx), dos::CText(text));
}

std::string FormatCallerLogLine(std::string_view text) {
  text = dos::CText(text);
  std::string line = dos::StartsWithNoCase(text, "Kestrune>") ? "      " : "      Kestrune> ";
  line += text;
  TrimLineEnd(line);
  line.resize(kCallerLineWidth, ' ');
  line += "\r\n";
  return line;
}

void CallerLogLine(RunContext& ctx, std::string_view text) {
  if (!ctx.config.Caller) return;
  std::string line = FormatCallerLogLine(text);
  // The caller log is found only through PCBDAT: a PCBOARD.DAT in the
  // current directory may belong to another node's set-up.
  const char* pcbdat = std::getenv("PCBDAT");
  if (!pcbdat || !*pcbdat) return;
  std::string path;
  if (!ReadHostLine(pcbdat, 30, &path) || path.empty()) return;
  // One write on an O_APPEND descriptor: lines of several nodes interleave
  // whole. A caller log the sysop linked is written where the link leads.
  dos::AppendShared(dos::FollowLinks(path), line);
}

}  // namespace kestrune
