/*
 * Checks the working configuration for settings that would fail later and puts the findings before
 * the sysop with a question. FindProblems makes one pass over the record and tags each text with
 * its page; Lines filters that list, and the public queries and both questions draw on it. Nothing
 * is cached: each call looks at the path, the files and the environment again, so a setting mended
 * in between drops out of the next list. The record itself is only read.
 */
#include "setup/save_problems.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/text.h"
#include "setup/answer.h"
#include "setup/key_source.h"
#include "setup/page_frame.h"
#include "setup/screen_primitives.h"
#include "shared/executor.h"

namespace setup {
namespace {

using kestrune::Configuration;

// A line is cut at 199 characters, so a long program or file name shortens it instead of
// overrunning the buffer.
__attribute__((format(printf, 1, 2))) std::string Line(const char* format, ...) {
  char buffer[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

bool Found(std::string_view program) { return !kestrune::FindOnPath(program).empty(); }

// A file of the tester's directory (SETUP runs there): NUL names no file.
bool FileMissing(std::string_view name) {
  // An empty name is not missing, so an unset screen or comment file raises nothing; AddFile
  // without a name has its own check in FindProblems.
  return !name.empty() && !SameText(name, "NUL") && !dos::IsOrdinaryFile(name);
}

// Whether the tester finds the directory of drive `letter`: the variable
// KESTRUNE_DRIVE_ with the letter (either case) names it.
bool DriveMapped(char letter) {
  // Environment names are case-sensitive, so 'r' and 'R' both try KESTRUNE_DRIVE_R and then
  // KESTRUNE_DRIVE_r. A variable set to an empty value counts as not set.
  const char upper = dos::UpperAscii(letter);
  const char lower = dos::LowerAscii(letter);
  for (char c : {upper, lower}) {
    const std::string variable = std::string("KESTRUNE_DRIVE_") + c;
    const char* value = std::getenv(variable.c_str());
    if (value && *value) return true;
  }
  return false;
}

// A non-archive extension matches an archive type's extension as the
// tester compares them: case ignored, "?" standing for any character.
bool ExtensionMatches(std::string_view pattern, std::string_view extension) {
  // "?" stands for exactly one character, so the lengths must agree: Z?P matches zip, but neither
  // ZP nor ZIPX.
  if (pattern.size() != extension.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '?') continue;
    if (dos::UpperAscii(pattern[i]) != dos::UpperAscii(extension[i]))
      return false;
  }
  return true;
}

// The pages that hold the settings a problem is about.
constexpr int kArchivePage = 1;
// The page numbers must be those that callers pass to ProblemsOfPage. No page may be 0, which
// Lines takes to mean all pages.
constexpr int kNonArchivePage = 2;
constexpr int kVirusPage = 7;
constexpr int kInternalPage = 8;
constexpr int kModifyingPage = 11;

struct Problem {
  int page;
  std::string text;
};

// Every problem, in the order of the pages, with the page of its setting.
std::vector<Problem> FindProblems(const SetupContext& ctx) {
  const Configuration& c = ctx.config;
  std::vector<Problem> problems;
  auto add = [&problems](int page, std::string text) { problems.push_back({page, std::move(text)}); };
  const bool changes = c.ConvertToZip || c.Comment || c.AddFile || c.DeleteFiles;
  // Held to 0..kMaxArchivers, so that a count out of range cannot lead the loops outside
  // Archivers.
  const int archivers = c.ArchiverCount < 0 ? 0 : c.ArchiverCount > kestrune::kMaxArchivers ? kestrune::kMaxArchivers
                                                                                            : c.ArchiverCount;
  for (int i = 0; i < archivers; ++i) {
    const kestrune::ArchiverEntry& a = c.Archivers[i];
    // A row with no name and no programs holds nothing to lose.
    if (a.extension[0] == '\0' && a.name[0] == '\0' && a.dearchiver[0] == '\0' && a.archiver[0] == '\0') continue;
    // Such a row would not be saved at all, so its programs are not looked up. Rows are numbered
    // from 1 for the sysop: slot 0 is Archiver 1.
    if (a.extension[0] == '\0') {
      add(kArchivePage, Line("Archiver %d has no extension: it would not be saved.", i + 1));
      continue;
    }
    // Only earlier rows are compared, so the first holder of an extension is not reported: with
    // ZIP in rows 1, 2 and 3, rows 2 and 3 each name row 1.
    for (int j = 0; j < i; ++j) {
      if (SameText(a.extension, c.Archivers[j].extension)) {
        add(kArchivePage, Line("Archiver %d has the extension %s of archiver %d: it would not be saved.", i + 1,
                                a.extension, j + 1));
        break;
      }
    }
    // When one missing program serves as both dearchiver and archiver, only this line appears; the
    // check below skips an archiver of the same name.
    if (a.dearchiver[0] != '\0' && !Found(a.dearchiver))
      add(kArchivePage, Line("Archiver %d (%s): the dearchiver %s is not found.", i + 1, a.extension, a.dearchiver));
    // The archiver program runs only to change accepted archives.
    if (changes && a.archiver[0] != '\0' && !SameText(a.archiver, a.dearchiver) && !Found(a.archiver))
      add(kArchivePage, Line("Archiver %d (%s): the archiver %s is not found.", i + 1, a.extension, a.archiver));
  }
  const int extensions = c.ExtensionCount < 0 ? 0 : c.ExtensionCount > kestrune::kMaxExtensions
                                                      ? kestrune::kMaxExtensions
                                                      : c.ExtensionCount;
  for (int i = 0; i < extensions; ++i) {
    const std::string_view e(c.Extension[i]);
    if (e.empty()) continue;
    for (int j = 0; j < i; ++j) {
      if (SameText(e, c.Extension[j])) {
        add(kNonArchivePage, Line("Extension %d repeats %s of extension %d.", i + 1, c.Extension[i], j + 1));
        break;
      }
    }
    // One line per extension is enough, even when a wildcard takes in several types: with ZIP as
    // archiver 1 and ZAP as archiver 2, Z?P names archiver 1 only.
    for (int a = 0; a < archivers; ++a) {
      if (c.Archivers[a].extension[0] != '\0' && ExtensionMatches(e, c.Archivers[a].extension)) {
        add(kNonArchivePage, Line("Extension %d (%s) is archiver %d %s's: such uploads would not be unpacked.", i + 1,
                                  c.Extension[i], a + 1, c.Archivers[a].extension));
        break;
      }
    }
  }
  // Every slot is visited, not just the first VirusCount, because the filled slots may have gaps
  // between them.
  for (int slot = 0; slot < kestrune::kMaxScanners; ++slot) {
    if (c.Virus[slot][0] != '\0' && !Found(c.Virus[slot]))
      add(kVirusPage, Line("Scanner %d: %s is not found.", slot + 1, c.Virus[slot]));
  }
  if (c.RAMDisk != '\0' && c.RAMDisk != ' ') {
    if (!std::isalpha(static_cast<unsigned char>(c.RAMDisk))) {
      add(kInternalPage, Line("The RAM disk %c is no drive letter: the tester rejects every upload.", c.RAMDisk));
    } else if (!DriveMapped(c.RAMDisk)) {
      const char letter = dos::UpperAscii(c.RAMDisk);
      add(kInternalPage, Line("The RAM disk %c: has no KESTRUNE_DRIVE_%c: every upload is rejected.", letter,
                              letter));
    }
  }
  if (FileMissing(c.SCRFile)) add(kInternalPage, Line("The screen file %s does not exist.", c.SCRFile));
  if (c.AddFile && c.AddFileFile[0] == '\0')
    add(kModifyingPage, Line("Add file to archive is Yes, but no file to add is named."));
  if (c.AddFile && FileMissing(c.AddFileFile))
    add(kModifyingPage, Line("The file to add %s does not exist.", c.AddFileFile));
  if (c.Comment && FileMissing(c.CommentFile))
    add(kModifyingPage, Line("The comment file %s does not exist.", c.CommentFile));
  return problems;
}

std::vector<std::string> Lines(const SetupContext& ctx, int page) {
  std::vector<std::string> lines;
  // The returned vector lives until the loop ends and nothing else uses it, so its texts can be
  // moved out.
  for (Problem& p : FindProblems(ctx))
    if (page == 0 || p.page == page) lines.push_back(std::move(p.text));
  return lines;
}

// The list of problems over the screen and the question under it; true on
// Y (either case).
bool GoOnDespite(SetupContext& ctx, const std::vector<std::string>& problems, std::string_view title,
                 std::string_view question) {
  dos::Console& con = ctx.console;
  DrawBox(con, 3, 77, 4, 21, kBlue);
  WriteAt(con, 30, 4, Attr(kWhite, kMagenta), title);
  const uint8_t text = Attr(kWhite, kBlue);
  // Eleven problems fill rows 6 to 16, and row 17 is left for the remainder, above the question in
  // row 19: of 14 problems 11 are shown, then "... and 3 more." A text cut to 71 characters from
  // column 5 ends in column 75, inside the box.
  constexpr size_t kShown = 11;
  int row = 6;
  for (size_t i = 0; i < problems.size() && i < kShown; ++i)
    WriteAt(con, 5, row++, text, std::string_view(problems[i]).substr(0, 71));
  if (problems.size() > kShown)
    WriteAt(con, 5, row, Attr(kLightGrey, kBlue), Line("... and %d more.", static_cast<int>(problems.size() - kShown)));
  WriteAt(con, 5, 19, text, question);
  const int key = ReadAnswer(ctx, 5 + static_cast<int>(question.size()), 19, false);
  // An input that has ended answers Esc for ever: the menu would ask again
  // and again. It leaves as Esc always did, with a save.
  if (ctx.keys.Ended()) return true;
  return key == 'Y' || key == 'y';
}

}  // namespace

std::vector<std::string> ProblemsBeforeSave(const SetupContext& ctx) { return Lines(ctx, 0); }

std::vector<std::string> ProblemsOfPage(const SetupContext& ctx, int page) { return Lines(ctx, page); }

bool SaveDespiteProblems(SetupContext& ctx) {
  const std::vector<std::string> problems = ProblemsBeforeSave(ctx);
  if (problems.empty()) return true;
  return GoOnDespite(ctx, problems, " Before Saving ", "Save all the same (Y), or go back to the menu (any other key)? ");
}

bool LeavePageDespiteProblems(SetupContext& ctx, int page) {
  const std::vector<std::string> problems = ProblemsOfPage(ctx, page);
  if (problems.empty()) return true;
  dos::Console& con = ctx.console;
  // Must come before GoOnDespite draws its box: a copy taken later would hold the box, and Restore
  // would bring that back.
  const dos::ScreenRect page_shown = con.SaveAll();
  const bool leave = GoOnDespite(ctx, problems, " Before Leaving the Page ",
                                 "Leave the page all the same (Y), or go back (any other key)? ");
  con.Restore(page_shown);
  return leave;
}

}  // namespace setup
