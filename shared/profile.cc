// Profile routines over KESTRUNE.INI and files of its form.
//
// Lines are read at most 79 characters at a time; the rest of a longer line
// is read, matched and copied as if it were a line of its own. The writers
// copy the file into a temporary file (the path with its last character
// replaced by '~'), then replace the file with it in one atomic rename, so
// that a tester on another node never finds the file missing. The readers
// (ProfileGet, LoadConfiguration) read the file once into an index of its
// sections and entries and answer every lookup from it.
#include "shared/profile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "shared/text_compare.h"
#include "platform/dos_file.h"
#include "platform/dos_text.h"

namespace kestrune {
namespace {

constexpr size_t kLineChunk = 79;
constexpr size_t kValueWidth = 59;
constexpr size_t kKeyWidth = 19;
constexpr const char* kMainSection = "Kestrune";

// A header line selects the section when the text after '[' begins with the
// section's name; what follows the name is not examined.
bool SelectsSection(std::string_view line, std::string_view section) {
  return !line.empty() && line[0] == '[' && StartsWithNoCase(line.substr(1), section);
}

bool IsHeader(std::string_view line) { return !line.empty() && line[0] == '['; }

// The lines of a file's text (as DOS text reads it) as the profile routines
// see them: pieces of at most 79 characters, each ending after its line feed,
// exactly as reading the file 79 characters at a time gives them.
template <typename Visit>
void ForEachChunk(std::string_view text, Visit visit) {
  size_t at = 0;
  while (at < text.size()) {
    size_t n = std::min(kLineChunk, text.size() - at);
    size_t lf = text.substr(at, n).find('\n');
    if (lf != std::string_view::npos) n = lf + 1;
    visit(text.substr(at, n));
    at += n;
  }
}

// The lines of a file as the profile routines see them.
std::vector<std::string> ReadChunks(dos::TextReader& reader) {
  std::vector<std::string> lines;
  ForEachChunk(reader.ReadAll(), [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::string_view CutView(std::string_view text, size_t width) {
  return text.substr(0, std::min(text.size(), width));
}

std::string Cut(std::string_view text, size_t width) { return std::string(CutView(text, width)); }

std::string_view TrimmedLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// A profile file read once and indexed by sections and keys; every lookup
// is answered from the index with the reader's rules: the first header line
// whose text after '[' begins with the section's name selects the section
// (either case), which runs to the next line beginning with '['; an entry is
// a line of the section that, without its line end, begins with the key and
// '=' (either case); its value is the text after the line's first '=', cut
// to 59 characters.
class ProfileIndex {
 public:
  struct Entry {
    std::string_view line;  // without its line end
    size_t equals;          // the position of its first '='
  };
  struct Section {
    std::string_view header;  // the text after '['
    std::vector<Entry> entries;
    // Each entry's key (the text before its first '=') as a hash that
    // ignores letter case, with the entry's place, sorted: the entries of
    // one key stand together and in file order.
    std::vector<std::pair<uint32_t, uint32_t>> byKey;
  };

  explicit ProfileIndex(std::string text) : text_(std::move(text)) {
    Section* current = nullptr;
    ForEachChunk(text_, [&](std::string_view line) {
      if (line[0] == '[') {
        sections_.push_back(Section{line.substr(1), {}, {}});
        current = &sections_.back();
        return;
      }
      if (!current) return;  // before the first header: in no section
      std::string_view trimmed = TrimmedLineEnd(line);
      size_t equals = trimmed.find('=');
      if (equals != std::string_view::npos) current->entries.push_back(Entry{trimmed, equals});
    });
    for (Section& section : sections_) {
      section.byKey.reserve(section.entries.size());
      for (size_t i = 0; i < section.entries.size(); ++i) {
        const Entry& e = section.entries[i];
        section.byKey.emplace_back(KeyHash(e.line.substr(0, e.equals)), static_cast<uint32_t>(i));
      }
      std::sort(section.byKey.begin(), section.byKey.end());
    }
  }

  // The section that `name` selects, or nullptr.
  const Section* Find(std::string_view name) const {
    for (const Section& s : sections_)
      if (StartsWithNoCase(s.header, name)) return &s;
    return nullptr;
  }

  // Calls visit(value) for each value of `key` in the section, in file
  // order, until visit returns false.
  template <typename Visit>
  static void ForEachValue(const Section* section, std::string_view key, Visit visit) {
    if (!section) return;
    auto matches = [&](const Entry& e) {
      return e.line.size() > key.size() && e.line[key.size()] == '=' &&
             EqualsNoCase(e.line.substr(0, key.size()), key);
    };
    auto value = [](const Entry& e) { return CutView(e.line.substr(e.equals + 1), kValueWidth); };
    if (key.find('=') != std::string_view::npos) {
      // A key holding '=' is matched against every line of the section.
      for (const Entry& e : section->entries)
        if (matches(e) && !visit(value(e))) return;
      return;
    }
    // A key without '=' (every key of the configuration): the line's first
    // '=' follows the key directly, so the entry's key is the key.
    const uint32_t hash = KeyHash(key);
    auto it = std::lower_bound(section->byKey.begin(), section->byKey.end(),
                               std::make_pair(hash, uint32_t{0}));
    for (; it != section->byKey.end() && it->first == hash; ++it) {
      const Entry& e = section->entries[it->second];
      if (e.equals == key.size() && matches(e) && !visit(value(e))) return;
    }
  }

  // The first value of `key` in the section, or false.
  static bool First(const Section* section, std::string_view key, std::string_view* value) {
    bool found = false;
    ForEachValue(section, key, [&](std::string_view v) {
      *value = v;
      found = true;
      return false;
    });
    return found;
  }

  static std::vector<std::string> Values(const Section* section, std::string_view key) {
    std::vector<std::string> values;
    ForEachValue(section, key, [&](std::string_view v) {
      values.emplace_back(v);
      return true;
    });
    return values;
  }

 private:
  // Folds bit 5 of every byte, which folds the letters (and a few other
  // pairs, which only cost a comparison).
  static uint32_t KeyHash(std::string_view key) {
    uint32_t h = 2166136261u;
    for (char c : key) h = (h ^ (static_cast<uint8_t>(c) | 0x20u)) * 16777619u;
    return h;
  }

  std::string text_;  // what the entries and headers view
  std::vector<Section> sections_;
};

// What a writer may put into one line: the text up to a line feed, a Ctrl-Z
// (which would end the file for every reader, losing all that follows) or a
// zero byte (the end of a DOS string).
std::string_view OneLine(std::string_view text) {
  return text.substr(0, text.find_first_of(std::string_view("\n\x1a\0", 3)));
}

// The shared frame of the writers. `copy` receives the file's lines (or
// nullptr when the file cannot be opened) and produces the temporary file's
// text; it may set *unchanged to leave the file as it is. A file that exists
// but cannot be opened is left as it is: 0 when the rule leaves it
// unchanged anyway, else 1.
template <typename CopyRule>
int RewriteProfile(std::string_view path, CopyRule copy) {
  if (path.empty()) return 1;
  // A name that already ends in '~' would be its own temporary file: the
  // delete of step 2 would remove the file itself. A name ending in a
  // separator names a directory, whose temporary file would be a sibling.
  const char last = path.back();
  if (last == '~' || last == '/' || last == '\\' || last == ':') return 1;
  std::string temp(path);
  temp.back() = '~';

  int err = dos::DeleteFile(temp);
  if (err == dos::kAccessDenied) return 1;
  if (err != dos::kNoError && err != dos::kFileNotFound && err != dos::kPathNotFound) return 1;

  dos::TextWriter out;
  if (!out.Open(temp, dos::WriteMode::CreateExclusive, dos::Share::DenyReadWrite)) return 1;

  dos::TextReader in;
  bool have_file = in.Open(path, dos::Share::DenyWrite);
  std::vector<std::string> lines;
  if (have_file) {
    lines = ReadChunks(in);
    in.Close();
  }
  // A file that is there but cannot be read is not a missing file: writing
  // only the new entries over it would lose everything else it holds.
  const bool unreadable = !have_file && dos::EntryExists(path);
  bool unchanged = false;
  std::string text = copy(have_file ? &lines : nullptr, &unchanged);
  bool written = !unreadable && out.Write(text);
  bool closed = out.Close();
  if (unchanged) {
    (void)dos::DeleteFile(temp);  // a temporary left over does no harm
    return 0;
  }
  if (!written || !closed) {
    (void)dos::DeleteFile(temp);  // a temporary left over does no harm
    return 1;
  }
  if (dos::ReplaceFile(temp, path) != dos::kNoError) return 1;
  return 0;
}

// Appends a line to text, first ending an unterminated last line, so that an
// appended header never glues onto the file's last line.
void AppendAfterLastLine(std::string& text, std::string_view addition) {
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += addition;
}

std::string EntryLines(const std::vector<std::string>& keys,
                       const std::vector<std::string>& values) {
  std::string text;
  size_t n = std::min(keys.size(), values.size());
  for (size_t i = 0; i < n; ++i) {
    text += Cut(OneLine(keys[i]), kKeyWidth);
    text += '=';
    text += Cut(OneLine(values[i]), kValueWidth);
    text += '\n';
  }
  return text;
}

int WriteEntries(std::string_view path, std::string_view section,
                 const std::vector<std::string>& keys, const std::vector<std::string>& values) {
  std::string entries = EntryLines(keys, values);
  std::string header = "[" + std::string(OneLine(section)) + "]\n";
  return RewriteProfile(path, [&](const std::vector<std::string>* lines, bool*) {
    if (!lines) return header + entries;
    std::string text;
    bool inserted = false;
    for (const std::string& line : *lines) {
      text += line;
      if (!inserted && SelectsSection(line, section)) {
        if (text.back() != '\n') text += '\n';
        text += entries;
        inserted = true;
      }
    }
    if (!inserted) AppendAfterLastLine(text, header + entries);
    return text;
  });
}

// Value forms.
bool ParseBoolean(std::string_view value) { return StartsWithNoCase(value, "Yes"); }

bool ParseNumber(std::string_view value, int16_t* out) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  size_t start = i;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) ++i;
  size_t digits = i;
  long long n = 0;
  while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) {
    if (n < 1000000) n = n * 10 + (value[i] - '0');
    ++i;
  }
  if (i == digits) return false;
  if (value[start] == '-') n = -n;
  if (n > INT16_MAX) n = INT16_MAX;
  if (n < INT16_MIN) n = INT16_MIN;
  *out = static_cast<int16_t>(n);
  return true;
}

// LoadConfiguration's lookups: each into a section found once.
class ConfigReader {
 public:
  using Section = ProfileIndex::Section;
  explicit ConfigReader(const ProfileIndex& index) : index_(index) {}

