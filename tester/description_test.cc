#include "tester/description.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/configuration.h"
#include "tester/contents.h"
#include "tests/support/checks_context.h"
#include "tests/support/test_support.h"

namespace kestrune {
namespace {

using testing_support::CheckRun;
using testing_support::WriteFile;

const std::string kPrefix = kContinuationPrefix;
const std::string kHostLine = "FOO.ZIP         12345  03-07-95  typed text";
const std::string kHead = "FOO.ZIP         12345  03-07-95  ";

Configuration AllFilters() {
  Configuration c = EmptyConfiguration();
  c.StripHigh = c.StripANSI = c.StripAT = c.StripPipe = true;
  return c;
}

std::string Filtered(const Configuration& c, std::string text) {
  FilterText(c, text);
  return text;
}

TEST(FilterText, AllFourKinds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"@X1FHello", "Hello"},
      {"@x1FHello", "@x1FHello"},  // lower-case x: the "@" is stepped over
      {"@hangup@Bye", "Bye"},
      {"@HANGUP@", ""},
      {"@FIRST@ name", " name"},
      {"Hi @user@!", "Hi !"},
      {"@WAIT@", ""},
      {"@WAIT", "@WAIT"},          // the code does not fit: stays
      {"@USER", "@USER"},
      {"|07Cool |! x", "Cool |! x"},
      {"\x1b[1;33mColour", "Colour"},
      {"Text\x1b[12", "Text"},     // no letter after "[": removed to the end
      {"End|1", "End|1"},          // fewer than three characters
      {"Caf\xe9 \xb0\xb1ok", "Caf ok"},
      {"||07x", "|x"},             // "|" then "|07": the second one goes
      {"@@X12ab", "@ab"},          // "@@": stepped over, then a colour code
      {"\xb0|07X", "X"},           // high char removed, then the code behind it
      {"|0\x1b[5mA", "[5mA"},       // the third character is not examined
      {"|a|Zb", "Zb"},
      {"|A1|z2b", "b"},             // letters of either case
      {"\x1b[0m|07@X1FText", "Text"},  // codes one after another
      {"", ""},
  };
  Configuration c = AllFilters();
  for (const Case& t : cases) EXPECT_EQ(Filtered(c, t.in), t.out) << t.in;
}

// StripANSI takes every escape sequence and every control character out of
// a line, not only ESC [ sequences.
TEST(FilterText, EscapesAndControlCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"A\x1b", "A"},                          // a lone ESC at the end
      {"\x1b" "EFake line", "Fake line"},       // ESC E, a line break on a terminal
      {"\x1b" "cReset", "Reset"},               // ESC c resets the terminal
      {"\x1b" "7Save\x1b" "8", "Save"},
      {"\x1b(BCharset", "Charset"},            // an intermediate, then the final
      {"\x1b]0;Title\aText", "Text"},           // a title string ended by BEL
      {"\x1b]2;Title\x1b\\Text", "Text"},      // ... or by ESC backslash
      {"\x1bPq#0;2;0;0;0\x1b\\Pic", "Pic"},    // a device control string
      {"Ok\x1b]0;no end", "Ok"},               // unended: to the end of the line
      {"\x1b\x1b[1mBold", "Bold"},              // ESC ESC [
      {"\x1b\xe9x", "\xe9x"},                   // ESC before a high character
      {"Over\rwrite", "Overwrite"},            // a bare CR
      {"Back\b\b\bspace", "Backspace"},
      {"Tab\tbed\x07\x01\x1f\x7f", "Tabbed"},   // C0 controls and DEL
      {"Caf\xe9", "Caf\xe9"},                  // high characters are StripHigh's
      {"|07\rX", "|07X"},         // a pipe code is StripPipe's
  };
  Configuration c = EmptyConfiguration();
  c.StripANSI = true;
  for (const Case& t : cases) EXPECT_EQ(Filtered(c, t.in), t.out) << t.in;
  // Without StripANSI they stay.
  c.StripANSI = false;
  c.StripPipe = true;
  EXPECT_EQ(Filtered(c, "\x1b" "E\rx"), "\x1b" "E\rx");
}

