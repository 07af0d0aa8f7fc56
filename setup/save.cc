#include "setup/save.h"

#include <cstdio>
#include <cstring>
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
#include "setup/archiver_table.h"
#include "setup/config_file_check.h"
#include "setup/error_report.h"
#include "setup/key_source.h"
#include "setup/screen_primitives.h"
#include "setup/startup.h"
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

// A section already written that `name` names (its whole name, case
// ignored), or "".
std::string SectionTaken(std::string_view name, const std::vector<std::string>& written) {
  for (const std::string& w : written)
    if (SameTextSection(w, name)) return w;
  return {};
}

// A header ends its name at the first ']': a name holding one (or a '[')
// would never find its own section again.
bool CanNameASection(std::string_view name) { return name.find_first_of("[]") == std::string_view::npos; }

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

// The sections a save writes for the record: the main section with its
// single keys and its lists, then the scanners' and the archivers' sections.
// VirusCount becomes the number of scanners written; each entry left out
// adds a closing note.
std::vector<kestrune::ProfileSection> SavedSections(SetupContext& ctx, std::span<const ConfigKey> table) {
  Configuration& c = ctx.config;
  std::vector<kestrune::ProfileSection> sections(1);
  kestrune::ProfileSection& main = sections.front();
  main.name = "Kestrune";
  for (const ConfigKey& key : table) {
    if (key.section != KeySection::kMain || key.kind == kestrune::KeyKind::kList) continue;
    main.entries.push_back({std::string(key.key), {kestrune::SavedValue(key, c)}, false, &key});
  }
  std::vector<kestrune::ProfileSection> named;
  // A section of its own for slot `slot` of a scanner or an archiver.
  // An archiver key that its section lacks, and whose value is empty as is
  // the default of the entry's type, is not added: the tester and SETUP
  // read its absence the same.
  auto add_section = [&](const std::string& name, KeySection section, int slot) {
    kestrune::ProfileSection out;
    out.name = name;
    Configuration type = kestrune::EmptyConfiguration();
    type.Archivers[0] = EmptyArchiverEntry();
    if (section == KeySection::kArchiver) (void)DefaultOfType(c.Archivers[slot].extension, type.Archivers[0]);
    for (const ConfigKey& key : table) {
      if (key.section != section) continue;
      kestrune::ProfileEntry entry{std::string(key.key), {kestrune::SavedValue(key, c, slot)}, false, &key};
      entry.skipWhenAbsent = section == KeySection::kArchiver && entry.values[0].empty() &&
                             kestrune::SavedValue(key, type, 0).empty();
      out.entries.push_back(std::move(entry));
    }
    named.push_back(std::move(out));
  };

  std::vector<std::string> written = {"Kestrune"};
  for (const ConfigKey& list : table) {
    if (list.section != KeySection::kMain || list.kind != kestrune::KeyKind::kList) continue;
    kestrune::ProfileEntry entry{std::string(list.key), {}, true, &list};
    if (list.names == KeySection::kScanner) {
      int scanners = 0;
      for (int slot = 0; slot < list.slots; ++slot) {
        const std::string name = kestrune::SavedValue(list, c, slot);
        if (name.empty()) continue;
        const std::string taken = SectionTaken(name, written);
        if (!taken.empty()) {
          ctx.closingNotes.push_back(dos::Printf("Scanner %d (%s) was not saved: it would share the section [%s].",
                                                  slot + 1, name.c_str(), taken.c_str()));
          continue;
        }
        if (!CanNameASection(name)) {
          ctx.closingNotes.push_back(
              dos::Printf("Scanner %d (%s) was not saved: a section cannot be named with [ or ].", slot + 1,
                          name.c_str()));
          continue;
        }
        entry.values.push_back(name);
        add_section(name, KeySection::kScanner, slot);
        written.push_back(name);
        ++scanners;
        // A scanner that SETUP cannot find now (another PATH under sudo, one
        // installed later, a name with its directory) is kept: leaving it out
        // would switch virus scanning off without a word.
        if (kestrune::FindOnPath(name).empty())
          ctx.closingNotes.push_back(
              dos::Printf("Scanner %d (%s) is not found on the path; it was saved as it stands.", slot + 1,
                          name.c_str()));
      }
      *list.field(c, 0).count = static_cast<int16_t>(scanners);
    } else if (list.names == KeySection::kArchiver) {
      const int count = *list.field(c, 0).count;
      const int archivers = count < 0 ? 0 : count > list.slots ? list.slots : count;
      for (int i = 0; i < archivers; ++i) {
        const std::string extension = kestrune::SavedValue(list, c, i);
        if (extension.empty()) {
          ctx.closingNotes.push_back(dos::Printf("Archiver %d was not saved: it has no extension.", i + 1));
          continue;
        }
        if (!CanNameASection(extension)) {
          ctx.closingNotes.push_back(
              dos::Printf("Archiver %d (%s) was not saved: a section cannot be named with [ or ].", i + 1,
                          extension.c_str()));
          continue;
        }
        const std::string taken = SectionTaken(extension, written);
        if (!taken.empty()) {
          ctx.closingNotes.push_back(
              dos::Printf("Archiver %d (%s) was not saved: an archiver or scanner before it has the section [%s].",
                          i + 1, extension.c_str(), taken.c_str()));
          continue;
        }
        entry.values.push_back(extension);
        add_section(extension, KeySection::kArchiver, i);
        written.push_back(extension);
      }
    } else {
      const int count = *list.field(c, 0).count;
      const int n = count < 0 ? 0 : count > list.slots ? list.slots : count;
      for (int i = 0; i < n; ++i) entry.values.push_back(kestrune::SavedValue(list, c, i));
    }
    main.entries.push_back(std::move(entry));
  }
  for (kestrune::ProfileSection& section : named) sections.push_back(std::move(section));
  return sections;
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
  const size_t base = separator == std::string_view::npos ? 0 : separator + 1;
  const size_t dot = file.rfind('.');
  // KESTRUNE.INI keeps its backup as KESTRUNE.BAK; every other file (a
  // conference's KESTRUNE.005, a name without extension) has ".BAK" added
  // to its whole name, so that no two files share one backup.
  if (dot != std::string_view::npos && dot > base && SameTextSection(file.substr(dot), ".INI"))
    return std::string(file.substr(0, dot)) + ".BAK";
  return std::string(file) + ".BAK";
}

