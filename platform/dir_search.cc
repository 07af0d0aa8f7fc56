// Directory search; see dir_search.h.
#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace dos {
namespace {

// One part (name or extension) against its pattern: '*' any run of
// characters, '?' one character or nothing once the part has ended.
bool MatchPart(std::string_view pat, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  // The last '*' seen, and in mark the place in the name up to which it has matched. On a mismatch
  // the star takes one more character and matching resumes behind it: "A*B" on "AXBB" first lets
  // the star take "X", finds the pattern used up with a "B" left over, then lets it take "XB" and
  // succeeds.
  size_t star = std::string_view::npos;
  size_t mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || LowerAscii(pat[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && (pat[p] == '*' || pat[p] == '?')) ++p;
  // Anything left in the pattern is a character the name lacks: "AB" fails on "A".
  return p == pat.size();
}

// Name and extension: split at the last dot.
void Split(std::string_view s, std::string_view* name, std::string_view* ext) {
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    *name = s;
    *ext = {};
  } else {
    *name = s.substr(0, dot);
    *ext = s.substr(dot + 1);
  }
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (!pattern.empty() && pattern.find_first_not_of('*') == std::string_view::npos)
    return true;  // "*" alone: every name
  // "*.*" splits into two stars, and the second matches the empty extension of a name such as
  // "README".
  std::string_view pn, pe, nn, ne;
  Split(pattern, &pn, &pe);
  Split(name, &nn, &ne);
  return MatchPart(pn, nn) && MatchPart(pe, ne);
}

namespace {

// The matches of `last` in the open directory `dfd` (taken over and closed).
std::vector<DirEntry> SearchDirectory(int dfd, std::string_view last, uint8_t attributeMask) {
  std::vector<DirEntry> found;
  if (dfd < 0) return found;
  // Closes the descriptor if fdopendir fails; after a success the stream has it, and closing it
  // here too would be a double close.
  UniqueFd owner(dfd);
  DIR* d = fdopendir(dfd);
  if (!d) return found;
  (void)owner.Release();  // the directory stream closes it now
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  while (struct dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (!WildcardMatch(last, name)) continue;
    struct stat st;
    // The descriptor stays open under the stream until closedir, so entries are looked up relative
    // to it without building paths. One that vanished since readdir is passed over.
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;  // links, devices, FIFOs
    DirEntry entry;
    entry.name = std::string(name);
    entry.attributes = kAttrArchive;
    if (S_ISDIR(st.st_mode)) entry.attributes |= kAttrDirectory;
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) entry.attributes |= kAttrReadOnly;
    if (name[0] == '.') entry.attributes |= kAttrHidden;
    // Every special bit the entry has must be in the mask: a hidden directory needs both the
    // hidden and the directory bit. Read-only and archive are not in special and never exclude an
    // entry.
    if ((entry.attributes & special & ~attributeMask) != 0) continue;
    // Capped because the cast alone would wrap: a file of 4 GiB and 5 bytes would show as 5.
    entry.size = S_ISREG(st.st_mode)
                     ? (st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size))
                     : 0;
    ToDosDateTime(st.st_mtime, &entry.date, &entry.time);
    found.push_back(std::move(entry));
  }
  closedir(d);
  // readdir promises no order. Bytes compare with case, so "B" comes before "a".
  std::sort(found.begin(), found.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return found;
}

}  // namespace

std::vector<DirEntry> FindFiles(std::string_view pattern, uint8_t attributeMask) {
  std::vector<DirEntry> found;
  size_t sep = pattern.find_last_of("/\\");
  std::string dirPart;
  std::string_view last;
  if (sep != std::string_view::npos) {
    // The separator stays with the directory, so that "/X*" searches "/" and not an empty path,
    // which would mean the current directory.
    dirPart = std::string(pattern.substr(0, sep + 1));
    last = pattern.substr(sep + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':' &&
             std::isalpha(static_cast<unsigned char>(pattern[0]))) {
    dirPart = std::string(pattern.substr(0, 2));  // "C:*.*": the drive's directory
    last = pattern.substr(2);
  } else {
    last = pattern;
  }
  if (last.empty()) return found;
  std::string dir = dirPart.empty() ? std::string(".") : ToHostPath(dirPart);
  if (dir.empty()) dir = ".";
  // A failed open passes -1 on, which SearchDirectory answers with an empty list; O_DIRECTORY
  // makes an ordinary file fail in the same way.
  return SearchDirectory(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), last,
                         attributeMask);
}

std::vector<DirEntry> FindWorkFiles(std::string_view directory, std::string_view pattern,
                                    uint8_t attributeMask) {
  if (directory.empty() || pattern.empty()) return {};
  // open needs a terminated string, which a string_view does not promise.
  const std::string dir(directory);
  return SearchDirectory(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                         pattern, attributeMask);
}

}  // namespace dos
