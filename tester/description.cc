// Description import: the archive's own FILE_ID.DIZ or DESC.SDI replaces the
// description the caller typed, filtered of host codes, ANSI sequences and
// high characters; then the contents statistics and the age test follow in
// the same call.
//
// Choices made here:
// - The description file is never emptied and written again in place. The
//   new description is built in memory and written to a temporary file beside
//   it, which replaces the old one in one atomic rename: a write that fails
//   leaves the host's description as it was; the write error is logged and
//   the tests go on, so that a description file that cannot be written
//   never lets an upload through untested.
// - A head widened by a long name or size is kept up to its date.
// - With RemoveBlanks on and an archive description that begins with blank
//   lines, the first line of the description file is the host's head
//   followed by the first non-blank line of the archive's description, so
//   that the listing's first line carries text as it does for every other
//   file. The line count takes that line as the first one written.
// - StripANSI removes every escape sequence and every control character, not
//   only ESC [ sequences: a lone ESC, ESC E (a line break on a terminal), a
//   title string ESC ] ... BEL, a bare CR or a backspace would garble or
//   overwrite the host's listing as much as a colour sequence does. ESC [
//   sequences still end at their first letter.
// - The filters walk the line again and again until a walk changes nothing.
//   One walk leaves behind what the removal of a code joins together: in
//   "@@HANGUP@HANGUP@", "@@X01X1F" or "|@X0107" the code taken out of the
//   middle closes the gap into "@HANGUP@", "@X1F" or "|07", which the host
//   would carry out. The line that reaches the listing holds no code any
//   filter that is on would remove.
// - The imported description goes through the keyword check of KEYWORDS.PCB
//   (with its reason) before it replaces the typed one: the check of the
//   pipeline's first step saw only what the caller typed. A description that
//   fails it is not imported; the typed one stays, with the reason.
#include "tester/description.h"

#include <algorithm>
#include <string>

#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/text.h"
#include "shared/profile.h"
#include "tester/contents.h"
#include "tester/posting.h"
#include "tester/record_failure.h"
#include "tester/screening.h"
#include "tester/status_screen.h"

