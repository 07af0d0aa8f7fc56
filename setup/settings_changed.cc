/*
 * Flattens each of two configuration records into the list of strings a save would write, then
 * compares the lists, so bytes that don't reach the file can't count as a change.
 */
#include "setup/settings_changed.h"

#include <string>
#include <string_view>
#include <vector>

#include "setup/save.h"

namespace setup {
namespace {

using kestrune::Configuration;

// Keeps a count from the record inside its array: -1 gives 0, and one above the maximum gives the
// maximum.
int Clamped(int count, int high) { return count < 0 ? 0 : count > high ? high : count; }

// The settings of the record in the form a save writes them.
std::vector<std::string> Settings(const Configuration& c) {
  std::vector<std::string> keys, values;
  MainSectionEntries(c, &keys, &values);
  const auto table = kestrune::ConfigKeys();
  for (int i = 0; i < kestrune::kMaxScanners; ++i) {
    // An empty name marks an unused slot. The loop goes on, since later slots may be filled.
    if (c.Virus[i][0] == '\0') continue;
    values.push_back(std::string("Virus=") + c.Virus[i]);
    for (const std::string& v : SectionEntries(c, table, kestrune::KeySection::kScanner, i))
      values.push_back("|" + v);
  }
  for (int i = 0; i < Clamped(c.ArchiverCount, kestrune::kMaxArchivers); ++i) {
    for (const std::string& v : SectionEntries(c, table, kestrune::KeySection::kArchiver, i))
      values.push_back("Archiver|" + v);
  }
  for (int i = 0; i < Clamped(c.ExtensionCount, kestrune::kMaxExtensions); ++i)
    values.push_back(std::string("Extension=") + c.Extension[i]);
  for (int i = 0; i < Clamped(c.PluginsCount, kestrune::kMaxPlugins); ++i)
    values.push_back(std::string("Plugins=") + c.Plugins[i]);
  return values;
}

}  // namespace

bool SettingsDiffer(const Configuration& before, const Configuration& now) {
  return Settings(before) != Settings(now);
}

}  // namespace setup
