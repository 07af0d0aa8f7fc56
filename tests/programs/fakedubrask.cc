// fakedubrask: a stand-in for the duplicate checker DUBRASK.EXE. Tests copy
// it into the program directory under that name. Set through the
// environment:
//   FAKEDUBRASK_LOG      when set, one line per call is appended to this file:
//                        the arguments (argv[1..]) joined by single blanks;
//                        the same line, after "fakedubrask: ", always goes to
//                        standard output (a confined run may write no log);
//   FAKEDUBRASK_RESULT   when set, DUBRASK.RES in the current directory is
//                        written with this text followed by CR LF (a "-d" run
//                        writes it too, replacing what the "-f" run wrote);
//                        unset, no result file is written;
//   FAKEDUBRASK_EXIT_F   exit code of a run whose first argument begins with
//                        "-f" (decimal, default 0);
//   FAKEDUBRASK_EXIT_D   exit code of a run whose first argument begins with
//                        "-d" (decimal, default 0).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int ExitCode(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) & 0xFF : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  line += '\n';
  std::printf("fakedubrask: %s", line.c_str());
  std::fflush(stdout);
  if (const char* log = std::getenv("FAKEDUBRASK_LOG")) {
    if (std::FILE* f = std::fopen(log, "ab")) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }
  if (const char* result = std::getenv("FAKEDUBRASK_RESULT")) {
    if (std::FILE* f = std::fopen("DUBRASK.RES", "wb")) {
      std::fprintf(f, "%s\r\n", result);
      std::fclose(f);
    }
  }
  const char* first = argc > 1 ? argv[1] : "";
  if (std::strncmp(first, "-d", 2) == 0) return ExitCode("FAKEDUBRASK_EXIT_D");
  return ExitCode("FAKEDUBRASK_EXIT_F");
}
