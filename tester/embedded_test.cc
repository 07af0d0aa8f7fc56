// Embedded archives: order, the first failure, the nesting limit and
// NestingDepth, with the real archivers behind logging wrappers.
#include "tester/embedded.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tester/pipeline.h"
#include "tester/run_program.h"
#include "tester/work_directory.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_support.h"
#include "tests/support/tester_fixture.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveEntry;
using testing_support::MakeArchive;
using testing_support::ReadFile;
using testing_support::SampleFiles;
using testing_support::ScopedEnv;
using testing_support::WriteFile;

TEST(NestedWorkDirectory, LastCharacterAndBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {"W/FILE.ZIP", "W/FILE.ZIQ"},      {"W/FILE.ARJ", "W/FILE.ARK"},
      {"W/FILE.LZH", "W/FILE.LZI"},      {"W/FILE.ARZ", "W/FILE.ARA"},
      {"W/file.arz", "W/file.ara"},      {"a b/MY FILE.ZIP", "a b/MYFILE.ZIQ"},
      {"C:\\KESTW001\\A.ZIP", "C:\\KESTW001\\A.ZIQ"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NestedWorkDirectory(in), out) << in;
}

class EmbeddedTest : public testing_support::TesterFixture {
 protected:
  void SetUp() override {
    TesterFixture::SetUp();
    // Wrappers that note each archive they are given, then run the real tool.
    log_ = records_ + "/calls.txt";
    bin_ = scratch_ / "bin";
    for (const auto& [name, real] : {std::pair<std::string, std::string>{"logunzip", "kestrune-zip"},
                                     {"logarj", "kestrune-arj"}}) {
      WriteFile(bin_ + "/" + name, "#!/bin/sh\necho \"$*\" >> \"$CALLS\"\nexec " + real +
                                       " \"$@\" >/dev/null\n");
      fs::permissions(bin_ + "/" + name, fs::perms::owner_all);
    }
    path_ = bin_ + ":" + std::getenv("PATH");
    onPath_ = std::make_unique<ScopedEnv>("PATH", path_.c_str());
    calls_ = std::make_unique<ScopedEnv>("CALLS", log_.c_str());
    Configuration& c = ctx_->config;
    SetField(c.Archivers[Index("ZIP")].dearchiver, "logunzip");

    SetField(c.Archivers[Index("ARJ")].dearchiver, "logarj");
    SetField(c.Archivers[Index("ARJ")].dearchivecommand, "x");
    SetField(c.Archivers[Index("ARJ")].dearchiveparms, "-y -i");
  }
  // The base names of the archives extracted, in order.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(log_));
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      for (std::string w; words >> w;) {
        std::string name = fs::path(w).filename().string();
        if (name.size() > 4 && (name.substr(name.size() - 4) == ".ZIP" ||
                                name.substr(name.size() - 4) == ".ARJ"))
          out.push_back(name);
      }
    }
    return out;
  }
  ResultCode Test(std::string file) {
    std::string work = FormWorkDirectory(*ctx_);
    ctx_->state.CurrentFileName = file;
    return TestFile(*ctx_, file, work);
  }

  std::string log_, bin_, path_;
  std::unique_ptr<ScopedEnv> onPath_, calls_;
};

TEST_F(EmbeddedTest, ZipEntryBeforeArjEntryAndTheFirstFailureEnds) {
  MakeArchive("ARJ", "B.ARJ", SampleFiles());
  MakeArchive("ZIP", "A.ZIP", SampleFiles());
  std::vector<ArchiveEntry> files = SampleFiles();
  files.push_back({"B.ARJ", ReadFile("B.ARJ")});
  files.push_back({"A.ZIP", ReadFile("A.ZIP")});
  MakeArchive("ZIP", "GOOD.ZIP", files);
  EXPECT_EQ(Test("GOOD.ZIP"), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GOOD.ZIP", "A.ZIP", "B.ARJ"}));
  EXPECT_EQ(Row(9, 5).substr(0, 24), "Testing embedded archive");
  EXPECT_EQ(ctx_->state.NestingDepth, 0);

  fs::remove(log_);
  files = SampleFiles();
  files.push_back({"B.ARJ", ReadFile("B.ARJ")});
  files.push_back({"A.ZIP", "no zip at all"});
  MakeArchive("ZIP", "BAD.ZIP", files);
  EXPECT_EQ(Test("BAD.ZIP"), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"BAD.ZIP", "A.ZIP"}));
  EXPECT_EQ(Row(9, 30).substr(0, 5), "A.ZIP");
  EXPECT_EQ(Row(9, 70), " FAILED");
  EXPECT_EQ(ctx_->state.NestingDepth, 0);
}

