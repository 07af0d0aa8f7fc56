// The Archive Support and Non-Archive Files pages, driven with scripted keys.
#include <gtest/gtest.h>

#include "setup/archiver_table.h"
#include "setup/pages.h"
#include "setup/screen_primitives.h"
#include "tests/support/setup_test_support.h"

namespace setup {
namespace {

// Drives setup pages through RunPage with scripted keys, then checks what was drawn, which page
// comes next and what the configuration holds. The fixture starts from two DOS entries, ZIP and
// ARJ. Keys have to be queued before Run, which uses them up; the screens recorded on the way are
// read from keys.screens afterwards. The last test calls TidyExtensions directly and needs no
// fixture.
class ArchivePagesTest : public SetupTest {
 protected:
  void SetUp() override {
    ctx.config.ArchiverCount = 2;
    ctx.config.Archivers[0] = MakeArchiverEntry(DosArchiver(0));
    ctx.config.Archivers[1] = MakeArchiverEntry(DosArchiver(1));
  }
  // RunPage replaces CurrentPage with the page to go to next, 0 after Esc, so it is set again for
  // a further Run. The page object is new each time, while the configuration carries over.
  void Run(int page) {
    ctx.state.CurrentPage = page;
    std::unique_ptr<Page> p = MakePage(page);
    RunPage(ctx, *p);
  }
};

TEST_F(ArchivePagesTest, TheFrameAndTheArchiverOfTheSelection) {
  ctx.state.MenuSelection = 2;
  keys.script.Key(kKeyEsc);
  Run(1);
  EXPECT_EQ(ctx.state.CurrentPage, 0);
  const Screen& s = keys.screens[0];
  EXPECT_EQ(TextAt(s, 1, 24, 15), "Page 1 of 11   ");
  EXPECT_EQ(TextAt(s, 16, 24, 9), " F1  Help");
  EXPECT_EQ(TextAt(s, 25, 1, 31), "Kestrune Setup: Archive Support");
  EXPECT_EQ(s[3][6], static_cast<char>(kTopLeft));  // box at (7, 3)
  EXPECT_EQ(TextAt(s, 10, 4, 6), "Name: ");
  EXPECT_EQ(TextAt(s, 10, 15, 23), "Delete File Parameter: ");
  EXPECT_EQ(TextAt(s, 40, 4, 20), "_________________ARJ");  // being edited
  EXPECT_EQ(TextAt(s, 40, 5, 3), "ARJ");
  EXPECT_EQ(TextAt(s, 40, 9, 9), "a        ");
  // The message has 39 characters; the three blanks after it show that the rest of the row was
  // cleared.
  EXPECT_EQ(TextAt(s, 10, 17, 42), "ARJ.EXE not found!  Please put in path.   ");
  EXPECT_EQ(TextAt(s, 10, 18, 10), "          ");  // the same program: no second line
  EXPECT_EQ(console.At(10, 17).attr, Attr(kLightGrey, kBlue));
}

TEST_F(ArchivePagesTest, AFoundProgramIsShownWithItsPath) {
  const std::string unzip = Tool("PKUNZIP.EXE");
  keys.script.Key(kKeyEsc);
  Run(1);
  EXPECT_EQ(TextAt(keys.screens[0], 10, 17, unzip.size() + 6), unzip + " found");
  EXPECT_EQ(TextAt(keys.screens[0], 10, 18, 41), "PKZIP.EXE not found!  Please put in path.");
}

// With two archivers, 9 is brought down to 2 and 0 up to 1, so the typed extension lands in
// Archivers[1] and Archivers[2] stays empty. Esc comes while the field is still open, and its text
// is stored all the same.
TEST_F(ArchivePagesTest, AMenuSelectionBeyondTheArchiversEditsTheLastOne) {
  ctx.state.MenuSelection = 9;  // a main menu item, reached by PgUp from page 2
  EXPECT_EQ(EditedArchiver(ctx), 2);
  ctx.state.MenuSelection = 0;
  EXPECT_EQ(EditedArchiver(ctx), 1);
  ctx.state.MenuSelection = 9;
  keys.script.Key(kKeyTab).Text("LZH").Key(kKeyEsc);
  Run(1);
  EXPECT_STREQ(ctx.config.Archivers[1].extension, "LZH");
  EXPECT_STREQ(ctx.config.Archivers[0].extension, "ZIP");
  EXPECT_STREQ(ctx.config.Archivers[2].extension, "");
}

// The extension keeps its typed lower case and deletefileparms keeps ZIP's "-d", since the fill-in
// from the DOS ARJ entry writes neither.
TEST_F(ArchivePagesTest, TypingArjOverZipFillsTheArjEntry) {
  Tool("ARJ.EXE");
  keys.script.Key(kKeyTab).Text("arj").Key(kKeyTab).Key(kKeyEsc);
  Run(1);
  const kestrune::ArchiverEntry& e = ctx.config.Archivers[0];
  EXPECT_STREQ(e.extension, "arj");
  EXPECT_STREQ(e.dearchiver, "ARJ.EXE");
  EXPECT_STREQ(e.dearchivecommand, "x");
  EXPECT_STREQ(e.deletefileparms, "-d");
  // The page shows the new values at once (the last screen before the
  // notice that archiver 2 has ARJ too).
  ASSERT_GE(keys.screens.size(), 2u);
  EXPECT_EQ(TextAt(keys.screens[keys.screens.size() - 2], 40, 6, 14), "_______ARJ.EXE");  // being edited
  // The same extension again (case ignored) fills nothing.
  kestrune::SetField(ctx.config.Archivers[0].dearchiver, "MINE.EXE");
  keys.script.Key(kKeyTab).Text("ARJ").Key(kKeyEsc);
  Run(1);
  EXPECT_STREQ(ctx.config.Archivers[0].dearchiver, "MINE.EXE");
}

// The name holds 19 characters, so T is refused. The extension still being ZIP shows that T did
// not spill over into the next field.
TEST_F(ArchivePagesTest, ATwentiethCharacterInTheNameIsDropped) {
  keys.script.Text("ABCDEFGHIJKLMNOPQRST").Key(kKeyTab).Key(kKeyEsc);
  Run(1);
  EXPECT_STREQ(ctx.config.Archivers[0].name, "ABCDEFGHIJKLMNOPQRS");
  EXPECT_STREQ(ctx.config.Archivers[0].extension, "ZIP");
}

TEST_F(ArchivePagesTest, EveryFieldIsStoredWhenLeft) {
  // Tab through all twelve fields typing into each, then PgDn.
  const char* typed[] = {"N", "X", "D.EXE", "A.EXE", "dc", "ac", "cc", "fc", "-dp", "-ap", "-cp", "-fp"};
  // "X" is no known type, so leaving field 2 fills in nothing; a known one would replace the name
  // "N" typed just before.
  for (const char* t : typed) keys.script.Text(t).Key(kKeyTab);
  keys.script.Extended(kScanPgDn);
  Run(1);
  EXPECT_EQ(ctx.state.CurrentPage, 2);
  const kestrune::ArchiverEntry& e = ctx.config.Archivers[0];
  EXPECT_STREQ(e.name, "N");
  EXPECT_STREQ(e.extension, "X");
  EXPECT_STREQ(e.dearchiver, "D.EXE");
  EXPECT_STREQ(e.archiver, "A.EXE");
  EXPECT_STREQ(e.dearchivecommand, "dc");
  EXPECT_STREQ(e.archivecommand, "ac");
  EXPECT_STREQ(e.addcommentcommand, "cc");
  EXPECT_STREQ(e.deletefilecommand, "fc");
  EXPECT_STREQ(e.dearchiveparms, "-dp");
  EXPECT_STREQ(e.archiveparms, "-ap");
  EXPECT_STREQ(e.addcommentparms, "-cp");
  EXPECT_STREQ(e.deletefileparms, "-fp");
  // Field 12 wraps to field 1; Up from 1 goes to 12.
  EXPECT_EQ(keys.fields[keys.fields.size() - 2], 1);
}

TEST_F(ArchivePagesTest, PageKeysLeadToTheirPages) {
  struct Case {
    int page;
    int scan;  // 0: Esc
    int next;
  };
  // The eleven pages form a ring: PgDn from 11 leads to 1, and PgUp from 1 leads to 11.
  const Case cases[] = {{1, kScanPgDn, 2},  {11, kScanPgDn, 1}, {1, kScanPgUp, 11}, {2, kScanPgUp, 1},
                        {2, kScanAltW, 1},  {2, kScanEnd, 11},  {2, 0, 0}};
  for (const Case& c : cases) {
    if (c.scan) keys.script.Extended(c.scan);
    else keys.script.Key(kKeyEsc);
    Run(c.page);
    EXPECT_EQ(ctx.state.CurrentPage, c.next) << c.page << " " << c.scan;
  }
}

// The typed slots 2, 5 and 9 move up to 1, 2 and 3 in the same order. PgDn comes while slot 9 is
// open, so its text has to be stored before Leave tidies the list.
TEST_F(ArchivePagesTest, NonArchiveSlotsAreTidiedWhenThePageIsLeft) {
  ctx.config.ExtensionCount = 0;
  keys.script.Key(kKeyTab).Text("GIF").Key(kKeyTab);               // slot 2
  keys.script.Key(kKeyTab).Key(kKeyTab).Text("TXT").Key(kKeyTab);  // slot 5
  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Text("EXE");  // slot 9
  keys.script.Extended(kScanPgDn);
  Run(2);
  EXPECT_EQ(ctx.config.ExtensionCount, 3);
  EXPECT_STREQ(ctx.config.Extension[0], "GIF");
  EXPECT_STREQ(ctx.config.Extension[1], "TXT");
  EXPECT_STREQ(ctx.config.Extension[2], "EXE");
  EXPECT_STREQ(ctx.config.Extension[3], "");

  // Drops the screens of the first run, so that screens[0] belongs to the second, where a new page
  // reads the tidied list back from the configuration.
  keys.screens.clear();
  keys.script.Key(kKeyEsc);
  Run(2);
  const Screen& s = keys.screens[0];
  EXPECT_EQ(TextAt(s, 10, 6, 22), "Non-archive extensions");
  EXPECT_EQ(TextAt(s, 10, 8, 17), "Extension 1 : GIF");
  EXPECT_EQ(TextAt(s, 10, 9, 17), "Extension 2 : TXT");
  EXPECT_EQ(TextAt(s, 10, 10, 17), "Extension 3 : EXE");
  EXPECT_EQ(TextAt(s, 10, 11, 17), "Extension 4 : ___");
  EXPECT_EQ(TextAt(s, 10, 17, 17), "Extension 10: ___");
}

// "A B" becomes "A", while " AB" and "\nXY" are cut at their first character and vanish with the
// empty slots. That leaves four, and the slots are rewritten as well as the configuration.
TEST(TidyExtensions, CutsAtBlanksAndClosesUpTheSlots) {
  kestrune::Configuration c = kestrune::EmptyConfiguration();
  ExtensionSlots slots = {"", "A B", " AB", "GI", "", "\nXY", "EXE", "", "", "TXT"};
  TidyExtensions(slots, c);
  EXPECT_EQ(c.ExtensionCount, 4);
  EXPECT_STREQ(c.Extension[0], "A");
  EXPECT_STREQ(c.Extension[1], "GI");
  EXPECT_STREQ(c.Extension[2], "EXE");
  EXPECT_STREQ(c.Extension[3], "TXT");
  EXPECT_STREQ(c.Extension[4], "");
  EXPECT_EQ(slots[1], "GI");
  EXPECT_EQ(slots[4], "");
}

}  // namespace
}  // namespace setup
