// The inventory of an archive, and its comparison with the extracted tree.
//
// Choices made here:
// - The lister is a program of its own (it is linked with libarchive, the
//   tester is not) and is itself outside input's reader: it runs as a
//   detached child against the upload's deadline, and a lister that cannot
//   be run or ends without a listing leaves the upload untested
//   (kErrorScanFailed), never passed.
// - Two directory entries of one name are no collision (nothing is
//   overwritten); a file and a directory of one name, or two files, are.
// - A file size the archive does not give is not compared; sizes of 4 GB
//   and more compare as the tree walk gives them (saturated).
#include "tester/inventory.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "platform/dos_path.h"
#include "platform/process.h"
#include "platform/work_tree.h"
#include "shared/executor.h"
#include "tester/logs.h"
#include "tester/run_program.h"

namespace kestrune {

namespace {

// Serves both as the file name looked for in the program directories and as the name shown in log
// messages.
constexpr const char* kListerName = "kestrune-inventory";

// Takes both letter cases. -1 marks a character that is no hex digit, which Unescape turns into a
// refusal.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Turns %XX back into the byte it stands for, so "A%20B" becomes "A B". Returns false on a bad or
// cut escape; *out then holds only the part decoded so far and must not be used.
bool Unescape(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // Both digits must exist: "%20" at the end of the text is fine, "%2" is refused.
    if (i + 2 >= text.size()) return false;
    int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    // The loop's own step passes the '%', this one the two digits.
    i += 2;
  }
  return true;
}

// The next blank-separated word of `line` from *pos.
std::string_view Word(std::string_view line, size_t* pos) {
  // Exactly one blank is passed, so two in a row yield an empty word, which ParseEntry then
  // refuses. At the end of the line *pos stays at its size, which keeps the caller's substr valid.
  size_t start = *pos;
  size_t end = line.find(' ', start);
  if (end == std::string_view::npos) end = line.size();
  *pos = end < line.size() ? end + 1 : end;
  return line.substr(start, end - start);
}

// Reads type, size, encrypted flag and name, in that order: "file 120 0 A%20B.TXT" is a plain file
// of 120 bytes called "A B.TXT". An empty name gets through here; InventoryRejection deals with
// it.
bool ParseEntry(std::string_view line, InventoryEntry* e) {
  size_t pos = 0;
  std::string_view type = Word(line, &pos);
  std::string_view size = Word(line, &pos);
  std::string_view encrypted = Word(line, &pos);
  std::string_view name = line.substr(pos);
  if (type == "file")
    e->kind = InventoryKind::kFile;
  else if (type == "dir")
    e->kind = InventoryKind::kDirectory;
  else if (type == "link")
    e->kind = InventoryKind::kLink;
  else if (type == "other")
    e->kind = InventoryKind::kOther;
  else
    return false;
  if (size == "-") {
    e->size = -1;
  } else {
    // Eighteen digits stay below 10^18, so the sum cannot overflow a long long.
    if (size.empty() || size.size() > 18) return false;
    long long v = 0;
    for (char c : size) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    e->size = v;
  }
  if (encrypted != "0" && encrypted != "1") return false;
  e->encrypted = encrypted == "1";
  // Blanks in names arrive as %20, so a bare one means the line has too many fields.
  if (name.find(' ') != std::string_view::npos) return false;
  return Unescape(name, &e->name);
}

// Changes only a to z and does not depend on the locale; bytes above 127 stay as they are.
std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The key two names collide under: the path, upper case.
std::string CollisionKey(std::string_view name) { return UpperAscii(InventoryPath(name)); }

// The key a listed name and a tree name match under: the collision key with
// each run of bytes above 127 made one byte 0x80.
std::string MatchKey(std::string_view path) {
  // Lets names match when a tool changed their encoding: an accented letter may be the two bytes
  // C3 A9 in one place and a single 82 in the other, and both end up as one 0x80. Different names
  // can share a key this way, so callers must allow for several entries under it.
  std::string key;
  for (char c : CollisionKey(path)) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      if (!key.empty() && key.back() == '\x80') continue;
      key.push_back('\x80');
    } else {
      key.push_back(c);
    }
  }
  return key;
}