// Uploads carry archives named "My Files.zip": a blank cannot stand on the
// dearchiver's command line, so the extracted copy is tested under a name
// without it, and a good one passes while a bad one still fails.
TEST_F(EmbeddedTest, NamesWithBlanksAreTestedToo) {
  MakeArchive("ZIP", "INNER.ZIP", SampleFiles());
  for (bool good : {true, false}) {
    SCOPED_TRACE(good);
    fs::remove(log_);
    std::vector<ArchiveEntry> files = SampleFiles();
    files.push_back({"MY FILES.ZIP", good ? ReadFile("INNER.ZIP") : "no zip at all"});
    fs::remove("OUTER.ZIP");
    MakeArchive("ZIP", "OUTER.ZIP", files);
    EXPECT_EQ(Test("OUTER.ZIP"), good ? 0 : 1) << OwnLog();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"OUTER.ZIP", "MY_FILES.ZIP"}));
    EXPECT_EQ(Row(9, 30).substr(0, 12), "MY FILES.ZIP");
    EXPECT_EQ(ctx_->state.NestingDepth, 0);
  }
}

// Names that are no plain names -- a backslash, a device name, more than
// 8.3 -- are tested under a plain one; the screen shows the name the upload
// holds.
TEST_F(EmbeddedTest, OtherNamesAreTestedUnderPlainOnes) {
  MakeArchive("ZIP", "INNER.ZIP", SampleFiles());
  const struct {
    std::string name, testedAs, shown;
  } cases[] = {
      {"A\\B.ZIP", "A_B.ZIP", "A\\B.ZIP"},
      {"NUL.ZIP", "_NUL.ZIP", "NUL.ZIP"},
      {"Com1.ZIP", "_Com1.ZIP", "Com1.ZIP"},
      {"LONGER-THAN-8.ZIP", "EMB00000.ZIP", "LONGER-THAN-"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.testedAs);
    fs::remove(log_);
    std::vector<ArchiveEntry> files = SampleFiles();
    files.push_back({k.name, ReadFile("INNER.ZIP")});
    fs::remove("OUTER.ZIP");
    WriteFile("OUTER.ZIP", testing_support::ZipBytes(files));
    EXPECT_EQ(Test("OUTER.ZIP"), 0) << OwnLog();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"OUTER.ZIP", k.testedAs}));
    EXPECT_EQ(Row(9, 30).substr(0, k.shown.size()), k.shown);
    EXPECT_FALSE(testing_support::Exists(tester_ + "/WORK001"));
  }
}

TEST_F(EmbeddedTest, NoEmbeddedArchivesAndSubdirectories) {
  std::vector<ArchiveEntry> files = SampleFiles();
  files.push_back({"SUB/INNER.ZIP", "not tested, so never failing"});
  MakeArchive("ZIP", "PLAIN.ZIP", files);
  EXPECT_EQ(Test("PLAIN.ZIP"), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"PLAIN.ZIP"}));
  EXPECT_EQ(Row(9), "");
}

