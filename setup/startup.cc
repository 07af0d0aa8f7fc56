#include "setup/startup.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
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
  keep(c.ArchiverCount, 1, kestrune::kMaxArchivers);
  keep(c.VirusCount, 0, kestrune::kMaxScanners);
  keep(c.ExtensionCount, 0, kestrune::kMaxExtensions);
  keep(c.PluginsCount, 0, kestrune::kMaxPlugins);
}

}  // namespace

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
  const bool dos_form = dir.size() >= 2 && dir[1] == ':' && std::isalpha(static_cast<unsigned char>(dir[0]));
  const char separator = dos_form ? '\\' : '/';
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir.push_back(separator);
  return dir + "WORK";
}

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
  if (key == 'Y' || key == 'y') {
    for (const dos::DirEntry& e : dos::FindFiles("*.KSC", 0))
      if (dos::DeleteFile(e.name) == dos::kNoError) ++deleted;
  }
  con.SetCursorVisible(true);
  ShowScanning(con);
  return deleted;
}

int StartUp(SetupContext& ctx, int argc, const char* const* argv) {
  dos::Console& con = ctx.console;
  con.SetCursorVisible(false);
  ShowScanning(con);
  con.Refresh();

  Configuration& c = ctx.config;
  ClearWorkingRecord(c);
  ctx.DefaultWorkDir = MakeDefaultWorkDir();
  ctx.editor = FindListEditor();
  if (HasOldFiles()) OldFilesNotice(ctx);
  if (argc > 1 && argv[1] && *argv[1]) ctx.ConfigFile = argv[1];
  ScanArchivers(c);
  c.ExtensionCount = 0;
  // The record holds 59 characters of DataPath, DOS 64 of a path; a native
  // directory is often deeper. Its default is then the relative WORK, which
  // the tester takes from its own directory: SETUP still starts.
  if (ctx.DefaultWorkDir.size() >= kWorkDirLimit) ctx.DefaultWorkDir = "WORK";
  SetField(c.DataPath, ctx.DefaultWorkDir);
  ScanScanners(c);
  SetDefaults(c);
  const int loaded = kestrune::LoadConfiguration(ctx.ConfigFile, c);
  ctx.LoadProblem = WhyNotLoaded(ctx.ConfigFile, loaded, c.Version);
  KeepCountsInTheirTables(c);
  ctx.state = EditingState{};
  ctx.loaded = c;
  if (!ctx.LoadProblem.empty()) UnloadableFileNotice(ctx);
  return 0;
}

}  // namespace setup