// Why a name is unsafe to extract, or nullptr.
const char* UnsafeName(std::string_view name) {
  // Judges the raw name, before InventoryPath drops leading separators and would hide that it was
  // absolute.
  if (name.find('\0') != std::string_view::npos) return "a NUL in the name";
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return "an absolute name";
  // "C:FILE" is refused even without a separator after the colon.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return "a drive letter";
  // Walks the components, with both slashes as separators. Only a component that is exactly ".."
  // counts: "A\..\B" is refused, "A..B" is not.
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return "a \"..\" component";
    start = end + 1;
  }
  return nullptr;
}

// Makes a name fit for a log line: bytes outside printable ASCII become \xNN, so a line feed in a
// name cannot start a new line. The result is cut to 120 characters, with "..." added.
std::string Printable(std::string_view name) {
  std::string out;
  // The unsigned type matters: a negative char would be widened and print as FFFFFF82 in place of
  // 82.
  for (unsigned char c : name) {
    if (c >= ' ' && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out.size() > 120 ? out.substr(0, 120) + "..." : out;
}

}  // namespace

// Every refusal returns a fresh Inventory, which is kMalformed by default and holds no entries, so
// a caller never sees half a listing. Lines must end in a line feed and the last one must be END;
// that is how output cut off midway is told from a finished listing.
Inventory ParseInventory(std::string_view text) {
  Inventory inv;
  inv.outcome = InventoryOutcome::kMalformed;
  bool ended = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) return Inventory{};  // no line end: cut off
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    // Any line after END, even an empty one, spoils the listing.
    if (ended) return Inventory{};
    if (line.rfind("ENTRY ", 0) == 0) {
      InventoryEntry e;
      if (!ParseEntry(line.substr(6), &e)) return Inventory{};
      inv.entries.push_back(std::move(e));
      continue;
    }
    if (line.rfind("END ", 0) != 0) return Inventory{};
    // The outcome is the first word and the rest is free text: "END error bad header" gives kError
    // with "bad header". Without a blank the detail is empty.
    std::string_view rest = line.substr(4);
    size_t blank = rest.find(' ');
    std::string_view outcome = rest.substr(0, blank);
    std::string_view detail = blank == std::string_view::npos ? "" : rest.substr(blank + 1);
    struct Named {
      std::string_view word;
      InventoryOutcome outcome;
    };
    static constexpr Named kOutcomes[] = {
        {"complete", InventoryOutcome::kComplete}, {"unknown", InventoryOutcome::kUnknown},
        {"encrypted", InventoryOutcome::kEncrypted}, {"repeated", InventoryOutcome::kRepeated},
        {"limit", InventoryOutcome::kLimit},         {"error", InventoryOutcome::kError},
    };
    bool known = false;
    for (const Named& n : kOutcomes) {
      if (n.word == outcome) {
        inv.outcome = n.outcome;
        known = true;
      }
    }
    if (!known) return Inventory{};
    inv.errorText = std::string(detail);
    ended = true;
  }
  if (!ended) return Inventory{};
  // An unknown format cannot have entries, so the two together contradict each other.
  if (inv.outcome == InventoryOutcome::kUnknown && !inv.entries.empty()) return Inventory{};
  return inv;
}

// Leaves ".." components in place and resolves nothing, so UnsafeName has to look at the raw name
// as well. A name made only of separators and "." gives an empty path.
std::string InventoryPath(std::string_view name) {
  std::string out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out;
}