namespace kestrune {

namespace {

constexpr size_t kHeadLength = 31;
constexpr size_t kArchiveLineRead = 79;
constexpr size_t kTextLength = 45;
constexpr int kDescriptionColumn = 10;
constexpr int kDescriptionRow = 21;
constexpr char kEsc = 27;

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool HoldsLetter(const std::string& text) {
  for (char c : text) {
    if (IsAsciiLetter(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

bool AnyFilter(const Configuration& config) {
  return config.StripHigh || config.StripANSI || config.StripAT || config.StripPipe;
}

// Whether the text from `pos` on begins with `code`, case-blind, the whole
// code lying inside the text.
bool CodeAt(const std::string& text, size_t pos, std::string_view code) {
  if (text.size() - pos < code.size()) return false;
  for (size_t i = 0; i < code.size(); ++i) {
    if (dos::UpperAscii(text[pos + i]) != code[i]) return false;
  }
  return true;
}

// With StripANSI: the length of the escape sequence or control character
// that begins at `pos`, 0 when none does. The line end never stands inside a
// line, so every control character counts (DEL too).
size_t EscapeLength(const std::string& line, size_t pos) {
  const size_t n = line.size();
  const unsigned char c = static_cast<unsigned char>(line[pos]);
  if (c != kEsc) return (c < 0x20 || c == 0x7F) ? 1 : 0;
  if (n - pos < 2) return 1;  // a lone ESC
  const char next = line[pos + 1];
  if (next == '[') {
    // Through the first letter after the "[", or to the end of the line.
    size_t end = pos + 2;
    while (end < n && !IsAsciiLetter(static_cast<unsigned char>(line[end]))) ++end;
    return end < n ? end - pos + 1 : n - pos;
  }
  if (next == ']' || next == 'P' || next == 'X' || next == '^' || next == '_') {
    // A control string (a title, a device control ...): through its BEL or
    // ESC \ terminator, or to the end of the line.
    for (size_t end = pos + 2; end < n; ++end) {
      if (line[end] == '\a') return end - pos + 1;
      if (line[end] == kEsc && end + 1 < n && line[end + 1] == '\\') return end - pos + 2;
    }
    return n - pos;
  }
  // ESC, any intermediate characters (blank to "/") and the final character
  // ("0" to "~"): ESC E, ESC c, ESC ( B ... Without a final character only
  // the ESC and the intermediates go; what follows is looked at again.
  size_t end = pos + 1;
  while (end < n && line[end] >= 0x20 && line[end] <= 0x2F) ++end;
  if (end < n && line[end] >= 0x30 && line[end] <= 0x7E) return end - pos + 1;
  return end - pos;
}

// One line of the archive's description as it goes into the listing: read at
// most 79 characters, ended at a zero byte, trimmed, filtered when a filter
// is on, cut to 45.
// Returns false when the read found nothing (the line is then empty).
bool ReadArchiveLine(RunContext& ctx, dos::TextReader& in, std::string* line) {
  bool got = in.ReadLine(line, kArchiveLineRead);
  // A line is text up to its terminating zero: a zero byte in the archive's
  // description ends the line there and never reaches the host's listing.
  size_t zero = line->find('\0');
  if (zero != std::string::npos) line->resize(zero);
  TrimLineEnd(*line);
  if (AnyFilter(ctx.config)) FilterDescriptionLine(ctx, *line);
  if (line->size() > kTextLength) line->resize(kTextLength);
  return got;
}

void ShowDescriptionLine(RunContext& ctx, const std::string& line) {
  const ScreenColours& c = ctx.colours;
  PrintAt(ctx, kDescriptionColumn, kDescriptionRow, c.Background, c.Background,
          std::string(44, ' '));
  PrintAt(ctx, kDescriptionColumn, kDescriptionRow, c.ValueColour, c.Background, line);
}

// Shows a line on row 21 when it holds a letter and none was shown yet.
void MaybeShow(RunContext& ctx, const std::string& line, bool* shown) {
  if (*shown || !HoldsLetter(line)) return;
  ShowDescriptionLine(ctx, line);
  *shown = true;
}

ResultCode FailImport(RunContext& ctx, const char* notice, const char* reason) {
  const ScreenColours& c = ctx.colours;
  PrintAt(ctx, 25, 19, c.LabelColour, c.Background, notice);
  PrintAt(ctx, 70, 19, c.ResultColour, c.Background, " FAILED");
  return RecordFailure(ctx, reason);
}

// The archive's description file in the top level of the work directory:
// FILE_ID.DIZ before DESC.SDI, ordinary files only, any letter case. The
// work directory's entries are searched as they stand (no link followed).
bool FindArchiveDescription(const std::string& workDir, dos::DirEntry* found,
                            std::string* kind) {
  for (const char* name : {"FILE_ID.DIZ", "DESC.SDI"}) {
    std::vector<dos::DirEntry> entries = dos::FindWorkFiles(workDir, name, 0);
    for (const dos::DirEntry& e : entries) {
      if (e.attributes & (dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory |
                          dos::kAttrVolume))
        continue;
      *found = e;
      *kind = name;
      return true;
    }
  }
  return false;
}

// The import half; 0 to go on with the statistics, else the result.
ResultCode ImportArchiveDescription(RunContext& ctx, const std::string& workDir,
                                    bool* goOn) {
  *goOn = false;
  const Configuration& config = ctx.config;
  const ScreenColours& c = ctx.colours;

  dos::DirEntry entry;
  std::string kind;
  if (!FindArchiveDescription(workDir, &entry, &kind)) {
    if (config.FailNoDIZ)
      return FailImport(ctx, "No FILE_ID.DIZ found!", "Kestrune> No description file!");
    *goOn = true;
    return kResultPass;
  }
  const std::string dizPath = dos::JoinPath(workDir, entry.name);

  dos::TextReader diz;
  // A file inside the work directory is never read through a link.
  if (!diz.Open(dizPath, dos::Share::DenyWrite, true)) return kErrorOpenFileIdDiz;
  dos::TextReader host;
  if (!host.Open(ctx.state.DescriptionFile, dos::Share::DenyWrite)) return kErrorDescriptionFile;

  // The head: file name, size and date as the host wrote them.
  // (A head that a long name or size widened reaches up to its date.)
  std::string head;
  host.ReadLine(&head, kArchiveLineRead);
  head.resize(std::min(head.size(), std::max(kHeadLength, ListingHeadLength(head) - 2)));
  TrimLineEnd(head);
  head += "  ";
  host.Close();

  bool shown = false;
  std::string line;
  bool got = ReadArchiveLine(ctx, diz, &line);
  MaybeShow(ctx, line, &shown);
  if (line.empty() && config.RemoveBlanks) {
    // The first line takes the first non-blank line of the description.
    while (line.empty() && got && !diz.AtEnd()) {
      got = ReadArchiveLine(ctx, diz, &line);
      MaybeShow(ctx, line, &shown);
    }
  }

  std::string text = head + line;
  int count = 1;
  for (;;) {
    ReadArchiveLine(ctx, diz, &line);
    if (!line.empty() || !config.RemoveBlanks) {
      text += '\n';
      text += kContinuationPrefix;
      text += line;
      ++count;
    }
    MaybeShow(ctx, line, &shown);
    if (diz.AtEnd() || count >= config.DIZLength) break;
  }
  text += '\n';
  diz.Close();

  // The keyword check of the typed description came before the import: the
  // archive's own description is held against the list before it replaces
  // the typed one, so that a forbidden word never reaches the listing.
  ResultCode keywords = CheckKeywordsIn(ctx, text);
  if (keywords != kResultPass) return keywords;

  // Replaced in one rename: a failing write leaves the old description,
  // and the tests go on.
  if (!dos::ReplaceTextFile(ctx.state.DescriptionFile, text)) LogDescriptionWriteError(ctx);

  if (!shown) {
    std::string first;
    if (diz.Open(dizPath, dos::Share::DenyWrite, true)) {
      ReadArchiveLine(ctx, diz, &first);
      diz.Close();
    }
    ShowDescriptionLine(ctx, first);
  }

  if (config.NoZeroDIZ) {
    long long size = dos::FileSize(dizPath);
    if (size < 0) size = entry.size;
    if (size < 4)
      return FailImport(ctx, "FILE_ID.DIZ is empty!", "Kestrune> Empty Description File!");
  }

  std::string notice = "Description replaced with " + kind;
  PrintAt(ctx, 25, 19, c.LabelColour, c.Background, notice);
  if (ctx.state.RunMode == ModeUploadText) RemoteSend(ctx, "\r\n" + notice);
  *goOn = true;
  return kResultPass;
}

}  // namespace

ResultCode ImportDescription(RunContext& ctx, const std::string& workDir,
                             const ContentsStatistics& contents) {
  // An archive inside the upload: neither the import nor the statistics.
  if (ctx.state.NestingDepth != 0) return kResultPass;
  if (UploadRun(ctx)) {
    bool goOn = false;
    ResultCode r = ImportArchiveDescription(ctx, workDir, &goOn);
    if (!goOn) return r;
  }
  return ContentsAndAge(ctx, contents);
}

namespace {

// One walk of the filters over the line.
void FilterOnce(const Configuration& config, std::string& line) {
  size_t pos = 0;
  while (pos < line.size()) {
    bool removed = false;
    bool stepped = false;
    // Each check looks at the character standing at the position now.
    if (config.StripHigh && pos < line.size() &&
        static_cast<unsigned char>(line[pos]) >= 128) {
      line.erase(pos, 1);
      removed = true;
    }
    if (config.StripANSI && pos < line.size()) {
      size_t length = EscapeLength(line, pos);
      if (length != 0) {
        line.erase(pos, length);
        removed = true;
      }
    }
    if (config.StripPipe && pos < line.size() && line.size() - pos >= 3 && line[pos] == '|') {
      unsigned char next = static_cast<unsigned char>(line[pos + 1]);
      if (IsAsciiDigit(next) || IsAsciiLetter(next)) {
        line.erase(pos, 3);
        removed = true;
      }
    }
    if (config.StripAT && pos < line.size() && line.size() - pos >= 4 && line[pos] == '@') {
      size_t code = 0;
      for (std::string_view c : {"HANGUP@", "FIRST@", "WAIT@", "USER@"}) {
        if (CodeAt(line, pos + 1, c)) {
          code = c.size() + 1;
          break;
        }
      }
      if (code != 0) {
        line.erase(pos, code);
        removed = true;
      } else if (line[pos + 1] == 'X') {
        line.erase(pos, 4);  // a host colour code: @X and two characters
        removed = true;
      } else {
        ++pos;
        stepped = true;
      }
    }
    if (!removed && !stepped) ++pos;
  }
}

}  // namespace

void FilterText(const Configuration& config, std::string& line) {
  // A walk only removes: a line of the same length is one it left as it
  // was, and every other walk shortens it, so this ends.
  for (;;) {
    const size_t before = line.size();
    FilterOnce(config, line);
    if (line.size() == before) return;
  }
}

void FilterDescriptionLine(RunContext& ctx, std::string& line) {
  const Configuration& config = ctx.config;
  std::string notice = "Removing";
  bool first = true;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!first) notice += ',';
    notice += name;
    first = false;
  };
  add(config.StripHigh, " high ASCII");
  add(config.StripANSI, " ANSI codes");
  add(config.StripAT, " @-codes");
  add(config.StripPipe, " |-codes");
  const ScreenColours& c = ctx.colours;
  PrintAt(ctx, 25, 18, c.LabelColour, c.Background, std::string(50, ' '));
  PrintAt(ctx, 25, 18, c.LabelColour, c.Background, notice);
  if (ctx.state.RunMode == ModeUploadText) RemoteSend(ctx, notice);
  FilterText(config, line);
}

}  // namespace kestrune