  const Section* Find(std::string_view name) const { return index_.Find(name); }
  template <size_t N>
  void Text(const Section* s, std::string_view key, char (&field)[N]) const {
    std::string_view v;
    if (ProfileIndex::First(s, key, &v)) SetField(field, v);
  }
  void Boolean(const Section* s, std::string_view key, bool* field) const {
    std::string_view v;
    if (ProfileIndex::First(s, key, &v)) *field = ParseBoolean(v);
  }
  void Number(const Section* s, std::string_view key, int16_t* field) const {
    std::string_view v;
    if (ProfileIndex::First(s, key, &v)) ParseNumber(v, field);
  }
  void Letter(const Section* s, std::string_view key, char* field) const {
    std::string_view v;
    if (ProfileIndex::First(s, key, &v)) *field = v.empty() ? '\0' : v[0];
  }

 private:
  const ProfileIndex& index_;
};

}  // namespace

char* TrimLineEnd(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '\r')) {
    text[--n] = '\0';
  }
  return text;
}

std::string& TrimLineEnd(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
    text.pop_back();
  return text;
}

std::vector<std::string> ProfileGet(dos::TextReader& file, std::string_view section,
                                    std::string_view key) {
  if (!file.IsOpen()) return {};
  file.Rewind();
  ProfileIndex index(file.ReadAll());
  return ProfileIndex::Values(index.Find(section), key);
}

