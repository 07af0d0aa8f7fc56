#include "setup/save.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/text.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/process.h"
#include "setup/answer.h"
#include "setup/config_file_check.h"
#include "setup/error_report.h"
#include "setup/key_source.h"
#include "setup/screen_primitives.h"
#include "shared/executor.h"
#include "shared/profile.h"

namespace setup {
namespace {

using dos::StartsWithNoCase;

using kestrune::ConfigKey;
using kestrune::Configuration;
using kestrune::KeySection;

bool SameTextSection(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// A section that `name` would select among those already written, or "".
std::string SectionTaken(std::string_view name, const std::vector<std::string>& written) {
  for (const std::string& w : written)
    if (StartsWithNoCase(w, name)) return w;
  // A header is found for a section when its text begins with the section's
  // name, so a section "[kestrune-av]" would also be found for the main
  // section, which in a new file is written after it.
  if (!written.empty() && StartsWithNoCase(name, written.front())) return written.front();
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
  MainSectionEntries(c, kestrune::ConfigKeys(), keys, values);
}

void MainSectionEntries(const Configuration& c, std::span<const ConfigKey> table,
                        std::vector<std::string>* keys, std::vector<std::string>* values) {
  keys->clear();
  values->clear();
  for (const ConfigKey& key : table) {
    if (key.section != KeySection::kMain || key.kind == kestrune::KeyKind::kList) continue;
    keys->emplace_back(key.key);
    values->push_back(kestrune::SavedValue(key, c));
  }
}

std::vector<std::string> SectionEntries(const Configuration& c, std::span<const ConfigKey> table,
                                        KeySection section, int slot, std::vector<std::string>* keys) {
  std::vector<std::string> values;
  if (keys) keys->clear();
  for (const ConfigKey& key : table) {
    if (key.section != section) continue;
    if (keys) keys->emplace_back(key.key);
    values.push_back(kestrune::SavedValue(key, c, slot));
  }
  return values;
}

namespace {

// The profile calls of a save, made on `file`.
int WriteProfileCalls(SetupContext& ctx, const std::string& file, std::span<const ConfigKey> table) {
  Configuration& c = ctx.config;
  int error = 0;
  auto check = [&](int result) {
    if (result != 0) error = -3;
  };

  check(kestrune::ProfileDelete(file, "Kestrune", "*", "*"));
  std::vector<std::string> keys, values;
  MainSectionEntries(c, table, &keys, &values);
  check(kestrune::ProfileWriteList(file, "Kestrune", keys, values));

  // Each repeated key goes in directly under the section's header, so the
  // values are written last first: the file then lists them in the order of
  // the tables, a save without a change keeps the order, and the tester
  // tries the dearchivers in the order the sysop sees them.
  auto write_list = [&](std::string_view key, const std::vector<std::string>& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) check(kestrune::ProfileWrite(file, "Kestrune", key, *it));
  };
  // A section of its own for slot `slot` of a scanner or an archiver.
  auto write_section = [&](const std::string& name, KeySection section, int slot) {
    check(kestrune::ProfileDelete(file, name, "*", "*"));
    const std::vector<std::string> section_values = SectionEntries(c, table, section, slot, &keys);
    check(kestrune::ProfileWriteList(file, name, keys, section_values));
  };

  std::vector<std::string> written = {"Kestrune"};
  for (const ConfigKey& list : table) {
    if (list.section != KeySection::kMain || list.kind != kestrune::KeyKind::kList) continue;
    if (list.names == KeySection::kScanner) {
      std::vector<std::string> scanner_names;
      int scanners = 0;
      for (int slot = 0; slot < list.slots; ++slot) {
        const std::string name = kestrune::SavedValue(list, c, slot);
        if (name.empty()) continue;
        const std::string taken = SectionTaken(name, written);
        if (!taken.empty()) {
          ctx.closingNotes.push_back(Printf("Scanner %d (%s) was not saved: it would share the section [%s].",
                                             slot + 1, name, taken));
          continue;
        }
        scanner_names.push_back(name);
        write_section(name, KeySection::kScanner, slot);
        written.push_back(name);
        ++scanners;
        // A scanner that SETUP cannot find now (another PATH under sudo, one
        // installed later, a name with its directory) is kept: leaving it out
        // would switch virus scanning off without a word.
        if (kestrune::FindOnPath(name).empty())
          ctx.closingNotes.push_back(
              Printf("Scanner %d (%s) is not found on the path; it was saved as it stands.", slot + 1, name));
      }
      *list.field(c, 0).count = static_cast<int16_t>(scanners);
      write_list(list.key, scanner_names);
    } else if (list.names == KeySection::kArchiver) {
      const int count = *list.field(c, 0).count;
      const int archivers = count < 0 ? 0 : count > list.slots ? list.slots : count;
      std::vector<std::string> archiver_names;
      for (int i = 0; i < archivers; ++i) {
        const std::string extension = kestrune::SavedValue(list, c, i);
        if (extension.empty()) {
          ctx.closingNotes.push_back(Printf("Archiver %d was not saved: it has no extension.", i + 1));
          continue;
        }
        const std::string taken = SectionTaken(extension, written);
        if (!taken.empty()) {
          ctx.closingNotes.push_back(
              SameTextSection(taken, extension)
                  ? Printf("Archiver %d (%s) was not saved: an archiver before it has extension %s.", i + 1,
                           extension, taken)
                  : Printf("Archiver %d (%s) was not saved: it would share the section [%s].", i + 1, extension,
                           taken));
          continue;
        }
        archiver_names.push_back(extension);
        write_section(extension, KeySection::kArchiver, i);
        written.push_back(extension);
      }
      write_list(list.key, archiver_names);
    } else {
      const int count = *list.field(c, 0).count;
      const int n = count < 0 ? 0 : count > list.slots ? list.slots : count;
      std::vector<std::string> entries;
      for (int i = 0; i < n; ++i) entries.push_back(kestrune::SavedValue(list, c, i));
      write_list(list.key, entries);
    }
  }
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

std::string BackupName(std::string_view file) {
  const size_t separator = dos::LastSeparator(file);
  const size_t dot = file.rfind('.');
  std::string backup(file);
  if (dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator) && dot > 0 &&
      (separator == std::string_view::npos || dot > separator + 1))
    backup.resize(dot);
  backup += ".BAK";
  if (SameTextSection(backup, file)) backup = std::string(file) + ".BAK";
  return backup;
}

namespace {

// The file a save replaces: the configuration file, or, when that is a
// symbolic link the sysop made, the file it points to (followed through
// links, a relative target taken from the link's directory), so that the
// target is replaced and the link stays.
std::string SaveTarget(const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path path = dos::ToHostPath(file);
  if (!fs::is_symlink(path, error)) return file;
  for (int hops = 0; hops < 40 && fs::is_symlink(path, error); ++hops) {
    fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path.lexically_normal().string();
}

// Keeps the file that is about to be replaced as its backup copy.
bool KeepBackup(const std::string& target, const std::string& backup) {
  if (!dos::IsOrdinaryFile(target)) return true;  // nothing to keep yet
  const int removed = dos::DeleteFile(backup);
  if (removed != dos::kNoError && removed != dos::kFileNotFound && removed != dos::kPathNotFound) return false;
  return dos::CopyFile(target, backup) == dos::kNoError;
}

}  // namespace

// A save is many profile calls, and between two of them the file lacks its
// main section or an archiver's section: a tester on another node that
// loaded it then would let an upload through unexamined, or reject a good
// one. So the calls are made on a staging copy beside the file (its name
// with the last character replaced by '$'), and the copy replaces the file
// in one atomic rename when every call succeeded. After a failed save the
// file still holds the last complete configuration.
int WriteConfiguration(SetupContext& ctx) { return WriteConfiguration(ctx, kestrune::ConfigKeys()); }

int WriteConfiguration(SetupContext& ctx, std::span<const ConfigKey> table) {
  if (ctx.ConfigFile.empty()) {
    ctx.ErrorCode = -3;
    return -3;
  }
  const std::string file = SaveTarget(ctx.ConfigFile);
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
  if (error == 0) error = WriteProfileCalls(ctx, staging, table);
  if (error == 0 && dos::ReplaceFile(staging, file) != dos::kNoError) error = -3;
  if (error != 0) {
    (void)dos::DeleteFile(staging);  // the configuration file itself is untouched
    ctx.ErrorCode = -3;
  }
  return error;
}

std::string TesterProgram(std::string_view programDir) {
  const std::string dir = programDir.empty() ? dos::CurrentDirectory() : std::string(programDir);
  return dos::JoinPath(dir, "kestrune");
}

std::string TesterCommand(std::string_view programDir) {
  std::string dir = dos::HostFormOf(programDir.empty() ? dos::CurrentDirectory() : std::string(programDir));
  const bool dos_form = dir.size() >= 2 && dir[1] == ':';
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir.push_back(dos_form ? '\\' : '/');
  return dir + "kestrune";
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next word of a line, quotes around it removed.
std::string_view NextWord(std::string_view& rest) {
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
    const char quote = rest.front();
    const size_t end = rest.find(quote, 1);
    std::string_view word = rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return word;
  }
  size_t end = 0;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

// NAME=value before a shell command.
bool IsAssignment(std::string_view word) {
  const size_t equals = word.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  for (size_t i = 0; i < equals; ++i) {
    const char c = word[i];
    if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (i > 0 && c >= '0' && c <= '9')))
      return false;
  }
  return true;
}

// The word names the command, with or without an extension.
bool NamesCommand(std::string_view word, std::string_view command) {
  if (command.empty() || !StartsWithNoCase(word, command)) return false;
  const std::string_view after = word.substr(command.size());
  return after.empty() || (after.front() == '.' && after.find_first_of("/\\") == std::string_view::npos);
}

}  // namespace

bool LineRunsTester(std::string_view line, std::string_view command) {
  std::string_view rest = line;
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == '@') rest.remove_prefix(1);
  std::string_view word = NextWord(rest);
  if (SameTextSection(word, "CALL")) {
    word = NextWord(rest);
  } else {
    while (IsAssignment(word)) word = NextWord(rest);
    if (word == "exec") word = NextWord(rest);
  }
  return NamesCommand(word, command);
}

bool BatchRunsTester(std::string_view batchPath, std::string_view command, std::string_view otherCommand) {
  dos::TextReader reader;
  if (!reader.Open(batchPath, dos::Share::DenyWrite)) return false;
  std::string line;
  while (reader.ReadLine(&line, 79)) {
    if (LineRunsTester(line, command) || (!otherCommand.empty() && LineRunsTester(line, otherCommand))) return true;
  }
  return false;
}

std::string NewBatchText(std::string_view command) {
  std::string text = "@ECHO OFF\n";
  text += command;
  text += " %1 %2 %3\n\nREM Batch file created by Kestrune SETUP 3.10\n";
  return text;
}

std::string NewShellScriptText(std::string_view testerProgram) {
  std::string program(testerProgram);
  if (program.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:") !=
      std::string::npos) {
    std::string quoted = "'";
    for (char c : program) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    program = quoted + "'";
  }
  return "#!/bin/sh\n# Batch file created by Kestrune SETUP 3.10\nexec " + program + " \"$@\"\n";
}

namespace {

bool BeginsWithShebang(const std::string& path) {
  std::ifstream in(dos::ToHostPath(path), std::ios::binary);
  char head[2] = {};
  return in.read(head, 2) && head[0] == '#' && head[1] == '!';
}

// A shell script keeps its LF line ends (a CR would end up in the command)
// and its mode (it must stay executable); it replaces the old file in one
// rename, so the host never finds it missing or half written.
bool ReplaceShellScript(const std::string& path, const std::string& text) {
  namespace fs = std::filesystem;
  const std::string host = dos::ToHostPath(path);
  const std::string temporary = dos::JoinPath(dos::DirectoryPart(host), "." + dos::BaseName(host) + ".~new");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) {
      (void)dos::DeleteFile(temporary);  // best effort: the file was not changed
      return false;
    }
  }
  std::error_code error;
  fs::permissions(temporary, fs::status(host, error).permissions(), error);
  if (dos::ReplaceFile(temporary, host) != dos::kNoError) {
    (void)dos::DeleteFile(temporary);  // best effort: the file was not changed
    return false;
  }
  return true;
}

}  // namespace

