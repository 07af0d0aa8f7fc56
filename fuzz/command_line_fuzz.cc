// The tester's command line, with a per-file test that passes.
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "tester/driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  std::vector<std::string> args = SplitInput(data, size, 6);
  while (!args.empty() && args.back().empty()) args.pop_back();
  std::string dir = ScratchDir();
  WriteBytes(dir + "/UPLOAD.ZIP", "PK");
  WriteBytes(dir + "/KESTRUNE.INI", "[Kestrune]\r\nVersion=Kestrune 3.1\r\nSCRFile=K.SCR\r\n");
  WriteBytes(dir + "/K.SCR", std::string("\1\0\17\0\16\0\12\0\0\0", 10));
  char old[4096];
  if (!getcwd(old, sizeof old)) return 0;
  if (chdir(dir.c_str()) != 0) return 0;
  setenv("KESTRUNE_HOME", dir.c_str(), 1);
  auto ctx = std::make_unique<kestrune::RunContext>();
  kestrune::RunDriver(*ctx, args, "kestrune",
                      [](kestrune::RunContext&, std::string&, std::string&) -> kestrune::ResultCode {
                        return 0;
                      });
  unsetenv("KESTRUNE_HOME");
  if (chdir(old) != 0) return 0;
  return 0;
}
