// What both programs do first: answer --help and --version, and make the
// programs they ship findable.
#ifndef KESTRUNE_SHARED_PROGRAM_START_H_
#define KESTRUNE_SHARED_PROGRAM_START_H_

#include <string>

namespace kestrune {

// `help` or `version` when "--help" or "--version" is the one argument, else
// nullptr: the host never passes either word, and anything else is a
// command line for the program.
const char* ProgramInfo(int argc, char** argv, const char* help, const char* version);

// Writes the text to standard output; the exit status (1 when it could not
// be written).
int PrintProgramInfo(const char* text);

// Appends a directory to PATH unless it is there already.
void AppendToPath(std::string dir);

// The programs' directory and its "adapters" subdirectory (the archiver
// adapters shipped with the tester), then the same two beside the running
// executable (when KESTRUNE_HOME names another tester directory, the
// adapters still come with the program), go to the end of PATH, so that
// configured names are found there while the sysop's own PATH keeps
// precedence. SETUP does the same as the tester, so that "found" on its pages
// means what the tester will find.
void AddProgramDirToPath(const std::string& programDir, const std::string& executableDir);

}  // namespace kestrune

#endif  // KESTRUNE_SHARED_PROGRAM_START_H_
