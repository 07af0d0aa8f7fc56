#include "setup/settings_changed.h"

#include <string>
#include <string_view>
#include <vector>

#include "setup/save.h"

namespace setup {
namespace {

using kestrune::Configuration;

int Clamped(int count, int high) { return count < 0 ? 0 : count > high ? high : count; }

// The settings of the record in the form a save writes them.
std::vector<std::string> Settings(const Configuration& c) {
  std::vector<std::string> keys, values;
  MainSectionEntries(c, &keys, &values);
  for (int i = 0; i < kestrune::kMaxScanners; ++i) {
    if (c.Virus[i][0] == '\0') continue;
    values.push_back(std::string("Virus=") + c.Virus[i] + "|" + c.Parms[i] + "|" + std::to_string(c.Level[i]));
  }
  for (int i = 0; i < Clamped(c.ArchiverCount, kestrune::kMaxArchivers); ++i) {
    const kestrune::ArchiverEntry& a = c.Archivers[i];
    for (const char* field : {a.name, a.extension, a.dearchiver, a.archiver, a.dearchivecommand, a.archivecommand,
                              a.addcommentcommand, a.deletefilecommand, a.dearchiveparms, a.archiveparms,
                              a.addcommentparms, a.deletefileparms})
      values.push_back(std::string("Archiver|") + field);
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