TEST(FilterText, OnlyTheKindsSwitchedOn) {
  Configuration c = EmptyConfiguration();
  EXPECT_EQ(Filtered(c, "@X1F|07\x1b[0m\xe9"), "@X1F|07\x1b[0m\xe9");
  c.StripPipe = true;
  EXPECT_EQ(Filtered(c, "@X1F|07\x1b[0m\xe9"), "@X1F\x1b[0m\xe9");
  c.StripPipe = false;
  c.StripAT = true;
  EXPECT_EQ(Filtered(c, "@X1F|07\xe9"), "|07\xe9");
  c.StripAT = false;
  c.StripHigh = true;
  EXPECT_EQ(Filtered(c, "a\xe9\xff" "b"), "ab");
}

// Whether the text still holds something one of the four filters removes:
// the codes the host would carry out, an escape sequence or control
// character, a high character.
bool HoldsCode(const std::string& t) {
  for (size_t i = 0; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c < 0x20 || c >= 0x7F) return true;
    const size_t left = t.size() - i;
    if (c == '|' && left >= 3 && std::isalnum(static_cast<unsigned char>(t[i + 1]))) return true;
    if (c != '@' || left < 4) continue;
    if (t[i + 1] == 'X') return true;
    std::string rest = t.substr(i + 1);
    for (char& r : rest) r = static_cast<char>(std::toupper(static_cast<unsigned char>(r)));
    for (const char* code : {"HANGUP@", "FIRST@", "WAIT@", "USER@"})
      if (rest.rfind(code, 0) == 0) return true;
  }
  return false;
}

// Taking a code out of the middle of another joins the two halves of the
// outer one: the filters walk the line until nothing changes, so that no
// code is left however deep they nest.
TEST(FilterText, RepeatsUntilNothingChanges) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"@@HANGUP@HANGUP@", ""},
      {"@@X01X1F", ""},
      {"|@X0107", ""},
      {"@@@X01X01X1FText", "Text"},        // three deep: three walks
      {"@HAN@HANGUP@GUP@Bye", "Bye"},
      {"@US|07ER@x", "x"},                  // a |-code inside an @-code
      {"|\x1b[0m07Hi", "Hi"},               // an ANSI code inside a |-code
      {"@\x1b[1mX1F\xb0ok", "ok"},
      {"|\xe9" "07", ""},                   // a high character inside a |-code
      {"\x1b|07[1mX", "07[1mX"},            // ESC | is a sequence of its own
      {"@@X01", "@"},                       // what is left is no code
      {"||07x", "|x"},
  };
  const Configuration c = AllFilters();
  for (const Case& t : cases) {
    EXPECT_EQ(Filtered(c, t.in), t.out) << t.in;
    EXPECT_FALSE(HoldsCode(Filtered(c, t.in))) << t.in;
  }

  // Every code nested in every other at every place, two and three deep.
  const std::vector<std::string> codes = {"@X1F", "@hangup@", "@FIRST@", "@WAIT@", "@User@",
                                          "|07", "|aZ", "\x1b[1;33m", "\x1b" "E", "\xb0"};
  auto nest = [](const std::string& outer, size_t at, const std::string& inner) {
    return outer.substr(0, at) + inner + outer.substr(at);
  };
  for (const std::string& a : codes) {
    for (size_t i = 1; i < a.size(); ++i) {
      for (const std::string& b : codes) {
        const std::string two = nest(a, i, b);
        EXPECT_FALSE(HoldsCode(Filtered(c, "<" + two + ">"))) << two;
        for (size_t j = 1; j < b.size(); ++j) {
          for (const std::string& d : codes) {
            const std::string three = nest(a, i, nest(b, j, d));
            EXPECT_FALSE(HoldsCode(Filtered(c, "<" + three + ">"))) << three;
          }
        }
      }
    }
  }
}

