// The configuration file through LoadConfiguration and the profile writers.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "shared/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  std::string path = ScratchDir() + "/KESTRUNE.INI";
  WriteBytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
  // Any answer will do; what counts is that nothing crashes.
  kestrune::Configuration config{};
  (void)kestrune::LoadConfiguration(path, config);
  (void)kestrune::ProfileWrite(path, "Kestrune", "Archiver", "ZIP");
  (void)kestrune::ProfileDelete(path, "ZIP", "*", "*");
  (void)kestrune::ProfileDelete(path, "Kestrune", "Archiver", "Z");
  (void)kestrune::ProfileWriteList(path, "ARJ", {"name", "extension"}, {"ARJ", "ARJ"});
  kestrune::Configuration again{};
  (void)kestrune::LoadConfiguration(path, again);
  return 0;
}
