// make-demo-node: writes a demo PCBoard node for trying the tester by hand.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tests/support/host_node.h"

namespace {

const char kHelp[] =
    "Usage: make-demo-node [--shell] <dir>\n"
    "\n"
    "Writes a demo PCBoard node into <dir> (created when missing):\n"
    "  PCBOARD.SYS   caller JOHN CALLER on node 1, conference 0, graphics and\n"
    "                ANSI on, not local, COM port digit 1\n"
    "  PCBOARD.DAT   272 lines; line 30 the caller log H:\\CALLER.LOG, line 31\n"
    "                the conference file H:\\CNAMES, line 52 COM1 (no FOSSIL\n"
    "                port line), line 57 -1 (no wait for CTS), line 272 0\n"
    "  CNAMES.@@@    conference record file: message base H:\\MSGS\\MAIN,\n"
    "                listings H:\\LISTS\\PUBLIC.LST and H:\\LISTS\\PRIVATE.LST,\n"
    "                upload directories H:\\UPLOAD\\PUBLIC and H:\\UPLOAD\\PRIVATE\n"
    "  MSGS/MAIN, MSGS/MAIN.IDX   a message base holding one message (number 1)\n"
    "  CALLER.LOG, LISTS/*.LST, UPLOAD/PUBLIC/, UPLOAD/PRIVATE/\n"
    "\n"
    "Then it prints the environment the tester needs, one NAME=value a line:\n"
    "  PCBDAT=<dir>/PCBOARD.DAT\n"
    "  KESTRUNE_DRIVE_H=<dir>\n"
    "With --shell the lines read export NAME='value', for eval in a shell.\n"
    "Run the tester with <dir> as its current directory (the host's node\n"
    "directory): PCBPASS.TXT or PCBFAIL.TXT is left there.\n"
    "\n"
    "Exit status: 0 done, 1 the node could not be written, 2 usage error.\n";

// Wraps a value in single quotes, inside which a shell expands nothing. An empty value becomes two
// quotes.
std::string ShellQuote(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    // A single quote cannot stand inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  bool shell = false;
  const char* dir = nullptr;
  // Arguments are taken from left to right, so --shell may stand before or after the directory,
  // and --help works only if no usage error comes before it.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--shell") == 0) {
      shell = true;
    } else if (argv[i][0] == '-' || dir) {
      // Reached by an unknown option or a second directory. The text goes to stderr, because a
      // shell may be evaluating stdout. A directory whose name begins with a dash has to be given
      // as ./-name.
      std::fputs(kHelp, stderr);
      return 2;
    } else {
      dir = argv[i];
    }
  }
  if (!dir) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  try {
    host_node::NodeSettings settings;  // node 1, ANSI caller, drive H, one message
    // The node is made before anything is printed, so when this throws, stdout stays empty and the
    // status is 1.
    host_node::Node node = host_node::MakeNode(dir, settings);
    for (const auto& [name, value] : node.environment) {
      // Only the value is quoted; the name is printed as it is.
      if (shell)
        std::printf("export %s=%s\n", name.c_str(), ShellQuote(value).c_str());
      else
        std::printf("%s=%s\n", name.c_str(), value.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-demo-node: %s\n", e.what());
    return 1;
  }
  return 0;
}