TEST(FilterDescriptionLine, ShowsTheNoticeOnEveryCall) {
  CheckRun run(ModeUploadText);
  run.ctx.config = AllFilters();
  std::string line = "@X1FHello";
  FilterDescriptionLine(run.ctx, line);
  EXPECT_EQ(line, "Hello");
  const std::string notice = "Removing high ASCII, ANSI codes, @-codes, |-codes";
  EXPECT_EQ(run.At(25, 18, notice.size()), notice);
  line = "x";
  FilterDescriptionLine(run.ctx, line);
  // Sent to a plain-text caller each time, without a line break.
  EXPECT_EQ(run.Remote(), notice + notice);
}

TEST(FilterDescriptionLine, NoticeNamesTheKindsOn) {
  CheckRun run(ModeUploadAnsi);
  run.ctx.config = EmptyConfiguration();
  run.ctx.config.StripANSI = run.ctx.config.StripPipe = true;
  std::string line = "Removing something longer than the new notice";
  FilterDescriptionLine(run.ctx, line);
  // The place is cleared with 50 blanks first.
  EXPECT_EQ(run.At(25, 18, 50), "Removing ANSI codes, |-codes" + std::string(22, ' '));
}

// An upload's work directory and description file.
struct ImportRun {
  explicit ImportRun(RunModeValue mode = ModeUploadAnsi) : run(mode) {
    run.ctx.config = EmptyConfiguration();
    run.ctx.config.DIZLength = 10;
    work = run.dir / "WORK001";
    std::filesystem::create_directories(work);
    run.SetDescription(kHostLine + "\n");
  }
  void Diz(const std::string& name, const std::string& bytes) { WriteFile(work + "/" + name, bytes); }
  ResultCode Import() { return ImportDescription(run.ctx, work, *WalkContents(run.ctx.config, work)); }
  CheckRun run;
  std::string work;
};

TEST(ImportDescription, FileIdDizWinsOverDescSdi) {
  ImportRun t;
  t.Diz("FILE_ID.DIZ", "From the DIZ\r\n");
  t.Diz("DESC.SDI", "From the SDI\r\n");
  t.run.ctx.config.RemoveBlanks = true;
  EXPECT_EQ(t.Import(), 0);
  EXPECT_EQ(t.run.Description(), kHead + "From the DIZ\n");
  const std::string notice = "Description replaced with FILE_ID.DIZ";
  EXPECT_EQ(t.run.At(25, 19, notice.size()), notice);
}

// The archive's own description meets KEYWORDS.PCB before it replaces the
// typed one: a forbidden word in it fails the upload with the keyword
// check's reason and never reaches the listing.
TEST(ImportDescription, KeywordsInTheArchivesDescription) {
  struct Case {
    const char* what;
    std::string name, diz;
    int result;  // the result code expected
  } cases[] = {
      {"in FILE_ID.DIZ", "FILE_ID.DIZ", "A fine tool\r\nFree WAREZ inside\r\n", 1},
      {"in DESC.SDI", "DESC.SDI", "warez", 1},
      {"made by the filter", "FILE_ID.DIZ", "War@X1Fez \x1b[1mfor all\r\n", 1},
      {"none", "FILE_ID.DIZ", "A fine tool\r\n", 0},
  };
  for (const Case& c : cases) {
    ImportRun t(ModeUploadText);
    t.run.ctx.config.KeyWords = true;
    t.run.ctx.config.StripANSI = t.run.ctx.config.StripAT = true;
    WriteFile(t.run.dir / "KEYWORDS.PCB", "\"warez\"\r\n");
    t.Diz(c.name, c.diz);
    EXPECT_EQ(t.Import(), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(t.run.Description().rfind(kHead + "A fine tool\n", 0), 0u) << c.what;
      continue;
    }
    // The typed description stays, followed by the reason.
    EXPECT_EQ(t.run.Description(),
              kHostLine + "\n" + kPrefix + "Kestrune> \"warez\" found in description\n")
        << c.what;
    const std::string notice = "\"warez\" not allowed in description";
    EXPECT_EQ(t.run.At(25, 18, notice.size()), notice) << c.what;
  }
  // The list is needed as for the typed description.
  ImportRun t;
  t.run.ctx.config.KeyWords = true;
  t.Diz("FILE_ID.DIZ", "A fine tool\r\n");
  EXPECT_EQ(t.Import(), -28);
  EXPECT_EQ(t.run.Description(), kHostLine + "\n");
}

