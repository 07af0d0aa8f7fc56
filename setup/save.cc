#include "setup/save.h"

#include <strings.h>

#include <cstdio>

#include "shared/text_compare.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "setup/error_report.h"
#include "setup/key_source.h"
#include "setup/screen_primitives.h"
#include "shared/executor.h"
#include "shared/profile.h"

namespace setup {
namespace {

using kestrune::StartsWithNoCase;

using kestrune::Configuration;

const char* YesNo(bool b) { return b ? "Yes" : "No"; }

bool SameTextSection(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// A section that `name` would select among those already written, or "".
std::string SectionTaken(std::string_view name, const std::vector<std::string>& written) {
  for (const std::string& w : written)
    if (StartsWithNoCase(w, name)) return w;
  return {};
}

std::string Printf(const char* format, int n, std::string_view a = {}, std::string_view b = {}) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, n, std::string(a).c_str(), std::string(b).c_str());
  return buffer;
}

}  // namespace

void MainSectionEntries(const Configuration& c, std::vector<std::string>* keys,
                        std::vector<std::string>* values) {
  keys->clear();
  values->clear();
  auto add = [&](const char* key, std::string value) {
    keys->push_back(key);
    values->push_back(std::move(value));
  };
  auto b = [&](const char* key, bool v) { add(key, YesNo(v)); };
  auto n = [&](const char* key, int v) { add(key, std::to_string(v)); };
  add("Version", "Kestrune 3.1");
  add("DataPath", c.DataPath);
  n("AgeLimit", c.AgeLimit);
  b("SFX", c.SFX);
  add("CommentFile", c.CommentFile);
  b("Comment", c.Comment);
  b("NumFiles", c.NumFiles);
  b("Date", c.Date);
  b("GIFRes", c.GIFRes);
  b("AddFile", c.AddFile);
  add("AddFileFile", c.AddFileFile);
  b("KeyWords", c.KeyWords);
  b("Trash", c.Trash);
  add("RAMDisk", c.RAMDisk == '\0' || c.RAMDisk == ' ' ? std::string() : std::string(1, c.RAMDisk));
  n("GIFXRes", c.GIFXRes);
  n("GIFYRes", c.GIFYRes);
  n("GIFZRes", c.GIFZRes);
  b("OldDate", c.OldDate);
  b("NONSTD", c.NONSTD);
  b("AnyFile", c.AnyFile);
  b("DeleteFiles", c.DeleteFiles);
  n("DatePercent", c.DatePercent);
  b("ConvertToZip", c.ConvertToZip);
  b("MailVirus", c.MailVirus);
  b("MailError", c.MailError);
  b("MailUser", c.MailUser);
  add("SCRFile", c.SCRFile);
  n("DIZLength", c.DIZLength);
  b("RemoveBlanks", c.RemoveBlanks);
  b("FailNoDIZ", c.FailNoDIZ);
  b("NoZeroDIZ", c.NoZeroDIZ);
  b("StripANSI", c.StripANSI);
  b("StripAT", c.StripAT);
  b("StripPipe", c.StripPipe);
  b("StripHigh", c.StripHigh);
  add("SysopName", c.SysopName);
  b("Caller", c.Caller);
  b("CallerAll", c.CallerAll);
  b("NoOutput", c.NoOutput);
  b("NonGraphics", c.NonGraphics);
  b("Privilege", c.Privilege);
  b("PrivNoDupe", c.PrivNoDupe);
  n("TimeLimit", c.TimeLimit);
}

