// The configuration file through LoadConfiguration and the profile writers,
// and a save of what was loaded merged into a file that loads: loaded
// again, the main section reads as it did (every single key, every list
// value).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dos_text.h"
#include "shared/config_keys.h"
#include "shared/profile.h"

namespace {

// The values of the main section's keys as a save writes them: a single
// key's value, or a list's values (as many as its count keeps). The
// archivers are left out: an archiver's value is the extension its section
// gives, which only a save of the archivers' sections keeps.
std::vector<kestrune::ProfileEntry> MainEntries(const kestrune::Configuration& config) {
  std::vector<kestrune::ProfileEntry> entries;
  for (const kestrune::ConfigKey& key : kestrune::ConfigKeys()) {
    if (key.section != kestrune::KeySection::kMain || key.names == kestrune::KeySection::kArchiver) continue;
    if (key.kind != kestrune::KeyKind::kList) {
      entries.push_back({std::string(key.key), {kestrune::SavedValue(key, config)}, false, &key});
      continue;
    }
    kestrune::ProfileEntry list{std::string(key.key), {}, true, &key};
    const int16_t count = *key.field(const_cast<kestrune::Configuration&>(config), 0).count;
    const int n = std::clamp<int>(count, 0, key.slots);
    for (int slot = 0; slot < n; ++slot) list.values.push_back(kestrune::SavedValue(key, config, slot));
    entries.push_back(std::move(list));
  }
  return entries;
}

}  // namespace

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

  // The round trip, on the file's text as the programs read it.
  WriteBytes(path, text);
  std::string dosText;
  if (!dos::ReadTextFile(path, &dosText)) return 0;
  kestrune::Configuration loaded{};
  if (kestrune::LoadConfigurationText(dosText, loaded, kestrune::ConfigKeys()) != 0) return 0;
  const std::vector<kestrune::ProfileSection> save = {{"Kestrune", MainEntries(loaded)}};
  kestrune::Configuration reloaded{};
  (void)kestrune::LoadConfigurationText(kestrune::MergeProfileText(dosText, save), reloaded,
                                        kestrune::ConfigKeys());
  const std::vector<kestrune::ProfileEntry> before = save[0].entries, after = MainEntries(reloaded);
  Require(before.size() == after.size());
  for (size_t i = 0; i < before.size(); ++i) Require(before[i].values == after[i].values);
  return 0;
}
