// SETUP's start-up: builds a complete working configuration before the
// sysop sees a page. Looks for the archivers, scanners and text editor it
// knows, fills in defaults for what it found, offers to delete the *.KSC
// files of old versions, and loads the configuration file over the defaults.
#ifndef KESTRUNE_SETUP_STARTUP_H_
#define KESTRUNE_SETUP_STARTUP_H_

#include <string>
#include <string_view>

#include "setup/setup_context.h"

namespace setup {

// Every archiver slot empty, every non-archive slot three blanks, every
// plug-in name empty, every scanner slot empty with level 0.
void ClearWorkingRecord(kestrune::Configuration& config);

// The work directory beside SETUP: the current directory in the form the
// host uses (its DOS form "X:\..." under a mapped drive KESTRUNE_DRIVE_X,
// else the native path) followed by the "WORK" component. From the root the
// separator is not doubled (C:\WORK).
std::string MakeDefaultWorkDir();

// A default work directory of this length or more is not filled in: the
// relative "WORK", which the tester takes from its own directory (where SETUP
// runs), names the same directory in a form that a sysop reads at a glance
// and that every older SETUP and tester held.
inline constexpr size_t kWorkDirLimit = 58;

// The list editor: VISUAL, else EDITOR (the first word is the program, the
// rest its arguments), else the first of editor, nano and vi found in a
// directory of PATH. None: empty.
ListEditor FindListEditor();

// The settings that start-up gives every field besides the tables.
void SetDefaults(kestrune::Configuration& config);

// The old-files dialog: shown when the current directory holds *.KSC files;
// Y (either case) deletes them. Files that cannot be deleted are skipped.
// Returns how many were deleted.
int OldFilesNotice(SetupContext& ctx);
bool HasOldFiles();

// The working record for a configuration file: cleared, the scan's
// archivers and scanners, the defaults, and then the file's DOS text `text`
// (when it `exists`) read over them, also without its Version line. An
// archiver or scanner key the file lacks gets the default of the entry's own
// type. Returns 0 when the file was read and has its Version line, else 1.
int LoadOverDefaults(SetupContext& ctx, std::string_view text, bool exists, kestrune::Configuration& config);

// The whole start-up. Takes the configuration file name from args (the
// first one, if any). Returns SetupError::kNone.
SetupError StartUp(SetupContext& ctx, int argc, const char* const* argv);

}  // namespace setup

#endif  // KESTRUNE_SETUP_STARTUP_H_