int ProfileWrite(std::string_view path, std::string_view section, std::string_view key,
                 std::string_view value) {
  return WriteEntries(path, section, {std::string(key)}, {std::string(value)});
}

int ProfileWriteList(std::string_view path, std::string_view section,
                     const std::vector<std::string>& keys,
                     const std::vector<std::string>& values) {
  return WriteEntries(path, section, keys, values);
}

int ProfileDelete(std::string_view path, std::string_view section, std::string_view key,
                  std::string_view value) {
  return RewriteProfile(path, [&](const std::vector<std::string>* lines, bool* unchanged) {
    if (!lines) {
      *unchanged = true;
      return std::string();
    }
    std::string text;
    enum { Before, Inside, After } state = Before;
    bool wholeSection = key == "*";
    for (const std::string& line : *lines) {
      if (state == Before) {
        if (SelectsSection(line, section)) {
          state = Inside;
          if (!wholeSection) text += line;
          continue;
        }
        text += line;
      } else if (state == Inside) {
        if (IsHeader(line)) {
          state = After;
          text += line;
          continue;
        }
        if (wholeSection) continue;
        if (StartsWithNoCase(line, key)) {
          if (value == "*") continue;
          size_t eq = line.find('=');
          if (eq != std::string::npos) {
            std::string rest = line.substr(eq + 1);
            if (StartsWithNoCase(rest, value)) continue;
          }
        }
        text += line;
      } else {
        text += line;
      }
    }
    return text;
  });
}