// Checks the entries before the outcome, so a listing that broke off still reports an unsafe or
// repeated name among the entries it did give. The first reason found wins: unsafe names, then
// collisions, encrypted entries and last how the listing ended.
const char* InventoryRejection(const Inventory& inv, std::string* detail) {
  detail->clear();
  // No verdict is possible without a listing. nullptr here does not mean that the archive was
  // found good; the caller must look at the outcome too.
  if (inv.outcome == InventoryOutcome::kUnknown || inv.outcome == InventoryOutcome::kMalformed)
    return nullptr;
  for (const InventoryEntry& e : inv.entries) {
    const char* why = UnsafeName(e.name);
    // A directory may reduce to nothing, as "./" does for the root, but a file or link needs a
    // name of its own.
    if (!why && e.kind != InventoryKind::kDirectory && InventoryPath(e.name).empty())
      why = "an empty name";
    if (why) {
      *detail = Printable(e.name) + ": " + why;
      return "Kestrune> Unsafe name in archive";
    }
  }
  std::map<std::string, InventoryKind> seen;
  for (const InventoryEntry& e : inv.entries) {
    std::string key = CollisionKey(e.name);
    if (key.empty()) continue;  // the root itself ("./")
    // "Readme.txt" and "README.TXT" share a key, so the second would overwrite the first on a file
    // system that ignores case. emplace keeps the first kind, against which later entries are
    // compared.
    auto [it, fresh] = seen.emplace(key, e.kind);
    if (!fresh && !(it->second == InventoryKind::kDirectory && e.kind == InventoryKind::kDirectory)) {
      *detail = Printable(e.name) + ": a second entry of the name";
      return "Kestrune> Duplicate name in archive";
    }
  }
  for (const InventoryEntry& e : inv.entries) {
    if (e.encrypted) {
      *detail = Printable(e.name) + ": encrypted";
      return "Kestrune> Encrypted archive";
    }
  }
  // Reached when no single entry was at fault. kComplete falls to the default and is accepted.
  switch (inv.outcome) {
    case InventoryOutcome::kEncrypted:
      *detail = "the list of names is encrypted";
      return "Kestrune> Encrypted archive";
    case InventoryOutcome::kRepeated:
      *detail = "an entry repeats";
      return "Kestrune> Damaged archive";
    case InventoryOutcome::kError:
      *detail = inv.errorText.empty() ? "the listing failed" : Printable(inv.errorText);
      return "Kestrune> Damaged archive";
    case InventoryOutcome::kLimit:
      *detail = "more entries than the tester lists";
      return "Kestrune> Archive too large to test";
    default:
      return nullptr;
  }
}

// Works in two directions: the walk looks up each tree entry among the listed ones and marks it
// found, then a last loop looks for listed entries that were not marked. Without the marks a
// skipped file would go unnoticed.
bool TreeMatchesInventory(const Inventory& inv, const std::string& workDir,
                          std::string* difference) {
  difference->clear();
  // Listed entries by key; directories listed or implied.
  std::multimap<std::string, size_t> listed;
  std::set<std::string> directories;
  for (size_t i = 0; i < inv.entries.size(); ++i) {
    const InventoryEntry& e = inv.entries[i];
    std::string key = MatchKey(e.name);
    if (key.empty()) continue;
    // Collects the parents a path implies: "A/B/C.TXT" adds "A" and "A/B". Archives may list files
    // without listing their directories.
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
      directories.insert(key.substr(0, slash));
    if (e.kind == InventoryKind::kDirectory)
      directories.insert(key);
    else
      listed.emplace(key, i);
  }
  // Marks by index and not by key, since several entries can share a match key.
  std::vector<bool> found(inv.entries.size(), false);
  std::vector<std::string> path;  // the directories above the entry met
  bool same = true;
  // Keeps only the first difference; later ones change nothing.
  auto differ = [&](const std::string& text) {
    if (same) *difference = text;
    same = false;
  };
  bool walked = dos::MakeWorkTreeReadable(workDir, [&](const dos::TreeEntry& t) {
    // Cuts the path back to the parents of this entry. It relies on the walk giving a directory
    // before its contents, with depth 0 at the top: after "A/B/X", an entry of depth 1 leaves just
    // "A".
    path.resize(static_cast<size_t>(t.depth));
    std::string full;
    for (const std::string& p : path) full += p + "/";
    full += t.name;
    std::string key = MatchKey(full);
    if (t.kind == dos::TreeKind::Directory) {
      path.push_back(t.name);
      if (directories.count(key) == 0) differ(Printable(full) + ": a directory the archive lacks");
      return true;
    }
    auto range = listed.equal_range(key);
    // Looks for an entry of this key that is still free and of a fitting kind. Each listed entry
    // can account for one tree entry only, so a surplus file whose key is already used up is
    // reported.
    for (auto it = range.first; it != range.second; ++it) {
      const InventoryEntry& e = inv.entries[it->second];
      if (found[it->second]) continue;
      // kOther accepts whatever is not a directory, as directories were dealt with above.
      bool kindFits = e.kind == InventoryKind::kOther ||
                      (e.kind == InventoryKind::kFile && t.kind == dos::TreeKind::File) ||
                      (e.kind == InventoryKind::kLink && t.kind == dos::TreeKind::Other);
      if (!kindFits) continue;
      found[it->second] = true;
      if (e.kind == InventoryKind::kFile && e.size >= 0) {
        // A listed size of 5,000,000,000 is compared as 4,294,967,295, the value the walk reports
        // for a file that large.
        long long saturated = e.size > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : e.size;
        if (saturated != static_cast<long long>(t.size))
          differ(Printable(full) + ": " + std::to_string(t.size) + " bytes, listed with " +
                 std::to_string(e.size));
      }
      return false;
    }
    differ(Printable(full) + ": an entry the archive lacks");
    return false;
  });
  // A tree that could not be read in full counts as different, since the entries met so far prove
  // nothing about the rest.
  if (!walked) differ("the work directory could not be read");
  // Directories and kOther entries may be missing from the tree; files and links may not. The loop
  // ends at the first difference.
  for (size_t i = 0; i < inv.entries.size() && same; ++i) {
    const InventoryEntry& e = inv.entries[i];
    if ((e.kind == InventoryKind::kFile || e.kind == InventoryKind::kLink) && !found[i])
      differ(Printable(e.name) + ": listed, not extracted");
  }
  return same;
}

