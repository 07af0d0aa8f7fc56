// The inventory lister: libarchive, reading from the file itself (so that a
// ZIP archive is read by its central directory and a self-extracting stub is
// passed over), and 7-Zip's listing for ARJ archives.
#include "inventory/list_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

namespace kestrune::inventory {

namespace {

// 7-Zip's listing is read up to this many bytes; an ARJ archive of more
// entries than the cap allows has given up its listing long before.
constexpr size_t kMaxListingBytes = 64u << 20;

struct Entry {
  const char* type = "other";
  long long size = -1;  // -1: not known
  bool encrypted = false;
  std::string name;
};

// Writes entries and the outcome, and keeps track of repeated names and of
// the cap.
class Listing {
 public:
  explicit Listing(std::FILE* out) : out_(out) {}

  // False when the listing must stop (the outcome is written then).
  bool Add(const Entry& e) {
    if (e.size >= 0)
      std::fprintf(out_, "ENTRY %s %lld %d %s\n", e.type, e.size, e.encrypted ? 1 : 0,
                   EscapeName(e.name).c_str());
    else
      std::fprintf(out_, "ENTRY %s - %d %s\n", e.type, e.encrypted ? 1 : 0,
                   EscapeName(e.name).c_str());
    if (!names_.insert(e.name).second) return End("repeated");
    if (static_cast<long>(names_.size()) >= kMaxEntries) return End("limit");
    return true;
  }
  bool End(std::string_view outcome, std::string_view text = {}) {
    std::string line = "END " + std::string(outcome);
    if (!text.empty()) {
      line += ' ';
      for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    std::fprintf(out_, "%s\n", line.c_str());
    return false;
  }
  size_t count() const { return names_.size(); }
  bool Written() { return std::fflush(out_) == 0 && !std::ferror(out_); }

 private:
  std::FILE* out_;
  std::set<std::string> names_;
};

const char* TypeOf(struct archive_entry* e) {
  if (archive_entry_hardlink(e)) return "other";
  switch (archive_entry_filetype(e)) {
    case AE_IFREG: return "file";
    case AE_IFDIR: return "dir";
    case AE_IFLNK: return "link";
    default: return "other";
  }
}

// libarchive's listing. False when it did not know the format.
bool ListWithLibarchive(const char* path, Listing& listing) {
  struct archive* a = archive_read_new();
  archive_read_support_filter_all(a);
  // Every archive format libarchive reads but mtree, whose reader opens
  // the files a text names on this machine's disk, and xar, a format no
  // upload tester configures, whose XML reader would bring libxml2 and ICU
  // into every run of the lister.
  archive_read_support_format_7zip(a);
  archive_read_support_format_ar(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_cpio(a);
  archive_read_support_format_iso9660(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_warc(a);
  archive_read_support_format_zip(a);
  // LZH names are in the code page of the DOS machine that made them:
  // read as code page 437 every byte has a character (libarchive's own
  // choice, Japanese Shift-JIS, fails on the others).
  archive_read_set_options(a, "lha:hdrcharset=CP437");
  bool known = true;
  if (archive_read_open_filename(a, path, 64 * 1024) != ARCHIVE_OK) {
    const char* text = archive_error_string(a);
    std::string why = text ? text : "cannot be read";
    if (why.find("Unrecognized archive format") != std::string::npos ||
        archive_format(a) == 0)
      known = false;
    else
      listing.End("error", why);
    archive_read_free(a);
    return known;
  }
  for (;;) {
    struct archive_entry* e = nullptr;
    int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) {
      listing.End("complete");
      break;
    }
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      const char* text = archive_error_string(a);
      std::string why = text ? text : "the list of entries cannot be read";
      if (listing.count() == 0 && archive_format(a) == 0) {
        known = false;
      } else if (archive_read_has_encrypted_entries(a) > 0 ||
                 why.find("ncrypt") != std::string::npos) {
        listing.End("encrypted", why);
      } else {
        listing.End("error", why);
      }
      break;
    }
    Entry entry;
    const char* name = archive_entry_pathname(e);
    if (!name) name = archive_entry_pathname_utf8(e);
    if (!name) {
      listing.End("error", "an entry's name cannot be read");
      break;
    }
    entry.name = name;
    entry.type = TypeOf(e);
    if (archive_entry_size_is_set(e)) entry.size = archive_entry_size(e);
    entry.encrypted = archive_entry_is_encrypted(e) != 0;
    if (!listing.Add(entry)) break;
    r = archive_read_data_skip(a);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      const char* text = archive_error_string(a);
      listing.End("error", text ? text : "an entry cannot be read");
      break;
    }
  }
  archive_read_free(a);
  return known;
}

// Runs 7-Zip (7z, or 7zz as Debian 12 names it) with `args`; its standard
// output and error (at most kMaxListingBytes) in *text, its exit status as returned.
int RunSevenZip(const std::vector<std::string>& args, std::string* text) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    return -1;
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) dup2(null, 0);
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> argv;
    std::string program = "7z";
    argv.push_back(program.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("7z", argv.data());
    execvp("7zz", argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  char buf[65536];
  bool cut = false;
  for (;;) {
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (text->size() + static_cast<size_t>(n) > kMaxListingBytes) {
      cut = true;
      kill(pid, SIGKILL);
      break;
    }
    text->append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (cut) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 7-Zip's technical listing (-slt) of an ARJ archive: after the line of
// dashes, one block of "Key = Value" lines per entry, blank lines between.
void ListArj(const char* path, Listing& listing) {
  std::string text;
  int status = RunSevenZip({"l", "-slt", "-tarj", "-p", "-sccUTF-8", "--", path}, &text);
  if (status == 127 || status == -1) {
    listing.End("unknown");
    return;
  }
  if (text.find("Can not open the file as") != std::string::npos ||
      text.find("Cannot open the file as") != std::string::npos ||
      text.find("Is not archive") != std::string::npos) {
    listing.End("unknown");
    return;
  }
  if (status == -2) {
    listing.End("limit");
    return;
  }
  std::istringstream in(text);
  std::string line;
  bool entries = false;
  Entry entry;
  bool open = false;
  bool stopped = false;
  std::string error;
  auto flush = [&]() {
    if (open && !stopped && !listing.Add(entry)) stopped = true;
    open = false;
    entry = Entry();
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("ERROR", 0) == 0 || line.rfind("Error", 0) == 0 ||
        line.rfind("Headers Error", 0) == 0 || line.rfind("Errors:", 0) == 0) {
      if (error.empty()) error = line;
    }
    if (!entries) {
      if (line == "----------") entries = true;
      continue;
    }
    if (line.empty()) {
      flush();
      if (stopped) return;
      continue;
    }
    size_t eq = line.find(" = ");
    std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : line.substr(eq + 3);
    if (key == "Path") {
      flush();
      if (stopped) return;
      open = true;
      entry.name = value;
      entry.type = "file";
    } else if (key == "Folder") {
      if (value == "+") entry.type = "dir";
    } else if (key == "Size") {
      char* end = nullptr;
      long long v = std::strtoll(value.c_str(), &end, 10);
      if (end && *end == 0 && !value.empty()) entry.size = v;
    } else if (key == "Encrypted") {
      entry.encrypted = value == "+";
    }
  }
  flush();
  if (stopped) return;
  if (status != 0 || !entries) {
    listing.End("error", error.empty() ? "7-Zip could not list the ARJ archive" : error);
    return;
  }
  listing.End("complete");
}

}  // namespace

std::string EscapeName(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (c >= '!' && c <= '~' && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool ListArchive(const char* path, std::FILE* out) {
  Listing listing(out);
  if (!ListWithLibarchive(path, listing)) ListArj(path, listing);
  return listing.Written();
}

}  // namespace kestrune::inventory
