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
// Each variable may also be given for one copy of the program only, with the
// copy's file name appended in upper case, every character that is not a
// letter or digit written as '_': a copy named SCAN.EXE reads
// RECORDARGS_EXIT_SCAN_EXE before RECORDARGS_EXIT. So one test can have a
// dearchiver that succeeds and a scanner that fails.
// Recording files are opened for appending, so several calls in one test
// leave one line each, in order.
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string g_suffix;  // "_SCAN_EXE" for a copy named SCAN.EXE

const char* Setting(const char* name) {
  std::string own = std::string(name) + g_suffix;
  if (const char* v = std::getenv(own.c_str())) return v;
  return std::getenv(name);
}

}  // namespace

int main(int argc, char** argv) {
  const char* base = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  base = base ? base + 1 : (argc > 0 ? argv[0] : "");
  g_suffix = "_";
  for (const char* p = base; *p; ++p)
    g_suffix += std::isalnum(static_cast<unsigned char>(*p))
                    ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p)))
                    : '_';

  if (const char* file = Setting("RECORDARGS_FILE")) {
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
  if (const char* file = Setting("RECORDARGS_CWD")) {
    char buffer[PATH_MAX];
    if (std::FILE* f = std::fopen(file, "ab")) {
      std::fprintf(f, "%s\n", getcwd(buffer, sizeof buffer) ? buffer : "");
      std::fclose(f);
    }
  }
  if (const char* text = Setting("RECORDARGS_STDOUT")) std::printf("%s\n", text);
  if (const char* name = Setting("RECORDARGS_CREATE")) {
    if (std::FILE* f = std::fopen(name, "ab")) std::fclose(f);
  }
  const char* code = Setting("RECORDARGS_EXIT");
  return code ? std::atoi(code) & 0xFF : 0;
}
