// recordargs: a stand-in for an archiver, scanner or plug-in that records
// how it was called and ends as told. Everything is set through the
// environment, so one build serves every test:
//   RECORDARGS_FILE    when set, one line is appended to this file per call:
//                      the arguments (argv[1..]) joined by single blanks;
//   RECORDARGS_CWD     when set, the current directory is appended to this
//                      file as one line per call;
//   RECORDARGS_STDOUT  when set, this text and a newline go to standard
//                      output;
//   RECORDARGS_CREATE  when set, an empty file of this name is created
//                      (relative to the current directory);
//   RECORDARGS_EXIT    the exit code (decimal, default 0).
// Recording files are opened for appending, so several calls in one test
// leave one line each, in order.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (const char* file = std::getenv("RECORDARGS_FILE")) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
      if (i > 1) line += ' ';
      line += argv[i];
    }
    line += '\n';
    if (std::FILE* f = std::fopen(file, "ab")) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }
  if (const char* file = std::getenv("RECORDARGS_CWD")) {
    char buffer[PATH_MAX];
    if (std::FILE* f = std::fopen(file, "ab")) {
      std::fprintf(f, "%s\n", getcwd(buffer, sizeof buffer) ? buffer : "");
      std::fclose(f);
    }
  }
  if (const char* text = std::getenv("RECORDARGS_STDOUT")) std::printf("%s\n", text);
  if (const char* name = std::getenv("RECORDARGS_CREATE")) {
    if (std::FILE* f = std::fopen(name, "ab")) std::fclose(f);
  }
  const char* code = std::getenv("RECORDARGS_EXIT");
  return code ? std::atoi(code) & 0xFF : 0;
}
