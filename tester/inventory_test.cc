// The inventory: the lister's lines read back, the name rules, the tree
// compared with a listing, and the lister run as a child (the built
// kestrune-inventory on real archives, stand-ins for a lister that fails).
#include "tester/inventory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_support.h"
#include "tests/support/tester_fixture.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Each text stands for the lister's whole output. The rows expect an outcome other than kMalformed
// only when the lines parse and a single END line, closed by its line feed, comes last, so output
// cut off midway does not pass for a short but complete archive. A malformed text yields no
// entries, even after a good ENTRY line: "ENTRY file 12 0 A.TXT" without an END gives 0, not 1.
// ENTRY followed by END unknown is malformed too, since a format nobody recognised cannot have
// listed anything.
TEST(ParseInventory, ReadsEntriesAndTheOutcome) {
  const struct {
    const char* text;
    InventoryOutcome outcome;
    size_t entries;
    // A std::string built with its length, because %25%20%00%FFx decodes to five bytes with a NUL
    // as the third; a C string would end after two.
    std::string firstName;
  } cases[] = {
      {"ENTRY file 12 0 A.TXT\nENTRY dir - 0 D/\nEND complete\n", InventoryOutcome::kComplete, 2,
       "A.TXT"},
      {"ENTRY file 3 1 %25%20%00%FFx\nEND complete\n", InventoryOutcome::kComplete, 1,
       std::string("% \0\xFFx", 5)},
      {"END unknown\n", InventoryOutcome::kUnknown, 0, ""},
      {"END encrypted The archive header is encrypted\n", InventoryOutcome::kEncrypted, 0, ""},
      {"ENTRY dir 11 0 X\nENTRY dir 11 0 X\nEND repeated\n", InventoryOutcome::kRepeated, 2, "X"},
      {"ENTRY link 0 0 L\nEND limit\n", InventoryOutcome::kLimit, 1, "L"},
      {"ENTRY other - 0 H\nEND error Truncated ZIP file header\n", InventoryOutcome::kError, 1,
       "H"},
      // What a lister that died, or something else, leaves.
      {"", InventoryOutcome::kMalformed, 0, ""},
      {"ENTRY file 12 0 A.TXT\n", InventoryOutcome::kMalformed, 0, ""},
      {"ENTRY file 12 0 A.TXT\nEND complete", InventoryOutcome::kMalformed, 0, ""},
      {"END complete\nEND complete\n", InventoryOutcome::kMalformed, 0, ""},
      {"END complete\nENTRY file 1 0 B\n", InventoryOutcome::kMalformed, 0, ""},
      {"==12== AddressSanitizer: SEGV\nEND complete\n", InventoryOutcome::kMalformed, 0, ""},
      {"ENTRY file 12 0 A B\nEND complete\n", InventoryOutcome::kMalformed, 0, ""},
      {"ENTRY file 1 0 A%4\nEND complete\n", InventoryOutcome::kMalformed, 0, ""},
      {"ENTRY file 1 0 A%G0\nEND complete\n", InventoryOutcome::kMalformed, 0, ""},
      {"ENTRY fifo 1 0 A\nEND complete\n", InventoryOutcome::kMalformed, 0, ""},
      {"ENTRY file -3 0 A\nEND complete\n", InventoryOutcome::kMalformed, 0, ""},
      {"ENTRY file 1 2 A\nEND complete\n", InventoryOutcome::kMalformed, 0, ""},
      {"ENTRY file 1 0 A\nEND unknown\n", InventoryOutcome::kMalformed, 0, ""},
      {"END finished\n", InventoryOutcome::kMalformed, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Inventory inv = ParseInventory(c.text);
    EXPECT_EQ(inv.outcome, c.outcome);
    // ASSERT rather than EXPECT, as entries[0] is read next and must exist.
    ASSERT_EQ(inv.entries.size(), c.entries);
    if (c.entries > 0) {
      EXPECT_EQ(inv.entries[0].name, c.firstName);
    }
  }
  // The fields the table leaves out: a size of "-" reads as -1, the digit after the size is the
  // encryption flag, and the words after "END error " become errorText.
  Inventory inv = ParseInventory("ENTRY file 18092 0 GPL-2\nENTRY dir - 1 D\nEND error Bad CRC\n");
  EXPECT_EQ(inv.entries[0].size, 18092);
  EXPECT_EQ(inv.entries[1].size, -1);
  EXPECT_TRUE(inv.entries[1].encrypted);
  EXPECT_EQ(inv.entries[1].kind, InventoryKind::kDirectory);
  EXPECT_EQ(inv.errorText, "Bad CRC");
}

// The default size of 1 and no encryption let the name rules be tested by name alone; the tree
// test passes real sizes.
InventoryEntry File(const std::string& name, long long size = 1, bool encrypted = false) {
  return {InventoryKind::kFile, size, encrypted, name};
}
// A size of -1 is what the parser gives for "-", so these entries look like parsed ones.
InventoryEntry Dir(const std::string& name) { return {InventoryKind::kDirectory, -1, false, name}; }
InventoryEntry Link(const std::string& name) { return {InventoryKind::kLink, 0, false, name}; }

// Besides the single rules, the rows fix which reason wins. Names are judged even when the listing
// failed, so "../A" followed by an error is unsafe, not damaged. Two equal directories are allowed
// in a complete listing, so a repeating directory falls through to damaged, while a repeating file
// is already a duplicate. Names are compared without regard to case, separator style, doubled
// separators or a leading "./": "./D\a.txt" and "d//A.TXT" count as one name.
TEST(InventoryRejection, NamesEncryptionAndOutcome) {
  const char* kUnsafe = "Kestrune> Unsafe name in archive";
  const char* kDuplicate = "Kestrune> Duplicate name in archive";
  const char* kEncrypted = "Kestrune> Encrypted archive";
  const char* kDamaged = "Kestrune> Damaged archive";
  const struct {
    const char* what;
    std::vector<InventoryEntry> entries;
    InventoryOutcome outcome;
    const char* reason;  // nullptr: no rejection
  } cases[] = {
      {"plain names", {File("A.TXT"), Dir("D/"), File("D/B.TXT"), File("a..b"), File("...")},
       InventoryOutcome::kComplete, nullptr},
      {"the root itself", {Dir("./"), File("./A")}, InventoryOutcome::kComplete, nullptr},
      {"backslashes are separators", {File("DOCS\\README.TXT"), File("README.TXT")},
       InventoryOutcome::kComplete, nullptr},
      {"a parent component", {File("X/../../KESTRUNE.INI")}, InventoryOutcome::kComplete,
       kUnsafe},
      {"a leading parent", {File("../UP.TXT")}, InventoryOutcome::kComplete, kUnsafe},
      {"a DOS parent", {File("A\\..\\..\\X.ZIP")}, InventoryOutcome::kComplete, kUnsafe},
      {"just ..", {Dir("..")}, InventoryOutcome::kComplete, kUnsafe},
      {"absolute", {File("/etc/passwd")}, InventoryOutcome::kComplete, kUnsafe},
      {"absolute DOS", {File("\\AUTOEXEC.BAT")}, InventoryOutcome::kComplete, kUnsafe},
      {"a drive letter", {File("c:AUTOEXEC.BAT")}, InventoryOutcome::kComplete, kUnsafe},
      {"a NUL", {File(std::string("A\0B", 3))}, InventoryOutcome::kComplete, kUnsafe},
      {"an empty file name", {File("./")}, InventoryOutcome::kComplete, kUnsafe},
      {"two of one name", {File("EICAR.COM"), File("EICAR.COM")}, InventoryOutcome::kComplete,
       kDuplicate},
      {"case", {File("eicar.com"), File("EICAR.COM")}, InventoryOutcome::kComplete, kDuplicate},
      {"separators and ./", {File("./D\\a.txt"), File("d//A.TXT")}, InventoryOutcome::kComplete,
       kDuplicate},
      {"a file and a directory", {File("D"), Dir("d/")}, InventoryOutcome::kComplete, kDuplicate},
      {"a file and a link", {File("A"), Link("A")}, InventoryOutcome::kComplete, kDuplicate},
      {"a directory twice", {Dir("D"), Dir("D/")}, InventoryOutcome::kComplete, nullptr},
      {"one encrypted entry", {File("A"), File("B", 1, true)}, InventoryOutcome::kComplete,
       kEncrypted},
      {"encrypted names", {}, InventoryOutcome::kEncrypted, kEncrypted},
      {"a failed listing", {File("A")}, InventoryOutcome::kError, kDamaged},
      {"a repeating directory", {Dir("X"), Dir("X")}, InventoryOutcome::kRepeated, kDamaged},
      {"a repeating file", {File("X"), File("X")}, InventoryOutcome::kRepeated, kDuplicate},
      {"an unsafe name before the failure", {File("../A")}, InventoryOutcome::kError, kUnsafe},
      {"the cap", {File("A")}, InventoryOutcome::kLimit, "Kestrune> Archive too large to test"},
      {"an unknown format", {}, InventoryOutcome::kUnknown, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Inventory inv;
    inv.outcome = c.outcome;
    inv.entries = c.entries;
    std::string detail;
    const char* reason = InventoryRejection(inv, &detail);
    if (!c.reason) {
      // The message is put together only when the check fails, so a null reason is never streamed.
      EXPECT_EQ(reason, nullptr) << reason << ": " << detail;
    } else {
      // Ends the whole test, not just this case, before a missing reason is compared as text.
      ASSERT_NE(reason, nullptr);
      // Compares the characters; the reason need not be the same pointer as the literal above.
      EXPECT_STREQ(reason, c.reason);
      EXPECT_FALSE(detail.empty());
    }
  }
}

// One tree is built once and compared with variations of a listing that fits it, so each row
// differs from a match in a single respect. The comparison must leave the tree alone, since later
// rows use it again.
TEST(TreeMatchesInventory, EveryListedEntryAndNothingElse) {
  // The tree a dearchiver made.
  testing_support::ScratchDir dir;
  const std::string root = dir / "WORK";
  WriteFile(root + "/readme.txt", "12345");
  WriteFile(root + "/DOCS/GUIDE.TXT", "abc");
  WriteFile(root + "/caf\xC3\xA9.txt", "x");
  fs::create_directories(root + "/EMPTY");
  fs::create_symlink("readme.txt", root + "/LINK");
  // The listing is spelled as a DOS archive would have it: other case, a backslash, and the
  // accented letter as the single byte 0x82 where the tree holds the UTF-8 pair C3 A9. DOCS has no
  // entry of its own and is accepted because GUIDE.TXT lies in it. The order matters, as the
  // variations below pick entries by index: 0 README.TXT, 1 GUIDE.TXT, 3 EMPTY, 4 LINK.
  const std::vector<InventoryEntry> exact = {File("README.TXT", 5), File("DOCS\\GUIDE.TXT", 3),
                                             File("CAF\x82.TXT", 1), Dir("EMPTY/"),
                                             Link("LINK")};
  // Takes the list by value, so that exact stays unchanged for the other rows.
  auto with = [&](std::vector<InventoryEntry> entries, const InventoryEntry& more) {
    entries.push_back(more);
    return entries;
  };
  auto without = [&](size_t index) {
    std::vector<InventoryEntry> entries = exact;
    entries.erase(entries.begin() + static_cast<long>(index));
    return entries;
  };
  std::vector<InventoryEntry> wrongSize = exact;
  // GUIDE.TXT holds the three bytes "abc", so 4 is wrong by one.
  wrongSize[1].size = 4;
  std::vector<InventoryEntry> unknownSize = exact;
  // With -1 the listing gave no size, and the file must then match by name and kind alone.
  unknownSize[1].size = -1;
  std::vector<InventoryEntry> linkAsFile = exact;
  // A symlink's own size is the length of its target, and "readme.txt" has 10 characters. The size
  // therefore agrees and only the kind can tell the two apart.
  linkAsFile[4] = File("LINK", 10);
  std::vector<InventoryEntry> fileAsLink = exact;
  fileAsLink[0] = Link("README.TXT");
  // Missing directories and surplus ones are treated differently: a listed directory that was not
  // created is tolerated, but a directory on disk that the listing neither names nor implies is a
  // difference. Files and links must agree both ways.
  const struct {
    const char* what;
    std::vector<InventoryEntry> entries;
    bool same;
  } cases[] = {
      {"as listed", exact, true},
      {"an empty listed directory missing", with(exact, Dir("GONE/")), true},
      {"a directory only implied", without(3), false},  // EMPTY holds nothing listed
      {"a size not given", unknownSize, true},
      {"a listed file missing", with(exact, File("EICAR.COM", 68)), false},
      {"a listed file in a directory missing", with(exact, File("DOCS/EICAR.COM", 68)), false},
      {"a listed link missing", with(exact, Link("L2")), false},
      {"a file the listing lacks", without(0), false},
      {"a link the listing lacks", without(4), false},
      {"a size that differs", wrongSize, false},
      {"a link where a file is listed", linkAsFile, false},
      {"a file where a link is listed", fileAsLink, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Inventory inv;
    inv.outcome = InventoryOutcome::kComplete;
    inv.entries = c.entries;
    std::string difference;
    EXPECT_EQ(TreeMatchesInventory(inv, root, &difference), c.same) << difference;
    // The explanation must be filled exactly when the trees differ, so a caller can report it on a
    // mismatch and finds nothing left in it on a match.
    EXPECT_EQ(difference.empty(), c.same) << difference;
  }
  // Nothing of the tree is changed or followed.
  EXPECT_EQ(ReadFile(root + "/readme.txt"), "12345");
  EXPECT_TRUE(fs::is_symlink(root + "/LINK"));
}

// Runs TakeInventory with a real child process. A test that never calls StandIn gets the built
// lister; one that does gets its own shell script in that place.
class TakeInventoryTest : public testing_support::TesterFixture {
 protected:
  // A stand-in lister in the tester directory, found before the built one.
  void StandIn(const std::string& script) {
    const std::string path = tester_ + "/kestrune-inventory";
    WriteFile(path, "#!/bin/sh\n" + script);
    // The script needs its execute bit, or it could not be started as a program.
    fs::permissions(path, fs::perms::owner_all);
  }
};

// The built lister, found beside the program, on real archives.
TEST_F(TakeInventoryTest, ListsRealArchivesWithTheBuiltLister) {
  const std::string corpus = testing_support::SourceDir() + "/tests/fixtures/corpus/";
  WriteFile(scratch_ / "DOS.ZIP",
            testing_support::ZipBytes({{"DOCS\\A.TXT", "a"}, {"B.TXT", "bb"}},
                                      testing_support::ZipHost::kDos));
  // Eight bytes in front move the archive away from offset 0, yet the listing must equal that of
  // DOS.ZIP. That file is read back here, so it has to be written first.
  WriteFile(scratch_ / "JUNK.ZIP", std::string(8, 'J') + ReadFile(scratch_ / "DOS.ZIP"));
  WriteFile(scratch_ / "TEXT.ZIP", "no archive at all\r\n");
  // A ZIP signature with no valid header behind it. The format is recognised and then fails, hence
  // kError, whereas plain text matches no format and gives kUnknown.
  WriteFile(scratch_ / "CUT.ZIP", "PK\x03\x04 and nothing more");
  const struct {
    std::string file;
    InventoryOutcome outcome;
    std::vector<std::string> names;
  } cases[] = {
      // libarchive reads a DOS-made name's backslash as a separator.
      {"DOS.ZIP", InventoryOutcome::kComplete, {"DOCS/A.TXT", "B.TXT"}},
      {"JUNK.ZIP", InventoryOutcome::kComplete, {"DOCS/A.TXT", "B.TXT"}},
      {"TEXT.ZIP", InventoryOutcome::kUnknown, {}},
      {"CUT.ZIP", InventoryOutcome::kError, {}},
      {corpus + "rar/RAR5.RAR", InventoryOutcome::kComplete, {"test.bin"}},
      {corpus + "lzh/lha255e/sfx.exe", InventoryOutcome::kComplete, {"GPL-2"}},
      // A listing that would never end stops at the repeated entry.
      {corpus + "damaged/DIRDATA.RAR", InventoryOutcome::kError, {}},
      {corpus + "damaged/TABLES.RAR", InventoryOutcome::kError, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Inventory inv;
    // A pass here means only that the lister did its work. A damaged or unknown archive passes as
    // well, and what was found out about it is in inv.outcome.
    ASSERT_EQ(TakeInventory(*ctx_, c.file, &inv), kResultPass) << OwnLog();
    EXPECT_EQ(inv.outcome, c.outcome) << inv.errorText;
    if (c.outcome == InventoryOutcome::kComplete) {
      // The sizes must agree before the loop indexes both lists; names are then compared in the
      // order listed.
      ASSERT_EQ(inv.entries.size(), c.names.size());
      for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(inv.entries[i].name, c.names[i]);
    }
  }
}

// A lister that fails leaves the upload untested; one that runs past the
// upload's deadline is stopped.
TEST_F(TakeInventoryTest, AListerThatFailsLeavesTheUploadUntested) {
  // A sound archive, so that each failure below can come only from the lister.
  WriteFile(scratch_ / "A.ZIP", testing_support::ZipBytes({{"A.TXT", "a"}}));
  // One row for each way to fail: death by a signal, a bad exit status despite a complete listing,
  // a clean exit without an END line, and no exit in time. The last script uses exec so that the
  // sleep replaces the shell, and stopping the child leaves no sleep running behind it.
  const struct {
    const char* what;
    const char* script;  // nullptr: no lister anywhere
    ResultCode code;
  } cases[] = {
      {"crashes", "kill -SEGV $$\n", kErrorScanFailed},
      {"exits with 1", "echo 'END complete'\nexit 1\n", kErrorScanFailed},
      {"writes no listing", "echo 'ENTRY file 1 0 A.TXT'\n", kErrorScanFailed},
      {"runs past the deadline", "exec sleep 30\n", kErrorTimeLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StandIn(c.script);
    ctx_->config.TimeLimit = 2;
    // Set again for each case, because the deadline is a point in time and the earlier cases use
    // some of it up.
    ctx_->state.TestDeadline = dos::MonotonicMillis() + 1000;
    Inventory inv;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TakeInventory(*ctx_, scratch_ / "A.ZIP", &inv), c.code);
    // The script would sleep for 30 seconds and the deadline is one second away, so ending within
    // 10 proves the child was stopped, with room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Holds even for the script that printed "END complete" and then exited with 1: its output
    // must not be left behind as a usable listing.
    EXPECT_EQ(inv.outcome, InventoryOutcome::kMalformed);
    EXPECT_NE(OwnLog().find("kestrune-inventory"), std::string::npos);
    // Without this the next case could find the lister's name in an entry left by this one.
    ClearOwnLog();
  }
}

}  // namespace
}  // namespace kestrune
