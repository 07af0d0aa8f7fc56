// The configuration file through LoadConfiguration and the profile writers.
#include <cstdint>
#include <string>
#include <vector>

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
  // A save merged into the text: read back, every value written reads as
  // written.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const kestrune::ConfigKey* sfx = nullptr;
  for (const kestrune::ConfigKey& k : kestrune::ConfigKeys())
    if (k.key == "SFX") sfx = &k;
  const std::vector<kestrune::ProfileSection> sections = {
      {"Kestrune",
       {{"Version", {"Kestrune 3.1"}, false, nullptr}, {"SFX", {"No"}, false, sfx},
        {"Archiver", {"ZIP", "ARJ"}, true, nullptr}}},
      {"ZIP", {{"name", {"ZIP"}, false, nullptr}}}};
  const std::string merged = kestrune::MergeProfileText(text, sections);
  kestrune::Configuration fromMerged{};
  (void)kestrune::LoadConfigurationText(merged, fromMerged, kestrune::ConfigKeys());
  if (fromMerged.SFX || fromMerged.ArchiverCount != 2) __builtin_trap();
  (void)kestrune::ProfileWrite(path, "Kestrune", "Archiver", "ZIP");
  (void)kestrune::ProfileDelete(path, "ZIP", "*", "*");
  (void)kestrune::ProfileDelete(path, "Kestrune", "Archiver", "Z");
  (void)kestrune::ProfileWriteList(path, "ARJ", {"name", "extension"}, {"ARJ", "ARJ"});
  kestrune::Configuration again{};
  (void)kestrune::LoadConfiguration(path, again);
  return 0;
}