namespace {

// The profile calls of a save, made on `file`.
int WriteProfileCalls(SetupContext& ctx, const std::string& file) {
  Configuration& c = ctx.config;
  int error = 0;
  auto check = [&](int result) {
    if (result != 0) error = -3;
  };

  check(kestrune::ProfileDelete(file, "Kestrune", "*", "*"));
  std::vector<std::string> keys, values;
  MainSectionEntries(c, &keys, &values);
  check(kestrune::ProfileWriteList(file, "Kestrune", keys, values));

  std::vector<std::string> written = {"Kestrune"};
  int scanners = 0;
  for (int slot = 0; slot < kestrune::kMaxScanners; ++slot) {
    const std::string name = c.Virus[slot];
    if (name.empty()) continue;
    if (kestrune::FindOnPath(name).empty()) {
      ctx.closing_notes.push_back(
          Printf("Scanner %d (%s) was not saved: it is not found on the path.", slot + 1, name));
      continue;
    }
    const std::string taken = SectionTaken(name, written);
    if (!taken.empty()) {
      ctx.closing_notes.push_back(Printf("Scanner %d (%s) was not saved: it would share the section [%s].",
                                         slot + 1, name, taken));
      continue;
    }
    check(kestrune::ProfileWrite(file, "Kestrune", "Virus", name));
    check(kestrune::ProfileDelete(file, name, "*", "*"));
    check(kestrune::ProfileWriteList(file, name, {"Parms", "Level"},
                                     {c.Parms[slot], std::to_string(c.Level[slot])}));
    written.push_back(name);
    ++scanners;
  }
  c.VirusCount = static_cast<int16_t>(scanners);

  const int archivers = c.ArchiverCount < 0 ? 0
                        : c.ArchiverCount > kestrune::kMaxArchivers ? kestrune::kMaxArchivers
                                                                    : c.ArchiverCount;
  for (int i = 0; i < archivers; ++i) {
    const kestrune::ArchiverEntry& a = c.Archivers[i];
    const std::string extension = a.extension;
    if (extension.empty()) {
      ctx.closing_notes.push_back(Printf("Archiver %d was not saved: it has no extension.", i + 1));
      continue;
    }
    const std::string taken = SectionTaken(extension, written);
    if (!taken.empty()) {
      ctx.closing_notes.push_back(
          SameTextSection(taken, extension)
              ? Printf("Archiver %d (%s) was not saved: an archiver before it has extension %s.", i + 1,
                       extension, taken)
              : Printf("Archiver %d (%s) was not saved: it would share the section [%s].", i + 1, extension,
                       taken));
      continue;
    }
    check(kestrune::ProfileWrite(file, "Kestrune", "Archiver", extension));
    check(kestrune::ProfileDelete(file, extension, "*", "*"));
    check(kestrune::ProfileWriteList(
        file, extension,
        {"name", "extension", "dearchiver", "archiver", "dearchivecommand", "archivecommand",
         "addcommentcommand", "deletefilecommand", "dearchiveparms", "archiveparms", "addcommentparms",
         "deletefileparms"},
        {a.name, a.extension, a.dearchiver, a.archiver, a.dearchivecommand, a.archivecommand,
         a.addcommentcommand, a.deletefilecommand, a.dearchiveparms, a.archiveparms, a.addcommentparms,
         a.deletefileparms}));
    written.push_back(extension);
  }

  const int extensions = c.ExtensionCount < 0 ? 0
                         : c.ExtensionCount > kestrune::kMaxExtensions ? kestrune::kMaxExtensions
                                                                       : c.ExtensionCount;
  for (int i = 0; i < extensions; ++i) check(kestrune::ProfileWrite(file, "Kestrune", "Extension", c.Extension[i]));
  const int plugins = c.PluginsCount < 0 ? 0
                      : c.PluginsCount > kestrune::kMaxPlugins ? kestrune::kMaxPlugins
                                                               : c.PluginsCount;
  for (int i = 0; i < plugins; ++i) check(kestrune::ProfileWrite(file, "Kestrune", "Plugins", c.Plugins[i]));
  if (error) ctx.ErrorCode = error;
  return error;
}

}  // namespace

// The copy must be neither the file itself nor the file that the profile
// routines take for the copy's temporary file (the copy's name with its last
// character replaced by '~'), else the save would delete the file it is
// about to replace.
std::string StagingName(std::string_view file) {
  std::string staging(file);
  if (staging.empty()) return staging;
  if (staging.back() == '$' || staging.back() == '~') {
    staging.push_back('$');
  } else {
    staging.back() = '$';
  }
  return staging;
}

// A save is many profile calls, and between two of them the file lacks its
// main section or an archiver's section: a tester on another node that
// loaded it then would let an upload through unexamined, or reject a good
// one. So the calls are made on a staging copy beside the file (its name
// with the last character replaced by '$'), and the copy replaces the file
// in one atomic rename when every call succeeded. After a failed save the
// file still holds the last complete configuration.
int WriteConfiguration(SetupContext& ctx) {
  const std::string& file = ctx.ConfigFile;
  if (file.empty()) {
    ctx.ErrorCode = -3;
    return -3;
  }
  const std::string staging = StagingName(file);
  int error = 0;
  int removed = dos::DeleteFile(staging);
  if (removed != dos::kNoError && removed != dos::kFileNotFound && removed != dos::kPathNotFound)
    error = -3;
  if (error == 0 && dos::IsOrdinaryFile(file)) {
    // The copy must take the writes even when the file itself is read-only;
    // the replacement below then refuses, as a write to the file would.
    if (dos::CopyFile(file, staging) != dos::kNoError ||
        dos::SetAttributes(staging, 0) != dos::kNoError)
      error = -3;
  }
  if (error == 0) error = WriteProfileCalls(ctx, staging);
  if (error == 0 && dos::ReplaceFile(staging, file) != dos::kNoError) error = -3;
  if (error != 0) {
    (void)dos::DeleteFile(staging);  // the configuration file itself is untouched
    ctx.ErrorCode = -3;
  }
  return error;
}

