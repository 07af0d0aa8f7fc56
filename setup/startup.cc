#include "setup/startup.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/process.h"
#include "setup/answer.h"
#include "setup/archiver_table.h"
#include "setup/config_file_check.h"
#include "setup/key_source.h"
#include "setup/scanner_table.h"
#include "setup/screen_primitives.h"
#include "shared/profile.h"

namespace setup {
namespace {

using kestrune::Configuration;
using kestrune::SetField;

void ShowScanning(dos::Console& console) {
  ClearScreen(console, Attr(kLightGrey, kBlack));
  WriteAt(console, 28, 12, Attr(kLightGrey, kBlack), "Scanning your system....");
}

// A program in one of PATH's directories (not the current directory).
std::string FindInPathDirectories(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  while (true) {
    // Takes one entry per turn: "/a::/b" gives "/a", an empty one and "/b". The empty entry is
    // skipped because in PATH it stands for the current directory. Without a further colon, substr
    // takes the whole rest and the loop ends after it.
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate = dos::JoinPath(dir, name);
      if (dos::IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

// Splits at the first blank or tab: "  vi -R " gives the program "vi" and the arguments "-R". A
// value of blanks alone gives an editor that is not available, and the caller looks further.
ListEditor FromVariable(std::string_view value) {
  ListEditor e;
  size_t start = value.find_first_not_of(" \t");
  if (start == std::string_view::npos) return e;
  value.remove_prefix(start);
  size_t end = value.find_first_of(" \t");
  e.program = std::string(value.substr(0, end));
  if (end != std::string_view::npos) {
    std::string_view args = value.substr(end);
    size_t a = args.find_first_not_of(" \t");
    size_t b = args.find_last_not_of(" \t");
    if (a != std::string_view::npos) e.arguments = std::string(args.substr(a, b - a + 1));
  }
  return e;
}

// The pages index the tables by their counts: a count out of its table's
// range (only a damaged record could hold one) is brought back into it.
void KeepCountsInTheirTables(Configuration& c) {
  auto keep = [](int16_t& count, int low, int high) {
    if (count < low) count = static_cast<int16_t>(low);
    if (count > high) count = static_cast<int16_t>(high);
  };
  // The archiver table keeps at least one entry, while the other tables may be empty.
  keep(c.ArchiverCount, 1, kestrune::kMaxArchivers);
  keep(c.VirusCount, 0, kestrune::kMaxScanners);
  keep(c.ExtensionCount, 0, kestrune::kMaxExtensions);
  keep(c.PluginsCount, 0, kestrune::kMaxPlugins);
}

}  // namespace

// Empties the table entries only. The counts and single settings are left to the later steps of
// StartUp.
void ClearWorkingRecord(Configuration& config) {
  for (auto& a : config.Archivers) a = EmptyArchiverEntry();
  for (auto& x : config.Extension) SetField(x, "   ");
  for (auto& p : config.Plugins) SetField(p, "");
  for (int i = 0; i < kestrune::kMaxScanners; ++i) {
    SetField(config.Virus[i], "");
    SetField(config.Parms[i], "");
    config.Level[i] = 0;
  }
}

std::string MakeDefaultWorkDir() {
  std::string dir = dos::HostFormOf(dos::CurrentDirectory());
  // A drive letter and colon mean a DOS path, which gets a backslash: "C:\BBS" becomes
  // "C:\BBS\WORK" and "/srv" becomes "/srv/WORK". A root already ends in its separator and gets no
  // second one. The cast is needed because isalpha must not be given a negative char.
  const bool dos_form = dir.size() >= 2 && dir[1] == ':' && std::isalpha(static_cast<unsigned char>(dir[0]));
  const char separator = dos_form ? '\\' : '/';
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir.push_back(separator);
  return dir + "WORK";
}

// VISUAL goes before EDITOR, and both before the search in PATH. A program named by a variable is
// taken as written, without checking that it exists.
ListEditor FindListEditor() {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      ListEditor e = FromVariable(value);
      if (e.Available()) return e;
    }
  }
  for (const char* name : {"editor", "nano", "vi"}) {
    std::string found = FindInPathDirectories(name);
    if (!found.empty()) {
      ListEditor e;
      e.program = found;
      return e;
    }
  }
  return {};
}

void SetDefaults(Configuration& c) {
  c.PluginsCount = 0;
  SetField(c.CommentFile, "NUL");
  SetField(c.AddFileFile, "KESTRUNE.ADD");
  SetField(c.SCRFile, "KESTRUNE.SCR");
  c.AgeLimit = 0;
  c.SFX = true;
  c.Comment = false;
  c.NumFiles = false;
  c.Date = false;
  c.GIFRes = true;
  c.AddFile = false;
  c.MailVirus = true;
  c.MailError = false;
  c.MailUser = false;
  c.DIZLength = 12;
  c.RemoveBlanks = true;
  c.FailNoDIZ = false;
  c.NoZeroDIZ = true;
  c.NoOutput = false;
  c.NonGraphics = false;
  c.KeyWords = true;
  c.Trash = false;
  c.RAMDisk = 0;
  c.GIFXRes = c.GIFYRes = c.GIFZRes = 0;
  c.OldDate = false;
  c.NONSTD = true;
  c.AnyFile = false;
  c.DeleteFiles = false;
  c.DatePercent = 1;
  c.ConvertToZip = false;
  c.StripANSI = true;
  c.StripAT = true;
  c.StripPipe = true;
  c.StripHigh = false;
  SetField(c.SysopName, kestrune::kDefaultSysopName);
  c.Caller = true;
  c.CallerAll = true;
  c.Privilege = false;
  c.PrivNoDupe = true;
  c.TimeLimit = kestrune::kDefaultTimeLimit;
  c.ScanDepth = kestrune::kDefaultScanDepth;
  c.ScanSize = kestrune::kDefaultScanSize;
  c.EmbeddedLimit = kestrune::kDefaultEmbeddedLimit;
}

bool HasOldFiles() { return !dos::FindFiles("*.KSC", 0).empty(); }

int OldFilesNotice(SetupContext& ctx) {
  dos::Console& con = ctx.console;
  ClearScreen(con, Attr(kWhite, kBlack));
  DrawBox(con, 5, 75, 7, 15, kBlue);
  WriteAt(con, 25, 7, Attr(kWhite, kMagenta), " Old Kestrune KSC files detected ");
  const uint8_t text = Attr(kWhite, kBlue);
  WriteAt(con, 8, 9, text, "Kestrune no longer uses KSC files as in versions 1.x and 2.x.");
  WriteAt(con, 8, 11, text, "You may want to save them to transfer the information");
  WriteAt(con, 8, 12, text, "from them if any were custom KSCs.");
  WriteAt(con, 8, 13, text, "Delete old KSCs ?");
  const int key = ReadAnswer(ctx, 48, 13, true);
  int deleted = 0;
  // Any answer but Y or y keeps the files. One that cannot be deleted is not counted and does not
  // stop the others.
  if (key == 'Y' || key == 'y') {
    for (const dos::DirEntry& e : dos::FindFiles("*.KSC", 0))
      if (dos::DeleteFile(e.name) == dos::kNoError) ++deleted;
  }
  con.SetCursorVisible(true);
  // Puts back the scanning message, as StartUp goes on scanning after the notice.
  ShowScanning(con);
  return deleted;
}

namespace {

// Marks a field that the file left as it stood. A value that is this one
// control byte, which no sysop writes, is taken for a missing key.
constexpr char kNotRead[] = "\x01";
constexpr int16_t kLevelNotRead = INT16_MIN;

bool NotRead(const char* field) { return std::strcmp(field, kNotRead) == 0; }

void SetText(const kestrune::ConfigField& field, std::string_view text) {
  const size_t n = std::min(text.size(), field.size - 1);
  std::memcpy(field.text, text.data(), n);
  field.text[n] = '\0';
}

// Before the file is read, the fields of the archivers and scanners are
// marked, so that afterwards a key the file lacks can be told from one it
// holds empty: a missing key then gets the default of the entry's own type,
// never what the scan put into the slot the entry landed in.
void MarkSlots(Configuration& c) {
  for (int i = 0; i < kestrune::kMaxArchivers; ++i)
    for (const kestrune::ConfigKey& key : kestrune::ConfigKeys())
      if (key.section == kestrune::KeySection::kArchiver) SetText(key.field(c, i), kNotRead);
  for (int i = 0; i < kestrune::kMaxScanners; ++i) {
    SetField(c.Parms[i], kNotRead);
    c.Level[i] = kLevelNotRead;
  }
}

// After the file was read: what it did not give takes the defaults.
void FillWhatTheFileLacks(Configuration& c, const Configuration& scanned) {
  if (NotRead(c.Archivers[0].extension)) {
    // No Archiver lines: the first entry, as the scan left it, makes up the
    // table.
    for (int i = 0; i < kestrune::kMaxArchivers; ++i) c.Archivers[i] = scanned.Archivers[i];
  } else {
    for (int i = 0; i < kestrune::kMaxArchivers; ++i) {
      if (i >= c.ArchiverCount) {
        c.Archivers[i] = EmptyArchiverEntry();
        continue;
      }
      Configuration type = kestrune::EmptyConfiguration();
      type.Archivers[0] = EmptyArchiverEntry();
      (void)DefaultOfType(c.Archivers[i].extension, type.Archivers[0]);
      for (const kestrune::ConfigKey& key : kestrune::ConfigKeys()) {
        if (key.section != kestrune::KeySection::kArchiver) continue;
        const kestrune::ConfigField field = key.field(c, i);
        if (NotRead(field.text)) SetText(field, key.field(type, 0).text);
      }
    }
  }
  for (int i = 0; i < kestrune::kMaxScanners; ++i) {
    const KnownScanner* known = i < c.VirusCount ? FindKnownScanner(c.Virus[i]) : nullptr;
    if (NotRead(c.Parms[i])) SetField(c.Parms[i], known ? known->parms : "");
    if (c.Level[i] == kLevelNotRead) c.Level[i] = static_cast<int16_t>(known ? known->level : 0);
  }
}

// SETUP reads what it can of a file without its Version line: the values
// are the sysop's, and a save after the sysop's yes keeps them.
std::vector<kestrune::ConfigKey> KeysWithoutVersionRequired() {
  std::vector<kestrune::ConfigKey> keys(kestrune::ConfigKeys().begin(), kestrune::ConfigKeys().end());
  for (kestrune::ConfigKey& key : keys) key.required = false;
  return keys;
}

// The first screen's question about a file named on the command line that
// does not exist. True on Y (either case).
bool MayCreateNamedFile(SetupContext& ctx) {
  dos::Console& con = ctx.console;
  DrawBox(con, 5, 75, 7, 15, kBlue);
  WriteAt(con, 25, 7, Attr(kWhite, kMagenta), " Configuration File Not Found ");
  const uint8_t text = Attr(kWhite, kBlue);
  WriteAt(con, 8, 9, text, std::string_view(ctx.configFile).substr(0, 66));
  WriteAt(con, 8, 10, text, "does not exist. The pages show SETUP's defaults.");
  WriteAt(con, 8, 12, text, "Create this file when you leave SETUP (Y/N)? ");
  WriteAt(con, 8, 14, Attr(kLightGrey, kBlue), "With N nothing is written, whatever you change.");
  const int key = ReadAnswer(ctx, 53, 12, true);
  return key == 'Y' || key == 'y';
}

}  // namespace

int LoadOverDefaults(SetupContext& ctx, std::string_view text, bool exists, Configuration& c) {
  ClearWorkingRecord(c);
  ScanArchivers(c);
  c.ExtensionCount = 0;
  SetField(c.DataPath, ctx.DefaultWorkDir);
  ScanScanners(c, ctx.executor);
  SetDefaults(c);
  SetField(c.Version, "");
  if (!exists) return 1;
  const Configuration scanned = c;
  MarkSlots(c);
  static const std::vector<kestrune::ConfigKey> keys = KeysWithoutVersionRequired();
  (void)kestrune::LoadConfigurationText(text, c, keys);
  FillWhatTheFileLacks(c, scanned);
  KeepCountsInTheirTables(c);
  // Without its Version line the file is read all the same, but it is not a
  // configuration the tester loads.
  return c.Version[0] == '\0' ? 1 : 0;
}

SetupError StartUp(SetupContext& ctx, int argc, const char* const* argv) {
  dos::Console& con = ctx.console;
  con.SetCursorVisible(false);
  ShowScanning(con);
  con.Refresh();

  Configuration& c = ctx.config;
  ClearWorkingRecord(c);
  ctx.DefaultWorkDir = MakeDefaultWorkDir();
  ctx.editor = FindListEditor();
  if (HasOldFiles()) OldFilesNotice(ctx);
  if (argc > 1 && argv[1] && *argv[1]) {
    ctx.configFile = argv[1];
    ctx.configFileNamed = true;
  }
  // A native directory is often deeper than DOS's 64 characters of a path.
  // Its default is then the relative WORK, which the tester takes from its
  // own directory: SETUP still starts.
  if (ctx.DefaultWorkDir.size() >= kWorkDirLimit) ctx.DefaultWorkDir = "WORK";
  // The file is read once: what was loaded is what a save later compares
  // with the file on disk.
  ctx.fileStateKnown = true;
  ctx.loadedFileExisted = dos::EntryExists(ctx.configFile);
  ctx.loadedText.clear();
  const bool readable = ctx.loadedFileExisted && dos::ReadTextFile(ctx.configFile, &ctx.loadedText);
  ctx.loadedFileRead = readable;
  if (!readable) ctx.loadedText.clear();
  const int loaded = LoadOverDefaults(ctx, ctx.loadedText, readable, c);
  ctx.loadProblem = WhyNotLoaded(ctx.configFile, loaded, c.Version);
  ctx.state = EditingState{};
  ctx.loaded = c;
  if (!ctx.loadProblem.empty()) UnloadableFileNotice(ctx);
  // A name typed on the command line that names no file may be a typing
  // error: the file is made only on the sysop's yes.
  if (ctx.configFileNamed && !ctx.loadedFileExisted) ctx.createMissingFile = MayCreateNamedFile(ctx);
  return SetupError::kNone;
}

}  // namespace setup