namespace {

// The file a save replaces: the configuration file, or, when that is a
// symbolic link the sysop made, the file it points to (followed through
// links, a relative target taken from the link's directory), so that the
// target is replaced and the link stays. A file that is no link is named as
// the configuration names it.
std::string SaveTarget(const std::string& file) {
  std::string target = dos::FollowLinks(file);
  return target == dos::ToHostPath(file) ? file : target;
}

// Keeps the file that is about to be replaced as its backup copy.
bool KeepBackup(const std::string& target, const std::string& backup) {
  if (!dos::IsOrdinaryFile(target)) return true;  // nothing to keep yet
  const int removed = dos::DeleteFile(backup);
  if (removed != dos::kNoError && removed != dos::kFileNotFound && removed != dos::kPathNotFound) return false;
  return dos::CopyFile(target, backup) == dos::kNoError;
}

}  // namespace

// A save writes the whole new text into a staging copy beside the file (its
// name with the last character replaced by '$', KESTRUNE.IN$), which then
// replaces the file in one atomic rename: a tester on another node never
// finds the file half written. The new text is the file as it stands with
// only the settings SETUP writes put in (MergeProfileText): comments, keys
// and sections SETUP does not know stay where they were. After a failed
// save the file still holds the last complete configuration.
SetupError WriteConfiguration(SetupContext& ctx) {
  return WriteConfiguration(ctx, kestrune::ConfigKeys());
}