TEST(ImportDescription, DescSdiInAnyCase) {
  ImportRun t(ModeUploadText);
  t.Diz("desc.sdi", "Only the SDI\n");
  t.run.ctx.config.RemoveBlanks = true;
  EXPECT_EQ(t.Import(), 0);
  EXPECT_EQ(t.run.Description(), kHead + "Only the SDI\n");
  EXPECT_EQ(t.run.Remote(), "\r\nDescription replaced with DESC.SDI");
}

TEST(ImportDescription, DizInSubdirectoryCountsAsNone) {
  for (bool failNoDiz : {false, true}) {
    ImportRun t;
    t.Diz("SUB/FILE_ID.DIZ", "Hidden away\n");
    t.Diz(".FILE_ID.DIZ", "Not this one either\n");
    t.run.ctx.config.FailNoDIZ = failNoDiz;
    if (!failNoDiz) {
      EXPECT_EQ(t.Import(), 0);
      EXPECT_EQ(t.run.Description(), kHostLine + "\n");  // the typed description stays
    } else {
      EXPECT_EQ(t.Import(), 1);
      EXPECT_EQ(t.run.Description(),
                kHostLine + "\n" + kPrefix + "Kestrune> No description file!\n");
      EXPECT_EQ(t.run.At(25, 19, 21), "No FILE_ID.DIZ found!");
      EXPECT_EQ(t.run.At(70, 19, 7), " FAILED");
    }
  }
}

TEST(ImportDescription, LineLayout) {
  struct Case {
    const char* what;
    std::string diz;
    bool removeBlanks;
    int dizLength;
    std::string expected;
  } cases[] = {
      {"head and first line", "Line one", true, 10, kHead + "Line one\n"},
      {"trailing line break, blanks kept", "Line one\n", false, 10,
       kHead + "Line one\n" + kPrefix + "\n"},
      {"trailing line break, blanks removed", "Line one\n", true, 10, kHead + "Line one\n"},
      {"blank and all-blank lines removed", "One\n\n   \nTwo\n \r\nThree\n", true, 10,
       kHead + "One\n" + kPrefix + "Two\n" + kPrefix + "Three\n"},
      {"blank lines kept", "One\n\nTwo", false, 10,
       kHead + "One\n" + kPrefix + "\n" + kPrefix + "Two\n"},
      {"a one-line file still tries a second line", "Only", false, 10,
       kHead + "Only\n" + kPrefix + "\n"},
      {"first line blank, blanks removed: the first text moves up", "\n  \nHello\nWorld\n",
       true, 10, kHead + "Hello\n" + kPrefix + "World\n"},
      {"first line blank, blanks kept", "\nHello\n", false, 10,
       kHead + "\n" + kPrefix + "Hello\n" + kPrefix + "\n"},
      {"only blank lines", "\n\n\n", true, 10, kHead + "\n"},
      {"empty file", "", false, 10, kHead + "\n" + kPrefix + "\n"},
      {"DIZLength 1 gives two lines", "1\n2\n3\n4\n", false, 1, kHead + "1\n" + kPrefix + "2\n"},
      {"cut to 45 characters", std::string(50, 'x') + "\n", true, 10,
       kHead + std::string(45, 'x') + "\n"},
      {"trailing blanks trimmed", "Text   \r\n", true, 10, kHead + "Text\n"},
      {"Ctrl-Z ends the file", "One\nTwo\x1aThree\n", true, 10,
       kHead + "One\n" + kPrefix + "Two\n"},
      {"a zero byte ends the line", std::string("Hello\0World  \nNext\n", 19), true, 10,
       kHead + "Hello\n" + kPrefix + "Next\n"},
      {"a line that begins with a zero byte is blank", std::string("\0Junk\nText\n", 11), true,
       10, kHead + "Text\n"},
  };
  for (const Case& c : cases) {
    ImportRun t;
    t.Diz("FILE_ID.DIZ", c.diz);
    t.run.ctx.config.RemoveBlanks = c.removeBlanks;
    t.run.ctx.config.DIZLength = static_cast<int16_t>(c.dizLength);
    EXPECT_EQ(t.Import(), 0) << c.what;
    EXPECT_EQ(t.run.Description(), c.expected) << c.what;
  }
}