std::string TesterCommand() {
  std::string dir = dos::HostFormOf(dos::CurrentDirectory());
  const bool dos_form = dir.size() >= 2 && dir[1] == ':';
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir.push_back(dos_form ? '\\' : '/');
  return dir + "kestrune";
}

bool BatchRunsTester(std::string_view batchPath, std::string_view command) {
  dos::TextReader reader;
  if (!reader.Open(batchPath, dos::Share::DenyWrite)) return false;
  std::string line;
  while (reader.ReadLine(&line, 79)) {
    if (StartsWithNoCase(line, command)) return true;
  }
  return false;
}

std::string NewBatchText(std::string_view command) {
  std::string text = "@ECHO OFF\n";
  text += command;
  text += " %1 %2 %3\n\nREM Batch file created by Kestrune SETUP 3.10\n";
  return text;
}

void CheckHostBatch(SetupContext& ctx) {
  const std::string batch = kestrune::FindOnPath("PCBTEST.BAT");
  if (batch.empty()) return;
  const std::string command = TesterCommand();
  if (BatchRunsTester(batch, command)) return;

  dos::Console& con = ctx.console;
  DrawBox(con, 5, 75, 7, 15, kBlue);
  WriteAt(con, 25, 7, Attr(kWhite, kMagenta), " Invalid PCBTEST.BAT Detected ");
  const uint8_t text = Attr(kWhite, kBlue);
  WriteAt(con, 10, 9, text, std::string_view(batch).substr(0, 63));
  WriteAt(con, 12, 10, text, "has not been modified to run Kestrune");
  WriteAt(con, 10, 12, text, "Should SETUP recreate it to run Kestrune? ");
  WriteAt(con, 12, 13, Attr(kLightGrey, kBlue), "Note- a copy will be saved with a .OLD extension");
  con.GotoXY(52, 12);
  con.SetCursorVisible(true);
  int key = ctx.keys.ReadKey();
  if (key == 0) ctx.keys.ReadKey();
  else if (key >= 32 && key <= 126) WriteAt(con, 52, 12, text, std::string(1, static_cast<char>(key)));
  con.SetCursorVisible(false);
  if (key != 'Y' && key != 'y') return;

  const std::string old = batch.size() >= 4 ? batch.substr(0, batch.size() - 4) + ".OLD" : batch + ".OLD";
  const std::string unchanged = " " + dos::BaseName(batch) + " was left as it was.";
  if (dos::EntryExists(old) && dos::DeleteFile(old) != dos::kNoError) {
    ctx.closing_notes.push_back("Could not replace " + old + "." + unchanged);
    return;
  }
  if (dos::CopyFile(batch, old) != dos::kNoError) {
    ctx.closing_notes.push_back("Could not copy the batch file to " + old + "." + unchanged);
    return;
  }
  // The new file replaces the old one in one step: the host never finds the
  // batch file missing or half written.
  if (!dos::ReplaceTextFile(batch, NewBatchText(command))) {
    ctx.closing_notes.push_back("Could not write the new " + batch + "." + unchanged);
    return;
  }
  ctx.closing_notes.push_back(batch + " now runs Kestrune; the old one is " + old + ".");
}

int SaveConfiguration(SetupContext& ctx) {
  dos::Console& con = ctx.console;
  ClearScreen(con, Attr(kLightGrey, kBlack));
  con.SetCursorVisible(false);
  WriteAt(con, 28, 12, Attr(kLightGrey, kBlack), "Saving configuration....");
  con.Refresh();
  const int error = WriteConfiguration(ctx);
  if (error != 0) return ReportError(ctx, error);
  CheckHostBatch(ctx);
  con.SetCursorVisible(true);
  ClearScreen(con, Attr(kLightGrey, kBlack));
  const uint8_t grey = Attr(kLightGrey, kBlack);
  WriteAt(con, 1, 3, grey, "Kestrune SETUP 3.10");
  WriteAt(con, 1, 4, grey, "Configuration saved.");
  int row = 5;
  for (const std::string& note : ctx.closing_notes) {
    // Wrapped at blanks to the screen's width.
    std::string_view rest(note);
    while (!rest.empty() && row < dos::Console::kRows) {
      size_t cut = rest.size();
      if (cut > static_cast<size_t>(dos::Console::kColumns) - 1) {
        cut = rest.rfind(' ', static_cast<size_t>(dos::Console::kColumns) - 1);
        if (cut == std::string_view::npos || cut == 0) cut = static_cast<size_t>(dos::Console::kColumns) - 1;
      }
      WriteAt(con, 1, row++, grey, rest.substr(0, cut));
      rest.remove_prefix(cut);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
  }
  con.GotoXY(1, row);
  return 0;
}

}  // namespace setup