void CheckHostBatch(SetupContext& ctx) {
  const std::string batch = kestrune::FindOnPath("PCBTEST.BAT");
  if (batch.empty()) return;
  const std::string command = TesterCommand(ctx.ProgramDir);
  const std::string program = TesterProgram(ctx.ProgramDir);
  if (BatchRunsTester(batch, command, program)) return;
  if (!dos::IsExecutableFile(program)) {
    ctx.closingNotes.push_back(batch + " does not start Kestrune, and there is no tester at " + program +
                                " to start: it was left as it was.");
    return;
  }
  const bool shell = BeginsWithShebang(batch);

  dos::Console& con = ctx.console;
  DrawBox(con, 5, 75, 7, 15, kBlue);
  WriteAt(con, 25, 7, Attr(kWhite, kMagenta), " Invalid PCBTEST.BAT Detected ");
  const uint8_t text = Attr(kWhite, kBlue);
  WriteAt(con, 10, 9, text, std::string_view(batch).substr(0, 63));
  WriteAt(con, 12, 10, text, "has not been modified to run Kestrune");
  WriteAt(con, 10, 12, text, "Should SETUP recreate it to run Kestrune? ");
  WriteAt(con, 12, 13, Attr(kLightGrey, kBlue), "Note- a copy will be saved with a .OLD extension");
  const int key = ReadAnswer(ctx, 52, 12, true);
  if (key != 'Y' && key != 'y') return;

  const std::string old = batch.size() >= 4 ? batch.substr(0, batch.size() - 4) + ".OLD" : batch + ".OLD";
  const std::string unchanged = " " + dos::BaseName(batch) + " was left as it was.";
  if (dos::EntryExists(old) && dos::DeleteFile(old) != dos::kNoError) {
    ctx.closingNotes.push_back("Could not replace " + old + "." + unchanged);
    return;
  }
  if (dos::CopyFile(batch, old) != dos::kNoError) {
    ctx.closingNotes.push_back("Could not copy the batch file to " + old + "." + unchanged);
    return;
  }
  // The new file replaces the old one in one step: the host never finds the
  // batch file missing or half written.
  if (shell ? !ReplaceShellScript(batch, NewShellScriptText(program))
            : !dos::ReplaceTextFile(batch, NewBatchText(command))) {
    ctx.closingNotes.push_back("Could not write the new " + batch + "." + unchanged);
    return;
  }
  ctx.closingNotes.push_back(batch + " now runs Kestrune; the old one is " + old + ".");
}

