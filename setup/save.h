// Saving the working configuration when SETUP ends, and the check of the
// host's upload-test batch file PCBTEST.BAT.
#ifndef KESTRUNE_SETUP_SAVE_H_
#define KESTRUNE_SETUP_SAVE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "setup/setup_context.h"
#include "setup/setup_error.h"
#include "shared/config_keys.h"
#include "shared/verdict_text.h"

namespace setup {

// The single entries of the main section in the order they are written
// (the keys of the main section in kestrune::ConfigKeys but its lists).
void MainSectionEntries(const kestrune::Configuration& config, std::vector<std::string>* keys,
                        std::vector<std::string>* values);
void MainSectionEntries(const kestrune::Configuration& config, std::span<const kestrune::ConfigKey> table,
                        std::vector<std::string>* keys, std::vector<std::string>* values);

// The values of the keys of `section` (a scanner's or an archiver's) for
// slot `slot`, in the order they are written; `keys`, when given, receives
// the keys.
std::vector<std::string> SectionEntries(const kestrune::Configuration& config,
                                        std::span<const kestrune::ConfigKey> table, kestrune::KeySection section,
                                        int slot, std::vector<std::string>* keys = nullptr);

// Writes the record into ctx.configFile (a link is followed and its target
// replaced): the main section, the scanners (also those not found on the
// path, each named in a closing line), the archivers, the non-archive
// extensions and the plug-ins. VirusCount becomes the number of scanners
// written. A save that fails leaves the file as it was and gives
// kConfigurationNotWritten, which also becomes ctx.errorCode.
//
// The record goes into the file as it stands (kestrune::MergeProfileText):
// only the keys SETUP edits are rewritten, the rest of the file stays. An
// archiver is left out when its extension is empty, holds '[' or ']', or
// names (case ignored) a section already written: "Kestrune", a scanner's
// or an earlier archiver's (the same extension twice); so is such a
// scanner. Each left-out entry adds a line to ctx.closingNotes.
SetupError WriteConfiguration(SetupContext& ctx);
// The same with the keys of `table` (a table of kestrune::ConfigKeys' form).
SetupError WriteConfiguration(SetupContext& ctx, std::span<const kestrune::ConfigKey> table);

// The staging copy a save works on: the file's name with its last character
// replaced by '$' (KESTRUNE.IN$), or with '$' appended when the name already
// ends in '$' or '~', so that neither the copy nor its temporary file is the
// file itself.
std::string StagingName(std::string_view file);

// The copy of the file that a save replaces: KESTRUNE.INI (any name ending
// in ".INI") keeps KESTRUNE.BAK; any other name has ".BAK" added
// (KESTRUNE.005.BAK), so that every configuration file has a backup of its
// own.
std::string BackupName(std::string_view file);

// The lock file by which two SETUPs saving one file take turns: the name
// with its last character replaced by '#' (KESTRUNE.IN#); removed again
// after the save.
std::string LockName(std::string_view file);

// The end of the program: writes the configuration, checks PCBTEST.BAT and
// shows the closing lines. Returns the exit status: 0, or the error code
// after its report.
// The file it replaces is kept first as its BackupName (the target's
// content when it is a link). A file that SETUP could not load
// (ctx.loadProblem) is replaced only when the sysop answers Y; otherwise
// nothing is written; nor is a named file that did not exist created
// without the yes of start-up. When another program changed the file after
// start-up, the sysop chooses: reload it and write only the settings changed
// in this run, overwrite it, or write nothing. Two SETUPs saving one file
// take turns through LockName.
int SaveConfiguration(SetupContext& ctx);

// The end of the program without a save (F10): nothing is written, the
// closing screen says so. Returns 0.
int LeaveWithoutSaving(SetupContext& ctx);

// The closing screen: the program's name, "Configuration saved." or
// "Configuration not saved." and the closing lines. Returns 0.
int ShowClosingLines(SetupContext& ctx, bool saved);

// The tester's program: "kestrune" in `programDir` (SETUP's own directory;
// the current directory when empty), as a native path.
std::string TesterProgram(std::string_view programDir);

// The tester's command as the host calls it: the tester's directory in the
// form the host uses (DOS form under a mapped drive, else the native path)
// and the tester's name, "kestrune".
std::string TesterCommand(std::string_view programDir);

// Whether a line of a batch file starts the tester as `command` (case
// ignored, an extension allowed) in one of the usual ways: the command at
// the start (after "@"), after CALL, or as a shell command, after exec and
// variable assignments, quoted or not.
bool LineRunsTester(std::string_view line, std::string_view command);
// Whether a line of the batch file runs the tester as one of `commands`.
bool BatchRunsTester(std::string_view batchPath, std::string_view command,
                     std::string_view otherCommand = {});

// The verdict a tester that never ran leaves: the batch file puts it into
// PCBFAIL.TXT before it starts the tester. A DOS batch file copies it from
// kUntestedFile beside the tester, which SETUP writes with the batch file.
inline constexpr const char* kUntestedText = kestrune::kUntestedReason;
inline constexpr const char* kUntestedFile = "UNTESTED.TXT";
// kUntestedFile in the directory of the tester's command, in its form.
std::string UntestedFileFor(std::string_view command);

// The new batch file: PCBPASS.TXT removed and PCBFAIL.TXT left with
// kUntestedText, then the tester started with the host's three arguments.
std::string NewBatchText(std::string_view command);
// The new file for a batch file that is a shell script (begins with "#!"):
// "#!/bin/sh", the same verdict left first, and exec with the tester's
// native path and "$@".
std::string NewShellScriptText(std::string_view testerProgram);

// Looks PCBTEST.BAT up on the path; when it does not run the tester, asks
// whether to recreate it (only when the tester's program exists: the host is
// never pointed at a program that is not there; a closing line says so). With Y the old file is kept as PCBTEST.OLD and the
// new one written in one step; when either cannot be written the batch file
// stays as it was and a closing line says what failed.
void CheckHostBatch(SetupContext& ctx);

}  // namespace setup

#endif  // KESTRUNE_SETUP_SAVE_H_
