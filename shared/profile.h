// Profile routines: sections and entries of KESTRUNE.INI and files like it,
// read and written as plain DOS text lines, and LoadConfiguration.
#ifndef KESTRUNE_SHARED_PROFILE_H_
#define KESTRUNE_SHARED_PROFILE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_text.h"
#include "shared/config_keys.h"
#include "shared/configuration.h"

namespace kestrune {

// Removes trailing LF, space and CR characters in any mix; returns the text.
char* TrimLineEnd(char* text);
std::string& TrimLineEnd(std::string& text);

// All values of `key` in the first section that `section` selects, in file
// order, each at most 59 characters. Empty when the section or key is absent.
// The reader may stand at any position.
std::vector<std::string> ProfileGet(dos::TextReader& file, std::string_view section,
                                    std::string_view key);

// The writers: 0 when done, 1 on failure. A path whose last character is
// '~' (it would be its own temporary file) or a separator is refused with 1,
// and so is a file that exists but cannot be read (ProfileDelete gives 0
// and leaves it): neither is ever replaced by the new entries alone. Keys,
// values and section names are written up to a line feed, Ctrl-Z or zero
// byte, so that an entry always stays one line.
[[nodiscard]] int ProfileWrite(std::string_view path, std::string_view section, std::string_view key,
                 std::string_view value);
[[nodiscard]] int ProfileWriteList(std::string_view path, std::string_view section,
                     const std::vector<std::string>& keys,
                     const std::vector<std::string>& values);
[[nodiscard]] int ProfileDelete(std::string_view path, std::string_view section, std::string_view key,
                  std::string_view value);

// 0 when the file was read into `config`, 1 when it cannot be opened or its
// main section has no Version entry. Missing keys leave their fields, but
// for those with a default (ConfigKeys).
[[nodiscard]] int LoadConfiguration(std::string_view path, Configuration& config);
// The same with the keys of `keys` (a table of ConfigKeys' form).
[[nodiscard]] int LoadConfiguration(std::string_view path, Configuration& config,
                      std::span<const ConfigKey> keys);

}  // namespace kestrune

#endif  // KESTRUNE_SHARED_PROFILE_H_