int SaveConfiguration(SetupContext& ctx) {
  dos::Console& con = ctx.console;
  if (!ctx.LoadProblem.empty() && dos::EntryExists(ctx.ConfigFile) && !MayReplaceUnloadableFile(ctx)) {
    ctx.closingNotes.insert(ctx.closingNotes.begin(), ctx.ConfigFile + " was left as it was.");
    return ShowClosingLines(ctx, false);
  }
  ClearScreen(con, Attr(kLightGrey, kBlack));
  con.SetCursorVisible(false);
  WriteAt(con, 28, 12, Attr(kLightGrey, kBlack), "Saving configuration....");
  con.Refresh();
  // Every save keeps the file it replaces (KESTRUNE.BAK beside it): a save
  // can always be undone by hand. A read-only file is refused before its
  // backup is touched; without the backup nothing is written.
  const std::string target = SaveTarget(ctx.ConfigFile);
  if (dos::IsReadOnlyPath(target) || !KeepBackup(target, BackupName(ctx.ConfigFile))) {
    ctx.ErrorCode = -3;
    return ReportError(ctx, -3);
  }
  const int error = WriteConfiguration(ctx);
  if (error != 0) return ReportError(ctx, error);
  CheckHostBatch(ctx);
  return ShowClosingLines(ctx, true);
}

int LeaveWithoutSaving(SetupContext& ctx) {
  ctx.closingNotes.insert(ctx.closingNotes.begin(), "Nothing was written: " + ctx.ConfigFile + " is as it was.");
  return ShowClosingLines(ctx, false);
}

int ShowClosingLines(SetupContext& ctx, bool saved) {
  dos::Console& con = ctx.console;
  con.SetCursorVisible(true);
  ClearScreen(con, Attr(kLightGrey, kBlack));
  const uint8_t grey = Attr(kLightGrey, kBlack);
  WriteAt(con, 1, 3, grey, "Kestrune SETUP 3.10");
  WriteAt(con, 1, 4, grey, saved ? "Configuration saved." : "Configuration not saved.");
  int row = 5;
  for (const std::string& note : ctx.closingNotes) {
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
