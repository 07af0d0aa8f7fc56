// Profile routines over KESTRUNE.INI and files of its form.
//
// Lines are read at most 79 characters at a time; the rest of a longer line
// is read, matched and copied as if it were a line of its own. A line of
// the main section that begins with a path key ("DataPath=") is read whole,
// up to its key's width beyond the other lines' (a native path of PATH_MAX
// characters), and its value holds that width. The writers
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

#include "platform/dos_file.h"
#include "platform/dos_text.h"
#include "platform/text.h"

namespace kestrune {

using dos::CText;
using dos::EqualsNoCase;
using dos::StartsWithNoCase;

namespace {

constexpr size_t kLineChunk = 79;
constexpr size_t kValueWidth = kProfileValueWidth;
constexpr size_t kKeyWidth = 19;
constexpr const char* kMainSection = "Kestrune";

// The whole name a header's text (after its '[') gives: up to its ']', or to
// the line's end without trailing blanks when it has none.
std::string_view NameOfHeader(std::string_view header) {
  const size_t close = header.find(']');
  if (close != std::string_view::npos) return header.substr(0, close);
  std::string_view name = header;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' '))
    name.remove_suffix(1);
  return name;
}

// A header line selects the section when the name it gives is the section's
// whole name (either case): [ZIPOLD] is not [ZIP], [Kestrune old] not
// [Kestrune].
bool SelectsSection(std::string_view line, std::string_view section) {
  return !line.empty() && line[0] == '[' && EqualsNoCase(NameOfHeader(line.substr(1)), section);
}

bool IsHeader(std::string_view line) { return !line.empty() && line[0] == '['; }

// The width of the value of a line that begins with a path key and '='
// (either case), whose line is read whole; 0 for any other line.
size_t PathValueWidth(std::string_view line) {
  static const std::vector<const ConfigKey*> paths = [] {
    std::vector<const ConfigKey*> keys;
    for (const ConfigKey& k : ConfigKeys())
      if (k.section == KeySection::kMain && k.width > kValueWidth) keys.push_back(&k);
    return keys;
  }();
  for (const ConfigKey* k : paths)
    if (line.size() > k->key.size() && line[k->key.size()] == '=' &&
        EqualsNoCase(line.substr(0, k->key.size()), k->key))
      return k->width;
  return 0;
}

// The lines of a file's text (as DOS text reads it) as the profile routines
// see them: pieces of at most 79 characters, each ending after its line feed,
// exactly as reading the file 79 characters at a time gives them; but a line
// of the main section that begins with a path key is one piece up to its
// key's width more than a value's. visit(piece, width of its value).
template <typename Visit>
void ForEachChunk(std::string_view text, Visit visit) {
  size_t at = 0;
  bool lineStart = true;
  bool inMain = false;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    const size_t path = lineStart && inMain ? PathValueWidth(rest) : 0;
    size_t n = std::min(path ? kLineChunk - kValueWidth + path : kLineChunk, rest.size());
    size_t lf = rest.substr(0, n).find('\n');
    if (lf != std::string_view::npos) n = lf + 1;
    const std::string_view piece = rest.substr(0, n);
    if (piece[0] == '[') inMain = SelectsSection(piece, kMainSection);
    visit(piece, path ? path : kValueWidth);
    lineStart = piece.back() == '\n';
    at += n;
  }
}

