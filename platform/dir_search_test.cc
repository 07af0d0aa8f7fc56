// DOS wildcard matching and directory search.
#include "platform/dir_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Checks the wildcard matcher on its own with pattern and name pairs, then the directory search on
// a real scratch tree. The fixture builds that tree anew for each search test, with link targets
// kept in a second directory. Search results are mostly reduced to their names and compared as
// ordered lists, so a wrong order fails as well as a wrong set. The last test also reaches the
// tree through a mapped drive letter and the current directory.
TEST(WildcardMatchTest, Table) {
  // The extension is what follows the last dot, so *.ZIP takes archive.tar.zip but not
  // archive.zip.tar. A name without a dot counts as having an empty extension: FOO.* takes FOO. A
  // lone * takes every real name, while FOO* refuses FOOBAR.ZIP.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "FILE.ZIP", true},
      {"*.*", "README", true},  // no dot: still every name
      {"*.*", ".hidden", true},
      {"*.*", "a.b.c", true},
      {"*", "README", true},
      {"*", "FILE.ZIP", true},
      {"*", "a.b.c", true},
      {"*.", "README", true},
      {"*.", "FILE.ZIP", false},
      {"?", "A", true},
      {"?", "AB", false},
      {"?", "A.B", false},  // '?' without a dot: names without an extension
      {"???", "AB", true},  // '?' also matches nothing at the end of a part
      {"A?.TXT", "A.TXT", true},
      {"A?B.TXT", "A.TXT", false},
      {"?.*", "X.ZIP", true},
      {"??.ZIP", "ABC.ZIP", false},
      {"FILE?.ZI?", "FILE1.ZIP", true},
      {"FOO.*", "foo.zip", true},
      {"FOO.*", "FOO", true},
      {"FOO.*", "FOOBAR.ZIP", false},
      {"FOO*.*", "FOOBAR.ZIP", true},
      {"FOO*", "FOOBAR", true},
      {"FOO*", "FOOBAR.ZIP", false},  // no dot in the pattern: no extension
      {"*.ZIP", "upload.zip", true},
      {"*.ZIP", "UPLOAD.ZIPX", false},
      {"*.ZIP", "ZIP", false},
      {"*.ZIP", "archive.tar.zip", true},
      {"*.ZIP", "archive.zip.tar", false},
      {"*.ZIP", ".zip", true},
      {"*.Z*", "A.ZOO", true},
      {"*.?", "A.B", true},
      {"*.?", "A", true},
      {"*.?", "A.BC", false},
      {"FILE_ID.DIZ", "file_id.diz", true},
      {"FILE_ID.DIZ", "FILE_ID.DIZ.BAK", false},
      {"file_id.diz", "FILE_ID.DIZ", true},
      {"DESC.SDI", "DESC.SDIX", false},
      {"*A*.*", "xyzAbc.txt", true},
      {"*A*.*", "xyz.txt", false},
      {"*.*", "", false},
      {"*", ".", false},
      {"*", "..", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::WildcardMatch(c.pattern, c.name), c.match)
        << "pattern " << c.pattern << " name " << c.name;
  }
}

TEST(WildcardMatchTest, PathologicalPatternEndsQuickly) {
  // The name holds no b, so the 200 stars can never lead to a match. A matcher that tried every
  // way of sharing 5000 letters among them would practically never return.
  std::string name(5000, 'a');
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_FALSE(dos::WildcardMatch(pattern, name));
}

// Keeps the order of the entries, so the lists below also fix the sorting: by byte value, with
// A.ZIP and README before b.zip.
std::vector<std::string> Names(const std::vector<dos::DirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "b.zip", "12345");
    WriteFile(dir_ / "A.ZIP", "1");
    WriteFile(dir_ / "README", "readme");
    WriteFile(dir_ / ".hidden", "h");
    // SUB comes into being only through this write; the tests count on it as the one real
    // subdirectory.
    WriteFile(dir_ / "SUB/inner.txt", "x");
    WriteFile(dir_ / "ro.txt", "r");
    // Read-only is judged by the owner's write bit, so the attribute shows even when the tests run
    // as root.
    chmod((dir_ / "ro.txt").c_str(), 0444);
    WriteFile(outside_ / "target.txt", "outside");
    WriteFile(outside_ / "tdir/secret", "s");
    // The links and the FIFO mostly end in .zip so that *.ZIP would catch them if only the name
    // were checked.
    symlink((outside_ / "target.txt").c_str(), (dir_ / "filelink.zip").c_str());
    symlink((outside_ / "tdir").c_str(), (dir_ / "dirlink").c_str());
    symlink("/nonexistent/dangling", (dir_ / "dangling.zip").c_str());
    mkfifo((dir_ / "fifo.zip").c_str(), 0644);
  }
  ScratchDir dir_;
  ScratchDir outside_;
};

