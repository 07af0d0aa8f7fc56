// The keys of KESTRUNE.INI, in one table: the section each stands in, the
// field of the record it fills, the form and width of its value and what a
// missing key gives. LoadConfiguration reads the keys from it and SETUP
// writes them from it, both in the table's order, which is the order of the
// saved file.
#ifndef KESTRUNE_SHARED_CONFIG_KEYS_H_
#define KESTRUNE_SHARED_CONFIG_KEYS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shared/configuration.h"

namespace kestrune {

// The characters a value of the profile routines holds; only the paths of
// the main section (kPathText - 1) hold more.
inline constexpr uint16_t kProfileValueWidth = 59;

// The section a key stands in.
enum class KeySection : uint8_t {
  kMain,      // [Kestrune]
  kScanner,   // a scanner's section, named by a Virus value
  kArchiver,  // an archiver's section, named by an Archiver value
};

// The form of a key's value.
enum class KeyKind : uint8_t {
  kText,    // copied up to the key's width
  kNumber,  // a signed 16-bit decimal number
  kYesNo,   // true when the value begins with "Yes", either case
  kLetter,  // one character; the empty value means none
  kList,    // repeated; each value a text of the key's width in a slot of its own
};

// The field of a record that a key fills, in one slot (a scanner, an
// archiver, or a list's value; 0 for the main section's single keys). Only
// the pointer of the key's kind is set.
struct ConfigField {
  char* text = nullptr;  // kText, kLetter (one character), kList (the slot)
  size_t size = 0;       // of the character array, its zero byte included
  int16_t* number = nullptr;
  bool* flag = nullptr;
  int16_t* count = nullptr;  // kList: the number of values
};

struct ConfigKey {
  std::string_view key;
  KeySection section;
  KeyKind kind;
  // Characters kept of a text, a letter or each list value; 0 otherwise.
  // At most kProfileValueWidth, but for the paths of the main section
  // (kPathText - 1), whose lines the profile routines read whole.
  uint16_t width;
  // The field: Configuration::X, ArchiverEntry::X of archiver `slot`, or
  // Configuration::X[slot] of a scanner or a list.
  ConfigField (*field)(Configuration& config, int slot);
  // What a missing key gives the loader, in the value's form: nullptr leaves
  // the field as it stood before loading. A number with a default takes it
  // also for a negative value.
  const char* missing = nullptr;
  // The value SETUP writes whatever the record holds; nullptr: the record's.
  const char* saved = nullptr;
  // Without this key the file is no configuration: the loader gives up.
  bool required = false;
  // kList: the most values kept, and the section each value names (kMain:
  // none).
  uint8_t slots = 0;
  KeySection names = KeySection::kMain;
  // kArchiver: the keys after this one come from the section its value
  // names.
  bool selectsSection = false;
};

// The table: the single keys of the main section, then its lists, then the
// keys of a scanner's and of an archiver's section, each in file order.
std::span<const ConfigKey> ConfigKeys();

// The record's value of a key in slot `slot` as SETUP writes it: "Yes" or
// "No", a number in decimal, a letter or the empty value, a text as it
// stands (a list: the value of that slot).
std::string SavedValue(const ConfigKey& key, const Configuration& config, int slot = 0);

}  // namespace kestrune

#endif  // KESTRUNE_SHARED_CONFIG_KEYS_H_