// An archive below the nesting limit is never opened, so its upload was not
// tested through: the step gives kErrorNestedTooDeep, which rejects it. Two
// levels below the upload are tested.
TEST_F(EmbeddedTest, AnArchiveBelowTheNestingLimitLeavesTheUploadUntested) {
  // N.ZIP inside N.ZIP inside ... The top work directory counts as the 19
  // characters of C:\KESTRUNE\WORK001 and each level as 13 (a backslash
  // and an 8.3 name): 32 and 45 are tested, 58 is past 47.
  struct Case {
    int levels;  // archives inside the upload
    int result;
    size_t calls;
  } cases[] = {{2, 0, 3}, {3, kErrorNestedTooDeep, 3}, {8, kErrorNestedTooDeep, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    fs::remove(log_);
    MakeArchive("ZIP", "N.ZIP", SampleFiles());
    for (int i = 0; i < c.levels; ++i) {
      std::vector<ArchiveEntry> files = SampleFiles();
      files.push_back({"N.ZIP", ReadFile("N.ZIP")});
      MakeArchive("ZIP", "N.ZIP", files);
    }
    EXPECT_EQ(Test("N.ZIP"), c.result);
    EXPECT_EQ(Calls().size(), c.calls);
    EXPECT_EQ(ctx_->state.NestingDepth, 0);
    EXPECT_FALSE(testing_support::Exists(tester_ + "/WORK001"));
  }

  EXPECT_EQ(NestedLength(1), 32u);
  EXPECT_EQ(NestedLength(2), 45u);
  EXPECT_EQ(NestedLength(3), 58u);
}

// EmbeddedLimit counts the embedded archives of every level of one upload
// together; past it the upload was not tested through in time.
TEST_F(EmbeddedTest, EmbeddedLimitCountsArchivesOfEveryLevel) {
  // OUTER.ZIP holds A.ZIP and B.ZIP; B.ZIP holds C.ZIP: three in all.
  MakeArchive("ZIP", "A.ZIP", SampleFiles());
  MakeArchive("ZIP", "C.ZIP", SampleFiles());
  std::vector<ArchiveEntry> b = SampleFiles();
  b.push_back({"C.ZIP", ReadFile("C.ZIP")});
  MakeArchive("ZIP", "B.ZIP", b);
  std::vector<ArchiveEntry> files = SampleFiles();
  files.push_back({"A.ZIP", ReadFile("A.ZIP")});
  files.push_back({"B.ZIP", ReadFile("B.ZIP")});
  MakeArchive("ZIP", "OUTER.ZIP", files);
  struct Case {
    int16_t limit;
    int result;
  } cases[] = {{0, 0}, {3, 0}, {2, kErrorTooManyArchives}, {1, kErrorTooManyArchives}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    ctx_->config.EmbeddedLimit = c.limit;
    StartTestClock(*ctx_);
    EXPECT_EQ(Test("OUTER.ZIP"), c.result);
    EXPECT_EQ(ctx_->state.NestingDepth, 0);
    EXPECT_FALSE(testing_support::Exists(tester_ + "/WORK001"));
  }
}

// The limit counts levels, not the characters of names: a long name at the
// top level neither ends the step nor keeps the archives after it from
// being tested, and a long name one level down is tested too (each under an
// 8.3 name, so that no command line grows too long).
TEST_F(EmbeddedTest, LongNamesNeverEndNesting) {
  MakeArchive("ZIP", "INNER.ZIP", SampleFiles());
  const std::string longName = std::string(60, 'L') + ".ZIP";
  std::vector<ArchiveEntry> middle = SampleFiles();
  middle.push_back({std::string(50, 'M') + ".ZIP", ReadFile("INNER.ZIP")});
  MakeArchive("ZIP", "MIDDLE.ZIP", middle);
  std::vector<ArchiveEntry> files = SampleFiles();
  files.push_back({longName, ReadFile("MIDDLE.ZIP")});
  files.push_back({"Z.ZIP", "no zip at all"});
  MakeArchive("ZIP", "OUTER.ZIP", files);
  EXPECT_EQ(Test("OUTER.ZIP"), 1) << OwnLog();
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"OUTER.ZIP", "EMB00000.ZIP", "EMB00000.ZIP", "Z.ZIP"}));
  EXPECT_EQ(Row(9, 30).substr(0, 5), "Z.ZIP");
  EXPECT_EQ(Row(9, 70), " FAILED");
}

