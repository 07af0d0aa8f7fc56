// Everything one run of SETUP works on, passed explicitly to every step: the
// working configuration record, the editing state of the pages, what the
// start-up found (default work directory, list editor), the configuration
// file's name, the console, the keys, the executor and the run's error code.
#ifndef KESTRUNE_SETUP_SETUP_CONTEXT_H_
#define KESTRUNE_SETUP_SETUP_CONTEXT_H_

#include <string>
#include <vector>

#include "setup/setup_error.h"
#include "shared/configuration.h"

namespace dos {
class Console;
}
namespace kestrune {
class Executor;
}

namespace setup {

class KeySource;

inline constexpr int kPageCount = 11;

// The text editor for the list files. An empty program means none was
// found: F2 is offered nowhere. `arguments` are words the editor's variable
// held after the program's name; the list file's name follows them.
struct ListEditor {
  std::string program;
  std::string arguments;
  bool qbasic = false;  // the DOS QBASIC editor: files follow "/editor "
  bool Available() const { return !program.empty(); }
};

struct EditingState {
  int CurrentPage = 0;    // 0: the menu screen
  int CurrentField = 1;
  int MenuSelection = 1;
  bool archiveMenu = false;  // menu mode: archive menu instead of main menu
};

struct SetupContext {
  SetupContext(dos::Console& c, KeySource& k, kestrune::Executor& e)
      : console(c), keys(k), executor(e), config(kestrune::EmptyConfiguration()) {}

  dos::Console& console;
  KeySource& keys;
  kestrune::Executor& executor;

  kestrune::Configuration config;
  std::string configFile = "KESTRUNE.INI";
  // The directory of SETUP's own program, where the tester "kestrune" lies
  // (the current directory when empty).
  std::string ProgramDir;
  std::string DefaultWorkDir;
  ListEditor editor;
  EditingState state;
  SetupError errorCode = SetupError::kNone;
  // Why the configuration file, which exists, could not be loaded ("" when
  // it loaded or does not exist): a save then replaces it only on a yes.
  std::string loadProblem;
  // The record as start-up left it, to tell whether anything was changed.
  kestrune::Configuration loaded = kestrune::EmptyConfiguration();

  // The configuration file was named on the command line (not the default
  // KESTRUNE.INI).
  bool configFileNamed = false;
  // A named file that did not exist is created at the save only when the
  // sysop said yes at start.
  bool createMissingFile = true;
  // The file as start-up read it (its DOS text), to tell at the save whether
  // another program changed it meanwhile.
  // (fileStateKnown: start-up read it; without, there is nothing to compare.)
  bool fileStateKnown = false;
  bool loadedFileExisted = false;
  bool loadedFileRead = false;
  std::string loadedText;

  // Lines shown below "Configuration saved." when the program ends.
  std::vector<std::string> closingNotes;
};

}  // namespace setup

#endif  // KESTRUNE_SETUP_SETUP_CONTEXT_H_
