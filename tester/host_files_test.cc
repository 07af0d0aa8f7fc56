/*
 * Checks the readers of the host's files against files written into scratch directories. SysBytes
 * and Dat build a PCBOARD.SYS or PCBOARD.DAT with neutral contents, in which a test changes just
 * the offsets or lines it is about. ReadPcboardSys takes its path as an argument, whereas
 * ReadPcboardDat finds its file through PCBDAT or the current directory, so its tests set both
 * with scoped helpers. The readers fill their output on success only, which is why fields are
 * compared after the return value has been checked.
 */
#include "tester/host_files.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace kestrune {
namespace {

using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Blanks make a readable file from 129 bytes up: offset 128 then holds 32, and 255 is the one
// value there that is refused.
std::string SysBytes(size_t size) {
  std::string b(size, ' ');
  return b;
}

TEST(ReadPcboardSys, TakesEveryFieldAtItsOffset) {
  ScratchDir dir;
  // 129 bytes is the shortest file accepted, as offset 128 is the last byte read.
  std::string b = SysBytes(129);
  b[11] = 'Y';
  b.replace(18, 5, "lOcAl");
  b[65] = 7;
  b.replace(84, 25, "MARY SMITH               ");
  // Above 127, so the test also shows that the byte is read as unsigned: as a signed one it would
  // come out as -56.
  b[111] = static_cast<char>(200);
  b[125] = '3';
  b[128] = 1;
  WriteFile(dir / "PCBOARD.SYS", b);
  PcboardSys sys;
  ASSERT_TRUE(ReadPcboardSys(dir / "PCBOARD.SYS", &sys));
  EXPECT_TRUE(sys.graphics);
  EXPECT_TRUE(sys.local);
  EXPECT_EQ(sys.conference, 7);
  EXPECT_EQ(sys.callerName, "MARY SMITH               ");
  EXPECT_EQ(sys.node, 200);
  EXPECT_EQ(sys.portDigit, 3);
  EXPECT_EQ(sys.ansi, 1);
}

TEST(ReadPcboardSys, GraphicsNeedsCapitalYAndLocalNeedsAllFiveLetters) {
  ScratchDir dir;
  // Longer than needed: the reader takes the first 129 bytes and ignores the rest.
  std::string b = SysBytes(300);
  b[11] = 'y';
  b.replace(18, 5, "LOCAX");
  // Zero at offset 128 is an ordinary value, not a sign of an incomplete file.
  b[128] = 0;
  WriteFile(dir / "PCBOARD.SYS", b);
  PcboardSys sys;
  ASSERT_TRUE(ReadPcboardSys(dir / "PCBOARD.SYS", &sys));
  EXPECT_FALSE(sys.graphics);
  EXPECT_FALSE(sys.local);
  EXPECT_EQ(sys.ansi, 0);
}

TEST(ReadPcboardSys, UnreadableFiles) {
  struct Case {
    const char* what;
    size_t size;
    int byte128;  // -1: not set
  } cases[] = {
      {"ends before offset 128 (128 bytes)", 128, -1},
      {"empty", 0, -1},
      {"255 at offset 128", 129, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string b = SysBytes(c.size);
    // Stored as a char and read back as uint8_t, 255 keeps its bit pattern and matches the
    // reader's test.
    if (c.byte128 >= 0) b[128] = static_cast<char>(c.byte128);
    WriteFile(dir / "PCBOARD.SYS", b);
    PcboardSys sys;
    EXPECT_FALSE(ReadPcboardSys(dir / "PCBOARD.SYS", &sys));
  }
  PcboardSys sys;
  // A new directory with nothing in it, so this time the open itself fails.
  ScratchDir dir;
  EXPECT_FALSE(ReadPcboardSys(dir / "PCBOARD.SYS", &sys));
}

TEST(ReadPcboardSys, ReadsTheGeneratedNode) {
  ScratchDir dir;
  host_node::NodeSettings settings;
  settings.callerName = "ALICE ANSI";
  settings.node = 7;
  // Given as a character; the reader subtracts '0', so 2 is expected below.
  settings.portDigit = '2';
  host_node::Node node = host_node::MakeNode(dir.path(), settings);
  PcboardSys sys;
  ASSERT_TRUE(ReadPcboardSys(node.pcboardSys, &sys));
  EXPECT_EQ(sys.callerName, "ALICE ANSI               ");
  EXPECT_EQ(sys.node, 7);
  EXPECT_EQ(sys.portDigit, 2);
  EXPECT_TRUE(sys.graphics);
  EXPECT_EQ(sys.ansi, 1);
  EXPECT_FALSE(sys.local);
}

// PCBOARD.DAT with `count` lines of "0" and the given lines replaced.
std::string Dat(int count, std::initializer_list<std::pair<int, std::string>> lines) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    std::string line = "0";
    for (const auto& [at, value] : lines) {
      if (at == n) line = value;
    }
    text += line + "\r\n";
  }
  return text;
}

