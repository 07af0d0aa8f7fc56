// The help window: every page and field has its text with the fixed first
// line, starting row and length; the window closes only on Esc, Enter or
// Space and leaves the page as it was.
#include "setup/help_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/pages.h"
#include "setup/screen_primitives.h"
#include "tests/support/setup_test_support.h"

namespace setup {
namespace {

// One field's help as the tests expect it: the screen row of its first line, how many lines it
// has, and the full wording of the first line, which is compared whole.
struct Expected {
  int page, field, row, lines;
  const char* first;
};

// Pages 1, 2 and 7 are left out because a single text serves all their fields; the first test adds
// them in loops. The row is stated for each entry since it does not follow from the line count:
// three lines start at row 8 for page 4 field 3 but at row 9 for field 4.
const Expected kTable[] = {
    {3, 1, 7, 7, "Specifying (Y)es to check for non-standard archive"},
    {3, 2, 7, 5, "Specifying (Y)es tell Kestrune that after all attempts"},
    {3, 3, 7, 7, "Specifying (Y)es to allow self-extracting archive uploads"},
    {3, 4, 7, 7, "Specify (Y)es if you would like Kestrune to compare the"},
    {4, 1, 8, 5, "Enter (Y)es if you want Kestrune to automatically fail"},
    {4, 2, 8, 5, "Enter (Y)es if you want Kestrune to append the number of"},
    {4, 3, 8, 3, "Enter (Y)es if you want Kestrune to append the date of"},
    {4, 4, 9, 3, "Enter (Y)es if you want Kestrune to append the GIF"},
    {4, 5, 9, 3, "Enter (Y)es if you want Kestrune to append the date of"},
    {4, 6, 8, 4, "Enter the maximum number of lines a description may"},
    {4, 7, 8, 3, "Specify (Y)es to tell Kestrune to remove the blank"},
    {4, 8, 9, 2, "If you specify (Y)es Kestrune will fail files which"},
    {5, 1, 8, 4, "If you specify (Y)es Kestrune will remove PCBoard"},
    {5, 2, 9, 3, "If you specify (Y)es Kestrune will remove |-color"},
    {5, 3, 8, 4, "If you specify (Y)es Kestrune will remove any ANSI"},
    {5, 4, 8, 6, "If you specify (Y)es Kestrune will strip ALL high"},
    {6, 1, 7, 6, "The age, in months, is relative to run time.  If the"},
    {6, 2, 7, 6, "The percentage of files in the upload which must be newer"},
    {6, 3, 7, 7, "Enter the minimum allowable GIF resolution.  If you do"},
    {6, 4, 7, 7, "Enter the minimum allowable GIF resolution.  If you do"},
    {6, 5, 7, 7, "Enter the minimum allowable GIF resolution.  If you do"},
    {6, 6, 7, 6, "Enter (Y)es if you would like Kestrune to scan the"},
    {8, 1, 9, 2, "Specifying (Y)es will suppress remote output.  The status"},
    {8, 2, 8, 4, "Specifying (Y)es will force the remote display to run in"},
    {8, 3, 7, 6, "Enter the drive letter of your RAM disk if you have one"},
    {8, 4, 7, 7, "Enter an alternate 'work' directory for Kestrune here."},
    {8, 5, 7, 6, "Specify an alternate SCR file for use as a backdrop for"},
    {8, 6, 8, 4, "If you specify (Y)es, Kestrune will append internally"},
    {8, 7, 8, 4, "If you specify (Y)es, Kestrune will append the reason"},
    {9, 1, 9, 2, "Enter (Y)es if you want Kestrune to notify you via PCBoard"},
    {9, 2, 8, 4, "Enter (Y)es if you want Kestrune to notify you via PCBoard"},
    {9, 3, 8, 4, "Enter the name of the PCBoard user to whom mail to sysop"},
    {9, 4, 8, 5, "Answering (Y)es tells Kestrune that in addition to logging"},
    {10, 1, 7, 6, "Answering (Y)es tells Kestrune to enabled its privileged"},
    {10, 2, 8, 5, "Answering (Y)es tells Kestrune that IF privileged"},
    {11, 1, 9, 2, "Answering (Y)es tells Kestrune to remove the files listed"},
    {11, 2, 7, 7, "Specify an active archive extension here to instruct"},
    {11, 3, 7, 6, "Enter (Y)es if you want Kestrune to add a file into"},
    {11, 4, 8, 3, "Enter the name of the file you would like added to the"},
    {11, 5, 7, 6, "Specify (Y)es to tell Kestrune to replace the archive"},
    {11, 6, 7, 7, "Since you specified that you would like Kestrune to replace"},
};

TEST(HelpTable, EveryFieldHasItsText) {
  std::vector<Expected> all(std::begin(kTable), std::end(kTable));
  // The upper bound is the page's number of fields and has to agree with the fields array further
  // down: 12 for page 1, 10 for page 2, 15 for page 7.
  for (int f = 1; f <= 12; ++f) all.push_back({1, f, 7, 7, "The archive support screen allows you to specify"});
  for (int f = 1; f <= 10; ++f)
    all.push_back({2, f, 7, 7, "The non-archive support screen contains ten fields, into"});
  for (int f = 1; f <= 15; ++f) all.push_back({7, f, 7, 6, "Enter the name of the executable for a virus scanner"});
  for (const Expected& e : all) {
    SCOPED_TRACE(testing::Message() << "page " << e.page << " field " << e.field);
    const HelpTopic* t = FindHelp(e.page, e.field);
    // An ASSERT, because the pointer is dereferenced next; a missing topic ends the test here,
    // while the EXPECTs let the remaining fields be checked.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->startRow, e.row);
    EXPECT_EQ(static_cast<int>(t->lines.size()), e.lines);
    EXPECT_STREQ(t->lines[0], e.first);
  }
  // Every field of every page is covered, and nothing beyond.
  const int fields[] = {12, 10, 4, 8, 4, 6, 15, 7, 4, 2, 6};
  // Pages count from 1 and the array from 0, so page 11 reads fields[10], which is 6. A page or
  // field added to SETUP needs its number here as well as an entry in the expected texts.
  for (int page = 1; page <= 11; ++page) {
    for (int f = 1; f <= fields[page - 1]; ++f) EXPECT_NE(FindHelp(page, f), nullptr) << page << "/" << f;
  }
  // Just past each edge: page 3 has four fields, page 11 is the last page and page 1 the first.
  EXPECT_EQ(FindHelp(3, 5), nullptr);
  EXPECT_EQ(FindHelp(12, 1), nullptr);
  EXPECT_EQ(FindHelp(0, 1), nullptr);
}

TEST(HelpTable, EveryTextFitsItsWindow) {
  for (const HelpTopic& t : HelpTopics()) {
    SCOPED_TRACE(testing::Message() << "page " << t.page << " field " << t.firstField);
    EXPECT_GE(t.startRow, 7);
    // The last row is the start plus the count less one: seven lines from row 7 end at row 13, and
    // a text that starts at row 9 has room for five.
    EXPECT_LE(t.startRow + static_cast<int>(t.lines.size()) - 1, 13);
    EXPECT_LE(t.lines.size(), 7u);
    for (const char* line : t.lines) {
      EXPECT_LE(std::strlen(line), 59u) << line;
      // strlen counts a tab or line break as one character, so the length check alone would let
      // one through although it does not fill one cell of the row.
      EXPECT_EQ(std::string(line).find_first_of("\t\r\n"), std::string::npos);
    }
  }
}

// The texts speak of the programs the tester runs here, and say what SETUP
// does with them.
TEST(HelpTable, TheTextsNameTheProgramsOfThisSystem) {
  // Words that must and must not occur in a topic's text; the search is case-sensitive.
  struct Words {
    int page, field;
    std::vector<const char*> present, absent;
  };
  const Words cases[] = {
      {7, 1, {"clamscan", "clamdscan", "--fdpass", "still saved"}, {"SCAN.EXE", "F-PROT", "not saved"}},
      {1, 1, {"kestrune-zip", "unzip", "lhasa", "unar", "7zz"}, {"PKZIP", ".EXE"}},
      {8, 3, {"KESTRUNE_DRIVE_R"}, {}},
      {8, 4, {"node number", "board-mode run without a node", "QUARANTINE lies beside"}, {}},
  };
  for (const Words& w : cases) {
    const HelpTopic* t = FindHelp(w.page, w.field);
    ASSERT_NE(t, nullptr);
    std::string text;
    // Lines are joined with a space so that a phrase wrapped from one line to the next is still
    // found.
    for (const char* line : t->lines) text += std::string(line) + " ";
    for (const char* word : w.present) EXPECT_NE(text.find(word), std::string::npos) << word << ": " << text;
    for (const char* word : w.absent) EXPECT_EQ(text.find(word), std::string::npos) << word << ": " << text;
  }
}

class ShowHelpTest : public SetupTest {};

TEST_F(ShowHelpTest, TheWindowClosesOnlyOnEscEnterOrSpaceAndPutsThePageBack) {
  for (int closing : {kKeyEsc, kKeyEnter, int{' '}}) {
    FillBackdrop(console);
    // The box gives the help window something to cover: its corner at column 10, row 5 lies inside
    // this one, so a careless restore would show in the comparison.
    DrawBox(console, 7, 73, 4, 18, kBlue);
    const Screen before = ScreenOf(console);
    // The recorder keeps screens from the previous closing key; without this, screens[0] would
    // belong to an earlier round.
    keys.screens.clear();
    // Ordinary characters, Tab and two extended keys come first and must all be ignored. An
    // extended key is two codes, so F1 arrives as 0 and 59, and neither may close the window.
    keys.script.Text("xq").Key(kKeyTab).Extended(kScanF1).Extended(kScanDown).Key(closing);
    EXPECT_TRUE(ShowHelp(ctx, 11, 5));
    // Had an earlier key closed the window, the codes after it would still be queued.
    EXPECT_TRUE(keys.script.Empty());
    ASSERT_FALSE(keys.screens.empty());
    const Screen& shown = keys.screens[0];
    EXPECT_EQ(TextAt(shown, 13, 7, 53), "Specify (Y)es to tell Kestrune to replace the archive");
    // Rows are indexed by their own number but columns from 0, so column 10 is index 9.
    EXPECT_EQ(shown[5][9], static_cast<char>(kTopLeft));  // the box at (10, 5)
    EXPECT_EQ(ScreenOf(console), before);
  }
}

TEST_F(ShowHelpTest, AnUnknownTopicSaysSo) {
  keys.script.Key(kKeyEsc);
  // Page 3 has four fields, so field 9 has no topic; the window still opens, with a message, and
  // closes as usual.
  EXPECT_TRUE(ShowHelp(ctx, 3, 9));
  EXPECT_EQ(TextAt(keys.screens[0], 30, 13, 24), "Requested Topic Unknown!");
}

TEST_F(ShowHelpTest, TheTextIsLightGreyInABlackBox) {
  keys.script.Key(kKeyEsc);
  // The window is gone once ShowHelp returns, so its colours have to be sampled while it waits for
  // a key. This source does that inside the read and then answers Esc to close it.
  class Colour : public KeySource {
   public:
    explicit Colour(dos::Console& c) : c_(c) {}
    int ReadKey() override {
      // The first character of the text, as page 1's topic starts at row 7; the next line takes
      // the frame's top left corner.
      attr = c_.At(13, 7).attr;
      frame = c_.At(10, 5).attr;
      return kKeyEsc;
    }
    uint8_t attr = 0, frame = 0;

   private:
    dos::Console& c_;
  } colour(console);
  // A context of its own, so that ShowHelp reads from the sampling source rather than the
  // fixture's script.
  SetupContext other(console, colour, executor);
  ShowHelp(other, 1, 3);
  EXPECT_EQ(colour.attr, Attr(kLightGrey, kBlack));
  EXPECT_EQ(colour.frame, Attr(kWhite, kBlack));
}

TEST_F(ShowHelpTest, AfterHelpTheSameFieldIsEditedAgain) {
  ctx.config.AddFile = true;
  kestrune::SetField(ctx.config.AddFileFile, "KESTRUNE.ADD");
  testing_support::WriteFile(Path("KESTRUNE.ADD"), "added");
  ctx.config.Comment = true;
  // Field 5 of Archive Modifying: F1, Esc to close, then Esc to leave.
  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Extended(kScanF1).Key(kKeyEsc).Key(kKeyEsc);
  ctx.state.CurrentPage = 11;
  std::unique_ptr<Page> page = MakePage(11);
  RunPage(ctx, *page);
  ASSERT_GE(keys.screens.size(), 2u);
  // The read that closed the help showed it over field 5's page; the last
  // read was field 5 again, with the page exactly as before the help.
  const Screen& help = keys.screens[keys.screens.size() - 2];
  EXPECT_EQ(TextAt(help, 13, 7, 53), "Specify (Y)es to tell Kestrune to replace the archive");
  EXPECT_EQ(keys.fields.back(), 5);
  // Counted back from the end, the reads are the leaving Esc (1), the Esc that closed the help
  // (2), F1's scan code (3) and F1's leading 0 (4). The fourth from last is therefore field 5's
  // page just before the help opened.
  EXPECT_EQ(keys.screens.back(), keys.screens[keys.screens.size() - 4]);
}

}  // namespace
}  // namespace setup
