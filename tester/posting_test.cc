// Offline and refresh posting against a generated host node: the listing
// lines byte for byte, the description read back and rewritten, the copies
// into the upload directories and the listing files, and the files a REFRESH
// run picks.
#include "tester/posting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::Shell;
using testing_support::WriteFile;

uint16_t DosDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

const std::string kPrefix = kContinuationPrefix;

TEST(ListingHead, NameSizeAndDateInTheirColumns) {
  const struct {
    const char* name;
    uint32_t size;
    uint16_t date;
    const char* head;
  } cases[] = {
      {"FOO.ZIP", 123456, DosDate(1995, 3, 7), "FOO.ZIP        123456  03-07-95  "},
      {"FOO.ZIP", 7, DosDate(2001, 1, 2), "FOO.ZIP             7  01-02-01  "},
      {"ABCDEFGH.ZIP", 32768, DosDate(1980, 12, 31), "ABCDEFGH.ZIP    32768  12-31-80  "},
      {"A", 99999999, DosDate(2099, 10, 10), "A            99999999  10-10-99  "},
      // Sizes are never cut or wrapped: a ninth digit widens the column.
      {"BIG.ZIP", 123456789, DosDate(2024, 6, 30), "BIG.ZIP      123456789  06-30-24  "},
      {"BIG.ZIP", 4294967295u, DosDate(2107, 12, 31), "BIG.ZIP      4294967295  12-31-07  "},
      // So does a name longer than DOS allows.
      {"a-long-unix-name.zip", 1, DosDate(1990, 1, 1),
       "a-long-unix-name.zip       1  01-01-90  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListingHead(c.name, c.size, c.date), c.head);
  }
  EXPECT_EQ(ListingHead("FOO.ZIP", 1, DosDate(1995, 3, 7)).size(), 33u);
  // A name of 13 characters keeps a blank before a size of 8 digits.
  EXPECT_EQ(ListingHead("ABCDEFGHI.ZIP", 12345678, DosDate(1995, 3, 7)),
            "ABCDEFGHI.ZIP 12345678  03-07-95  ");
}

// Wherever a first line is read back, its head ends two blanks after the
// date: 33 columns in the host's layout, more when a long name or size
// widened it; a date-like text further on is description.
TEST(ListingHead, HeadLengthEndsTwoBlanksAfterTheDate) {
  const struct {
    std::string line;
    size_t length;
  } cases[] = {
      {"FOO.ZIP        123456  03-07-95  Text", 33},
      {"FOO.ZIP        123456  03-07-95", 33},
      {"BIG.ZIP      123456789  06-30-24  Text", 34},
      {"a-long-unix-name.zip       1  01-01-90  Text", 40},
      {"ABCDEFGHI.ZIP 12345678  03-07-95  Text", 34},
      {"FOO.ZIP        123456  xx-xx-xx  Version 2  12-25-95 notes", 33},
      {"short", 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ListingHeadLength(c.line), c.length);
  }
}

class PostingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node_ = host_node::MakeNode(scratch_ / "node");
    for (const auto& [name, value] : node_.environment)
      env_.push_back(std::make_unique<ScopedEnv>(name.c_str(), value.c_str()));
    fs::create_directories(scratch_ / "kestrune");
    ctx_.config = EmptyConfiguration();
    ctx_.state.ProgramDir = scratch_ / "kestrune/";
    ctx_.state.RunMode = ModeUploadQuiet;
    cwd_ = std::make_unique<ScopedCwd>(node_.dir);
    // The file to post, outside the host's directories.
    upload_ = scratch_ / "offline/FOO.ZIP";
    WriteFile(upload_, std::string(123456, 'z'));
    SetDate(upload_, "1995-03-07 12:00");
  }

  static void SetDate(const std::string& path, const std::string& when) {
    ASSERT_EQ(Shell("touch -d '" + when + "' '" + path + "'"), 0);
  }
  std::string OwnLog() const { return ReadFile(scratch_ / "kestrune/KESTRUNE.LOG"); }

  testing_support::ScratchDir scratch_;
  host_node::Node node_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<ScopedCwd> cwd_;
  RunContext ctx_;
  std::string upload_;
  const std::string desc_ = "TEMPPCB.DSC";
};

