// The key table against the limits of the file form: what the profile
// routines cannot write or read back whole must not stand in it.
#include "shared/config_keys.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace kestrune {
namespace {

// A key is written cut to 19 characters and a value to 59; a key the
// reader would take for another of its section (case is ignored) would
// never be read.
TEST(ConfigKeys, EveryKeyCanBeWrittenAndReadBackWhole) {
  const std::span<const ConfigKey> keys = ConfigKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    const ConfigKey& k = keys[i];
    EXPECT_FALSE(k.key.empty());
    EXPECT_LE(k.key.size(), 19u) << k.key;
    EXPECT_EQ(k.key.find_first_of("=[\r\n "), std::string_view::npos) << k.key;
    EXPECT_LE(k.width, 59) << k.key;
    for (size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[j].section == k.section) {
        EXPECT_FALSE(dos::EqualsNoCase(keys[j].key, k.key)) << k.key;
      }
    }
  }
}

}  // namespace
}  // namespace kestrune
