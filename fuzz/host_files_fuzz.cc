// PCBOARD.SYS and PCBOARD.DAT as the host leaves them, or not.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "tester/host_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  std::vector<std::string> parts = SplitInput(data, size, 2);
  std::string sys = ScratchDir() + "/PCBOARD.SYS";
  std::string dat = ScratchDir() + "/PCBOARD.DAT";
  // The SYS file is binary: take the raw input for it.
  WriteBytes(sys, std::string_view(reinterpret_cast<const char*>(data), size));
  WriteBytes(dat, parts[1]);
  kestrune::PcboardSys s;
  kestrune::ReadPcboardSys(sys, &s);
  setenv("PCBDAT", dat.c_str(), 1);
  kestrune::PcboardDat d;
  kestrune::ReadPcboardDat(&d);
  std::string line;
  kestrune::ReadHostLine(dat, 30, &line);
  kestrune::ReadHostLine(dat, 272, &line);
  unsetenv("PCBDAT");
  return 0;
}