TEST_F(PostingTest, OfflineLineIsThePlaceholderDescription) {
  ASSERT_EQ(WriteOfflineLine(ctx_, upload_, desc_), PostingError::kNone);
  EXPECT_EQ(ReadFile(node_.dir + "/TEMPPCB.DSC"),
            "FOO.ZIP        123456  03-07-95  Kestrune offline upload (no FILE_ID.DIZ)\r\n");
  // A date in 2001, and an old description emptied first.
  SetDate(upload_, "2001-01-02 08:00");
  ASSERT_EQ(WriteOfflineLine(ctx_, upload_, desc_), PostingError::kNone);
  EXPECT_EQ(ReadFile(node_.dir + "/TEMPPCB.DSC"),
            "FOO.ZIP        123456  01-02-01  Kestrune offline upload (no FILE_ID.DIZ)\r\n");
}

TEST_F(PostingTest, OfflineLineNeedsTheFileAndAWritableDescription) {
  EXPECT_EQ(WriteOfflineLine(ctx_, scratch_ / "offline/NONE.ZIP", desc_),
            PostingError::kFileMissing);
  EXPECT_FALSE(Exists(node_.dir + "/TEMPPCB.DSC"));
  WriteFile(node_.dir + "/TEMPPCB.DSC", "kept\r\n");
  ASSERT_EQ(dos::SetAttributes(node_.dir + "/TEMPPCB.DSC", dos::kAttrReadOnly), 0);
  EXPECT_EQ(WriteOfflineLine(ctx_, upload_, desc_), PostingError::kDescriptionFile);
  EXPECT_EQ(ReadFile(node_.dir + "/TEMPPCB.DSC"), "kept\r\n");
}

// The description as the tests of a run leave it: the placeholder replaced,
// a long line, a blank line (prefix only) and a failure reason.
const std::string kTestedDescription =
    "FOO.ZIP        123456  03-07-95  A fine upload of some sort\r\n" +
    kPrefix + "0123456789012345678901234567890123456789012345678901234567890\r\n" +
    kPrefix + "\r\n" +
    kPrefix + "Kestrune> Archive too old!\r\n";

// The same, read back and written again: the 60 characters cut to 45.
const std::string kPostedLines =
    "FOO.ZIP        123456  03-07-95  A fine upload of some sort\r\n" +
    kPrefix + "012345678901234567890123456789012345678901234\r\n" +
    kPrefix + "\r\n" +
    kPrefix + "Kestrune> Archive too old!\r\n";