// The lines of a file as the profile routines see them.
std::vector<std::string> ReadChunks(dos::TextReader& reader) {
  std::vector<std::string> lines;
  ForEachChunk(reader.ReadAll(), [&](std::string_view line, size_t) { lines.emplace_back(line); });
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
// to 59 characters (a path key's line of the main section: its width).
class ProfileIndex {
 public:
  struct Entry {
    std::string_view line;  // without its line end
    size_t equals;          // the position of its first '='
    size_t width;           // of its value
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
    ForEachChunk(text_, [&](std::string_view line, size_t width) {
      if (line[0] == '[') {
        sections_.push_back(Section{line.substr(1), {}, {}});
        current = &sections_.back();
        return;
      }
      if (!current) return;  // before the first header: in no section
      std::string_view trimmed = TrimmedLineEnd(line);
      size_t equals = trimmed.find('=');
      if (equals != std::string_view::npos) current->entries.push_back(Entry{trimmed, equals, width});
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
      if (EqualsNoCase(NameOfHeader(s.header), name)) return &s;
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
    auto value = [](const Entry& e) { return CutView(e.line.substr(e.equals + 1), e.width); };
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
// but cannot be opened is left as it is: kDone when the rule leaves it
// unchanged anyway, else kFailed.
template <typename CopyRule>
ProfileResult RewriteProfile(std::string_view path, CopyRule copy) {
  if (path.empty()) return ProfileResult::kFailed;
  // A name that already ends in '~' would be its own temporary file: the
  // delete of step 2 would remove the file itself. A name ending in a
  // separator names a directory, whose temporary file would be a sibling.
  const char last = path.back();
  if (last == '~' || last == '/' || last == '\\' || last == ':') return ProfileResult::kFailed;
  std::string temp(path);
  temp.back() = '~';

  int err = dos::DeleteFile(temp);
  if (err == dos::kAccessDenied) return ProfileResult::kFailed;
  if (err != dos::kNoError && err != dos::kFileNotFound && err != dos::kPathNotFound)
    return ProfileResult::kFailed;

  dos::TextWriter out;
  if (!out.Open(temp, dos::WriteMode::CreateExclusive, dos::Share::DenyReadWrite))
    return ProfileResult::kFailed;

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
    return ProfileResult::kDone;
  }
  if (!written || !closed) {
    (void)dos::DeleteFile(temp);  // a temporary left over does no harm
    return ProfileResult::kFailed;
  }
  if (dos::ReplaceFile(temp, path) != dos::kNoError) return ProfileResult::kFailed;
  return ProfileResult::kDone;
}

// Appends a line to text, first ending an unterminated last line, so that an
// appended header never glues onto the file's last line.
void AppendAfterLastLine(std::string& text, std::string_view addition) {
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += addition;
}

// The lines of the entries; a path key's value in the main section keeps
// its key's width, as the readers read it there.
std::string EntryLines(std::string_view section, const std::vector<std::string>& keys,
                       const std::vector<std::string>& values) {
  std::string text;
  size_t n = std::min(keys.size(), values.size());
  const bool main = EqualsNoCase(section, kMainSection);
  for (size_t i = 0; i < n; ++i) {
    const std::string key = Cut(OneLine(keys[i]), kKeyWidth);
    const size_t path = main ? PathValueWidth(key + "=") : 0;
    text += key;
    text += '=';
    text += Cut(OneLine(values[i]), path ? path : kValueWidth);
    text += '\n';
  }
  return text;
}

ProfileResult WriteEntries(std::string_view path, std::string_view section,
                           const std::vector<std::string>& keys,
                           const std::vector<std::string>& values) {
  std::string entries = EntryLines(section, keys, values);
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

// A text value as the field keeps it: up to a zero byte, cut to `width`,
// without the blanks and CRs at its end, which a line written with it loses
// when it is read (so that a save and a load give back what was loaded).
std::string_view TextValue(std::string_view value, size_t width) {
  return TrimmedLineEnd(CutView(value.substr(0, value.find('\0')), width));
}

// One value, in the form of its key, into the key's field.
void Apply(const ConfigKey& key, const ConfigField& field, std::string_view value) {
  switch (key.kind) {
    case KeyKind::kText:
    case KeyKind::kList: {
      // Cut to the key's width, and never beyond the field.
      value = TextValue(value, std::min(size_t{key.width}, field.size - 1));
      std::memcpy(field.text, value.data(), value.size());
      field.text[value.size()] = '\0';
      break;
    }
    case KeyKind::kNumber:
      ParseNumber(value, field.number);
      break;
    case KeyKind::kYesNo:
      *field.flag = ParseBoolean(value);
      break;
    case KeyKind::kLetter:
      *field.text = value.empty() ? '\0' : value[0];
      break;
  }
}

// A field back to zero, false or empty.
void Clear(const ConfigField& field) {
  if (field.text) field.text[0] = '\0';
  if (field.number) *field.number = 0;
  if (field.flag) *field.flag = false;
}

// Reads the first value of a single key of slot `slot` from the section; a
// key that is missing leaves its field or gives its default.
void ReadKey(const ConfigKey& key, const ProfileIndex::Section* section, Configuration& config,
             int slot) {
  const ConfigField field = key.field(config, slot);
  // A value that is not of the key's form leaves the default too.
  if (key.missing) Apply(key, field, key.missing);
  std::string_view value;
  if (ProfileIndex::First(section, key.key, &value)) Apply(key, field, value);
  if (key.missing && key.kind == KeyKind::kNumber && *field.number < 0)
    Apply(key, field, key.missing);
}

// The text a field holds.
std::string_view Stored(const ConfigField& field) { return CText({field.text, field.size}); }

// A list of the main section and the sections its values name.
void ReadList(const ProfileIndex& index, const ConfigKey& list, const ProfileIndex::Section* main,
              std::span<const ConfigKey> keys, Configuration& config) {
  const std::vector<std::string> values = ProfileIndex::Values(main, list.key);
  const int n = static_cast<int>(std::min<size_t>(values.size(), list.slots));
  int16_t* const count = list.field(config, 0).count;
  for (int i = 0; i < n; ++i) {
    const ConfigField slot = list.field(config, i);
    Apply(list, slot, values[i]);
    if (list.names == KeySection::kScanner) {
      // A scanner's section is the one its name, as stored, selects.
      const ProfileIndex::Section* section = index.Find(Stored(slot));
      for (const ConfigKey& key : keys)
        if (key.section == KeySection::kScanner) ReadKey(key, section, config, i);
    } else if (list.names == KeySection::kArchiver) {
      // The value names the section of the keys up to the extension; the
      // keys after it come from the section the extension, as stored,
      // names.
      const ProfileIndex::Section* section = index.Find(values[i]);
      for (const ConfigKey& key : keys) {
        if (key.section != KeySection::kArchiver) continue;
        ReadKey(key, section, config, i);
        if (key.selectsSection) section = index.Find(Stored(key.field(config, i)));
      }
    }
  }
  if (list.names == KeySection::kScanner) {
    // The slots above the scanners read are cleared.
    for (int i = n; i < list.slots; ++i) {
      Clear(list.field(config, i));
      for (const ConfigKey& key : keys)
        if (key.section == KeySection::kScanner) Clear(key.field(config, i));
    }
  }
  // Without archivers the first entry, as it stood, makes up the table.
  *count = static_cast<int16_t>(list.names == KeySection::kArchiver && n == 0 ? 1 : n);
}

// The value of a line of the file in the form a save writes it, so that a
// line that reads as the value to be written can stay as it stands.
// The characters of an entry's value that a save writes and a reader reads.
size_t ValueWidth(const ProfileEntry& entry) {
  return entry.form ? std::max<size_t>(kValueWidth, entry.form->width) : kValueWidth;
}

bool ReadsAs(const ProfileEntry& entry, std::string_view fileValue, std::string_view value) {
  fileValue = CutView(fileValue, ValueWidth(entry));
  if (!entry.form) return fileValue == value;
  switch (entry.form->kind) {
    case KeyKind::kText:
    case KeyKind::kList:
      return TextValue(fileValue, entry.form->width) == value;
    case KeyKind::kNumber: {
      int16_t n = 0;
      return ParseNumber(fileValue, &n) && std::to_string(n) == value;
    }
    case KeyKind::kYesNo:
      return (ParseBoolean(fileValue) ? "Yes" : "No") == value;
    case KeyKind::kLetter:
      return (fileValue.empty() || fileValue[0] == ' ' ? std::string_view() : fileValue.substr(0, 1)) == value;
  }
  return false;
}

std::string EntryLine(const ProfileEntry& entry, std::string_view value) {
  return Cut(OneLine(entry.key), kKeyWidth) + "=" + Cut(OneLine(value), ValueWidth(entry)) + "\n";
}

}  // namespace

size_t FirstLineReadInPieces(std::string_view text, size_t* limit) {
  bool inMain = false;
  size_t number = 1;
  for (size_t start = 0; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Its line end may be a piece of its own: that loses nothing.
    const size_t path = inMain ? PathValueWidth(line) : 0;
    const size_t most = path ? kLineChunk - kValueWidth + path : kLineChunk;
    if (line.size() > most) {
      *limit = most;
      return number;
    }
    if (!line.empty() && line[0] == '[') inMain = SelectsSection(line, kMainSection);
  }
  return 0;
}

std::string_view SectionNameOf(std::string_view headerLine) {
  if (headerLine.empty() || headerLine[0] != '[') return {};
  return NameOfHeader(headerLine.substr(1));
}

std::string MergeProfileText(std::string_view text, std::span<const ProfileSection> sections) {
  // The file as the readers see it: pieces of at most 79 characters; a
  // piece that follows one without its line feed continues that line.
  std::vector<std::string_view> lines;
  ForEachChunk(text, [&](std::string_view line, size_t) { lines.push_back(line); });
  const size_t n = lines.size();
  auto continues = [&](size_t i) { return i > 0 && i < n && lines[i - 1].back() != '\n'; };
  // What becomes of each piece: kept, replaced by other lines or dropped
  // (replacement empty), and lines added after it.
  std::vector<bool> replaced(n, false);
  std::vector<std::string> replacement(n), added(n);
  std::string appended;
  // Drops piece i and the rest of its line, up to a piece that the readers
  // take for a header (which stays, so that no section runs into another).
  auto drop = [&](size_t i) {
    replaced[i] = true;
    for (size_t j = i + 1; continues(j) && !IsHeader(lines[j]); ++j) {
      replaced[j] = true;
      replacement[j].clear();
    }
  };
  for (const ProfileSection& section : sections) {
    size_t header = n;
    for (size_t i = 0; i < n && header == n; ++i)
      if (SelectsSection(lines[i], section.name)) header = i;
    if (header == n) {
      std::string block = "[" + std::string(OneLine(section.name)) + "]\n";
      for (const ProfileEntry& e : section.entries)
        for (const std::string& v : e.values) block += EntryLine(e, v);
      appended += block;
      continue;
    }
    size_t end = header + 1;
    while (end < n && !IsHeader(lines[end])) ++end;
    // New keys go after the section's last line that is not blank (the
    // whole of that line), so that a blank line before the next header stays
    // there.
    size_t last = header;
    for (size_t i = header + 1; i < end; ++i)
      if (!TrimmedLineEnd(lines[i]).empty()) last = i;
    while (continues(last + 1) && last + 1 < end) ++last;
    std::string missing;
    for (const ProfileEntry& e : section.entries) {
      std::vector<size_t> at;
      std::vector<std::string_view> old;
      for (size_t i = header + 1; i < end; ++i) {
        if (replaced[i]) continue;
        const std::string_view line = TrimmedLineEnd(lines[i]);
        if (line.size() > e.key.size() && line[e.key.size()] == '=' &&
            EqualsNoCase(line.substr(0, e.key.size()), e.key)) {
          at.push_back(i);
          old.push_back(line.substr(e.key.size() + 1));
          if (!e.repeated) break;  // a single key: the first entry counts
        }
      }
      std::string lines_of_entry;
      for (const std::string& v : e.values) lines_of_entry += EntryLine(e, v);
      if (at.empty()) {
        if (!e.skipWhenAbsent) missing += lines_of_entry;
        continue;
      }
      bool same = old.size() == e.values.size();
      for (size_t k = 0; same && k < old.size(); ++k) same = ReadsAs(e, old[k], e.values[k]);
      if (same) continue;
      for (size_t i : at) drop(i);
      replacement[at.front()] = lines_of_entry;
    }
    added[last] += missing;
  }
  std::string out;
  out.reserve(text.size() + appended.size() + 64);
  auto end_line = [&] {
    if (!out.empty() && out.back() != '\n') out += '\n';
  };
  for (size_t i = 0; i < n; ++i) {
    if (replaced[i]) {
      if (!replacement[i].empty()) {
        end_line();
        out += replacement[i];
      }
    } else {
      out += lines[i];
    }
    if (!added[i].empty()) {
      end_line();
      out += added[i];
    }
  }
  if (!appended.empty()) {
    end_line();
    out += appended;
  }
  return out;
}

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

ProfileResult ProfileWrite(std::string_view path, std::string_view section, std::string_view key,
                           std::string_view value) {
  return WriteEntries(path, section, {std::string(key)}, {std::string(value)});
}

ProfileResult ProfileWriteList(std::string_view path, std::string_view section,
                               const std::vector<std::string>& keys,
                               const std::vector<std::string>& values) {
  return WriteEntries(path, section, keys, values);
}

ProfileResult ProfileDelete(std::string_view path, std::string_view section, std::string_view key,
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
  return LoadConfiguration(path, config, ConfigKeys());
}

int LoadConfiguration(std::string_view path, Configuration& config,
                      std::span<const ConfigKey> keys) {
  dos::TextReader file;
  if (!file.Open(path, dos::Share::DenyWrite)) return 1;
  // The file is read once; every key is looked up in its index.
  std::string text = file.ReadAll();
  file.Close();
  return LoadConfigurationText(text, config, keys);
}

int LoadConfigurationText(std::string_view text, Configuration& config, std::span<const ConfigKey> keys) {
  const ProfileIndex index{std::string(text)};
  const ProfileIndex::Section* main = index.Find(kMainSection);
  std::string_view value;
  for (const ConfigKey& key : keys)
    if (key.section == KeySection::kMain && key.required && !ProfileIndex::First(main, key.key, &value))
      return 1;
  for (const ConfigKey& key : keys)
    if (key.section == KeySection::kMain && key.kind != KeyKind::kList) ReadKey(key, main, config, 0);
  for (const ConfigKey& key : keys)
    if (key.section == KeySection::kMain && key.kind == KeyKind::kList)
      ReadList(index, key, main, keys, config);
  return 0;
}

}  // namespace kestrune