SetupError WriteConfiguration(SetupContext& ctx, std::span<const ConfigKey> table) {
  const std::vector<kestrune::ProfileSection> sections = SavedSections(ctx, table);
  if (ctx.configFile.empty()) {
    ctx.errorCode = SetupError::kConfigurationNotWritten;
    return SetupError::kConfigurationNotWritten;
  }
  const std::string file = SaveTarget(ctx.configFile);
  const std::string staging = StagingName(file);
  bool failed = false;
  std::string current;
  const bool exists = dos::EntryExists(file);
  // A file that is there but cannot be read is never replaced by what SETUP
  // alone knows.
  if (exists && (!dos::IsOrdinaryFile(file) || !dos::ReadTextFile(file, &current))) failed = true;
  const int removed = failed ? dos::kNoError : dos::DeleteFile(staging);
  if (removed != dos::kNoError && removed != dos::kFileNotFound && removed != dos::kPathNotFound)
    failed = true;
  if (!failed && exists) {
    // The copy takes the file's mode; it must take the writes even when the
    // file itself is read-only, and the replacement below then refuses, as
    // a write to the file would.
    if (dos::CopyFile(file, staging) != dos::kNoError || dos::SetAttributes(staging, 0) != dos::kNoError)
      failed = true;
  }
  if (!failed && !dos::WriteTextFile(staging, kestrune::MergeProfileText(current, sections))) failed = true;
  if (!failed && dos::ReplaceFile(staging, file) != dos::kNoError) failed = true;
  if (!failed) return SetupError::kNone;
  (void)dos::DeleteFile(staging);  // the configuration file itself is untouched
  ctx.errorCode = SetupError::kConfigurationNotWritten;
  return SetupError::kConfigurationNotWritten;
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

std::string UntestedFileFor(std::string_view command) {
  const size_t separator = command.find_last_of("\\/");
  return std::string(command.substr(0, separator == std::string_view::npos ? 0 : separator + 1)) + kUntestedFile;
}

// Before the tester starts, the batch file leaves the verdict of a tester
// that never ran: PCBFAIL.TXT with the text of UNTESTED.TXT. DOS's ECHO
// cannot write the "Kestrune>" of the text (the '>' would redirect), so the
// text lies in a file of its own beside the tester, which TYPE copies; when
// that file is missing, TYPE's complaint fills PCBFAIL.TXT, which rejects
// the upload all the same. The tester replaces it with its real verdict.
std::string NewBatchText(std::string_view command) {
  std::string text = "@ECHO OFF\nIF EXIST PCBPASS.TXT DEL PCBPASS.TXT\nTYPE " + UntestedFileFor(command) +
                     "> PCBFAIL.TXT\n";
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
  return "#!/bin/sh\n# Batch file created by Kestrune SETUP 3.10\n"
         "# A tester that cannot start leaves the upload rejected.\n"
         "rm -f PCBPASS.TXT\nprintf '" + std::string(kUntestedText) + "\\r\\n' > PCBFAIL.TXT\n"
         "exec " + program + " \"$@\"\n";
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
  if (!shell) {
    const std::string untested = dos::JoinPath(dos::DirectoryPart(program), kUntestedFile);
    if (!dos::ReplaceTextFile(untested, std::string(kUntestedText) + "\n"))
      ctx.closingNotes.push_back("Could not write " + untested +
                                 ": an upload that cannot be tested is rejected without its reason.");
  }
  ctx.closingNotes.push_back(batch + " now runs Kestrune; the old one is " + old + ".");
}

std::string LockName(std::string_view file) {
  std::string lock(file);
  if (lock.empty() || lock.back() == '#') {
    lock.push_back('#');
  } else {
    lock.back() = '#';
  }
  return lock;
}

namespace {

// The settings of one group as a save writes them: a single key of the main
// section, or a whole table.
enum class Group { kScanners, kArchivers, kExtensions, kPlugins };

int Clamped(int count, int high) { return count < 0 ? 0 : count > high ? high : count; }

std::vector<std::string> GroupSettings(const Configuration& c, Group group) {
  std::vector<std::string> out;
  const auto table = kestrune::ConfigKeys();
  switch (group) {
    case Group::kScanners:
      for (int i = 0; i < Clamped(c.VirusCount, kestrune::kMaxScanners); ++i) {
        out.emplace_back(c.Virus[i]);
        for (const std::string& v : SectionEntries(c, table, KeySection::kScanner, i)) out.push_back(v);
      }
      break;
    case Group::kArchivers:
      for (int i = 0; i < Clamped(c.ArchiverCount, kestrune::kMaxArchivers); ++i)
        for (const std::string& v : SectionEntries(c, table, KeySection::kArchiver, i)) out.push_back(v);
      break;
    case Group::kExtensions:
      for (int i = 0; i < Clamped(c.ExtensionCount, kestrune::kMaxExtensions); ++i) out.emplace_back(c.Extension[i]);
      break;
    case Group::kPlugins:
      for (int i = 0; i < Clamped(c.PluginsCount, kestrune::kMaxPlugins); ++i) out.emplace_back(c.Plugins[i]);
      break;
  }
  return out;
}

void CopyGroup(const Configuration& from, Configuration& to, Group group) {
  switch (group) {
    case Group::kScanners:
      std::memcpy(to.Virus, from.Virus, sizeof to.Virus);
      std::memcpy(to.Parms, from.Parms, sizeof to.Parms);
      std::memcpy(to.Level, from.Level, sizeof to.Level);
      to.VirusCount = from.VirusCount;
      break;
    case Group::kArchivers:
      for (int i = 0; i < kestrune::kMaxArchivers; ++i) to.Archivers[i] = from.Archivers[i];
      to.ArchiverCount = from.ArchiverCount;
      break;
    case Group::kExtensions:
      std::memcpy(to.Extension, from.Extension, sizeof to.Extension);
      to.ExtensionCount = from.ExtensionCount;
      break;
    case Group::kPlugins:
      std::memcpy(to.Plugins, from.Plugins, sizeof to.Plugins);
      to.PluginsCount = from.PluginsCount;
      break;
  }
}

// The other program's file with what the sysop changed in this run put in.
Configuration MergedChanges(const Configuration& loaded, const Configuration& mine, const Configuration& theirs) {
  Configuration out = theirs;
  for (const ConfigKey& key : kestrune::ConfigKeys()) {
    if (key.section != KeySection::kMain || key.kind == kestrune::KeyKind::kList) continue;
    if (kestrune::SavedValue(key, loaded) == kestrune::SavedValue(key, mine)) continue;
    const kestrune::ConfigField from = key.field(const_cast<Configuration&>(mine), 0);
    const kestrune::ConfigField to = key.field(out, 0);
    if (from.text) std::memcpy(to.text, from.text, from.size);
    if (from.number) *to.number = *from.number;
    if (from.flag) *to.flag = *from.flag;
  }
  for (Group group : {Group::kScanners, Group::kArchivers, Group::kExtensions, Group::kPlugins})
    if (GroupSettings(loaded, group) != GroupSettings(mine, group)) CopyGroup(mine, out, group);
  return out;
}

enum class ChangedAnswer { kReload, kOverwrite, kLeave };

// The question when another program changed the file after start-up.
ChangedAnswer AskAboutChangedFile(SetupContext& ctx, bool existsNow) {
  dos::Console& con = ctx.console;
  ClearScreen(con, Attr(kLightGrey, kBlack));
  DrawBox(con, 5, 75, 7, 18, kBlue);
  WriteAt(con, 25, 7, Attr(kWhite, kMagenta), " Configuration File Changed ");
  const uint8_t text = Attr(kWhite, kBlue);
  WriteAt(con, 8, 9, text, std::string_view(ctx.configFile).substr(0, 66));
  WriteAt(con, 8, 10, text,
          !existsNow              ? "was removed by another program after SETUP loaded it."
          : ctx.loadedFileExisted ? "was changed by another program after SETUP loaded it."
                                  : "was made by another program after SETUP started.");
  WriteAt(con, 8, 12, text, "R  reload it and put in only the settings you changed here");
  WriteAt(con, 8, 13, text, "O  overwrite it with all of SETUP's settings");
  WriteAt(con, 8, 14, text, "N  write nothing: the file stays as the other program left it");
  WriteAt(con, 8, 16, text, "Your choice (R/O/N)? ");
  const int key = ReadAnswer(ctx, 29, 16, true);
  if (key == 'R' || key == 'r') return ChangedAnswer::kReload;
  if (key == 'O' || key == 'o') return ChangedAnswer::kOverwrite;
  return ChangedAnswer::kLeave;
}

}  // namespace

int SaveConfiguration(SetupContext& ctx) {
  dos::Console& con = ctx.console;
  if (!ctx.loadProblem.empty() && dos::EntryExists(ctx.configFile) && !MayReplaceUnloadableFile(ctx)) {
    ctx.closingNotes.insert(ctx.closingNotes.begin(), ctx.configFile + " was left as it was.");
    return ShowClosingLines(ctx, false);
  }
  const std::string target = SaveTarget(ctx.configFile);
  if (!ctx.createMissingFile && !dos::EntryExists(target)) {
    ctx.closingNotes.insert(ctx.closingNotes.begin(),
                            "Nothing was written: " + ctx.configFile + " was not to be created.");
    return ShowClosingLines(ctx, false);
  }
  // Two SETUPs saving one file take turns: the second one waits here and
  // then finds the first one's save as a change on disk. The lock is held
  // from the comparison to the rename, never while the sysop answers: after
  // the answer the file is compared anew.
  dos::FileLock lock;
  for (int rounds = 0; ctx.fileStateKnown; ++rounds) {
    (void)lock.LockFile(LockName(target), 10000);  // none (read-only directory): the check still holds
    std::string now;
    const bool exists = dos::EntryExists(target);
    const bool read = exists && dos::ReadTextFile(target, &now);
    if (exists == ctx.loadedFileExisted && read == ctx.loadedFileRead && now == ctx.loadedText) break;
    lock.Release();
    const ChangedAnswer answer = AskAboutChangedFile(ctx, exists);
    if (answer == ChangedAnswer::kLeave || rounds >= 20) {
      ctx.closingNotes.insert(ctx.closingNotes.begin(),
                              "Nothing was written: " + ctx.configFile + " stays as the other program left it.");
      return ShowClosingLines(ctx, false);
    }
    if (answer == ChangedAnswer::kReload) {
      // The other program's file becomes the base: what the sysop changed
      // in this run goes on top of it.
      Configuration theirs = kestrune::EmptyConfiguration();
      (void)LoadOverDefaults(ctx, now, read, theirs);
      ctx.config = MergedChanges(ctx.loaded, ctx.config, theirs);
      ctx.loaded = theirs;
      if (rounds == 0)
        ctx.closingNotes.push_back("The other program's changes to " + ctx.configFile +
                                   " were kept; only the settings changed here were written.");
    } else if (rounds == 0) {
      ctx.closingNotes.push_back("SETUP's settings replaced the other program's changes to " + ctx.configFile +
                                 "; the file before is " + dos::BaseName(BackupName(ctx.configFile)) + ".");
    }
    ctx.loadedFileExisted = exists;
    ctx.loadedFileRead = read;
    ctx.loadedText = now;
  }
  ClearScreen(con, Attr(kLightGrey, kBlack));
  con.SetCursorVisible(false);
  WriteAt(con, 28, 12, Attr(kLightGrey, kBlack), "Saving configuration....");
  con.Refresh();
  // Every save keeps the file it replaces (KESTRUNE.BAK beside it, each
  // other file's backup its name with ".BAK" added): a save can always be
  // undone by hand. A read-only file is refused before its backup is
  // touched; without the backup nothing is written.
  if (dos::IsReadOnlyPath(target) || !KeepBackup(target, BackupName(ctx.configFile)))
    return ReportError(ctx, SetupError::kConfigurationNotWritten);
  const SetupError error = WriteConfiguration(ctx);
  lock.Release();
  if (error != SetupError::kNone) return ReportError(ctx, error);
  CheckHostBatch(ctx);
  return ShowClosingLines(ctx, true);
}

int LeaveWithoutSaving(SetupContext& ctx) {
  ctx.closingNotes.insert(ctx.closingNotes.begin(), "Nothing was written: " + ctx.configFile + " is as it was.");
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
