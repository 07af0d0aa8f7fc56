// Directory search in the spirit of FindFirst/FindNext.
//
// A pattern is a path whose last component may hold the DOS wildcards '*' and
// '?', matched as DOS matches them: name and extension separately ("*.*"
// matches every name, also one without a dot); letter case never matters.
// Attributes on POSIX: directory; hidden for names beginning with '.';
// read-only from the mode bits; system and volume never; archive always.
// Symbolic links are never returned: a search passes over them (nor are
// devices, FIFOs or sockets: only ordinary files and directories).
// Matches come in sorted name order (bytes). "." and ".." are never returned.
//
// Matching: a name is split at its last dot into name and extension (a name
// without a dot has an empty extension), and so is the pattern. In each part
// '*' matches any run of characters (also dots in the name part, so
// "*.ZIP" finds "a.b.zip") and '?' one character, or nothing once the part has
// ended ("A?.TXT" finds "A.TXT", as DOS pads names with blanks). A pattern
// without a dot has an empty extension, so "FOO*" or "???" match only names
// without a dot, as under DOS -- with one exception: a pattern of stars only
// ("*") matches every name, as POSIX callers expect. "*.*" matches every
// name; "*." only names without a dot. Letters compare without case. A
// pattern that ends in a separator matches nothing.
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
// mask. The directory part of the pattern is translated with ToHostPath
// (a bare "X:" means the drive's directory); no directory part means the
// current directory. A directory that cannot be read gives no entries.
std::vector<DirEntry> FindFiles(std::string_view pattern, uint8_t attributeMask);

// The same search in a work directory (see work_tree.h): `directory` is a
// native path, taken as it stands and never translated, whose last component
// must be a directory and not a link; `pattern` is matched against the names
// of its entries as they are (a backslash in one is an ordinary character).
std::vector<DirEntry> FindWorkFiles(std::string_view directory, std::string_view pattern,
                                    uint8_t attributeMask);

// DOS wildcard match of one name against one pattern component.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_DIR_SEARCH_H_