int LoadConfiguration(std::string_view path, Configuration& config) {
  dos::TextReader file;
  if (!file.Open(path, dos::Share::DenyWrite)) return 1;
  // The file is read once; every key below is looked up in its index.
  const ProfileIndex index(file.ReadAll());
  file.Close();
  const ConfigReader r(index);
  const ConfigReader::Section* m = r.Find(kMainSection);
  std::string_view version;
  if (!ProfileIndex::First(m, "Version", &version)) return 1;
  SetField(config.Version, version);

  r.Text(m, "DataPath", config.DataPath);
  r.Number(m, "AgeLimit", &config.AgeLimit);
  r.Boolean(m, "SFX", &config.SFX);
  r.Text(m, "CommentFile", config.CommentFile);
  r.Boolean(m, "Comment", &config.Comment);
  r.Boolean(m, "NumFiles", &config.NumFiles);
  r.Boolean(m, "Date", &config.Date);
  r.Boolean(m, "GIFRes", &config.GIFRes);
  r.Boolean(m, "AddFile", &config.AddFile);
  r.Text(m, "AddFileFile", config.AddFileFile);
  r.Boolean(m, "KeyWords", &config.KeyWords);
  r.Boolean(m, "Trash", &config.Trash);
  r.Letter(m, "RAMDisk", &config.RAMDisk);
  r.Number(m, "GIFXRes", &config.GIFXRes);
  r.Number(m, "GIFYRes", &config.GIFYRes);
  r.Number(m, "GIFZRes", &config.GIFZRes);
  r.Boolean(m, "OldDate", &config.OldDate);
  r.Boolean(m, "NONSTD", &config.NONSTD);
  r.Boolean(m, "AnyFile", &config.AnyFile);
  r.Boolean(m, "DeleteFiles", &config.DeleteFiles);
  r.Number(m, "DatePercent", &config.DatePercent);
  r.Boolean(m, "ConvertToZip", &config.ConvertToZip);
  r.Boolean(m, "MailVirus", &config.MailVirus);
  r.Boolean(m, "MailError", &config.MailError);
  r.Boolean(m, "MailUser", &config.MailUser);
  r.Text(m, "SCRFile", config.SCRFile);
  r.Number(m, "DIZLength", &config.DIZLength);
  r.Boolean(m, "RemoveBlanks", &config.RemoveBlanks);
  r.Boolean(m, "FailNoDIZ", &config.FailNoDIZ);
  r.Boolean(m, "NoZeroDIZ", &config.NoZeroDIZ);
  r.Boolean(m, "StripANSI", &config.StripANSI);
  r.Boolean(m, "StripAT", &config.StripAT);
  r.Boolean(m, "StripPipe", &config.StripPipe);
  r.Boolean(m, "StripHigh", &config.StripHigh);
  r.Text(m, "SysopName", config.SysopName);
  r.Boolean(m, "Caller", &config.Caller);
  r.Boolean(m, "CallerAll", &config.CallerAll);
  r.Boolean(m, "NoOutput", &config.NoOutput);
  r.Boolean(m, "NonGraphics", &config.NonGraphics);
  r.Boolean(m, "Privilege", &config.Privilege);
  r.Boolean(m, "PrivNoDupe", &config.PrivNoDupe);
  // Missing (a file older than the key) or negative: the default.
  config.TimeLimit = kDefaultTimeLimit;
  r.Number(m, "TimeLimit", &config.TimeLimit);
  if (config.TimeLimit < 0) config.TimeLimit = kDefaultTimeLimit;

  // Scanners: each names its own section with Parms and Level; the section
  // is the one the name as stored in its field selects.
  std::vector<std::string> scanners = ProfileIndex::Values(m, "Virus");
  int vc = static_cast<int>(std::min<size_t>(scanners.size(), kMaxScanners));
  config.VirusCount = static_cast<int16_t>(vc);
  for (int i = 0; i < vc; ++i) {
    SetField(config.Virus[i], scanners[i]);
    const ConfigReader::Section* scanner = r.Find(config.Virus[i]);
    r.Text(scanner, "Parms", config.Parms[i]);
    r.Number(scanner, "Level", &config.Level[i]);
  }
  for (int i = vc; i < kMaxScanners; ++i) {
    config.Virus[i][0] = '\0';
    config.Parms[i][0] = '\0';
    config.Level[i] = 0;
  }

  // Archivers: the value names the section holding name and extension; the
  // other ten keys come from the section the extension (as stored in its
  // field) names.
  std::vector<std::string> archivers = ProfileIndex::Values(m, "Archiver");
  int ac = static_cast<int>(std::min<size_t>(archivers.size(), kMaxArchivers));
  for (int i = 0; i < ac; ++i) {
    ArchiverEntry& a = config.Archivers[i];
    SetField(a.extension, archivers[i]);
    const ConfigReader::Section* named = r.Find(archivers[i]);
    r.Text(named, "name", a.name);
    r.Text(named, "extension", a.extension);
    const ConfigReader::Section* ext = r.Find(a.extension);
    r.Text(ext, "dearchiver", a.dearchiver);
    r.Text(ext, "archiver", a.archiver);
    r.Text(ext, "dearchivecommand", a.dearchivecommand);
    r.Text(ext, "archivecommand", a.archivecommand);
    r.Text(ext, "addcommentcommand", a.addcommentcommand);
    r.Text(ext, "deletefilecommand", a.deletefilecommand);
    r.Text(ext, "dearchiveparms", a.dearchiveparms);
    r.Text(ext, "archiveparms", a.archiveparms);
    r.Text(ext, "addcommentparms", a.addcommentparms);
    r.Text(ext, "deletefileparms", a.deletefileparms);
  }
  config.ArchiverCount = static_cast<int16_t>(ac == 0 ? 1 : ac);

  std::vector<std::string> extensions = ProfileIndex::Values(m, "Extension");
  int ec = static_cast<int>(std::min<size_t>(extensions.size(), kMaxExtensions));
  config.ExtensionCount = static_cast<int16_t>(ec);
  for (int i = 0; i < ec; ++i) SetField(config.Extension[i], extensions[i]);

  std::vector<std::string> plugins = ProfileIndex::Values(m, "Plugins");
  int pc = static_cast<int>(std::min<size_t>(plugins.size(), kMaxPlugins));
  config.PluginsCount = static_cast<int16_t>(pc);
  for (int i = 0; i < pc; ++i) SetField(config.Plugins[i], plugins[i]);
  return 0;
}

}  // namespace kestrune
