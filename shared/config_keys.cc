#include "shared/config_keys.h"

#include <array>
#include <cstring>

namespace kestrune {
namespace {

using enum KeyKind;
using Field = ConfigField (*)(Configuration&, int);

// The array is taken by reference so that its size comes from the declaration, zero byte included:
// Version[15] gives 15. A plain pointer would lose it.
template <size_t N>
constexpr ConfigField Text(char (&field)[N]) {
  ConfigField f;
  f.text = field;
  f.size = N;
  return f;
}
// A single character without a zero byte after it. Its size of 1 keeps readers from treating it as
// a string.
constexpr ConfigField Letter(char& field) {
  ConfigField f;
  f.text = &field;
  f.size = 1;
  return f;
}
constexpr ConfigField Number(int16_t& field) {
  ConfigField f;
  f.number = &field;
  return f;
}
constexpr ConfigField Flag(bool& field) {
  ConfigField f;
  f.flag = &field;
  return f;
}
// The text pointer belongs to one slot, but the count is shared by the whole list, so every slot
// of Virus points to the same VirusCount.
template <size_t N>
constexpr ConfigField Slot(char (&field)[N], int16_t& count) {
  ConfigField f = Text(field);
  f.count = &count;
  return f;
}

constexpr ConfigKey Main(std::string_view key, KeyKind kind, uint16_t width, Field field) {
  return ConfigKey{key, KeySection::kMain, kind, width, field};
}
constexpr ConfigKey List(std::string_view key, uint16_t width, uint8_t slots, KeySection names, Field field) {
  ConfigKey k{key, KeySection::kMain, kList, width, field};
  k.slots = slots;
  k.names = names;
  return k;
}
constexpr ConfigKey Scanner(std::string_view key, KeyKind kind, uint16_t width, Field field) {
  return ConfigKey{key, KeySection::kScanner, kind, width, field};
}
constexpr ConfigKey Archiver(std::string_view key, uint16_t width, Field field) {
  return ConfigKey{key, KeySection::kArchiver, kText, width, field};
}

constexpr ConfigKey Version() {
  ConfigKey k = Main("Version", kText, 14, [](Configuration& c, int) { return Text(c.Version); });
  k.saved = "Kestrune 3.1";
  k.required = true;
  return k;
}
// A number that a missing key (a file older than the key) or a negative
// value gives the default.
constexpr ConfigKey Limit(std::string_view key, Field field, const char* missing) {
  ConfigKey k = Main(key, kNumber, 0, field);
  k.missing = missing;
  return k;
}
constexpr ConfigKey kTimeLimit =
    Limit("TimeLimit", [](Configuration& c, int) { return Number(c.TimeLimit); }, "600");
constexpr ConfigKey kScanDepth =
    Limit("ScanDepth", [](Configuration& c, int) { return Number(c.ScanDepth); }, "15");
constexpr ConfigKey kScanSize =
    Limit("ScanSize", [](Configuration& c, int) { return Number(c.ScanSize); }, "100");
constexpr ConfigKey kEmbeddedLimit =
    Limit("EmbeddedLimit", [](Configuration& c, int) { return Number(c.EmbeddedLimit); }, "1000");
// The archiver's extension names the section of the keys after it.
constexpr ConfigKey Extension() {
  ConfigKey k = Archiver("extension", 4, [](Configuration& c, int i) { return Text(c.Archivers[i].extension); });
  k.selectsSection = true;
  return k;
}

constexpr auto kKeys = std::to_array<ConfigKey>({
    Version(),
    Main("DataPath", kText, kPathText - 1, [](Configuration& c, int) { return Text(c.DataPath); }),
    Main("AgeLimit", kNumber, 0, [](Configuration& c, int) { return Number(c.AgeLimit); }),
    Main("SFX", kYesNo, 0, [](Configuration& c, int) { return Flag(c.SFX); }),
    Main("CommentFile", kText, 14, [](Configuration& c, int) { return Text(c.CommentFile); }),
    Main("Comment", kYesNo, 0, [](Configuration& c, int) { return Flag(c.Comment); }),
    Main("NumFiles", kYesNo, 0, [](Configuration& c, int) { return Flag(c.NumFiles); }),
    Main("Date", kYesNo, 0, [](Configuration& c, int) { return Flag(c.Date); }),
    Main("GIFRes", kYesNo, 0, [](Configuration& c, int) { return Flag(c.GIFRes); }),
    Main("AddFile", kYesNo, 0, [](Configuration& c, int) { return Flag(c.AddFile); }),
    Main("AddFileFile", kText, 14, [](Configuration& c, int) { return Text(c.AddFileFile); }),
    Main("KeyWords", kYesNo, 0, [](Configuration& c, int) { return Flag(c.KeyWords); }),
    Main("Trash", kYesNo, 0, [](Configuration& c, int) { return Flag(c.Trash); }),
    Main("RAMDisk", kLetter, 1, [](Configuration& c, int) { return Letter(c.RAMDisk); }),
    Main("GIFXRes", kNumber, 0, [](Configuration& c, int) { return Number(c.GIFXRes); }),
    Main("GIFYRes", kNumber, 0, [](Configuration& c, int) { return Number(c.GIFYRes); }),
    Main("GIFZRes", kNumber, 0, [](Configuration& c, int) { return Number(c.GIFZRes); }),
    Main("OldDate", kYesNo, 0, [](Configuration& c, int) { return Flag(c.OldDate); }),
    Main("NONSTD", kYesNo, 0, [](Configuration& c, int) { return Flag(c.NONSTD); }),
    Main("AnyFile", kYesNo, 0, [](Configuration& c, int) { return Flag(c.AnyFile); }),
    Main("DeleteFiles", kYesNo, 0, [](Configuration& c, int) { return Flag(c.DeleteFiles); }),
    Main("DatePercent", kNumber, 0, [](Configuration& c, int) { return Number(c.DatePercent); }),
    Main("ConvertToZip", kYesNo, 0, [](Configuration& c, int) { return Flag(c.ConvertToZip); }),
    Main("MailVirus", kYesNo, 0, [](Configuration& c, int) { return Flag(c.MailVirus); }),
    Main("MailError", kYesNo, 0, [](Configuration& c, int) { return Flag(c.MailError); }),
    Main("MailUser", kYesNo, 0, [](Configuration& c, int) { return Flag(c.MailUser); }),
    Main("SCRFile", kText, 14, [](Configuration& c, int) { return Text(c.SCRFile); }),
    Main("DIZLength", kNumber, 0, [](Configuration& c, int) { return Number(c.DIZLength); }),
    Main("RemoveBlanks", kYesNo, 0, [](Configuration& c, int) { return Flag(c.RemoveBlanks); }),
    Main("FailNoDIZ", kYesNo, 0, [](Configuration& c, int) { return Flag(c.FailNoDIZ); }),
    Main("NoZeroDIZ", kYesNo, 0, [](Configuration& c, int) { return Flag(c.NoZeroDIZ); }),
    Main("StripANSI", kYesNo, 0, [](Configuration& c, int) { return Flag(c.StripANSI); }),
    Main("StripAT", kYesNo, 0, [](Configuration& c, int) { return Flag(c.StripAT); }),
    Main("StripPipe", kYesNo, 0, [](Configuration& c, int) { return Flag(c.StripPipe); }),
    Main("StripHigh", kYesNo, 0, [](Configuration& c, int) { return Flag(c.StripHigh); }),
    Main("SysopName", kText, 31, [](Configuration& c, int) { return Text(c.SysopName); }),
    Main("Caller", kYesNo, 0, [](Configuration& c, int) { return Flag(c.Caller); }),
    Main("CallerAll", kYesNo, 0, [](Configuration& c, int) { return Flag(c.CallerAll); }),
    Main("NoOutput", kYesNo, 0, [](Configuration& c, int) { return Flag(c.NoOutput); }),
    Main("NonGraphics", kYesNo, 0, [](Configuration& c, int) { return Flag(c.NonGraphics); }),
    Main("Privilege", kYesNo, 0, [](Configuration& c, int) { return Flag(c.Privilege); }),
    Main("PrivNoDupe", kYesNo, 0, [](Configuration& c, int) { return Flag(c.PrivNoDupe); }),
    kTimeLimit,
    kScanDepth,
    kScanSize,
    kEmbeddedLimit,
    Main("Report", kText, kPathText - 1, [](Configuration& c, int) { return Text(c.Report); }),
    Main("Quarantine", kText, kPathText - 1, [](Configuration& c, int) { return Text(c.Quarantine); }),

    List("Virus", 39, kMaxScanners, KeySection::kScanner,
         [](Configuration& c, int i) { return Slot(c.Virus[i], c.VirusCount); }),
    List("Archiver", 4, kMaxArchivers, KeySection::kArchiver,
         [](Configuration& c, int i) { return Slot(c.Archivers[i].extension, c.ArchiverCount); }),
    List("Extension", 4, kMaxExtensions, KeySection::kMain,
         [](Configuration& c, int i) { return Slot(c.Extension[i], c.ExtensionCount); }),
    List("Plugins", 39, kMaxPlugins, KeySection::kMain,
         [](Configuration& c, int i) { return Slot(c.Plugins[i], c.PluginsCount); }),

    Scanner("Parms", kText, kProgramText - 1, [](Configuration& c, int i) { return Text(c.Parms[i]); }),
    Scanner("Level", kNumber, 0, [](Configuration& c, int i) { return Number(c.Level[i]); }),

    Archiver("name", 19, [](Configuration& c, int i) { return Text(c.Archivers[i].name); }),
    Extension(),
    Archiver("dearchiver", kProgramText - 1, [](Configuration& c, int i) { return Text(c.Archivers[i].dearchiver); }),
    Archiver("archiver", kProgramText - 1, [](Configuration& c, int i) { return Text(c.Archivers[i].archiver); }),
    Archiver("dearchivecommand", 9, [](Configuration& c, int i) { return Text(c.Archivers[i].dearchivecommand); }),
    Archiver("archivecommand", 9, [](Configuration& c, int i) { return Text(c.Archivers[i].archivecommand); }),
    Archiver("addcommentcommand", 9, [](Configuration& c, int i) { return Text(c.Archivers[i].addcommentcommand); }),
    Archiver("deletefilecommand", 9, [](Configuration& c, int i) { return Text(c.Archivers[i].deletefilecommand); }),
    Archiver("dearchiveparms", kProgramText - 1, [](Configuration& c, int i) { return Text(c.Archivers[i].dearchiveparms); }),
    Archiver("archiveparms", kProgramText - 1, [](Configuration& c, int i) { return Text(c.Archivers[i].archiveparms); }),
    Archiver("addcommentparms", kProgramText - 1, [](Configuration& c, int i) { return Text(c.Archivers[i].addcommentparms); }),
    Archiver("deletefileparms", kProgramText - 1, [](Configuration& c, int i) { return Text(c.Archivers[i].deletefileparms); }),
});

// Every width is the width of its field, every list as long as its array
// (its last slot lies in the record), every field of the kind of its key;
// only the paths of the main section are wider than a profile value.
consteval bool FieldsMatchTheirKeys() {
  Configuration c{};
  for (const ConfigKey& k : kKeys) {
    const ConfigField f = k.field(c, k.kind == kList ? k.slots - 1 : 0);
    switch (k.kind) {
      case kText:
      case kLetter:
        if (!f.text || f.size != static_cast<size_t>(k.width) + (k.kind == kText ? 1 : 0)) return false;
        // Only a path of the main section is wider than a profile value.
        if (k.width > kProfileValueWidth &&
            (k.kind != kText || k.section != KeySection::kMain || k.width != kPathText - 1))
          return false;
        break;
      case kList:
        if (!f.text || !f.count || f.size != static_cast<size_t>(k.width) + 1 || k.slots == 0 ||
            k.width > kProfileValueWidth)
          return false;
        break;
      case kNumber:
        if (!f.number || k.width != 0) return false;
        break;
      case kYesNo:
        if (!f.flag || k.width != 0) return false;
        break;
    }
  }
  return true;
}
static_assert(FieldsMatchTheirKeys());

constexpr int ParseDefault(const char* text) {
  int n = 0;
  for (; *text; ++text) n = n * 10 + (*text - '0');
  return n;
}
static_assert(ParseDefault(kTimeLimit.missing) == kDefaultTimeLimit);
static_assert(ParseDefault(kScanDepth.missing) == kDefaultScanDepth);
static_assert(ParseDefault(kScanSize.missing) == kDefaultScanSize);
static_assert(ParseDefault(kEmbeddedLimit.missing) == kDefaultEmbeddedLimit);

}  // namespace

// The span refers to a table with static lifetime, so callers may keep it.
std::span<const ConfigKey> ConfigKeys() { return kKeys; }

// The slot is not checked against the table. For a list it must be below the key's slots, and for
// a scanner's or archiver's key below the size of that array.
std::string SavedValue(const ConfigKey& key, const Configuration& config, int slot) {
  // A fixed value wins before the record is looked at, so Version is saved alike for every record.
  if (key.saved) return key.saved;
  // The field is only read.
  const ConfigField f = key.field(const_cast<Configuration&>(config), slot);
  switch (key.kind) {
    case kText:
    case kList:
      // The search for the zero byte stops at the size of the array, so a field filled to its last
      // byte is not read beyond its end.
      return std::string(f.text, strnlen(f.text, f.size));
    case kLetter:
      // Zero and a blank both mean no letter and are saved as the empty value.
      return *f.text == '\0' || *f.text == ' ' ? std::string() : std::string(1, *f.text);
    case kNumber:
      return std::to_string(*f.number);
    case kYesNo:
      return *f.flag ? "Yes" : "No";
  }
  // Every kind returns inside the switch; this line only serves a value outside the enumeration.
  return {};
}

}  // namespace kestrune