TEST_F(FindFilesTest, AttributeMaskFollowsTheDosRule) {
  using V = std::vector<std::string>;
  // Only the hidden and directory bits add names here. Read-only and archive filter nothing:
  // ro.txt is listed even with mask 0.
  struct Case {
    uint8_t mask;
    V names;
  } cases[] = {
      {0, V{"A.ZIP", "README", "b.zip", "ro.txt"}},
      {dos::kAttrReadOnly | dos::kAttrArchive, V{"A.ZIP", "README", "b.zip", "ro.txt"}},
      {dos::kAttrDirectory, V{"A.ZIP", "README", "SUB", "b.zip", "ro.txt"}},
      {dos::kAttrHidden, V{".hidden", "A.ZIP", "README", "b.zip", "ro.txt"}},
      {dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory,
       V{".hidden", "A.ZIP", "README", "SUB", "b.zip", "ro.txt"}},
      {0xFF, V{".hidden", "A.ZIP", "README", "SUB", "b.zip", "ro.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mask));
    EXPECT_EQ(Names(dos::FindFiles(dir_ / "*.*", c.mask)), c.names);
  }
}

TEST_F(FindFilesTest, LinksDevicesAndFifosAreNeverListed) {
  // The last two patterns name a link and the FIFO outright, in another case; an exact name must
  // not bring them back either.
  for (const char* pattern : {"*.*", "*", "*LINK*", "*.ZIP", "DIRLINK", "FIFO.ZIP"}) {
    SCOPED_TRACE(pattern);
    for (const dos::DirEntry& e : dos::FindFiles(dir_ / pattern, 0xFF)) {
      EXPECT_NE(e.name, "filelink.zip");
      EXPECT_NE(e.name, "dirlink");
      EXPECT_NE(e.name, "dangling.zip");
      EXPECT_NE(e.name, "fifo.zip");
    }
  }
  // The loop above would also pass on empty results, so these two checks make sure that the
  // ordinary entries are still found. The six are .hidden, A.ZIP, README, SUB, b.zip and ro.txt.
  EXPECT_EQ(Names(dos::FindFiles(dir_ / "*.ZIP", 0xFF)), (std::vector<std::string>{"A.ZIP", "b.zip"}));
  EXPECT_EQ(dos::FindFiles(dir_ / "*.*", 0xFF).size(), 6u);
}

TEST_F(FindFilesTest, EntriesCarrySizeDateAndAttributes) {
  // touch reads this as local time, which is also what the DOS words below express.
  ASSERT_EQ(testing_support::Shell("touch -d '1995-06-15 13:45:30' '" + dir_ / "b.zip" + "'"), 0);
  std::vector<dos::DirEntry> all = dos::FindFiles(dir_ / "*.*", 0xFF);
  ASSERT_EQ(all.size(), 6u);
  // A missing name is recorded as a failure and yields an empty entry, so the remaining checks
  // still run.
  auto find = [&](const std::string& n) {
    for (const auto& e : all)
      if (e.name == n) return e;
    ADD_FAILURE() << n;
    return dos::DirEntry{};
  };
  dos::DirEntry b = find("b.zip");
  EXPECT_EQ(b.size, 5u);
  EXPECT_EQ(b.attributes, dos::kAttrArchive);
  // Years count from 1980: 15 << 9 is 7680, June adds 6 << 5 = 192 and the day 15, giving 7887.
  EXPECT_EQ(b.date, ((1995 - 1980) << 9) | (6 << 5) | 15);
  // Seconds are stored halved, so 30 becomes 15: 26624 + 1440 + 15 = 28079.
  EXPECT_EQ(b.time, (13 << 11) | (45 << 5) | 15);
  EXPECT_EQ(find("ro.txt").attributes, dos::kAttrArchive | dos::kAttrReadOnly);
  EXPECT_EQ(find(".hidden").attributes, dos::kAttrArchive | dos::kAttrHidden);
  EXPECT_EQ(find("SUB").attributes, dos::kAttrArchive | dos::kAttrDirectory);
  EXPECT_EQ(find("SUB").size, 0u);
}

TEST_F(FindFilesTest, PatternsAndDirectories) {
  using V = std::vector<std::string>;
  // The entry carries the name as stored on disk, not as the pattern spells it.
  EXPECT_EQ(Names(dos::FindFiles(dir_ / "readme", 0)), V{"README"});
  EXPECT_EQ(Names(dos::FindFiles(dir_ / "?.ZIP", 0)), (V{"A.ZIP", "b.zip"}));
  EXPECT_EQ(Names(dos::FindFiles(dir_ / "*", 0)), (V{"A.ZIP", "README", "b.zip", "ro.txt"}));
  EXPECT_EQ(Names(dos::FindFiles(dir_ / "*.", 0)), V{"README"});
  EXPECT_EQ(Names(dos::FindFiles(dir_ / "sub/*.*", 0)), V{"inner.txt"});  // case-blind directory
  // A path that ends in its separator leaves no pattern, and that matches nothing.
  EXPECT_TRUE(dos::FindFiles(dir_ / "", 0xFF).empty());
  EXPECT_TRUE(dos::FindFiles(dir_ / "NOSUCH/*.*", 0xFF).empty());
  EXPECT_TRUE(dos::FindFiles(dir_ / "README/*.*", 0xFF).empty());

  ScopedEnv drive("KESTRUNE_DRIVE_U", dir_.path().c_str());
  EXPECT_EQ(Names(dos::FindFiles("U:\\SUB\\*.TXT", 0)), V{"inner.txt"});
  // Without a backslash after the colon, the search still lands in the directory the drive is
  // mapped to.
  EXPECT_EQ(Names(dos::FindFiles("U:*.ZIP", 0)), (V{"A.ZIP", "b.zip"}));
  EXPECT_TRUE(dos::FindFiles("V:\\*.*", 0xFF).empty());  // unmapped drive

  // A local object, so it is gone before the fixture removes the directory it points into.
  testing_support::ScopedCwd cwd(dir_ / "SUB");
  EXPECT_EQ(Names(dos::FindFiles("*.*", 0)), V{"inner.txt"});
}

}  // namespace