TEST(ImportDescription, DizLengthTenOfFifteen) {
  ImportRun t;
  std::string diz;
  for (int i = 1; i <= 15; ++i) diz += "Line " + std::to_string(i) + "\n";
  t.Diz("FILE_ID.DIZ", diz);
  t.run.ctx.config.DIZLength = 10;
  EXPECT_EQ(t.Import(), 0);
  std::string expected = kHead + "Line 1\n";
  for (int i = 2; i <= 10; ++i) expected += kPrefix + "Line " + std::to_string(i) + "\n";
  EXPECT_EQ(t.run.Description(), expected);
}

TEST(ImportDescription, LongLineIsReadAs79And21) {
  ImportRun t;
  std::string line;
  for (int i = 0; i < 100; ++i) line += static_cast<char>('A' + i % 26);
  t.Diz("FILE_ID.DIZ", line + "\n");
  t.run.ctx.config.RemoveBlanks = true;
  EXPECT_EQ(t.Import(), 0);
  EXPECT_EQ(t.run.Description(), kHead + line.substr(0, 45) + "\n" + kPrefix + line.substr(79) + "\n");
}

TEST(ImportDescription, HeadIsTheFirst31CharactersOfTheHostLine) {
  ImportRun t;
  t.run.SetDescription("SHORT.ZIP   \nsecond typed line\n");
  t.Diz("FILE_ID.DIZ", "New");
  t.run.ctx.config.RemoveBlanks = true;
  EXPECT_EQ(t.Import(), 0);
  EXPECT_EQ(t.run.Description(), "SHORT.ZIP  New\n");
}

TEST(ImportDescription, FiltersImportedLines) {
  ImportRun t;
  t.run.ctx.config.StripAT = t.run.ctx.config.StripPipe = true;
  t.run.ctx.config.RemoveBlanks = true;
  t.Diz("FILE_ID.DIZ", "@X1FHello |07there\n@X0F\n");
  EXPECT_EQ(t.Import(), 0);
  // A line that filters down to nothing is a blank line.
  EXPECT_EQ(t.run.Description(), kHead + "Hello there\n");
  EXPECT_EQ(t.run.At(25, 18, 28), "Removing @-codes, |-codes   ");
}

TEST(ImportDescription, DescriptionRowShowsTheFirstLineWithALetter) {
  ImportRun t;
  t.Diz("FILE_ID.DIZ", "-=*=-\nHello there\nSecond\n");
  t.run.ctx.screen.GotoXY(10, 21);
  t.run.ctx.screen.PutText(std::string(44, '#'));
  EXPECT_EQ(t.Import(), 0);
  EXPECT_EQ(t.run.At(10, 21, 44), "Hello there" + std::string(33, ' '));

  ImportRun none;
  none.Diz("FILE_ID.DIZ", "-=*=-\n12345\n");
  EXPECT_EQ(none.Import(), 0);
  EXPECT_EQ(none.run.At(10, 21, 8), "-=*=-   ");
}

