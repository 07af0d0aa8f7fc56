/*
 * Checks the statistics and the age test on real trees of small files whose modification dates are
 * set by hand. `Today` pins the clock that the check date is counted from, `FileOf` makes a file
 * of a chosen date, and `DosDate` packs the date expected for it. The walk tests look at the
 * counts and dates directly. The `ContentsAndAge` tests mostly start from an `AgeRun`: they change
 * its configuration first, then call `Run()`, which walks the tree and passes the result on, and
 * finally read the description file, the screen cells or the text sent to the caller.
 */
#include "tester/contents.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "shared/configuration.h"
#include "tests/support/checks_context.h"
#include "tests/support/test_support.h"

namespace kestrune {
namespace {

using testing_support::CheckRun;
using testing_support::WriteFile;

const std::string kPrefix = kContinuationPrefix;

// Fixes today's date for the object's life.
struct Today {
  // The fixed clock is shared state, not held in the object: the destructor resets it outright and
  // does not bring back an earlier fixed date, so two of these must not overlap in lifetime.
  Today(int year, int month, int day) {
    dos::LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = 12;
    dos::SetClockForTesting(t);
  }
  ~Today() { dos::ResetClock(); }
};

// Writes a file whose modification time is noon of the given local date.
void FileOf(const std::string& path, int year, int month, int day) {
  WriteFile(path, "x");
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // Noon leaves room on both sides, so an hour's daylight saving shift cannot move the file to a
  // neighbouring date; -1 lets `mktime` find out whether that shift applies.
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::mktime(&tm);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // An `ASSERT` in a helper returns only from the helper: the calling test is marked as failed but
  // runs on.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Year since 1980 from bit 9 up, month in bits 5 to 8, day in bits 0 to 4: 7 March 1995 is 15 *
// 512 + 3 * 32 + 7 = 7783. With the year on top, later dates are larger numbers, which is what
// lets the tally find the newest and oldest by plain comparison.
uint16_t DosDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Only month and year move, and the day is kept even where the month lacks it. From March 1995, 14
// steps give January 1994: two reach January 1995 and twelve more cross one year end. A limit of 0
// or below takes no step and leaves today's date.
TEST(ComputeCheckDate, StepsBackWholeMonths) {
  struct Case {
    int year, month, day;
    int16_t ageLimit;
    int checkYear, checkMonth, checkDay;
  } cases[] = {
      {1995, 3, 31, 1, 1995, 2, 31},  // 31 February is a valid check date
      {1995, 3, 7, 14, 1994, 1, 7},
      {1995, 3, 7, 12, 1994, 3, 7},
      {1995, 1, 15, 1, 1994, 12, 15},
      {1995, 3, 7, 0, 1995, 3, 7},
      {1995, 3, 7, -5, 1995, 3, 7},
      {2000, 12, 1, 36, 1997, 12, 1},
  };
  for (const Case& c : cases) {
    Today today(c.year, c.month, c.day);
    CheckDateValue d = ComputeCheckDate(c.ageLimit);
    EXPECT_EQ(d.year, c.checkYear) << c.ageLimit;
    EXPECT_EQ(d.month, c.checkMonth) << c.ageLimit;
    EXPECT_EQ(d.day, c.checkDay) << c.ageLimit;
  }
}

TEST(WalkContents, RecentFilesOnTheCheckDate) {
  Today today(1995, 3, 31);
  testing_support::ScratchDir dir;
  FileOf(dir / "MARCH1.TXT", 1995, 3, 1);
  FileOf(dir / "FEB28.TXT", 1995, 2, 28);
  FileOf(dir / "OLD.TXT", 1992, 11, 30);
  // The limit must be set before the walk, because the tally computes its check date when it is
  // constructed.
  Configuration config = EmptyConfiguration();
  config.AgeLimit = 1;
  auto stats = WalkContents(config, dir.path());
  EXPECT_EQ(stats->FileCount, 3);
  EXPECT_EQ(stats->RecentCount, 1);  // 1 March is after 31 February, 28 February is not
  EXPECT_EQ(stats->NewestDate, DosDate(1995, 3, 1));
  EXPECT_EQ(stats->OldestDate, DosDate(1992, 11, 30));
  EXPECT_EQ(stats->CheckDate.month, 2);
  EXPECT_EQ(stats->CheckDate.day, 31);
}

// The statistics are taken by WalkContents or, for an upload, in the walk
// that makes the extracted tree readable; the count alone by a walk of the
// names. All three see the same files.
TEST(WalkContents, EveryFileCountsButHiddenDirectoriesAndLinksDoNot) {
  // The files that must not count are dated before 1990, older than all that do, so one counted by
  // mistake shows in `OldestDate` as well as in the count. The six that count are TOP.TXT,
  // .hidden, NEWEST.TXT, .profile, READONLY.TXT and LATE.TXT.
  Today today(1995, 3, 7);
  testing_support::ScratchDir dir;
  testing_support::ScratchDir outside;
  FileOf(dir / "TOP.TXT", 1994, 6, 1);
  FileOf(dir / ".hidden", 1994, 6, 2);                 // a hidden file counts
  FileOf(dir / "SUB/DEEP/NEWEST.TXT", 1995, 3, 7);     // found below
  FileOf(dir / "SUB/.profile", 1990, 1, 1);            // hidden, one level down
  FileOf(dir / "SUB/READONLY.TXT", 1994, 6, 3);
  chmod((dir / "SUB/READONLY.TXT").c_str(), 0444);
  FileOf(dir / ".git/OLDEST.TXT", 1981, 1, 1);         // inside a hidden directory
  FileOf(dir / ".git/objects/OLD.TXT", 1982, 1, 1);    // and further down
  FileOf(dir / "SUB/.cache/OLD.TXT", 1983, 1, 1);      // a hidden one further down
  FileOf(dir / "SUB/AFTER/LATE.TXT", 1994, 6, 4);      // beside it
  FileOf(outside / "ELSEWHERE.TXT", 1980, 1, 2);
  // One link to a directory and one to a file, both leading to a file of 1980: following either
  // would change the oldest date.
  std::filesystem::create_directory_symlink(outside.path(), dir / "LINKDIR");
  std::filesystem::create_symlink(outside / "ELSEWHERE.TXT", dir / "LINK.TXT");

  // The same `Add` serves both walks; its return value for a directory tells the walk whether the
  // entries below count.
  ContentsTally tally(EmptyConfiguration());
  ASSERT_TRUE(
      dos::MakeWorkTreeReadable(dir.path(), [&](const dos::TreeEntry& e) { return tally.Add(e); }));
  const std::pair<const char*, std::unique_ptr<ContentsStatistics>> walks[] = {
      {"WalkContents", WalkContents(EmptyConfiguration(), dir.path())},
      {"the readable walk", tally.Result()},
  };
  for (const auto& [walk, stats] : walks) {
    SCOPED_TRACE(walk);
    EXPECT_EQ(stats->FileCount, 6);
    EXPECT_EQ(stats->NewestDate, DosDate(1995, 3, 7));
    EXPECT_EQ(stats->OldestDate, DosDate(1990, 1, 1));
    // With AgeLimit 0 the check date is today: only today's file is recent.
    EXPECT_EQ(stats->RecentCount, 1);
  }
  EXPECT_EQ(CountContentsFiles(dir.path()), 6u);
}

TEST(WalkContents, EmptyTreeAndFilesOnlyInSubdirectories) {
  testing_support::ScratchDir dir;
  std::filesystem::create_directories(dir / "A/B");
  auto empty = WalkContents(EmptyConfiguration(), dir.path());
  EXPECT_EQ(empty->FileCount, 0);
  EXPECT_EQ(empty->NewestDate, 0);
  // With no file counted, `Result()` gives this value in place of the tally's own starting value
  // of 0xFFFF, which would read as a date.
  EXPECT_EQ(empty->OldestDate, 2147483647);

  FileOf(dir / "A/ONE.TXT", 1993, 5, 6);
  FileOf(dir / "A/B/TWO.TXT", 1994, 7, 8);
  // The trailing slash checks that the directory may be given in either form.
  auto below = WalkContents(EmptyConfiguration(), dir.path() + "/");
  EXPECT_EQ(below->FileCount, 2);
  EXPECT_EQ(below->NewestDate, DosDate(1994, 7, 8));
  EXPECT_EQ(below->OldestDate, DosDate(1993, 5, 6));
}

// An archive of more files than a 16-bit count holds must not wrap to a
// small number (65,536 would count as none and skip the age test).
TEST(WalkContents, CountsBeyondSixteenBits) {
  testing_support::ScratchDir dir;
  // Cut to 16 bits this would be 3. The files are spread over 66 directories, 1000 in each but the
  // last, which takes 539.
  const int kFiles = 65536 + 3;
  for (int d = 0; d * 1000 < kFiles; ++d) {
    std::string sub = dir / ("D" + std::to_string(d));
    std::filesystem::create_directories(sub);
    for (int i = d * 1000; i < std::min(kFiles, (d + 1) * 1000); ++i)
      std::ofstream(sub + "/F" + std::to_string(i));
  }
  auto stats = WalkContents(EmptyConfiguration(), dir.path());
  EXPECT_EQ(stats->FileCount, static_cast<uint32_t>(kFiles));
  // The clock is not pinned here: the files carry the date they are created on, and with no age
  // limit the check date is today, so they all count as recent.
  EXPECT_EQ(stats->RecentCount, static_cast<uint32_t>(kFiles));
}

TEST(WalkContents, DatesBefore1980AreTheFirstDosDate) {
  testing_support::ScratchDir dir;
  FileOf(dir / "EPOCH.TXT", 1970, 1, 2);
  auto stats = WalkContents(EmptyConfiguration(), dir.path());
  // The packed form has no year below 1980, so the expected value is 1 January 1980, packed as 33.
  EXPECT_EQ(stats->OldestDate, DosDate(1980, 1, 1));
}

// A work directory of three files: 1 March 1995, 7 March 1995, 30 November 1992.
struct AgeRun {
  explicit AgeRun(RunModeValue mode = ModeUploadAnsi) : today(1995, 3, 7), run(mode) {
    run.ctx.config = EmptyConfiguration();
    work = run.dir / "WORK001";
    FileOf(work + "/A.TXT", 1995, 3, 1);
    FileOf(work + "/SUB/B.TXT", 1995, 3, 7);
    FileOf(work + "/C.TXT", 1992, 11, 30);
    run.SetDescription("FOO.ZIP         12345  03-07-95  typed text\n");
  }
  // Walks anew on each call, so settings changed after construction, `AgeLimit` among them, take
  // effect. The statistics are a temporary that lives until `ContentsAndAge` has returned.
  ResultCode Run() { return ContentsAndAge(run.ctx, *WalkContents(run.ctx.config, work)); }
  // Declared before `run` because members are initialised in this order: the date is fixed before
  // the run is built, and reset after it is destroyed.
  Today today;
  CheckRun run;
  std::string work;
};

TEST(ContentsAndAge, StatisticsLineAndConsoleText) {
  struct Case {
    bool numFiles, date, oldDate;
    std::string line, shown;
  } cases[] = {
      {true, true, true, "Files: 3  New: 3-7-1995  Old: 11-30-1992  ",
       "Added number of files and newest/oldest file date "},
      {true, false, false, "Files: 3  ", "Added number of files "},
      {false, true, false, "New: 3-7-1995  ", "Added newest file date "},
      {false, false, true, "Old: 11-30-1992  ", "Added oldest file date "},
      {true, true, false, "Files: 3  New: 3-7-1995  ", "Added number of files and newest file date "},
  };
  for (const Case& c : cases) {
    AgeRun t;
    t.run.ctx.config.NumFiles = c.numFiles;
    t.run.ctx.config.Date = c.date;
    t.run.ctx.config.OldDate = c.oldDate;
    EXPECT_EQ(t.Run(), 0);
    EXPECT_EQ(t.run.Description(), "FOO.ZIP         12345  03-07-95  typed text\n" + kPrefix + c.line + "\n");
    EXPECT_EQ(t.run.At(25, 20, c.shown.size()), c.shown);
  }
}

TEST(ContentsAndAge, PlainTextCallerGetsThePieces) {
  AgeRun t(ModeUploadText);
  t.run.ctx.config.NumFiles = t.run.ctx.config.Date = true;
  EXPECT_EQ(t.Run(), 0);
  // "Added " is missing because it is only printed on the screen; the pieces after it are also
  // sent to the caller.
  EXPECT_EQ(t.run.Remote(), "number of files and newest file date ");
}

TEST(ContentsAndAge, NoStatisticsWithoutFilesOrOutsideUploads) {
  for (RunModeValue mode : {ModeLocal, ModeTestAnsi, ModeTestQuiet}) {
    AgeRun t(mode);
    t.run.ctx.config.NumFiles = true;
    EXPECT_EQ(t.Run(), 0);
    EXPECT_EQ(t.run.Description(), "FOO.ZIP         12345  03-07-95  typed text\n");
  }
  AgeRun empty;
  // The directory is emptied but must exist for the walk. All settings are on, so only the file
  // count of 0 holds back both halves; for the age test that also avoids dividing by zero.
  std::filesystem::remove_all(empty.work);
  std::filesystem::create_directory(empty.work);
  empty.run.ctx.config.NumFiles = true;
  empty.run.ctx.config.AgeLimit = 1;
  empty.run.ctx.config.DatePercent = 100;
  EXPECT_EQ(empty.Run(), 0);
  EXPECT_EQ(empty.run.Description(), "FOO.ZIP         12345  03-07-95  typed text\n");
  EXPECT_EQ(empty.run.At(5, 10, 10), std::string(10, ' '));  // no age test shown
}

// Two of the three files are recent for limits 1 and 12, a share of 66.67. The unrounded share is
// compared, so 67 fails and 66 passes, while the screen shows it cut to 66%. Going back 28 months
// gives 7 November 1992, which takes in the file of 30 November too.
TEST(ContentsAndAge, SharesOfRecentFiles) {
  struct Shown {
    int16_t ageLimit, datePercent;
    int result;  // the result code expected
    std::string label, percent;
  } shown[] = {
      {12, 67, 1, "Check date (after 3-7-1994): ", "66%"},
      {12, 66, 0, "Check date (after 3-7-1994): ", "66%"},
      {1, 67, 1, "Check date (after 2-7-1995): ", "66%"},
      {28, 100, 0, "Check date (after 11-7-1992): ", "100%"},  // all recent
      {100, 100, 0, "Check date (after 11-7-1986): ", "100%"},
  };
  for (const Shown& s : shown) {
    AgeRun t;
    t.run.ctx.config.AgeLimit = s.ageLimit;
    t.run.ctx.config.DatePercent = s.datePercent;
    EXPECT_EQ(t.Run(), s.result) << s.ageLimit << " " << s.datePercent;
    EXPECT_EQ(t.run.At(5, 10, s.label.size()), s.label);
    EXPECT_EQ(t.run.At(35, 10, s.percent.size()), s.percent);
    EXPECT_EQ(t.run.At(70, 10, 7), s.result ? " FAILED" : " OK    ");
    std::string description = "FOO.ZIP         12345  03-07-95  typed text\n";
    if (s.result) description += kPrefix + "Kestrune> Archive too old!\n";
    EXPECT_EQ(t.run.Description(), description);
  }
}

TEST(ContentsAndAge, PercentShownInTwoColumns) {
  // 1 recent file of 12: 8.33, shown " 8%".
  Today today(1995, 3, 7);
  CheckRun run;
  run.ctx.config = EmptyConfiguration();
  run.SetDescription("X\n");
  std::string work = run.dir / "W";
  FileOf(work + "/NEW.TXT", 1995, 3, 7);
  for (int i = 0; i < 11; ++i) FileOf(work + "/OLD" + std::to_string(i), 1990, 1, 1);
  run.ctx.config.AgeLimit = 1;
  // The limit of 8 is below 8.33, so the run passes.
  run.ctx.config.DatePercent = 8;
  EXPECT_EQ(ContentsAndAge(run.ctx, *WalkContents(run.ctx.config, work)), 0);
  EXPECT_EQ(run.At(35, 10, 3), " 8%");
}

TEST(ContentsAndAge, AgeTestNeedsBothSettings) {
  // Either setting at 0 switches the test off, even where the other one would reject the archive.
  for (auto [ageLimit, datePercent] : {std::pair<int16_t, int16_t>{0, 100}, {12, 0}}) {
    AgeRun t;
    t.run.ctx.config.AgeLimit = ageLimit;
    t.run.ctx.config.DatePercent = datePercent;
    EXPECT_EQ(t.Run(), 0);
    EXPECT_EQ(t.run.At(5, 10, 10), std::string(10, ' '));
  }
}

TEST(ContentsAndAge, TestRunFailsButRecordsNothing) {
  AgeRun t(ModeTestAnsi);
  t.run.ctx.config.AgeLimit = 12;
  t.run.ctx.config.DatePercent = 100;
  // The failure still comes back as the result; only the line in the description is left out.
  EXPECT_EQ(t.Run(), 1);
  EXPECT_EQ(t.run.Description(), "FOO.ZIP         12345  03-07-95  typed text\n");
}

TEST(ContentsAndAge, PlainTextCallerGetsTheAgeTest) {
  AgeRun t(ModeUploadText);
  t.run.ctx.config.AgeLimit = 12;
  t.run.ctx.config.DatePercent = 50;
  EXPECT_EQ(t.Run(), 0);
  // No statistics setting is on, so the text sent begins with the age test; 66.67 is above the 50
  // required.
  EXPECT_EQ(t.run.Remote(), "\r\nCheck date (after 3-7-1994): 66% OK");
}

// A statistics line the description file does not take is logged, and the
// age test still runs and decides: an unwritable description never lets an
// old archive through.
TEST(ContentsAndAge, UnwritableDescriptionStillRunsTheAgeTest) {
  AgeRun t;
  t.run.ctx.config.NumFiles = true;
  t.run.ctx.config.AgeLimit = 12;
  // 100 is more than the share of 66.67, so a result of 1 shows that the age test decided after
  // the statistics step.
  t.run.ctx.config.DatePercent = 100;
  chmod(t.run.ctx.state.DescriptionFile.c_str(), 0444);
  EXPECT_EQ(t.Run(), 1);
  EXPECT_EQ(t.run.At(5, 10, 10), "Check date");
}

}  // namespace
}  // namespace kestrune
