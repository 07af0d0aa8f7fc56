// SETUP, the full-screen editor of the tester's configuration.
//
//   kestrune-setup [configuration file]
//
// Run from the tester's directory. Ends with 0 after saving, 255 when the
// default work directory is too long and 253 when the configuration file
// could not be written.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/keyboard.h"
#include "setup/key_source.h"
#include "setup/main_loop.h"
#include "setup/setup_context.h"
#include "shared/executor.h"

namespace {

// SETUP looks programs up as the tester finds them: the tester appends its
// own directory and its "adapters" subdirectory (the archiver adapters it
// ships) to PATH, and SETUP is installed beside it. Programs on the sysop's
// PATH keep precedence.
void AppendToPath(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return;
  const char* old = std::getenv("PATH");
  std::string path = old ? old : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, dir) == 0) return;
    start = end + 1;
  }
  if (!path.empty()) path += ':';
  path += dir;
  setenv("PATH", path.c_str(), 1);
}

// Without a terminal nothing was drawn while the program ran: the closing
// screen's text goes to standard output, so that a run from a script still
// shows how it ended.
void PrintClosingScreen(const dos::Console& console) {
  int last = 0;
  for (int row = 1; row <= dos::Console::kRows; ++row) {
    const std::string text = console.RowUtf8(row);
    if (text.find_first_not_of(' ') != std::string::npos) last = row;
  }
  for (int row = 1; row <= last; ++row) {
    std::string text = console.RowUtf8(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::printf("%s\n", text.c_str());
  }
  std::fflush(stdout);
}

// The texts of --help and --version, the only argument SETUP reads itself
// before it starts (anything else names the configuration file).
const char kVersionText[] = "Kestrune SETUP 3.10\n";

const char kHelpText[] =
    "Kestrune SETUP 3.10, the editor of the Kestrune upload tester's configuration.\n"
    "\n"
    "Usage: kestrune-setup [configuration file]\n"
    "       kestrune-setup --help | --version\n"
    "\n"
    "Run it in the tester's directory. The configuration file is KESTRUNE.INI there\n"
    "unless named. SETUP looks for the archivers, virus scanners and text editor\n"
    "on PATH, fills in defaults for what it finds, loads the file over them, and\n"
    "on leaving saves the file and checks that the host's PCBTEST.BAT starts the\n"
    "tester (offering to write one).\n"
    "\n"
    "Keys:\n"
    "  Up, Down, Tab, Shift-Tab  choose a menu item; Enter opens it\n"
    "  Alt-I, Alt-D              in the archive menu: add, delete an archiver\n"
    "  Tab, Enter, Shift-Tab     next, previous field of a page\n"
    "  Down, Up                  the field below, above\n"
    "  PgDn, PgUp                next, previous page\n"
    "  Alt-W, End                first, last page\n"
    "  F1                        help on the field\n"
    "  F2                        edit the list file of the field in the text editor\n"
    "  Esc                       from a page back to the menu; in the main menu\n"
    "                            save and leave\n"
    "\n"
    "Exit status: 0 saved, 255 the default work directory is too long, 253 the\n"
    "configuration file could not be written.\n";

// "--help" or "--version" as the one argument: its text, else nullptr.
const char* ProgramInfo(int argc, char** argv) {
  if (argc != 2) return nullptr;
  if (std::strcmp(argv[1], "--help") == 0) return kHelpText;
  if (std::strcmp(argv[1], "--version") == 0) return kVersionText;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: the usage text touches no terminal and no file.
  if (const char* info = ProgramInfo(argc, argv)) {
    const bool written = std::fputs(info, stdout) >= 0 && std::fflush(stdout) == 0;
    return written ? 0 : 1;
  }
  const std::string program_dir = dos::ProgramDir(argc > 0 ? argv[0] : "");
  AppendToPath(program_dir);
  AppendToPath(program_dir + "adapters");
  dos::Console console;
  const bool terminal = console.AttachTerminal(STDOUT_FILENO);
  dos::Keyboard keyboard;
  keyboard.Open(STDIN_FILENO);
  setup::ConsoleKeys keys(console, keyboard, STDIN_FILENO);
  kestrune::Executor executor;
  setup::SetupContext ctx(console, keys, executor);

  const int status = setup::RunSetupProgram(ctx, argc, argv);

  console.Refresh();
  keyboard.Close();
  if (terminal) {
    console.ReleaseTerminal();
  } else {
    PrintClosingScreen(console);
  }
  return status;
}