TEST_F(EmbeddedTest, EntriesOfTheUploadNamedLikeANestedDirectoryStay) {
  // A scanner that finds a marker anywhere below the directory it is given.
  WriteFile(bin_ + "/findmark", "#!/bin/sh\ngrep -rq MARKED \"$1\" && exit 1\nexit 0\n");
  fs::permissions(bin_ + "/findmark", fs::perms::owner_all);
  Configuration& c = ctx_->config;
  c.VirusCount = 1;
  SetField(c.Virus[0], "findmark");
  c.Level[0] = 1;
  MakeArchive("ZIP", "A.ZIP", SampleFiles());
  const struct {
    const char* what;
    std::vector<ArchiveEntry> beside;
    int result;  // the result code expected
  } cases[] = {
      {"nothing beside", {{"OTHER.TXT", "clean"}}, 0},
      {"a file", {{"A.ZIQ", "MARKED"}}, 1},
      {"another case", {{"a.ziq", "MARKED"}}, 1},
      {"a directory", {{"A.ZIQ/INSIDE.TXT", "MARKED"}}, 1},
      {"the next name too", {{"A.ZIQ", "clean"}, {"A.ZIR", "MARKED"}}, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove(log_);
    std::vector<ArchiveEntry> files = SampleFiles();
    files.push_back({"A.ZIP", ReadFile("A.ZIP")});
    files.insert(files.end(), k.beside.begin(), k.beside.end());
    MakeArchive("ZIP", "OUTER.ZIP", files);
    EXPECT_EQ(Test("OUTER.ZIP"), k.result) << OwnLog();
    // The embedded archive was tested all the same.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"OUTER.ZIP", "A.ZIP"}));
    EXPECT_EQ(Row(9, 70), " OK");
    EXPECT_FALSE(testing_support::Exists(tester_ + "/WORK001"));
  }
  // Every name of the kind taken: the archive is tested all the same, in a
  // work directory of another name, and every entry of the upload stays for
  // the scanner (the marked one fails it).
  fs::remove(log_);
  std::vector<ArchiveEntry> files = SampleFiles();
  files.push_back({"A.ZIP", ReadFile("A.ZIP")});
  for (char last = 'A'; last <= 'Z'; ++last)
    if (last != 'P') files.push_back({std::string("A.ZI") + last, last == 'Z' ? "MARKED" : "x"});
  MakeArchive("ZIP", "OUTER.ZIP", files);
  EXPECT_EQ(Test("OUTER.ZIP"), 1) << OwnLog();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OUTER.ZIP", "A.ZIP"}));
  EXPECT_EQ(Row(9, 70), " OK");
  EXPECT_FALSE(testing_support::Exists(tester_ + "/WORK001"));
}

TEST_F(EmbeddedTest, DepthIsRestoredOnEveryWayOut) {
  std::string work = scratch_ / "long-enough-for-limit/W";
  fs::create_directories(work);
  MakeArchive("ZIP", work + "/A.ZIP", SampleFiles());
  // Two levels down already: the next level is past the limit and ends the
  // step at once, the upload untested.
  ctx_->state.NestingDepth = 2;
  EXPECT_EQ(TestEmbeddedArchives(*ctx_, work), kErrorNestedTooDeep);
  EXPECT_EQ(ctx_->state.NestingDepth, 2);
  EXPECT_TRUE(Calls().empty());
  // A failing one, one level down: whatever the native length of the path,
  // the level counts.
  ctx_->state.NestingDepth = 1;
  WriteFile(work + "/A.ZIP", "broken");
  EXPECT_EQ(TestEmbeddedArchives(*ctx_, work), 1);
  EXPECT_EQ(ctx_->state.NestingDepth, 1);
  // A missing dearchiver: the internal error goes up unchanged.
  WriteFile(work + "/A.ZIP", "broken");
  SetField(ctx_->config.Archivers[Index("ZIP")].dearchiver, "no-such-unzip");
  EXPECT_EQ(TestEmbeddedArchives(*ctx_, work), -25);
  EXPECT_EQ(ctx_->state.NestingDepth, 1);
}

}  // namespace
}  // namespace kestrune
