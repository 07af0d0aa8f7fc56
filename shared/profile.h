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
// order, each at most 59 characters (a path key of the main section, such
// as DataPath: its width, PATH_MAX). Empty when the section or key is absent.
// The reader may stand at any position.
std::vector<std::string> ProfileGet(dos::TextReader& file, std::string_view section,
                                    std::string_view key);

// What a writer did: the file holds the change (or needed none), or it
// was left as it was.
enum class [[nodiscard]] ProfileResult : uint8_t { kDone, kFailed };

// The writers. A path whose last character is '~' (it would be its own
// temporary file) or a separator is refused with kFailed, and so is a file
// that exists but cannot be read (ProfileDelete gives kDone and leaves it):
// neither is ever replaced by the new entries alone. Keys, values and
// section names are written up to a line feed, Ctrl-Z or zero byte, so that
// an entry always stays one line.
ProfileResult ProfileWrite(std::string_view path, std::string_view section, std::string_view key,
                           std::string_view value);
ProfileResult ProfileWriteList(std::string_view path, std::string_view section,
                               const std::vector<std::string>& keys,
                               const std::vector<std::string>& values);
ProfileResult ProfileDelete(std::string_view path, std::string_view section, std::string_view key,
                            std::string_view value);

// What a save puts into one section of a profile file: its entries in
// order, each a key with its value or, for a repeated key, all its values.
struct ProfileEntry {
  std::string key;
  std::vector<std::string> values;  // one for a single key
  bool repeated = false;
  // The form of the value: a line already in the file whose value reads as
  // the same (SFX=yes for "Yes", a text longer than its width that begins
  // with the value) stays as it stands. nullptr: compared as text.
  const ConfigKey* form = nullptr;
  // A key that a section already in the file lacks is not added for this
  // value, because its absence reads the same (an empty value that is also
  // the default).
  bool skipWhenAbsent = false;
};
struct ProfileSection {
  std::string name;
  std::vector<ProfileEntry> entries;
};

// The text of a profile file (as DOS text reads it; "" for a file that does
// not exist) with `sections` written into it, changing no more than it must.
// A section is the first one whose header gives its whole name (case
// ignored). In it, the first entry of a single key is replaced when its
// value reads otherwise; the entries of a repeated key, when their values
// differ, give way to the new ones at the place of the first; a key the
// section lacks is added after its last line that is not blank. A section
// the file lacks is appended with all its entries. Every other line, key
// and section (comments, keys SETUP does not know, sections of programs
// no longer listed) stays where it was, with its value.
std::string MergeProfileText(std::string_view text, std::span<const ProfileSection> sections);

// The first line of a profile file's text (numbered from 1) that the
// readers would take in pieces, its line end aside: longer than 79
// characters, or, for a line of the main section that begins with a path
// key, than that key's line may be. 0 when every line is read whole;
// *limit is the length that line may have.
size_t FirstLineReadInPieces(std::string_view text, size_t* limit);

// The whole name a header line gives ("[ZIP]" gives ZIP; text after the
// ']' does not count).
std::string_view SectionNameOf(std::string_view headerLine);

// 0 when the file was read into `config`, 1 when it cannot be opened or its
// main section has no Version entry. Missing keys leave their fields, but
// for those with a default (ConfigKeys).
[[nodiscard]] int LoadConfiguration(std::string_view path, Configuration& config);
// The same with the keys of `keys` (a table of ConfigKeys' form).
[[nodiscard]] int LoadConfiguration(std::string_view path, Configuration& config,
                      std::span<const ConfigKey> keys);

// The same from the file's DOS text (as dos::ReadTextFile gives it).
[[nodiscard]] int LoadConfigurationText(std::string_view text, Configuration& config,
                                        std::span<const ConfigKey> keys);

}  // namespace kestrune

#endif  // KESTRUNE_SHARED_PROFILE_H_
