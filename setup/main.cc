// SETUP, the full-screen editor of the tester's configuration.
//
//   kestrune-setup [configuration file]
//
// Run from the tester's directory, at a terminal. Ends with 0 after saving
// (or leaving without saving), 2 without a terminal, 255 when the default
// work directory is too long and 253 when the configuration file could not
// be written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "setup/key_source.h"
#include "setup/main_loop.h"
#include "setup/setup_context.h"
#include "shared/executor.h"
#include "shared/program_start.h"

namespace {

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
    const std::string text = dos::TrimRight(console.RowUtf8(row));
    std::printf("%s\n", text.c_str());
  }
  std::fflush(stdout);
}

// The texts of --help and --version, the only argument SETUP reads itself
// before it starts (anything else names the configuration file).
// The exit status when SETUP is started without a terminal.
constexpr int kNoTerminalStatus = 2;

const char kVersionText[] = "Kestrune SETUP 3.10\n";

const char kHelpText[] =
    "Kestrune SETUP 3.10, the editor of the Kestrune upload tester's configuration.\n"
    "\n"
    "Usage: kestrune-setup [configuration file]\n"
    "       kestrune-setup -h | --help | --version\n"
    "\n"
    "Run it in the tester's directory. The configuration file is KESTRUNE.INI there\n"
    "unless named; a named file that does not exist is made only if you say so.\n"
    "SETUP looks for the archivers, virus scanners and text editor on PATH, fills\n"
    "in defaults for what it finds, loads the file over them, and on leaving saves\n"
    "the settings it edits into the file, keeping the rest of it (the old file\n"
    "stays as KESTRUNE.BAK, another file's as its name with .BAK added), and checks\n"
    "that the host's PCBTEST.BAT starts the tester (offering to write one).\n"
    "The same KESTRUNE.INI serves the tester's board mode, the upload check of\n"
    "BBSes that run on Linux (kestrune --board NAME UPLOAD; see the README):\n"
    "its settings apply there too, apart from PCBoard's own (mail, caller log,\n"
    "the caller's screen) and the conversion to ZIP.\n"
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
    "  Ctrl-L                    draw the screen anew\n"
    "  Esc                       from a page back to the menu; in the main menu\n"
    "                            save and leave\n"
    "  F10                       in the main menu: leave without saving (asks\n"
    "                            \"Save changes?\" when a setting was changed)\n"
    "  Ctrl-C                    anywhere: leave the field and page, then as F10\n"
    "\n"
    "SETUP needs a terminal: started with standard input that is not one, it\n"
    "changes nothing and ends with status 2.\n"
    "\n"
    "Exit status: 0 saved (or left without saving), 2 no terminal, 255 the default\n"
    "work directory is too long, 253 the configuration file could not be written.\n";

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: the usage text touches no terminal and no file.
  if (const char* info = kestrune::ProgramInfo(argc, argv, kHelpText, kVersionText))
    return kestrune::PrintProgramInfo(info);
  // -h is the short form of --help, never the name of a configuration file.
  if (argc == 2 && std::strcmp(argv[1], "-h") == 0) return kestrune::PrintProgramInfo(kHelpText);
  // The sysop edits the configuration at a terminal. Without one (a script,
  // a pipe, a service) every key would read as the end of the input, and
  // the end of the input as Esc, which saves: SETUP would rewrite the file
  // and perhaps the host's batch file without anyone having seen a page.
  if (!dos::StandardInputIsTerminal()) {
    std::fprintf(stderr,
                 "kestrune-setup: standard input is not a terminal; run SETUP at a terminal "
                 "(nothing was changed)\n");
    return kNoTerminalStatus;
  }
  const std::string program_dir = dos::ProgramDir(argc > 0 ? argv[0] : "");
  kestrune::AddProgramDirToPath(program_dir, dos::ExecutableDir(argc > 0 ? argv[0] : ""));
  dos::Console console;
  // The screen on standard output, the keys from standard input.
  const bool terminal = console.AttachTerminal();
  dos::Keyboard keyboard;
  keyboard.Open();
  setup::ConsoleKeys keys(console, keyboard);
  kestrune::Executor executor;
  setup::SetupContext ctx(console, keys, executor);
  ctx.ProgramDir = program_dir;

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
