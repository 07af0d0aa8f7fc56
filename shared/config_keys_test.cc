// The key table against the limits of the file form: what the profile
// routines cannot write or read back whole must not stand in it.
#include "shared/config_keys.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/text.h"

namespace kestrune {
namespace {

// A key is written cut to 19 characters and a value to 59 (a path to
// PATH_MAX); a key the
// reader would take for another of its section (case is ignored) would
// never be read.
TEST(ConfigKeys, EveryKeyCanBeWrittenAndReadBackWhole) {
  const std::span<const ConfigKey> keys = ConfigKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    const ConfigKey& k = keys[i];
    EXPECT_FALSE(k.key.empty());
    EXPECT_LE(k.key.size(), 19u) << k.key;
    EXPECT_EQ(k.key.find_first_of("=[\r\n "), std::string_view::npos) << k.key;
    // A value holds 59 characters, a path of the main section PATH_MAX.
    const bool path = k.key == "DataPath" || k.key == "Report" || k.key == "Quarantine";
    EXPECT_EQ(path, k.width > kProfileValueWidth) << k.key;
    if (path) {
      EXPECT_EQ(k.width, PATH_MAX) << k.key;
      EXPECT_EQ(k.section, KeySection::kMain) << k.key;
    } else {
      EXPECT_LE(k.width, kProfileValueWidth) << k.key;
    }
    for (size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[j].section == k.section) {
        EXPECT_FALSE(dos::EqualsNoCase(keys[j].key, k.key)) << k.key;
      }
    }
  }
}

}  // namespace
}  // namespace kestrune
