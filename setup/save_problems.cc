#include "setup/save_problems.h"

#include <cstdio>
#include <string_view>

#include "platform/console.h"
#include "platform/dos_file.h"
#include "setup/key_source.h"
#include "setup/page_frame.h"
#include "setup/screen_primitives.h"
#include "shared/executor.h"

namespace setup {
namespace {

using kestrune::Configuration;

std::string Line(const char* format, int n, std::string_view a = {}, std::string_view b = {}) {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, format, n, std::string(a).c_str(), std::string(b).c_str());
  return buffer;
}

bool Found(std::string_view program) { return !kestrune::FindOnPath(program).empty(); }

// A file of the tester's directory (SETUP runs there): NUL names no file.
bool FileMissing(std::string_view name) {
  return !name.empty() && !SameText(name, "NUL") && !dos::IsOrdinaryFile(name);
}

}  // namespace

std::vector<std::string> ProblemsBeforeSave(const SetupContext& ctx) {
  const Configuration& c = ctx.config;
  std::vector<std::string> problems;
  const bool changes = c.ConvertToZip || c.Comment || c.AddFile || c.DeleteFiles;
  const int archivers = c.ArchiverCount < 0 ? 0 : c.ArchiverCount > kestrune::kMaxArchivers ? kestrune::kMaxArchivers
                                                                                            : c.ArchiverCount;
  for (int i = 0; i < archivers; ++i) {
    const kestrune::ArchiverEntry& a = c.Archivers[i];
    if (a.extension[0] == '\0') {
      problems.push_back(Line("Archiver %d has no extension: it would not be saved.", i + 1));
      continue;
    }
    for (int j = 0; j < i; ++j) {
      if (SameText(a.extension, c.Archivers[j].extension)) {
        problems.push_back(Line("Archiver %d has the extension %s of archiver %s: it would not be saved.", i + 1,
                                a.extension, std::to_string(j + 1)));
        break;
      }
    }
    if (a.dearchiver[0] != '\0' && !Found(a.dearchiver))
      problems.push_back(Line("Archiver %d (%s): the dearchiver %s is not found.", i + 1, a.extension, a.dearchiver));
    // The archiver program runs only to change accepted archives.
    if (changes && a.archiver[0] != '\0' && !SameText(a.archiver, a.dearchiver) && !Found(a.archiver))
      problems.push_back(Line("Archiver %d (%s): the archiver %s is not found.", i + 1, a.extension, a.archiver));
  }
  for (int slot = 0; slot < kestrune::kMaxScanners; ++slot) {
    if (c.Virus[slot][0] != '\0' && !Found(c.Virus[slot]))
      problems.push_back(Line("Scanner %d: %s is not found.", slot + 1, c.Virus[slot]));
  }
  if (FileMissing(c.SCRFile)) problems.push_back(Line("The screen file %.0d%s does not exist.", 0, c.SCRFile));
  if (c.AddFile && FileMissing(c.AddFileFile))
    problems.push_back(Line("The file to add %.0d%s does not exist.", 0, c.AddFileFile));
  if (c.Comment && FileMissing(c.CommentFile))
    problems.push_back(Line("The comment file %.0d%s does not exist.", 0, c.CommentFile));
  return problems;
}

bool SaveDespiteProblems(SetupContext& ctx) {
  const std::vector<std::string> problems = ProblemsBeforeSave(ctx);
  if (problems.empty()) return true;
  dos::Console& con = ctx.console;
  DrawBox(con, 3, 77, 4, 21, kBlue);
  WriteAt(con, 30, 4, Attr(kWhite, kMagenta), " Before Saving ");
  const uint8_t text = Attr(kWhite, kBlue);
  constexpr size_t kShown = 11;
  int row = 6;
  for (size_t i = 0; i < problems.size() && i < kShown; ++i)
    WriteAt(con, 5, row++, text, std::string_view(problems[i]).substr(0, 71));
  if (problems.size() > kShown)
    WriteAt(con, 5, row, Attr(kLightGrey, kBlue), Line("... and %d more.", static_cast<int>(problems.size() - kShown)));
  WriteAt(con, 5, 19, text, "Save all the same (Y), or go back to the menu (any other key)? ");
  con.GotoXY(68, 19);
  con.SetCursorVisible(true);
  int key = ctx.keys.ReadKey();
  if (key == 0) ctx.keys.ReadKey();
  con.SetCursorVisible(false);
  // An input that has ended answers Esc for ever: the menu would ask again
  // and again. It leaves as Esc always did, with a save.
  if (ctx.keys.Ended()) return true;
  return key == 'Y' || key == 'y';
}

}  // namespace setup
