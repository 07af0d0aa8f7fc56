// Directory search in the spirit of FindFirst/FindNext.
//
// A pattern is a path whose last component may hold the DOS wildcards '*' and
// '?', matched as DOS matches them: name and extension separately ("*.*"
// matches every name, also one without a dot); letter case never matters.
// Attributes on POSIX: directory; hidden for names beginning with '.';
// read-only from the mode bits; system and volume never; archive always.
// Symbolic links are never returned: a search passes over them.
// Matches come in sorted name order. "." and ".." are never returned.
#ifndef KESTRUNE_PLATFORM_DIR_SEARCH_H_
#define KESTRUNE_PLATFORM_DIR_SEARCH_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct DirEntry {
  std::string name;     // as it stands in the directory
  uint32_t size = 0;    // bytes (files above 4 GiB report 0xFFFFFFFF)
  uint16_t date = 0;    // DOS date word
  uint16_t time = 0;    // DOS time word
  uint8_t attributes = 0;
};

// DOS search rule: ordinary files (read-only and archive included) always
// match; hidden, system and directory entries only when their bit is in the
// mask.
std::vector<DirEntry> FindFiles(std::string_view pattern, uint8_t attributeMask);

// DOS wildcard match of one name against one pattern component.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_DIR_SEARCH_H_
