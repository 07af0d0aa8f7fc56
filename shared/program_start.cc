/*
 * Answers the two information options and extends PATH in the process environment, where programs
 * started later inherit it.
 */
#include "shared/program_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrune {

const char* ProgramInfo(int argc, char** argv, const char* help, const char* version) {
  if (argc != 2) return nullptr;
  if (std::strcmp(argv[1], "--help") == 0) return help;
  if (std::strcmp(argv[1], "--version") == 0) return version;
  return nullptr;
}

int PrintProgramInfo(const char* text) {
  // fputs may only fill the buffer, so a full disk can first show at the flush.
  const bool written = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
  return written ? 0 : 1;
}

void AppendToPath(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return;
  const char* old = std::getenv("PATH");
  std::string path = old ? old : "";
  size_t start = 0;
  // Whole entries are compared, so /opt/ab does not hide a missing /opt/a.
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

void AddProgramDirToPath(const std::string& programDir, const std::string& executableDir) {
  // Both arguments must end with a separator, since "adapters" is joined on directly.
  AppendToPath(programDir);
  AppendToPath(programDir + "adapters");
  AppendToPath(executableDir);
  AppendToPath(executableDir + "adapters");
}

}  // namespace kestrune