TEST_F(PostingTest, EachKindRewritesTheDescriptionAndPostsOnlyOfflineFiles) {
  const struct {
    PostingKind kind;
    bool toPublic, toPrivate;
  } cases[] = {
      {PostingKind::kOfflinePassed, true, false},
      {PostingKind::kOfflineFailed, false, true},
      {PostingKind::kConvertedPassed, false, false},
      {PostingKind::kConvertedFailed, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    fs::remove(node_.publicUploadDir + "/FOO.ZIP");
    fs::remove(node_.privateUploadDir + "/FOO.ZIP");
    WriteFile(node_.publicListing, "");
    WriteFile(node_.privateListing, "");
    WriteFile(node_.dir + "/TEMPPCB.DSC", kTestedDescription);

    ASSERT_EQ(PostUpload(ctx_, upload_, desc_, c.kind), PostingError::kNone) << OwnLog();

    EXPECT_EQ(ReadFile(node_.dir + "/TEMPPCB.DSC"), kPostedLines);
    EXPECT_EQ(ReadFile(node_.publicListing), c.toPublic ? kPostedLines : "");
    EXPECT_EQ(ReadFile(node_.privateListing), c.toPrivate ? kPostedLines : "");
    EXPECT_EQ(Exists(node_.publicUploadDir + "/FOO.ZIP"), c.toPublic);
    EXPECT_EQ(Exists(node_.privateUploadDir + "/FOO.ZIP"), c.toPrivate);
    // The tested file stays where it was; the copy is the file, with its date.
    EXPECT_EQ(ReadFile(upload_).size(), 123456u);
    if (c.toPrivate) {
      uint16_t date = 0, time = 0;
      ASSERT_TRUE(dos::GetFileDateTime(node_.privateUploadDir + "/FOO.ZIP", &date, &time));
      EXPECT_EQ(date, DosDate(1995, 3, 7));
      EXPECT_EQ(ReadFile(node_.privateUploadDir + "/FOO.ZIP"), ReadFile(upload_));
    }
  }
}

TEST_F(PostingTest, ListingOnlyGrowsAndTheDescriptionCarriesTheNewName) {
  WriteFile(node_.publicListing, "OLD.ZIP          100  01-01-94  Already listed\r\n");
  // An upload converted to ZIP: a new name, size and date, under the
  // description the host wrote for the old name.
  std::string converted = scratch_ / "offline/NEW.ZIP";
  WriteFile(converted, "PK");
  SetDate(converted, "2024-12-01 10:00");
  WriteFile(node_.dir + "/TEMPPCB.DSC", "OLD.ARJ        999999  05-05-95  Converted upload\r\n");
  ASSERT_EQ(PostUpload(ctx_, converted, desc_, PostingKind::kConvertedPassed), PostingError::kNone);
  EXPECT_EQ(ReadFile(node_.dir + "/TEMPPCB.DSC"),
            "NEW.ZIP             2  12-01-24  Converted upload\r\n");
  // An offline file with a three-line description adds three lines.
  WriteFile(node_.dir + "/TEMPPCB.DSC",
            "FOO.ZIP        123456  03-07-95  Line one\r\n" + kPrefix + "Line two\r\n" + kPrefix +
                "Line three\r\n");
  ASSERT_EQ(PostUpload(ctx_, upload_, desc_, PostingKind::kOfflinePassed), PostingError::kNone);
  EXPECT_EQ(ReadFile(node_.publicListing),
            "OLD.ZIP          100  01-01-94  Already listed\r\n"
            "FOO.ZIP        123456  03-07-95  Line one\r\n" +
                kPrefix + "Line two\r\n" + kPrefix + "Line three\r\n");
}

TEST_F(PostingTest, ReadBackCutsLinesAndKeepsBlankOnes) {
  const struct {
    const char* what;
    std::string description, text;
  } cases[] = {
      {"head only", "FOO.ZIP        123456  03-07-95  \r\n", ""},
      {"short first line", "FOO.ZIP\r\n" + kPrefix + "next\r\n", "\n"
                                                                    "next\n"},
      {"empty file", "", ""},
      {"no final line end", "FOO.ZIP        123456  03-07-95  Text", "Text\n"},
      {"blank continuation", "FOO.ZIP        123456  03-07-95  a\r\n\r\n" + kPrefix + "b\r\n",
       "a\n\nb\n"},
      {"line over 78 characters",
       "FOO.ZIP        123456  03-07-95  " + std::string(100, 'x') + "\r\n" + kPrefix + "y\r\n",
       std::string(45, 'x') + "\ny\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(node_.dir + "/TEMPPCB.DSC", c.description);
    ASSERT_EQ(PostUpload(ctx_, upload_, desc_, PostingKind::kConvertedFailed), PostingError::kNone);
    // What WriteListing was given shows in the rewritten file.
    std::string expected;
    std::string head = "FOO.ZIP        123456  03-07-95  ";
    size_t pos = 0;
    bool first = true;
    while (first || pos < c.text.size()) {
      size_t end = c.text.find('\n', pos);
      if (end == std::string::npos) end = c.text.size();
      expected += (first ? head : kPrefix) + c.text.substr(pos, end - pos) + "\r\n";
      pos = end < c.text.size() ? end + 1 : end;
      first = false;
    }
    EXPECT_EQ(ReadFile(node_.dir + "/TEMPPCB.DSC"), expected);
  }
}

TEST_F(PostingTest, WriteListingWrapsTextAt45Characters) {
  std::string text = std::string(50, 'a') + "\n" + "\n" + "b";
  ASSERT_EQ(WriteListing(ctx_, upload_, text, desc_, PostingKind::kConvertedPassed), PostingError::kNone);
  EXPECT_EQ(ReadFile(node_.dir + "/TEMPPCB.DSC"),
            "FOO.ZIP        123456  03-07-95  " + std::string(45, 'a') + "\r\n" + kPrefix +
                "aaaaa\r\n" + kPrefix + "\r\n" + kPrefix + "b\r\n");
}

TEST_F(PostingTest, DescriptionIsReplacedNotRewrittenInPlace) {
  // A second name for the old file keeps the old text: the new one came in
  // through a rename, never through emptying the file.
  WriteFile(node_.dir + "/TEMPPCB.DSC", kTestedDescription);
  fs::create_hard_link(node_.dir + "/TEMPPCB.DSC", scratch_ / "old-description");
  ASSERT_EQ(PostUpload(ctx_, upload_, desc_, PostingKind::kConvertedPassed), PostingError::kNone);
  EXPECT_EQ(ReadFile(node_.dir + "/TEMPPCB.DSC"), kPostedLines);
  EXPECT_EQ(ReadFile(scratch_ / "old-description"), kTestedDescription);
  // No temporary file is left beside it.
  for (const auto& e : fs::directory_iterator(node_.dir))
    EXPECT_EQ(e.path().filename().string().find(".TEMPPCB"), std::string::npos);
}

TEST_F(PostingTest, HostFilesThatCannotBeReadGiveTheirCodes) {
  WriteFile(node_.dir + "/TEMPPCB.DSC", kTestedDescription);
  // The file itself.
  EXPECT_EQ(PostUpload(ctx_, scratch_ / "offline/NONE.ZIP", desc_, PostingKind::kOfflinePassed), PostingError::kFileMissing);
  // The description file.
  EXPECT_EQ(PostUpload(ctx_, upload_, "NONE.DSC", PostingKind::kOfflinePassed), PostingError::kDescriptionFile);
  // The conference record file named on line 31.
  fs::rename(node_.conferenceFile, node_.conferenceFile + ".away");
  EXPECT_EQ(PostUpload(ctx_, upload_, desc_, PostingKind::kOfflinePassed), PostingError::kConferenceFile);
  ConferenceError error = ConferenceError::kNone;
  EXPECT_TRUE(RefreshFileList(ctx_, &error).empty());
  EXPECT_EQ(error, ConferenceError::kRecordFile);
  fs::rename(node_.conferenceFile + ".away", node_.conferenceFile);
  // PCBOARD.DAT in the current directory.
  fs::rename(node_.pcboardDat, node_.pcboardDat + ".away");
  EXPECT_EQ(PostUpload(ctx_, upload_, desc_, PostingKind::kOfflinePassed), PostingError::kHostDataFile);
  EXPECT_TRUE(RefreshFileList(ctx_, &error).empty());
  EXPECT_EQ(error, ConferenceError::kHostDataFile);
  // Nothing was posted or rewritten on the way.
  EXPECT_EQ(ReadFile(node_.dir + "/TEMPPCB.DSC"), kTestedDescription);
  EXPECT_EQ(ReadFile(node_.publicListing), "");
  EXPECT_FALSE(Exists(node_.publicUploadDir + "/FOO.ZIP"));
}

TEST_F(PostingTest, NothingIsWrittenThroughAFileThatDidNotOpen) {
  WriteFile(node_.dir + "/TEMPPCB.DSC", kTestedDescription);
  // A read-only description file: left alone, nothing copied or listed.
  ASSERT_EQ(dos::SetAttributes(node_.dir + "/TEMPPCB.DSC", dos::kAttrReadOnly), 0);
  EXPECT_EQ(PostUpload(ctx_, upload_, desc_, PostingKind::kOfflinePassed), PostingError::kDescriptionFile);
  EXPECT_EQ(ReadFile(node_.dir + "/TEMPPCB.DSC"), kTestedDescription);
  EXPECT_FALSE(Exists(node_.publicUploadDir + "/FOO.ZIP"));
  EXPECT_EQ(ReadFile(node_.publicListing), "");
  ASSERT_EQ(dos::SetAttributes(node_.dir + "/TEMPPCB.DSC", 0), 0);

  // A read-only listing file: no copy either (a copy nobody lists is lost
  // to the host).
  WriteFile(node_.publicListing, "OLD.ZIP          100  01-01-94  Already listed\r\n");
  ASSERT_EQ(dos::SetAttributes(node_.publicListing, dos::kAttrReadOnly), 0);
  EXPECT_EQ(PostUpload(ctx_, upload_, desc_, PostingKind::kOfflinePassed), PostingError::kListingFile);
  EXPECT_EQ(ReadFile(node_.publicListing), "OLD.ZIP          100  01-01-94  Already listed\r\n");
  EXPECT_FALSE(Exists(node_.publicUploadDir + "/FOO.ZIP"));
  EXPECT_NE(OwnLog().find("Cannot open listing file"), std::string::npos) << OwnLog();

  // A copy that fails: no listing line for a file that is not there.
  WriteFile(node_.dir + "/TEMPPCB.DSC", kTestedDescription);
  fs::remove_all(node_.privateUploadDir);
  EXPECT_EQ(PostUpload(ctx_, upload_, desc_, PostingKind::kOfflineFailed), PostingError::kCopy);
  EXPECT_EQ(ReadFile(node_.privateListing), "");
  EXPECT_NE(OwnLog().find("Cannot copy"), std::string::npos) << OwnLog();
}

TEST_F(PostingTest, TheCopyIsNamedAfterTheFileFound) {
  // The driver hands a pattern of one match on unchanged, and a drive
  // without a separator stays in the entry: the copy still gets the name
  // of the file itself.
  ScopedEnv drive("KESTRUNE_DRIVE_O", (scratch_ / "offline").c_str());
  for (const std::string& given :
       {upload_, scratch_ / "offline/F*.ZIP", scratch_ / "offline/f?o.zip",
        std::string("O:FOO.ZIP"), std::string("o:f*.*")}) {
    SCOPED_TRACE(given);
    fs::remove_all(node_.publicUploadDir);
    fs::create_directories(node_.publicUploadDir);
    WriteFile(node_.publicListing, "");
    WriteFile(node_.dir + "/TEMPPCB.DSC", kTestedDescription);
    ASSERT_EQ(PostUpload(ctx_, given, desc_, PostingKind::kOfflinePassed), PostingError::kNone) << OwnLog();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(node_.publicUploadDir))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"FOO.ZIP"});
    EXPECT_TRUE(ReadFile(node_.publicUploadDir + "/FOO.ZIP") == ReadFile(upload_));
    EXPECT_EQ(ReadFile(node_.publicListing), kPostedLines);
  }
}

