/*
 * Judges whether an existing configuration file was loaded whole and draws the two notices about
 * one that was not. WhyNotLoaded turns the file, the load result and the version read into a
 * phrase, empty when nothing is wrong. Both notices take that phrase from ctx.loadProblem, so it
 * has to be set before they are drawn; one notice waits for a key, the other turns the key into a
 * yes or no.
 */
#include "setup/config_file_check.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/text.h"
#include "setup/answer.h"
#include "setup/key_source.h"
#include "setup/save.h"
#include "setup/screen_primitives.h"
#include "shared/profile.h"

namespace setup {
namespace {

// The version this SETUP reads and writes.
constexpr std::string_view kVersion = "Kestrune 3.1";
// The profile routines read a line 79 characters at a time (a path key's
// line of the main section whole, up to its width): a longer one falls
// apart into pieces, and what it held would be lost or misread.
std::string LineProblem(std::string_view text) {
  size_t limit = 0;
  // Lines are counted from 1 below, so a result of 0 matches none of them.
  const size_t inPieces = kestrune::FirstLineReadInPieces(text, &limit);
  size_t number = 1;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // The CR has to go first: at 13 it is below 32 and would make each CRLF line count as not
    // text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    char buffer[96];
    if (number == inPieces) {
      std::snprintf(buffer, sizeof buffer, "has a line longer than %zu characters (line %zu)", limit, number);
      return buffer;
    }
    // Taken as unsigned, bytes from 128 up stay above 32 and pass; as signed chars they would be
    // negative and be refused.
    for (unsigned char c : line) {
      if (c < 32 && c != '\t') {
        std::snprintf(buffer, sizeof buffer, "holds bytes that are not text (line %zu)", number);
        return buffer;
      }
    }
    // Without a final newline, end is text.size(), so start passes it and the loop ends.
    start = end + 1;
    ++number;
  }
  return {};
}

// The text of one row of a notice, cut to the box.
std::string Cut(std::string_view text, size_t width) { return std::string(text.substr(0, width)); }

void DrawNotice(SetupContext& ctx, const char* title) {
  dos::Console& con = ctx.console;
  DrawBox(con, 5, 75, 7, 17, kBlue);
  WriteAt(con, 25, 7, Attr(kWhite, kMagenta), title);
  const uint8_t text = Attr(kWhite, kBlue);
  WriteAt(con, 8, 9, text, Cut(ctx.configFile, 66));
  WriteAt(con, 8, 10, text, Cut(ctx.loadProblem + ".", 66));
}


}  // namespace

// The order decides which reason is given. An unreadable file also has a failed load result, so
// reading is tried before that result is looked at. The version is compared as a prefix without
// regard to case: "KESTRUNE 3.10" passes, "Kestrune 2.0" does not.
std::string WhyNotLoaded(std::string_view file, int load_result, std::string_view version) {
  if (!dos::EntryExists(file)) return {};
  std::string text;
  if (!dos::ReadTextFile(file, &text)) return "cannot be read";
  if (load_result != 0) return "has no Version line in its [Kestrune] section";
  if (!dos::StartsWithNoCase(version, kVersion))
    return "is of another version (" + std::string(version.substr(0, 20)) + ", not " + std::string(kVersion) + ")";
  return LineProblem(text);
}

void UnloadableFileNotice(SetupContext& ctx) {
  DrawNotice(ctx, " Configuration File Not Loaded ");
  const uint8_t text = Attr(kWhite, kBlue);
  dos::Console& con = ctx.console;
  WriteAt(con, 8, 12, text, "SETUP could not load it: the pages show its defaults and");
  WriteAt(con, 8, 13, text, "whatever SETUP could read. When you leave, the file is replaced");
  WriteAt(con, 8, 14, text, Cut("only if you say so; the old one is kept as " + dos::BaseName(BackupName(ctx.configFile)) + ".", 66));
  WriteAt(con, 8, 16, text, "Press any key to go on.");
  ReadAnswer(ctx, 32, 16, true);
}

bool MayReplaceUnloadableFile(SetupContext& ctx) {
  DrawNotice(ctx, " Replace Configuration File? ");
  const uint8_t text = Attr(kWhite, kBlue);
  dos::Console& con = ctx.console;
  WriteAt(con, 8, 12, text, "SETUP could not load this file when it started.");
  WriteAt(con, 8, 14, text, "Replace it with SETUP's settings (Y/N)? ");
  WriteAt(con, 8, 16, Attr(kLightGrey, kBlue),
          Cut("The old file is kept as " + dos::BaseName(BackupName(ctx.configFile)) + ".", 66));
  // Column 48 lies right behind the prompt: it starts in column 8 and is 40 characters long. Esc,
  // Enter and other keys count as no.
  const int key = ReadAnswer(ctx, 48, 14, true);
  return key == 'Y' || key == 'y';
}

}  // namespace setup
