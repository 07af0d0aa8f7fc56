// Profile routines over KESTRUNE.INI and files of its form.
//
// Lines are read at most 79 characters at a time; the rest of a longer line
// is read, matched and copied as if it were a line of its own. The writers
// copy the file into a temporary file (the path with its last character
// replaced by '~'), then replace the file with it in one atomic rename, so
// that a tester on another node never finds the file missing.
#include "shared/profile.h"

#include <cctype>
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

// The lines of a file as the profile routines see them.
std::vector<std::string> ReadChunks(dos::TextReader& reader) {
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(&line, kLineChunk)) lines.push_back(line);
  return lines;
}

std::string Cut(std::string_view text, size_t width) {
  return std::string(text.substr(0, std::min(text.size(), width)));
}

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
    dos::DeleteFile(temp);
    return 0;
  }
  if (!written || !closed) {
    dos::DeleteFile(temp);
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

class ConfigReader {
 public:
  explicit ConfigReader(dos::TextReader& file) : file_(file) {}

  // The first value of the key, or nullptr; valid until the next call.
  const std::string* First(std::string_view section, std::string_view key) {
    values_ = ProfileGet(file_, section, key);
    return values_.empty() ? nullptr : &values_.front();
  }
  template <size_t N>
  void Text(std::string_view section, std::string_view key, char (&field)[N]) {
    if (const std::string* v = First(section, key)) SetField(field, *v);
  }
  void Boolean(std::string_view key, bool* field) {
    if (const std::string* v = First(kMainSection, key)) *field = ParseBoolean(*v);
  }
  void Number(std::string_view section, std::string_view key, int16_t* field) {
    if (const std::string* v = First(section, key)) ParseNumber(*v, field);
  }
  void Letter(std::string_view key, char* field) {
    if (const std::string* v = First(kMainSection, key)) *field = v->empty() ? '\0' : (*v)[0];
  }

 private:
  dos::TextReader& file_;
  std::vector<std::string> values_;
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
  std::vector<std::string> values;
  if (!file.IsOpen()) return values;
  file.Rewind();
  std::string line;
  bool found = false;
  while (file.ReadLine(&line, kLineChunk)) {
    if (SelectsSection(line, section)) {
      found = true;
      break;
    }
  }
  if (!found) return values;
  std::string pattern = std::string(key) + "=";
  while (file.ReadLine(&line, kLineChunk)) {
    if (IsHeader(line)) break;
    TrimLineEnd(line);
    if (!StartsWithNoCase(line, pattern)) continue;
    values.push_back(Cut(std::string_view(line).substr(line.find('=') + 1), kValueWidth));
  }
  return values;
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
  ConfigReader r(file);
  const char* m = kMainSection;
  const std::string* version = r.First(m, "Version");
  if (!version) {
    file.Close();
    return 1;
  }
  SetField(config.Version, *version);

  r.Text(m, "DataPath", config.DataPath);
  r.Number(m, "AgeLimit", &config.AgeLimit);
  r.Boolean("SFX", &config.SFX);
  r.Text(m, "CommentFile", config.CommentFile);
  r.Boolean("Comment", &config.Comment);
  r.Boolean("NumFiles", &config.NumFiles);
  r.Boolean("Date", &config.Date);
  r.Boolean("GIFRes", &config.GIFRes);
  r.Boolean("AddFile", &config.AddFile);
  r.Text(m, "AddFileFile", config.AddFileFile);
  r.Boolean("KeyWords", &config.KeyWords);
  r.Boolean("Trash", &config.Trash);
  r.Letter("RAMDisk", &config.RAMDisk);
  r.Number(m, "GIFXRes", &config.GIFXRes);
  r.Number(m, "GIFYRes", &config.GIFYRes);
  r.Number(m, "GIFZRes", &config.GIFZRes);
  r.Boolean("OldDate", &config.OldDate);
  r.Boolean("NONSTD", &config.NONSTD);
  r.Boolean("AnyFile", &config.AnyFile);
  r.Boolean("DeleteFiles", &config.DeleteFiles);
  r.Number(m, "DatePercent", &config.DatePercent);
  r.Boolean("ConvertToZip", &config.ConvertToZip);
  r.Boolean("MailVirus", &config.MailVirus);
  r.Boolean("MailError", &config.MailError);
  r.Boolean("MailUser", &config.MailUser);
  r.Text(m, "SCRFile", config.SCRFile);
  r.Number(m, "DIZLength", &config.DIZLength);
  r.Boolean("RemoveBlanks", &config.RemoveBlanks);
  r.Boolean("FailNoDIZ", &config.FailNoDIZ);
  r.Boolean("NoZeroDIZ", &config.NoZeroDIZ);
  r.Boolean("StripANSI", &config.StripANSI);
  r.Boolean("StripAT", &config.StripAT);
  r.Boolean("StripPipe", &config.StripPipe);
  r.Boolean("StripHigh", &config.StripHigh);
  r.Text(m, "SysopName", config.SysopName);
  r.Boolean("Caller", &config.Caller);
  r.Boolean("CallerAll", &config.CallerAll);
  r.Boolean("NoOutput", &config.NoOutput);
  r.Boolean("NonGraphics", &config.NonGraphics);
  r.Boolean("Privilege", &config.Privilege);
  r.Boolean("PrivNoDupe", &config.PrivNoDupe);
  // Missing (a file older than the key) or negative: the default.
  config.TimeLimit = kDefaultTimeLimit;
  r.Number(m, "TimeLimit", &config.TimeLimit);
  if (config.TimeLimit < 0) config.TimeLimit = kDefaultTimeLimit;

  // Scanners: each names its own section with Parms and Level.
  std::vector<std::string> scanners = ProfileGet(file, m, "Virus");
  int vc = static_cast<int>(std::min<size_t>(scanners.size(), kMaxScanners));
  config.VirusCount = static_cast<int16_t>(vc);
  for (int i = 0; i < vc; ++i) {
    SetField(config.Virus[i], scanners[i]);
    r.Text(config.Virus[i], "Parms", config.Parms[i]);
    r.Number(config.Virus[i], "Level", &config.Level[i]);
  }
  for (int i = vc; i < kMaxScanners; ++i) {
    config.Virus[i][0] = '\0';
    config.Parms[i][0] = '\0';
    config.Level[i] = 0;
  }

  // Archivers: the value names the section holding name and extension; the
  // other ten keys come from the section the extension names.
  std::vector<std::string> archivers = ProfileGet(file, m, "Archiver");
  int ac = static_cast<int>(std::min<size_t>(archivers.size(), kMaxArchivers));
  for (int i = 0; i < ac; ++i) {
    ArchiverEntry& a = config.Archivers[i];
    SetField(a.extension, archivers[i]);
    std::string section = archivers[i];
    r.Text(section, "name", a.name);
    r.Text(section, "extension", a.extension);
    std::string ext = a.extension;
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

  std::vector<std::string> extensions = ProfileGet(file, m, "Extension");
  int ec = static_cast<int>(std::min<size_t>(extensions.size(), kMaxExtensions));
  config.ExtensionCount = static_cast<int16_t>(ec);
  for (int i = 0; i < ec; ++i) SetField(config.Extension[i], extensions[i]);

  std::vector<std::string> plugins = ProfileGet(file, m, "Plugins");
  int pc = static_cast<int>(std::min<size_t>(plugins.size(), kMaxPlugins));
  config.PluginsCount = static_cast<int16_t>(pc);
  for (int i = 0; i < pc; ++i) SetField(config.Plugins[i], plugins[i]);

  file.Close();
  return 0;
}

}  // namespace kestrune