TEST(ReadPcboardDat, LineTable) {
  struct Case {
    const char* what;
    std::string dat;
    bool ok, portLine, waitForCts, fossilLine;
  } cases[] = {
      {"plain", Dat(272, {{57, "-1"}}), true, false, false, false},
      {"PORT line with trailing blanks", Dat(272, {{52, "PORT   "}, {57, "-1"}}), true, true, false,
       false},
      {"port in lower case is no port line", Dat(272, {{52, "port 1"}, {57, "-1"}}), true, false,
       false, false},
      {"line 57 zero waits for CTS", Dat(60, {{57, "0"}}), true, false, true, false},
      {"line 272 dash is a FOSSIL line", Dat(272, {{57, "-1"}, {272, "-1"}}), true, false, false,
       true},
      {"no line 272", Dat(271, {{57, "-1"}}), true, false, false, false},
      {"no line 57", Dat(56, {}), false, false, false, false},
      {"no line 52", Dat(51, {}), false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "PCBOARD.DAT", c.dat);
    ScopedEnv env("PCBDAT", (dir / "PCBOARD.DAT").c_str());
    PcboardDat dat;
    ASSERT_EQ(ReadPcboardDat(&dat), c.ok);
    // A failed read leaves `dat` at its defaults, so there are no fields to compare.
    if (!c.ok) continue;
    EXPECT_EQ(dat.portLine, c.portLine);
    EXPECT_EQ(dat.waitForCts, c.waitForCts);
    EXPECT_EQ(dat.fossilLine, c.fossilLine);
  }
}

TEST(ReadPcboardDat, ALongLineCountsAsSeveralReads) {
  // Line 51 holds 100 characters: its last 21 are the 52nd read, so the
  // "PORT" written as the file's 52nd line is the 53rd read.
  ScratchDir dir;
  WriteFile(dir / "PCBOARD.DAT", Dat(272, {{51, std::string(100, 'x')}, {52, "PORT"}}));
  ScopedEnv env("PCBDAT", (dir / "PCBOARD.DAT").c_str());
  PcboardDat dat;
  ASSERT_TRUE(ReadPcboardDat(&dat));
  EXPECT_FALSE(dat.portLine);
  // The 57th read is the file's line 56, which is "0".
  EXPECT_TRUE(dat.waitForCts);
}

TEST(ReadPcboardDat, FallsBackToTheCurrentDirectory) {
  ScratchDir dir;
  WriteFile(dir / "PCBOARD.DAT", Dat(272, {{52, "PORT"}}));
  ScopedCwd cwd(dir.path());
  PcboardDat dat;
  {
    ScopedEnv env("PCBDAT", nullptr);
    ASSERT_TRUE(ReadPcboardDat(&dat));
    EXPECT_TRUE(dat.portLine);
  }
  {
    // PCBDAT is set but names nothing that opens, which leads to the current directory just as an
    // unset variable does.
    ScopedEnv env("PCBDAT", (dir / "missing/PCBOARD.DAT").c_str());
    PcboardDat other;
    ASSERT_TRUE(ReadPcboardDat(&other));
    EXPECT_TRUE(other.portLine);
  }
  // With the variable unset and an empty current directory, neither place has a file. `dat` still
  // holds the earlier result, so the return value alone is checked.
  ScratchDir empty;
  ScopedCwd cwd2(empty.path());
  ScopedEnv env("PCBDAT", nullptr);
  EXPECT_FALSE(ReadPcboardDat(&dat));
}

TEST(ReadHostLine, TrimsAndCountsLines) {
  ScratchDir dir;
  WriteFile(dir / "F", "one\r\ntwo  \r\n\r\nfour");
  std::string line;
  ASSERT_TRUE(ReadHostLine(dir / "F", 2, &line));
  EXPECT_EQ(line, "two");
  ASSERT_TRUE(ReadHostLine(dir / "F", 3, &line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(ReadHostLine(dir / "F", 4, &line));
  EXPECT_EQ(line, "four");
  EXPECT_FALSE(ReadHostLine(dir / "F", 5, &line));
  EXPECT_FALSE(ReadHostLine(dir / "G", 1, &line));
}

}  // namespace
}  // namespace kestrune
