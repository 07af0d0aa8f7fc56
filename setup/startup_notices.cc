/*
 * Works out what a sysop must be told before editing and puts it on the screen. One pass asks the
 * host whether a save could replace the configuration file; a second reads the raw file again and
 * measures its values, because the loaded record holds them already shortened. The second pass
 * needs ctx.loaded filled beforehand, since that record decides which archiver and scanner
 * sections count. Both passes only read, and the screen is drawn only when they yield lines.
 */
#include "setup/startup_notices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/text.h"
#include "setup/answer.h"
#include "setup/key_source.h"
#include "setup/save.h"
#include "setup/screen_primitives.h"
#include "shared/config_keys.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using kestrune::ConfigKey;
using kestrune::KeyKind;
using kestrune::KeySection;

// A line that starts at column 5 then ends at column 74 at the latest, inside the box drawn to
// column 77.
constexpr size_t kLineWidth = 70;

std::string Cut(std::string text) {
  if (text.size() > kLineWidth) text.resize(kLineWidth);
  return text;
}

// The file a save replaces: a link's target.
fs::path Target(const std::string& file) {
  // The error code keeps canonical from throwing: a file that does not exist yet has no canonical
  // path, and its plain host path is used instead.
  std::error_code error;
  const fs::path path = dos::ToHostPath(file);
  const fs::path target = fs::canonical(path, error);
  return error ? path : target;
}

// Whether a file of this directory can be made and replaced.
bool DirectoryWritable(const fs::path& dir) {
  // A bare name that does not exist yet keeps an empty parent path, which access would reject.
  const std::string name = dir.empty() ? std::string(".") : dir.string();
  return ::access(name.c_str(), W_OK | X_OK) == 0;
}

// A read-only file (no write permission for its owner) is one that DOS
// refuses to replace, whoever runs SETUP.
bool ReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

void SaveNotices(const SetupContext& ctx, std::vector<std::string>& lines) {
  const std::string& name = ctx.configFile;
  const fs::path target = Target(name);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISREG(st.st_mode)) {
    if (ReadOnly(st)) lines.push_back(Cut(name + " is read-only: no save can replace it."));
    std::ifstream in(target, std::ios::binary);
    if (!in) lines.push_back(Cut(name + " cannot be read: no save can keep what it holds."));
  }
  if (!DirectoryWritable(target.parent_path())) {
    lines.push_back(Cut("Its directory cannot be written: no save can replace " + name + "."));
    lines.push_back(Cut("  " + target.parent_path().string()));
  }
  // The save's own files beside it: the staging copy it writes and the
  // backup it replaces, each of which DOS refuses to remove when read-only.
  for (const std::string& own : {StagingName(name), BackupName(name)}) {
    struct stat ost {};
    if (::stat(Target(own).c_str(), &ost) == 0 && (ReadOnly(ost) || !S_ISREG(ost.st_mode)))
      lines.push_back(Cut(own + " is in the way of a save: remove it."));
  }
}

// The section a line of the file opens: the text between "[" and "]".
std::string_view SectionName(std::string_view line) {
  line.remove_prefix(1);
  const size_t end = line.find(']');
  return end == std::string_view::npos ? line : line.substr(0, end);
}

// Whether a section of this name holds a scanner's or an archiver's keys in
// the loaded record.
bool NamedBy(const kestrune::Configuration& c, KeySection section, std::string_view name) {
  if (section == KeySection::kScanner) {
    // Empty slots are skipped, so keys above the first section header, whose section name is
    // empty, match nothing.
    for (int i = 0; i < kestrune::kMaxScanners; ++i)
      if (c.Virus[i][0] != '\0' && dos::EqualsNoCase(name, c.Virus[i])) return true;
    return false;
  }
  // The count is clamped to 0..kMaxArchivers so that a bad one cannot index outside the table.
  const int count = c.ArchiverCount < 0 ? 0 : c.ArchiverCount > kestrune::kMaxArchivers ? kestrune::kMaxArchivers
                                                                                        : c.ArchiverCount;
  for (int i = 0; i < count; ++i)
    if (c.Archivers[i].extension[0] != '\0' && dos::EqualsNoCase(name, c.Archivers[i].extension)) return true;
  return false;
}

