// fault_unpack: a dearchiver that misbehaves, for the fault tests. Configured
// as an archiver entry's dearchiver it is called as
//   fault_unpack COMMAND ARCHIVE [PARMS...] TARGETDIR/
// and "extracts" into the target directory, its last argument, without
// reading the archive:
//   PART001.TXT ... (FAULT_UNPACK_FILES of them, default 3), a subdirectory
//   SUB holding SUB/DEEP.TXT, which is made read-only, and a FILE_ID.DIZ
//   whose first line is "Written by a dearchiver that failed".
// Then, as the environment says:
//   FAULT_UNPACK_READY=PATH  PATH is created holding the program's process id
//                            and a newline (written under a temporary name
//                            and renamed, so that it never appears half
//                            written);
//   FAULT_UNPACK_END=kill:N  ends itself with signal N, the default action
//                            restored first (so that no handler turns the
//                            signal into an exit);
//   FAULT_UNPACK_END=sleep:S sleeps S seconds (at most 120), then exits 0;
//   FAULT_UNPACK_END=exit:N  exits with N (the default is exit:0).
// Exits with 2 when the target directory cannot be written.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string target = argv[argc - 1];
  while (target.size() > 1 && target.back() == '/') target.pop_back();

  int files = 3;
  if (const char* n = std::getenv("FAULT_UNPACK_FILES")) files = std::atoi(n);
  bool ok = true;
  for (int i = 1; i <= files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/PART%03d.TXT", i);
    ok = WriteText(target + name, std::string(4096, static_cast<char>('a' + i % 26))) && ok;
  }
  mkdir((target + "/SUB").c_str(), 0755);
  ok = WriteText(target + "/SUB/DEEP.TXT", "deep\r\n") && ok;
  chmod((target + "/SUB/DEEP.TXT").c_str(), 0444);
  ok = WriteText(target + "/FILE_ID.DIZ", "Written by a dearchiver that failed\r\n") && ok;
  if (!ok) return 2;

  if (const char* ready = std::getenv("FAULT_UNPACK_READY")) {
    std::string temp = std::string(ready) + ".tmp";
    if (WriteText(temp, std::to_string(getpid()) + "\n")) std::rename(temp.c_str(), ready);
  }

  const char* end = std::getenv("FAULT_UNPACK_END");
  std::string how = end ? end : "exit:0";
  size_t colon = how.find(':');
  std::string verb = how.substr(0, colon);
  int value = colon == std::string::npos ? 0 : std::atoi(how.c_str() + colon + 1);
  if (verb == "kill") {
    signal(value, SIG_DFL);
    raise(value);
    return 99;  // the signal did not end the program
  }
  if (verb == "sleep") {
    if (value > 120) value = 120;
    for (int i = 0; i < value; ++i) sleep(1);
    return 0;
  }
  return value;
}
