// Names, dates and nesting of an extracted upload, through the walks over
// its tree: the contents statistics and the age test, the FILE_ID.DIZ or
// DESC.SDI lookup, DELETE.PCB matching and the search for embedded archives.
//
// The input is DELETE.PCB's text, a zero byte, and up to 48 entries of the
// tree, each four bytes and a name: a byte whose low two bits give the kind
// (file, directory, symbolic link, read-only file) and whose next five bits
// the level below the work directory (at most one more than the last
// directory made), two bytes of DOS date (with the high bit of the first
// byte set, a date far before 1980 or after 2107 instead), the name's
// length and the name: any bytes, a '/' becomes '\' and a zero byte '_'. A
// link points, as the name's first byte picks, at a directory beside the
// work directory, at "/", "..", ".", a file outside or nowhere. The
// archiver does not exist, so a removal or an embedded archive ends in its
// find test.
//
// Nothing outside the work directory may change: the directory beside it
// keeps its two files (one of them an archive whose name has a blank, which
// the embedded search would rename), and the upload stays as it was; the
// walk counts no more files than were made, as it never follows a link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dos_file.h"
#include "tester/contents.h"
#include "tester/description.h"
#include "tester/embedded.h"
#include "tester/modify.h"

namespace {

using fuzz_support::Require;

constexpr size_t kMaxEntries = 48;
constexpr size_t kMaxLevel = 12;

// Seconds since 1970 of a file date from the entry's two bytes.
time_t EntryTime(uint8_t high, uint8_t low) {
  if (high & 0x80) {
    // Far dates: from 1601 on, in steps of about 36 days.
    const int64_t step = int64_t{1} << 22;
    const int64_t start = -11644473600;
    return static_cast<time_t>(start + (((high & 0x7F) << 8) | low) * step);
  }
  const uint16_t date = static_cast<uint16_t>(high << 8 | low);
  struct tm tm {};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

void SetTime(const std::string& path, time_t t) {
  struct timespec times[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Builds the tree; returns the number of ordinary files made.
uint32_t BuildTree(const std::string& work, const std::string& outside, std::string_view input) {
  std::vector<std::string> levels{work};
  uint32_t files = 0;
  size_t entries = 0;
  while (input.size() >= 4 && entries++ < kMaxEntries) {
    const std::string_view entry = input.substr(0, 4 + static_cast<uint8_t>(input[3]));
    input.remove_prefix(entry.size() < input.size() ? entry.size() : input.size());
    const uint8_t head = static_cast<uint8_t>(entry[0]);
    std::string name(entry.substr(4));
    if (name.empty()) continue;
    for (char& c : name) {
      if (c == '/') c = '\\';
      if (c == '\0') c = '_';
    }
    if (name == "." || name == ".." || name.size() > 255) continue;
    size_t level = (head >> 2) & 0x1F;
    if (level >= levels.size()) level = levels.size() - 1;
    const std::string path = levels[level] + "/" + name;
    const time_t t = EntryTime(static_cast<uint8_t>(entry[1]), static_cast<uint8_t>(entry[2]));
    switch (head & 3) {
      case 0:
      case 3: {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (fd < 0) break;
        (void)!write(fd, name.data(), name.size() % 8);
        close(fd);
        ++files;
        SetTime(path, t);
        if ((head & 3) == 3) chmod(path.c_str(), 0444);
        break;
      }
      case 1:
        if (mkdir(path.c_str(), 0755) != 0) break;
        levels.resize(level + 1);
        if (levels.size() <= kMaxLevel) levels.push_back(path);
        break;
      case 2: {
        const std::string targets[] = {outside, "/", "..", ".", outside + "/keep", "nowhere"};
        const std::string& target = targets[static_cast<uint8_t>(name[0]) % 6];
        if (symlink(target.c_str(), path.c_str()) == 0) SetTime(path, t);
        break;
      }
    }
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  const std::string dir = ScratchDir();
  std::vector<std::string> parts = SplitInput(data, size, 2);
  WriteBytes(dir + "/DELETE.PCB", parts[0]);
  const std::string outside = dir + "/OUTSIDE";
  (void)dos::MakeDirectory(outside);
  WriteBytes(outside + "/keep", "kept");
  WriteBytes(outside + "/MY UP.ZIP", "PK");
  WriteBytes(dir + "/FOO.ZIP", "PK");
  WriteBytes(dir + "/DESC.TXT", "FOO.ZIP             2  03-07-95  typed\r\n");
  const std::string work = dir + "/WORK000";
  (void)dos::MakeDirectory(work);
  const uint32_t made = BuildTree(work, outside, parts[1]);

  auto ctx = std::make_unique<kestrune::RunContext>();
  PrepareContext(*ctx);
  auto& c = ctx->config;
  kestrune::SetField(c.DataPath, "WORK");
  c.AgeLimit = static_cast<int16_t>(size % 48);
  c.DatePercent = static_cast<int16_t>(size % 101);
  c.NumFiles = c.Date = c.OldDate = true;
  c.FailNoDIZ = size % 2 == 0;
  c.DeleteFiles = true;
  c.ArchiverCount = 2;
  kestrune::SetField(c.Archivers[0].archiver, "NOSUCHARC");
  kestrune::SetField(c.Archivers[0].extension, "ZIP");
  kestrune::SetField(c.Archivers[1].archiver, "NOSUCHARC");
  kestrune::SetField(c.Archivers[1].extension, "A?J");
  ctx->state.RunMode = kestrune::ModeUploadQuiet;
  ctx->state.DescriptionFile = dir + "/DESC.TXT";
  ctx->state.CurrentFileName = "FOO.ZIP";

  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return 0;
  // The walk that makes the tree readable takes the statistics as a walk of
  // their own finds them afterwards.
  kestrune::ContentsTally tally(c);
  (void)dos::MakeWorkTreeReadable(work, [&](const dos::TreeEntry& e) { return tally.Add(e); });
  std::unique_ptr<kestrune::ContentsStatistics> read = tally.Result();
  std::unique_ptr<kestrune::ContentsStatistics> stats = kestrune::WalkContents(c, work);
  Require(stats->FileCount <= made && stats->RecentCount <= stats->FileCount);
  Require(kestrune::CountContentsFiles(work) == stats->FileCount);
  Require(read->FileCount == stats->FileCount && read->NewestDate == stats->NewestDate &&
          read->OldestDate == stats->OldestDate && read->RecentCount == stats->RecentCount);
  (void)kestrune::ImportDescription(*ctx, work, *stats);
  (void)kestrune::RemoveListedFiles(*ctx, 0, work, dir + "/FOO.ZIP");
  (void)kestrune::TestEmbeddedArchives(*ctx, work);
  if (chdir(old) != 0) std::abort();

  Require(ReadBytes(outside + "/keep") == "kept");
  Require(ReadBytes(outside + "/MY UP.ZIP") == "PK");
  size_t beside = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(outside, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++beside;
  Require(beside == 2);
  Require(ReadBytes(dir + "/FOO.ZIP") == "PK");
  return 0;
}