void CutValueNotices(const SetupContext& ctx, std::vector<std::string>& lines) {
  const fs::path target = Target(ctx.configFile);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::ifstream in(target, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  all.resize(std::min(all.size(), all.find('\x1a')));  // Ctrl-Z ends a DOS text
  std::vector<std::string> cut;
  std::string section;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    // A last line without a newline runs to the end of the text; the next start then lies past the
    // size and the loop ends.
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '[') {
      // Copied into a string, as the view points into line, which ends with this pass.
      section = SectionName(line);
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view key = std::string_view(line).substr(0, equals);
    const std::string_view value = std::string_view(line).substr(equals + 1);
    const bool main = dos::EqualsNoCase(section, "Kestrune");
    for (const ConfigKey& k : kestrune::ConfigKeys()) {
      if (k.kind != KeyKind::kText && k.kind != KeyKind::kList) continue;
      if (!dos::EqualsNoCase(key, k.key)) continue;
      const bool here = k.section == KeySection::kMain ? main : !main && NamedBy(ctx.loaded, k.section, section);
      // Goes on to the next table entry, as the same key name may belong to another kind of
      // section. A 40-character SysopName under [Kestrune] exceeds the width of 31 and is
      // reported; one of 31 characters is not.
      if (!here || value.size() <= k.width) continue;
      char buffer[160];
      // Both names are limited to 20 characters, so the text fits the buffer whatever the file
      // holds.
      std::snprintf(buffer, sizeof buffer, "[%.20s] %.20s holds %zu characters; %d are kept.", section.c_str(),
                    std::string(k.key).c_str(), value.size(), static_cast<int>(k.width));
      cut.push_back(Cut(buffer));
      break;
    }
  }
  if (cut.empty()) return;
  lines.push_back("These values are longer than SETUP and the tester keep; a save");
  lines.push_back("writes them cut. Mend them in the file, or in SETUP:");
  lines.insert(lines.end(), cut.begin(), cut.end());
}

}  // namespace

std::vector<std::string> StartupNotices(const SetupContext& ctx) {
  std::vector<std::string> lines;
  SaveNotices(ctx, lines);
  // Added before the cut values are collected, because those alone do not stop a save.
  if (!lines.empty()) lines.push_back("Changes made now cannot be saved until that is mended.");
  CutValueNotices(ctx, lines);
  return lines;
}

void ShowStartupNotices(SetupContext& ctx) {
  const std::vector<std::string> lines = StartupNotices(ctx);
  if (lines.empty()) return;
  dos::Console& con = ctx.console;
  ClearScreen(con, Attr(kLightGrey, kBlack));
  con.SetCursorVisible(false);
  FillBackdrop(con);
  DrawTitleBar(con, "Kestrune Setup");
  DrawBox(con, 3, 77, 4, 21, kBlue);
  WriteAt(con, 31, 4, Attr(kWhite, kMagenta), " Before You Edit ");
  // Twelve lines fill rows 6 to 17, which leaves row 18 for the count of the rest and row 19 for
  // the prompt. Of 14 lines, 12 are shown, then "... and 2 more."
  constexpr size_t kShown = 12;
  int row = 6;
  for (size_t i = 0; i < lines.size() && i < kShown; ++i) WriteAt(con, 5, row++, Attr(kWhite, kBlue), lines[i]);
  if (lines.size() > kShown) {
    char more[48];
    std::snprintf(more, sizeof more, "... and %zu more.", lines.size() - kShown);
    WriteAt(con, 5, row, Attr(kLightGrey, kBlue), more);
  }
  const std::string_view prompt = "Press any key to go on. ";
  WriteAt(con, 5, 19, Attr(kWhite, kBlue), prompt);
  // The prompt is 24 characters long, so the answer is read at column 29; which key it was does
  // not matter.
  ReadAnswer(ctx, 5 + static_cast<int>(prompt.size()), 19, false);
}

}  // namespace setup
