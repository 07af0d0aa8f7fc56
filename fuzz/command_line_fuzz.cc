// The tester's command line, with a per-file test that passes.
//
// The input is up to five arguments, separated by zero bytes, and after a
// fifth zero byte the text of PRIVILEG.PCB (the configuration turns the
// privileged-user list on). The node directory
// (the current directory) is the scratch directory and holds an upload, the
// configuration, the screen file and the host files of an ANSI caller on
// COM1 (which, like every port, writes to /dev/null here: a FOSSIL port
// argument names any COM number, whose device the target points at
// /dev/null too). So that the run
// reads and writes nothing outside the scratch directory, separators and
// drive colons in the file and description file arguments become "_": they
// name files of the node directory, wildcards included.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tester/driver.h"

namespace {

std::string Confined(std::string path) {
  for (char& c : path)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  return path;
}

// The COM number a port argument's leading digits name, as the tester
// reads them (a FOSSIL port n is COM n).
unsigned ComNumberOf(const std::string& argument) {
  unsigned value = 0;
  for (char c : argument) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return static_cast<uint16_t>(value);
}

std::string HostSys() {
  std::string sys(256, ' ');
  sys[11] = 'Y';                          // graphics
  std::memcpy(&sys[18], "38400", 5);      // not at the local console
  sys[65] = 0;                            // conference 0
  std::memcpy(&sys[84], "JOHN CALLER", 11);
  sys[111] = 1;                           // node 1
  sys[125] = '1';                         // COM1
  sys[128] = 1;                           // ANSI
  return sys;
}

std::string HostDat() {
  std::string dat;
  for (int n = 1; n <= 272; ++n) {
    const char* line = n == 30 ? "CALLER.LOG" : n == 31 ? "CNAMES" : n == 52 ? "COM1"
                     : n == 57 ? "-1" : "0";
    dat += std::string(line) + "\r\n";
  }
  return dat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  std::vector<std::string> args = SplitInput(data, size, 6);
  const std::string privileged = args[5];
  args.pop_back();
  while (!args.empty() && args.back().empty()) args.pop_back();
  if (args.size() > 0) args[0] = Confined(args[0]);
  if (args.size() > 2) args[2] = Confined(args[2]);
  std::string dir = ScratchDir();
  WriteBytes(dir + "/UPLOAD.ZIP", "PK");
  WriteBytes(dir + "/DESC.TXT", "UPLOAD.ZIP  a description\r\n");
  WriteBytes(dir + "/KESTRUNE.INI",
             "[Kestrune]\r\nVersion=Kestrune 3.1\r\nSCRFile=K.SCR\r\nPrivilege=Yes\r\n");
  WriteBytes(dir + "/PRIVILEG.PCB", privileged);
  WriteBytes(dir + "/K.SCR", std::string("\1\0\17\0\16\0\12\0\0\0", 10));
  WriteBytes(dir + "/PCBOARD.SYS", HostSys());
  WriteBytes(dir + "/PCBOARD.DAT", HostDat());
  char old[4096];
  if (!getcwd(old, sizeof old)) return 0;
  if (chdir(dir.c_str()) != 0) return 0;
  setenv("KESTRUNE_HOME", dir.c_str(), 1);
  std::vector<std::string> ports;
  for (const std::string& a : args) {
    const unsigned n = ComNumberOf(a);
    if (n > 4) ports.push_back("KESTRUNE_COM" + std::to_string(n));
  }
  for (const std::string& p : ports) setenv(p.c_str(), "/dev/null", 1);
  auto ctx = std::make_unique<kestrune::RunContext>();
  kestrune::RunDriver(*ctx, args, "kestrune",
                      [](kestrune::RunContext&, std::string&, std::string&) -> kestrune::ResultCode {
                        return kestrune::kResultPass;
                      });
  unsetenv("KESTRUNE_HOME");
  for (const std::string& p : ports) unsetenv(p.c_str());
  if (chdir(old) != 0) return 0;
  return 0;
}
