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

}  // namespace

int main(int argc, char** argv) {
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