std::string InventoryProgram(const RunContext& ctx) {
  // The order gives the configured program directory precedence over the one the running program
  // is in.
  for (const std::string& dir : {ctx.state.ProgramDir, dos::ExecutableDir(nullptr)}) {
    if (dir.empty()) continue;
    std::string path = dir + (dir.back() == '/' ? "" : "/") + kListerName;
    // A file that is there but not executable is passed over, and the search goes on.
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Checks for a stop request, the lister and the remaining time before starting anything.
// *inventory is reset first and filled only on success, so after any error it reads as kMalformed.
ResultCode TakeInventory(RunContext& ctx, const std::string& file, Inventory* inventory) {
  *inventory = Inventory{};
  if (dos::StopSignal() != 0) return kErrorStopped;
  const std::string program = InventoryProgram(ctx);
  char message[300];
  if (program.empty()) {
    std::snprintf(message, sizeof message, "Cannot find %s: %s not tested\n", kListerName,
                  ctx.state.CurrentFileName.c_str());
    LogAndMailError(ctx, message);
    return kErrorScanFailed;
  }
  // With no time left the lister is not started at all.
  if (TestTimeIsUp(ctx)) return ReportTimeLimit(ctx, kListerName);
  std::string output;
  SpawnOptions options;
  options.detached = true;
  // Two bounds apply: the limit for this one child and the deadline shared by the whole test of
  // the upload.
  options.timeLimitSeconds = ctx.config.TimeLimit;
  options.deadlineMillis = ctx.state.TestDeadline;
  // The lister stops itself after its cap of entries; more than that many
  // lines' worth is cut, and the listing then reads as malformed.
  constexpr size_t kMostOutput = 64u << 20;
  // Collects output up to 64 MiB (67,108,864 bytes), clips the chunk that crosses the limit and
  // drops the rest, so memory use stays bounded. The lambda refers to `output`, which has to
  // outlive the Spawn call.
  options.output = [&](std::string_view bytes) {
    if (output.size() < kMostOutput) output.append(bytes.substr(0, kMostOutput - output.size()));
  };
  // It only reads: confined as every child of an upload's test.
  ConfineChild(ctx, {}, &options);
  uint16_t status = ctx.executor.Spawn(program, PathArgument(file), options);
  // These two values must be tested before the general status check, or a timeout or a stop
  // request would be logged as a failed lister.
  if (status == kSpawnTimeLimit) return ReportTimeLimit(ctx, kListerName);
  if (status == kSpawnStopped) return kErrorStopped;
  Inventory parsed = ParseInventory(output);
  // Both conditions are needed: a lister can fail after writing a whole listing, or end with 0 and
  // write none.
  if (status != 0 || parsed.outcome == InventoryOutcome::kMalformed) {
    // Only the start of the output goes into the log, with line ends made blanks so the message
    // stays on one line.
    std::string said = output.substr(0, 160);
    for (char& c : said)
      if (c == '\n' || c == '\r') c = ' ';
    std::snprintf(message, sizeof message, "%s returned %d on %s without a listing: %s\n",
                  kListerName, static_cast<int>(status), ctx.state.CurrentFileName.c_str(),
                  said.c_str());
    LogAndMailError(ctx, message);
    CallerLogLine(ctx, message);
    return kErrorScanFailed;
  }
  *inventory = std::move(parsed);
  // Means only that a listing was obtained. It may still have ended in an error or at the cap,
  // which InventoryRejection judges.
  return kResultPass;
}

}  // namespace kestrune