TEST_F(PostingTest, RefreshPostsAFileOfTheUploadDirectoryWhereItLies) {
  std::string inPlace = node_.publicUploadDir + "/NEW.ZIP";
  WriteFile(inPlace, "new upload");
  SetDate(inPlace, "1995-03-07 12:00");
  const std::string line = "NEW.ZIP            10  03-07-95  In place\r\n";
  WriteFile(node_.dir + "/TEMPPCB.DSC", line);
  ASSERT_EQ(PostUpload(ctx_, inPlace, desc_, PostingKind::kOfflinePassed), PostingError::kNone) << OwnLog();
  EXPECT_EQ(ReadFile(inPlace), "new upload");
  EXPECT_EQ(ReadFile(node_.publicListing), line);
  // Under another case the name still is the same file.
  std::string lower = node_.publicUploadDir + "/other.zip";
  WriteFile(lower, "lower case");
  WriteFile(node_.dir + "/TEMPPCB.DSC", "other.zip          10  03-07-95  Lower\r\n");
  ASSERT_EQ(PostUpload(ctx_, lower, desc_, PostingKind::kOfflinePassed), PostingError::kNone) << OwnLog();
  EXPECT_EQ(ReadFile(lower), "lower case");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(node_.publicUploadDir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NEW.ZIP", "other.zip"}));
}

// The placeholder of a file with a long name or a nine-digit size: the text
// starts two blanks after the date, and what is read back and posted holds
// nothing of the head.
TEST_F(PostingTest, AWidenedPlaceholderIsReadBackWithoutItsHead) {
  const std::string longName = scratch_ / "offline/LONGER-NAME.ZIP";  // 15 characters
  WriteFile(longName, "x");
  SetDate(longName, "1995-03-07 12:00");
  const std::string big = scratch_ / "offline/BIG.ZIP";
  WriteFile(big, "");
  fs::resize_file(big, 123456789);  // sparse: nine digits cost no disk
  SetDate(big, "1995-03-07 12:00");
  const std::string text = "Kestrune offline upload (no FILE_ID.DIZ)";
  for (const auto& [file, head] :
       {std::pair{longName, std::string("LONGER-NAME.ZIP       1  03-07-95  ")},
        std::pair{big, std::string("BIG.ZIP      123456789  03-07-95  ")}}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(WriteOfflineLine(ctx_, file, desc_), PostingError::kNone);
    EXPECT_EQ(ReadFile(node_.dir + "/TEMPPCB.DSC"), head + text + "\r\n");
    // Read back and written again (kind 2: no copy, no listing).
    ASSERT_EQ(PostUpload(ctx_, file, desc_, PostingKind::kConvertedPassed), PostingError::kNone);
    EXPECT_EQ(ReadFile(node_.dir + "/TEMPPCB.DSC"), head + text + "\r\n");
  }
}

// REFRESH looks up both listings: a file that failed went to the private
// one and is not tested and posted again.
TEST_F(PostingTest, RefreshSkipsTheFilesOfThePrivateListing) {
  const std::string dir = node_.publicUploadDir;
  for (const char* name : {"A.ZIP", "BAD.XYZ", "C.ZIP"}) WriteFile(dir + "/" + name, "x");
  WriteFile(node_.publicListing, "A.ZIP              1  03-07-95  Listed\r\n");
  WriteFile(node_.privateListing, "BAD.XYZ            1  03-07-95  Failed\r\n" + kPrefix +
                                      "Kestrune> Invalid format\r\n");
  ConferenceError error = ConferenceError::kRecordFile;
  EXPECT_EQ(RefreshFileList(ctx_, &error), (std::vector<std::string>{dir + "/C.ZIP"}));
  EXPECT_TRUE(IsListed(ctx_, dir + "/BAD.XYZ"));
  EXPECT_TRUE(IsListed(ctx_, dir + "/A.ZIP"));
  EXPECT_FALSE(IsListed(ctx_, dir + "/C.ZIP"));
}

TEST_F(PostingTest, RefreshPicksTheFilesTheListingDoesNotHoldYet) {
  const std::string dir = node_.publicUploadDir;
  for (const char* name : {"A.ZIP", "b.zip", "C.ZIP", "D.ARJ", ".hidden", "LONGER-THAN-13.ZIP"})
    WriteFile(dir + "/" + name, "x");
  fs::create_directories(dir + "/SUBDIR");
  WriteFile(node_.publicListing,
            "A.ZIP              1  03-07-95  Listed\r\n" +
                kPrefix + "C.ZIP is named here, but only in a description\r\n"
                "B.ZIP              1  03-07-95  Listed under another case\r\n"
                "D.ARJX             1  03-07-95  Another name\r\n"
                "LONGER-THAN-13.ZIP       1  03-07-95  Listed in full\r\n");
  ConferenceError error = ConferenceError::kRecordFile;
  EXPECT_EQ(RefreshFileList(ctx_, &error),
            (std::vector<std::string>{dir + "/C.ZIP", dir + "/D.ARJ"}));
  EXPECT_EQ(error, ConferenceError::kNone);
  // Without a listing file every file is new.
  fs::remove(node_.publicListing);
  error = ConferenceError::kRecordFile;
  EXPECT_EQ(RefreshFileList(ctx_, &error),
            (std::vector<std::string>{dir + "/A.ZIP", dir + "/C.ZIP", dir + "/D.ARJ",
                                      dir + "/LONGER-THAN-13.ZIP", dir + "/b.zip"}));
  EXPECT_EQ(error, ConferenceError::kNone);
}

}  // namespace
}  // namespace kestrune