TEST(ImportDescription, NoZeroDizNeedsFourBytes) {
  for (std::string name : {"FILE_ID.DIZ", "DESC.SDI"}) {
    ImportRun three;
    three.run.ctx.config.NoZeroDIZ = true;
    three.Diz(name, "ab\n");
    EXPECT_EQ(three.Import(), 1);
    // The description was rewritten before the test.
    EXPECT_EQ(three.run.Description(),
              kHead + "ab\n" + kPrefix + "\n" + kPrefix + "Kestrune> Empty Description File!\n");
    EXPECT_EQ(three.run.At(25, 19, 21), "FILE_ID.DIZ is empty!");
    EXPECT_EQ(three.run.At(70, 19, 7), " FAILED");

    ImportRun four;
    four.run.ctx.config.NoZeroDIZ = true;
    four.Diz(name, "abc\n");
    EXPECT_EQ(four.Import(), 0) << name;
  }
}

TEST(ImportDescription, SysopRunsDoNotImport) {
  for (RunModeValue mode : {ModeLocal, ModeTestAnsi, ModeTestText, ModeTestQuiet}) {
    ImportRun t(mode);
    t.Diz("FILE_ID.DIZ", "Line one\n");
    t.run.ctx.config.FailNoDIZ = true;
    t.run.ctx.config.NumFiles = true;
    EXPECT_EQ(t.Import(), 0);
    EXPECT_EQ(t.run.Description(), kHostLine + "\n");
  }
}

TEST(ImportDescription, NestedArchivesDoNothing) {
  ImportRun t;
  t.run.ctx.state.NestingDepth = 1;
  t.run.ctx.config.NumFiles = true;
  t.run.ctx.config.FailNoDIZ = true;
  t.Diz("FILE_ID.DIZ", "Line one\n");
  EXPECT_EQ(t.Import(), 0);
  EXPECT_EQ(t.run.Description(), kHostLine + "\n");
}

TEST(ImportDescription, StatisticsFollowTheImport) {
  ImportRun t;
  t.run.ctx.config.RemoveBlanks = true;
  t.run.ctx.config.NumFiles = true;
  t.Diz("FILE_ID.DIZ", "Line one\n");
  t.Diz("README.TXT", "x");
  EXPECT_EQ(t.Import(), 0);
  EXPECT_EQ(t.run.Description(), kHead + "Line one\n" + kPrefix + "Files: 2  \n");
}

TEST(ImportDescription, MissingDescriptionFile) {
  ImportRun t;
  t.Diz("FILE_ID.DIZ", "Line one\n");
  t.run.ctx.state.DescriptionFile = t.run.dir / "NOSUCH.TXT";
  EXPECT_EQ(t.Import(), -7);
}

// A description file that cannot be written is left intact, and the tests
// go on (the write error is logged): it never lets an upload through
// untested.
TEST(ImportDescription, ReadOnlyDescriptionIsLeftIntact) {
  ImportRun t;
  t.Diz("FILE_ID.DIZ", "Line one\n");
  chmod(t.run.ctx.state.DescriptionFile.c_str(), 0444);
  EXPECT_EQ(t.Import(), 0);
  EXPECT_EQ(t.run.Description(), kHostLine + "\n");
}

// A write that fails half-way (the file size limit stands in for a full
// disk) must leave the host's description as it was, with no temporary file
// left beside it.
TEST(ImportDescription, FailedWriteLeavesTheOldDescription) {
  ImportRun t;
  t.Diz("FILE_ID.DIZ", std::string(40, 'x') + "\n" + std::string(40, 'y') + "\n");
  const std::string before = testing_support::ReadFile(t.run.ctx.state.DescriptionFile);
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 20;
  setrlimit(RLIMIT_FSIZE, &small);
  ResultCode r = t.Import();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(testing_support::ReadFile(t.run.ctx.state.DescriptionFile), before);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(t.run.dir.path()))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // The write error went to the own log.
  EXPECT_EQ(names, (std::vector<std::string>{"DESC.TXT", "KESTRUNE.LOG", "WORK001", "remote.out"}));
}

}  // namespace
}  // namespace kestrune
