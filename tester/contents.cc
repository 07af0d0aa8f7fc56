// Archive contents statistics and the age test: the extracted tree is walked
// for its file count and its newest and oldest file dates; uploads can get
// these figures added to their description, and every run can reject an
// archive whose files are too old.
//
// The statistics count files of every attribute (hidden, read-only ...) at
// every level. Files in subdirectories whose names begin with "." (hidden on
// POSIX) do not count, and symbolic links are never followed (nor counted):
// the walks work relative to open directory handles, so a link planted in an
// upload cannot lead them outside the work directory. Each entry is read
// once, whatever its depth; the path given is native and is not translated.
//
// An upload's statistics are those of the tree as it was extracted, taken in
// the walk that makes it readable (see pipeline.cc): the tests between that
// walk and the statistics (the comment of an archive inside the upload is
// replaced in its extracted copy) never make the caller's files look newer
// than they came.
#include "tester/contents.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/text.h"
#include "platform/work_tree.h"
#include "tester/record_failure.h"
#include "tester/status_screen.h"

namespace kestrune {

namespace {

int DateYear(uint16_t date) { return (date >> 9) + 1980; }
int DateMonth(uint16_t date) { return (date >> 5) & 0x0F; }
int DateDay(uint16_t date) { return date & 0x1F; }

bool IsRecent(uint16_t date, const CheckDateValue& check) {
  int year = DateYear(date), month = DateMonth(date), day = DateDay(date);
  if (year != check.year) return year > check.year;
  if (month != check.month) return month > check.month;
  return day >= check.day;
}

// Shows one piece of the statistics notice after the one before; in run
// modes 1 and 2 the caller gets it too.
void ShowPiece(RunContext& ctx, const char* piece) {
  ctx.screen.PutText(piece);
  ctx.screen.Refresh();
  uint8_t mode = ctx.state.RunMode;
  if (mode == ModeUploadAnsi || mode == ModeUploadText) RemoteSend(ctx, piece);
}

// The statistics line of the description file; 0 (a line the file does not
// take is logged, and the tests go on).
ResultCode AddStatisticsLine(RunContext& ctx, const ContentsStatistics& stats) {
  const Configuration& config = ctx.config;
  std::string line;
  PrintAt(ctx, 25, 20, ctx.colours.LabelColour, ctx.colours.Background, "Added ");
  char buffer[64];
  const uint16_t newest = static_cast<uint16_t>(stats.NewestDate & 0xFFFF);
  const uint16_t oldest = static_cast<uint16_t>(stats.OldestDate & 0xFFFF);
  if (config.NumFiles) {
    std::snprintf(buffer, sizeof buffer, "Files: %lu  ", static_cast<unsigned long>(stats.FileCount));
    line += buffer;
    ShowPiece(ctx, "number of files ");
    if (config.Date || config.OldDate) ShowPiece(ctx, "and ");
  }
  if (config.Date) {
    std::snprintf(buffer, sizeof buffer, "New: %ld-%ld-%ld  ", static_cast<long>(DateMonth(newest)),
                  static_cast<long>(DateDay(newest)), static_cast<long>(DateYear(newest)));
    line += buffer;
    ShowPiece(ctx, "newest");
    if (config.OldDate) ShowPiece(ctx, "/");
  }
  if (config.OldDate) {
    std::snprintf(buffer, sizeof buffer, "Old: %ld-%ld-%ld  ", static_cast<long>(DateMonth(oldest)),
                  static_cast<long>(DateDay(oldest)), static_cast<long>(DateYear(oldest)));
    line += buffer;
    ShowPiece(ctx, "oldest");
  }
  if (config.Date || config.OldDate) ShowPiece(ctx, " file date ");
  if (!AppendDescriptionLine(ctx, line)) LogDescriptionWriteError(ctx);
  return kResultPass;
}

}  // namespace

CheckDateValue ComputeCheckDate(int16_t ageLimit) {
  dos::LocalTime today = dos::Now();
  int year = today.year;
  int month = today.month;
  for (int i = 0; i < ageLimit; ++i) {
    if (month == 1) {
      month = 12;
      --year;
    } else {
      --month;
    }
  }
  CheckDateValue check;
  check.year = static_cast<int16_t>(year);
  check.month = static_cast<uint8_t>(month);
  check.day = static_cast<uint8_t>(today.day);
  return check;
}

ContentsTally::ContentsTally(const Configuration& config) {
  stats_.CheckDate = ComputeCheckDate(config.AgeLimit);
}

bool ContentsTally::Add(const dos::TreeEntry& e) {
  if (e.kind == dos::TreeKind::Directory)
    return (e.attributes & (dos::kAttrHidden | dos::kAttrSystem)) == 0 && e.name[0] != '.';
  if (e.kind != dos::TreeKind::File) return false;
  ++stats_.FileCount;
  if (IsRecent(e.date, stats_.CheckDate)) ++stats_.RecentCount;
  if (e.date > newest_) newest_ = e.date;
  if (e.date < oldest_) oldest_ = e.date;
  return false;
}

std::unique_ptr<ContentsStatistics> ContentsTally::Result() const {
  auto stats = std::make_unique<ContentsStatistics>(stats_);
  stats->NewestDate = newest_;
  stats->OldestDate = stats_.FileCount != 0 ? oldest_ : 2147483647;
  return stats;
}

std::unique_ptr<ContentsStatistics> WalkContents(const Configuration& config,
                                                 const std::string& directory) {
  ContentsTally tally(config);
  // One walk of the whole tree, each entry's status read once.
  dos::WalkWorkTree(directory, true, [&](const dos::TreeEntry& e) { return tally.Add(e); });
  return tally.Result();
}

uint32_t CountContentsFiles(const std::string& directory) {
  uint32_t count = 0;
  dos::WalkWorkTree(directory, false, [&](const dos::TreeEntry& e) {
    if (e.kind == dos::TreeKind::Directory) return e.name[0] != '.';
    if (e.kind == dos::TreeKind::File) ++count;
    return false;
  });
  return count;
}

ResultCode ContentsAndAge(RunContext& ctx, const ContentsStatistics& statistics) {
  const Configuration& config = ctx.config;
  const ScreenColours& c = ctx.colours;
  const ContentsStatistics* stats = &statistics;

  if (UploadRun(ctx) && stats->FileCount != 0 &&
      (config.NumFiles || config.Date || config.OldDate)) {
    ResultCode r = AddStatisticsLine(ctx, *stats);
    if (r != kResultPass) return r;
  }

  if (config.AgeLimit != 0 && config.DatePercent != 0 && stats->FileCount != 0) {
    const CheckDateValue& check = stats->CheckDate;
    const std::string label =
        dos::Printf("Check date (after %d-%d-%d): ", check.month, check.day, check.year);
    PrintAt(ctx, 5, 10, c.LabelColour, c.Background, label);
    // The share in single precision, as it was always computed.
    float share = static_cast<float>(stats->RecentCount) / static_cast<float>(stats->FileCount) *
                  100.0f;
    int shown = static_cast<int>(share);
    const std::string percent = dos::Printf("%2d%%", shown);
    PrintAt(ctx, 35, 10, c.ValueColour, c.Background, percent);
    if (ctx.state.RunMode == ModeUploadText) RemoteSend(ctx, "\r\n" + label + percent);
    if (static_cast<float>(config.DatePercent) > share) {
      PrintAt(ctx, 70, 10, c.ResultColour, c.Background, " FAILED");
      return RecordFailure(ctx, "Kestrune> Archive too old!");
    }
    PrintAt(ctx, 70, 10, c.ResultColour, c.Background, " OK");
    if (ctx.state.RunMode == ModeUploadText) RemoteSend(ctx, " OK");
  }
  return kResultPass;
}

}  // namespace kestrune
