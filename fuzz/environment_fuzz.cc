// The KESTRUNE_ variables the host's batch file or the sysop sets, fed from
// the input: KESTRUNE_DRIVE_<X> (the letter is the part's first byte, any
// byte), KESTRUNE_COM1 to KESTRUNE_COM4, KESTRUNE_HOME and KESTRUNE_TODAY,
// then a DOS path to translate. The parts are separated by zero bytes.
//
// Only the path translation, the program directory, the serial mapping,
// the host form of the current directory (the scratch directory), the clock
// and the program search read the variables; none of them writes, so values
// that name places outside the scratch directory are used as they come.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "shared/executor.h"
#include "tester/contents.h"

namespace {

using fuzz_support::Require;

bool RealDate(const dos::LocalTime& t) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= days[t.month - 1] &&
         t.weekday >= 0 && t.weekday <= 6;
}

// The day KESTRUNE_TODAY names when it is one, told apart here on its own.
bool ParseDay(const std::string& text, int* y, int* m, int* d) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  *y = std::atoi(text.substr(0, 4).c_str());
  *m = std::atoi(text.substr(5, 2).c_str());
  *d = std::atoi(text.substr(8, 2).c_str());
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*m < 1 || *m > 12 || *d < 1) return false;
  const bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
  return *d <= days[*m - 1] + (*m == 2 && leap ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  const std::string dir = ScratchDir();
  std::vector<std::string> parts = SplitInput(data, size, 9);
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    if (parts[i].empty()) continue;
    std::string name = "KESTRUNE_DRIVE_";
    name += parts[i][0];
    names.push_back(name);
    setenv(name.c_str(), parts[i].substr(1).c_str(), 1);
  }
  for (int n = 1; n <= 4; ++n) {
    std::string name = "KESTRUNE_COM" + std::to_string(n);
    names.push_back(name);
    setenv(name.c_str(), parts[1 + n].c_str(), 1);
  }
  names.push_back("KESTRUNE_HOME");
  setenv("KESTRUNE_HOME", parts[6].c_str(), 1);
  names.push_back("KESTRUNE_TODAY");
  setenv("KESTRUNE_TODAY", parts[7].c_str(), 1);
  const std::string& path = parts[8];

  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return 0;
  dos::ToHostPath(path);
  dos::ToHostPath("C:\\KESTRUNE\\WORK001");
  dos::ToHostPath(parts[6]);
  std::string device;
  dos::IsDosDevice(path, &device);
  for (int n = 1; n <= 4; ++n) {
    const std::string com = dos::ComDevicePath(n);
    Require(!com.empty());
    Require(parts[1 + n].empty() || com == parts[1 + n]);
  }
  const std::string home = dos::ProgramDir("kestrune");
  Require(!home.empty() && home.back() == '/');
  dos::HostFormOf(dos::CurrentDirectory());
  const dos::LocalTime now = dos::Now();
  Require(RealDate(now));
  // A real date written YYYY-MM-DD is the day; anything else leaves the clock.
  int y = 0, m = 0, d = 0;
  if (ParseDay(parts[7], &y, &m, &d)) Require(now.year == y && now.month == m && now.day == d);
  kestrune::ComputeCheckDate(static_cast<int16_t>(size % 40));
  kestrune::FindOnPath(path.substr(0, 80));
  if (chdir(old) != 0) std::abort();
  for (const std::string& name : names) unsetenv(name.c_str());
  for (int n = 1; n <= 4; ++n)
    setenv(("KESTRUNE_COM" + std::to_string(n)).c_str(), "/dev/null", 1);
  return 0;
}
