/*
 * Exercises the four upload checks and the keyword parser against real files, a scratch node
 * directory and small helper programs run in place of scanners and Dubrask. Each test builds a run
 * object, sets the configuration, writes the list or upload files, then calls one check. It then
 * compares the result code with what the check left behind: description lines, screen cells,
 * remote output, logs, mail. Results fall into three groups the tests keep apart: 0 passes, 1
 * rejects the upload, and an error code means it was not tested. ScanRun and DupeRun also change
 * the environment and current directory, which are process-wide, so their scopes must nest.
 */
#include "tester/screening.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shared/configuration.h"
#include "tests/support/checks_context.h"
#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace kestrune {
namespace {

using testing_support::CheckRun;
using testing_support::ReadFile;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::Shell;
using testing_support::TestProgram;
using testing_support::WriteFile;

// Stands before each line that a check adds to a description, so a rejection is expected as the
// old text, this prefix and then the message.
const std::string kPrefix = kContinuationPrefix;
// Has no line break of its own; tests add one when they store it and again when they compare, so a
// check that altered the existing line would show up.
const std::string kHostLine = "FOO.ZIP         12345  03-07-95  typed text";

// ------------------------------------------------------------ CheckTrashcan

TEST(CheckTrashcan, Entries) {
  // The list is the whole TRASHCAN.PCB text and the upload is the current file name. An entry ends
  // at a blank or tab, so "FOO.ZIP old junk" still matches FOO.ZIP. It must cover the whole name:
  // "FOO" does not reject FOO.ZIP, nor does "FOO.ZIPX". A question mark stands for one character,
  // case is ignored, and a line starting with a semicolon is a comment.
  struct Case {
    std::string list, upload;
    bool rejected;
  } cases[] = {
      {"FOO.ZIP\n", "FOO.ZIP", true},
      {"FOO.ZIP\n", "foo.zip", true},
      {"foo.zip\n", "FOO.ZIP", true},
      {"F?O.ZIP\n", "FOO.ZIP", true},
      {"F?O.ZIP\n", "FXO.ZIP", true},
      {"F?O.ZIP\n", "FOX.ZIP", false},
      {"FOO.ZIP old junk\n", "FOO.ZIP", true},
      {"FOO.ZIP\told junk\n", "FOO.ZIP", true},
      {"FOO\n", "FOO.ZIP", false},
      {";FOO.ZIP\n", "FOO.ZIP", false},
      {"FOO.ZIP\n", "FOO", false},          // the name only begins the entry
      {"FOO.ZIP\n", "FOO.ZI", false},
      {"FOO.ZIPX\n", "FOO.ZIP", false},
      {"\n\nBAR.ZIP\nFOO.ZIP", "FOO.ZIP", true},  // last line without a line break
      {"; comment\n\nBAR.ZIP\n", "FOO.ZIP", false},
      {"???.ZIP\n", "ABC.ZIP", true},
      {"", "FOO.ZIP", false},
  };
  for (const Case& c : cases) {
    CheckRun run;
    run.ctx.config.Trash = true;
    run.ctx.state.CurrentFileName = c.upload;
    run.SetDescription(kHostLine + "\n");
    WriteFile(run.dir / "TRASHCAN.PCB", c.list);
    ResultCode r = CheckTrashcan(run.ctx);
    EXPECT_EQ(r, c.rejected ? 1 : 0) << c.list << " / " << c.upload;
    if (c.rejected) {
      EXPECT_EQ(run.Description(),
                kHostLine + "\n" + kPrefix + "Kestrune> TRASHCAN.PCB rejected filename!\n");
      std::string shown = "TRASHCAN.PCB lists " + c.upload + " as unacceptable";
      // The rejection overwrites the "Checking file" text on the same row. The three extra blanks
      // check that nothing is left behind it, and the next check that column 70 carries no
      // verdict, unlike a pass, which puts " OK" there.
      EXPECT_EQ(run.At(5, 13, shown.size() + 3), shown + "   ");
      EXPECT_EQ(run.At(70, 13, 3), "   ");
    } else {
      EXPECT_EQ(run.At(5, 13, 34), "Checking file against TRASHCAN.PCB");
      EXPECT_EQ(run.At(70, 13, 3), " OK");
    }
  }
}

// The list file is stored under a lower-case name, which a case-sensitive file system keeps
// distinct. The check must still find it, and both messages must show the name as it is on disk.
TEST(CheckTrashcan, TheListsNameAsFound) {
  CheckRun run(ModeTestText);
  run.ctx.config.Trash = true;
  WriteFile(run.dir / "trashcan.pcb", "FOO.ZIP\n");
  EXPECT_EQ(CheckTrashcan(run.ctx), 1);
  EXPECT_EQ(run.Remote(),
            "\r\nChecking file against trashcan.pcb\r\ntrashcan.pcb lists FOO.ZIP as unacceptable");
}

// Here the whole remote output is compared, so a pass must send the " OK" directly after the
// message, without the screen positioning the other tests look at.
TEST(CheckTrashcan, PlainTextCallerSeesThePass) {
  CheckRun run(ModeUploadText);
  run.ctx.config.Trash = true;
  WriteFile(run.dir / "TRASHCAN.PCB", "BAR.ZIP\n");
  EXPECT_EQ(CheckTrashcan(run.ctx), 0);
  EXPECT_EQ(run.Remote(), "\r\nChecking file against TRASHCAN.PCB OK");
}

// After a conversion to ZIP both the new name and the uploaded one count.
TEST(CheckTrashcan, UploadedNameOfAConvertedArchive) {
  // The current name is FOO.ZIP and the uploaded one FOO.ARJ; shown is the name that matched and
  // must appear in the message. The third row proves that an asterisk is no wildcard: "F?O.A*"
  // would otherwise reject FOO.ARJ.
  struct Case {
    std::string list;
    bool rejected;
    std::string shown;
  } cases[] = {
      {"FOO.ARJ\n", true, "FOO.ARJ"},
      {"FOO.ZIP\n", true, "FOO.ZIP"},
      {"F?O.A*\nBAR.ARJ\n", false, ""},
      {"BAR.ARJ\nFOO.ZIP\n", true, "FOO.ZIP"},
  };
  for (const Case& c : cases) {
    CheckRun run;
    run.ctx.config.Trash = true;
    run.ctx.state.CurrentFileName = "FOO.ZIP";
    run.SetDescription(kHostLine + "\n");
    WriteFile(run.dir / "TRASHCAN.PCB", c.list);
    EXPECT_EQ(CheckTrashcan(run.ctx, "FOO.ARJ"), c.rejected ? 1 : 0) << c.list;
    if (!c.rejected) continue;
    std::string shown = "TRASHCAN.PCB lists " + c.shown + " as unacceptable";
    EXPECT_EQ(run.At(5, 13, shown.size()), shown) << c.list;
    // One rejection line is expected, whichever of the two names matched.
    EXPECT_EQ(run.Description(),
              kHostLine + "\n" + kPrefix + "Kestrune> TRASHCAN.PCB rejected filename!\n");
  }
}

TEST(CheckTrashcan, SkippedSilently) {
  // Each row breaks one condition while the others hold: no list file, the check switched off, or
  // an archive inside another one. A missing list is a plain pass here, whereas a missing
  // KEYWORDS.PCB is an error.
  struct Case {
    bool trash, list;
    uint8_t depth;
  } cases[] = {{true, false, 0}, {false, true, 0}, {true, true, 1}};
  for (const Case& c : cases) {
    CheckRun run;
    run.ctx.config.Trash = c.trash;
    run.ctx.state.NestingDepth = c.depth;
    if (c.list) WriteFile(run.dir / "TRASHCAN.PCB", "FOO.ZIP\n");
    EXPECT_EQ(CheckTrashcan(run.ctx), 0);
    // 21 is the length of "Checking file against", so blanks over that width show that the check
    // did not even announce itself.
    EXPECT_EQ(run.At(5, 13, 21), std::string(21, ' '));
  }
}

// ------------------------------------------------------------ CheckKeywords

TEST(ParseKeywords, QuotePairs) {
  // Quotes are paired in order of appearance and text outside a pair is ignored, line breaks
  // included. A last quote without a partner yields nothing, while an empty pair yields an empty
  // keyword. The 25-letter keyword is cut to its first 20 letters, yet reading resumes after its
  // real closing quote, so "next" is still found.
  struct Case {
    std::string text;
    std::vector<std::string> keywords;
  } cases[] = {
      {"\"one\" \"two\" \"three\" \"", {"one", "two", "three"}},  // a stray quote
      {"comment \"a b\"\nmore comment \"c\"", {"a b", "c"}},
      {"\"\"", {""}},
      {"\"abcdefghijklmnopqrstuvwxy\" \"next\"", {"abcdefghijklmnopqrst", "next"}},
      {"no quotes at all", {}},
      {"\"", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseKeywords(c.text), c.keywords) << c.text;
}

// The description is split over two lines on purpose, so that "good game" and "for" are neighbours
// in the sentence but not in the file. The default mode is an upload because the check returns 0
// in the local and test modes.
struct KeywordRun {
  explicit KeywordRun(const std::string& list, RunModeValue mode = ModeUploadAnsi) : run(mode) {
    run.ctx.config.KeyWords = true;
    run.SetDescription("BADFILE.ZIP     12345  03-07-95  A good game\n" + kPrefix +
                       "for Badminton players\n");
    WriteFile(run.dir / "KEYWORDS.PCB", list);
  }
  CheckRun run;
};

TEST(CheckKeywords, CaseBlindAnywhereInTheDescription) {
  // The search covers the whole stored text, so a file name or the date column can trigger it as
  // well as the typed words. The keyword is expected as the list spells it: "GAME" is reported
  // although the description says "game".
  struct Case {
    std::string list;
    int result;  // the result code expected
    std::string keyword;
  } cases[] = {
      {"\"BAD\"", 1, "BAD"},                 // in the file name and inside a longer word
      {"\"minton play\"", 1, "minton play"},
      {"\"good game\nfor\"", 0, ""},        // the line break and prefix stand between
      {"\"ugly\" \"GAME\"", 1, "GAME"},
      {"\"ugly\" \"worse\"", 0, ""},
      {"\"03-07-95\"", 1, "03-07-95"},
      {"\"\"", 1, ""},                       // empty quotes reject every upload
      {"no keywords here", 0, ""},
  };
  for (const Case& c : cases) {
    KeywordRun t(c.list);
    // Taken before the check because a rejection appends its own line to the very text that is
    // searched.
    const std::string before = t.run.Description();
    EXPECT_EQ(CheckKeywords(t.run.ctx), c.result) << c.list;
    if (c.result) {
      EXPECT_EQ(t.run.Description(),
                before + kPrefix + "Kestrune> \"" + c.keyword + "\" found in description\n");
      std::string shown = "\"" + c.keyword + "\" not allowed in description";
      EXPECT_EQ(t.run.At(25, 18, shown.size()), shown);
    } else {
      EXPECT_EQ(t.run.Description(), before);
    }
  }
}

// The keyword has 19 characters and the text 6, line break included. A search that took the last
// start position as text length minus keyword length would go below zero here, and wrap if
// unsigned.
TEST(CheckKeywords, KeywordLongerThanTheDescription) {
  KeywordRun t("\"twenty characters!!\"");
  t.run.SetDescription("A.ZIP\n");
  EXPECT_EQ(CheckKeywords(t.run.ctx), 0);
}

TEST(CheckKeywords, PlainTextCaller) {
  KeywordRun t("\"bad\"", ModeUploadText);
  EXPECT_EQ(CheckKeywords(t.run.ctx), 1);
  EXPECT_EQ(t.run.Remote(), "\r\n\"bad\" not allowed in description");
}

// The description does contain the keyword, so a result of 0 can come only from the mode, or in
// the second part from the switch.
TEST(CheckKeywords, OnlyInUploadsAndWhenOn) {
  for (RunModeValue mode : {ModeLocal, ModeTestAnsi, ModeTestText, ModeTestQuiet}) {
    KeywordRun t("\"bad\"", mode);
    EXPECT_EQ(CheckKeywords(t.run.ctx), 0);
  }
  KeywordRun off("\"bad\"");
  off.run.ctx.config.KeyWords = false;
  EXPECT_EQ(CheckKeywords(off.run.ctx), 0);
}

// With the check on, a missing list or a missing description gives a separate error code instead
// of a pass or a rejection. KeywordRun has already written the list, which is why it is removed
// again.
TEST(CheckKeywords, MissingFiles) {
  KeywordRun noList("");
  std::filesystem::remove(noList.run.dir / "KEYWORDS.PCB");
  EXPECT_EQ(CheckKeywords(noList.run.ctx), -28);
  KeywordRun noDescription("\"bad\"");
  noDescription.run.ctx.state.DescriptionFile = noDescription.run.dir / "NOSUCH.TXT";
  EXPECT_EQ(CheckKeywords(noDescription.run.ctx), -7);
}

// ----------------------------------------------------------- ScanForViruses

using testing_support::Eicar;

// Writes two lower-case digits per byte, high half first, so 'A' (0x41) becomes "41". Reading the
// bytes as unsigned char matters: a signed one of 0x80 or above would shift to a negative index.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// A host node as the current directory, the scanner's signature database in
// it, and an extracted upload in a work directory.
struct ScanRun {
  // The members are set up in the order of their declarations, and each step leans on an earlier
  // one: the node lies in the run's directory, the environment points at the node, and the process
  // then moves there. PATH may be unset, and a null pointer must not be joined to a string, hence
  // the test on getenv.
  explicit ScanRun(RunModeValue mode = ModeUploadAnsi)
      : run(mode),
        node(host_node::MakeNode(run.dir / "NODE")),
        pcbdat("PCBDAT", node.pcboardDat.c_str()),
        drive("KESTRUNE_DRIVE_H", node.dir.c_str()),
        path("PATH", (TestProgram("") + ":" + (getenv("PATH") ? getenv("PATH") : "")).c_str()),
        cwd(node.dir) {
    run.ctx.config.Caller = true;
    run.ctx.config.CallerAll = false;
    SetField(run.ctx.config.SysopName, "SYSOP");
    // A signature line of ClamAV's extended format: name, target type 0 for any file, offset * for
    // anywhere in it, then the bytes in hex. The any-offset match is what lets the test string be
    // found in the middle of a ZIP file too.
    WriteFile(node.dir + "/EICAR.NDB", "Kestrune.Test.EICAR:0:*:" + Hex(Eicar()) + "\n");
    // Just the path; the directory does not exist until ExtractUpload or the test itself creates
    // it.
    work = run.dir / "WORK001";
    run.SetDescription(kHostLine + "\n");
  }
  // The level is the exit code by which this scanner reports a virus. VirusCount only grows, to
  // the highest slot used plus one: filling slots 0 and 1 gives 2, in either order.
  void Scanner(int slot, const std::string& name, const std::string& parms, int level) {
    SetField(run.ctx.config.Virus[slot], name);
    SetField(run.ctx.config.Parms[slot], parms);
    run.ctx.config.Level[slot] = static_cast<int16_t>(level);
    if (run.ctx.config.VirusCount < slot + 1) run.ctx.config.VirusCount = static_cast<int16_t>(slot + 1);
  }
  // An upload made with Info-ZIP and extracted into the work directory.
  void ExtractUpload(bool infected) {
    std::string src = run.dir / "SRC";
    WriteFile(src + "/README.TXT", "A clean little program.\r\n");
    WriteFile(src + "/BIN/TOOL.COM", std::string(300, '\x90'));
    // The test string sits two directories down, so the scanner finds it only if it descends into
    // the tree.
    if (infected) WriteFile(src + "/BIN/SUB/EICAR.COM", Eicar());
    // Zipping from inside the source directory keeps its path out of the archive. The ASSERT
    // macros return from this helper alone, so a test carries on after a failure here.
    ASSERT_EQ(Shell("cd " + src + " && zip -qr " + run.dir.path() + "/FOO.ZIP ."), 0);
    ASSERT_EQ(Shell("unzip -qq -o " + run.dir.path() + "/FOO.ZIP -d " + work), 0);
  }
  std::string CallerLog() { return ReadFile(node.callerLog); }
  host_node::MessageBase Mail() { return host_node::ReadMessageBase(node.messageFile, node.indexFile); }

  // Destruction runs in reverse: the old current directory and environment come back before the
  // node and the run's directory go away, so this order must be kept.
  CheckRun run;
  host_node::Node node;
  ScopedEnv pcbdat, drive, path;  // PATH: the test programs first
  ScopedCwd cwd;
  std::string work;
};

// -r descends into the tree. The database is named without a directory, so it is found only while
// the node's directory, where ScanRun wrote it, is current.
const char* kClamParms = "-r -i --no-summary -d EICAR.NDB";

TEST(ScanForViruses, ClamscanFindsTheTestStringInAnExtractedArchive) {
  ScanRun t;
  t.ExtractUpload(true);
  t.run.ctx.config.MailVirus = true;
  // clamscan ends with 1 when it finds a virus, 0 when it finds none and 2 on an error, so level 1
  // is the right setting for it.
  t.Scanner(0, "clamscan", kClamParms, 1);
  EXPECT_EQ(ScanForViruses(t.run.ctx, t.work, ""), 1);
  EXPECT_EQ(t.run.At(5, 11, 39), "     WARNING: POSSIBLE VIRUS INFECTION!");
  EXPECT_EQ(t.run.At(70, 11, 7), " FAILED");
  EXPECT_EQ(t.run.ctx.state.FailureReason,
            "\nYour upload failed virus scanning!  Though this does not positively mean\n"
            "it contains a virus, it is likely.  Please check your file and your\n"
            "system carefully.  The sysop will examine your upload further.\n");
  EXPECT_EQ(t.run.Description(),
            kHostLine + "\n" + kPrefix + "Kestrune> POSSIBLE VIRUS INFECTION!!\n");
  // The sysop's virus mail; the tester leaves the files alone.
  host_node::MessageBase base = t.Mail();
  ASSERT_TRUE(base.Sound()) << base.Report();
  ASSERT_EQ(base.messages.size(), 2u);
  EXPECT_EQ(base.messages.back().to, "SYSOP");
  EXPECT_EQ(base.messages.back().body,
            "FOO.ZIP did not pass virus testing.  PCBoard has moved it to\n"
            "the private uploads directory.  Please evaluate it as soon as possible.\n");
  EXPECT_TRUE(testing_support::Exists(t.work + "/BIN/SUB/EICAR.COM"));
}

TEST(ScanForViruses, ClamscanPassesACleanArchive) {
  ScanRun t(ModeUploadText);
  t.ExtractUpload(false);
  t.Scanner(0, "clamscan", kClamParms, 1);
  EXPECT_EQ(ScanForViruses(t.run.ctx, t.work, ""), 0);
  EXPECT_EQ(t.run.At(5, 11, 33), "Testing for viruses with clamscan");
  EXPECT_EQ(t.run.At(70, 11, 3), " OK");
  EXPECT_EQ(t.run.Description(), kHostLine + "\n");
  EXPECT_EQ(t.run.Remote(), "\r\nTesting for viruses with clamscan OK");
}

// Exit code 2 is neither 0 nor the level, so nothing is known about the upload. The result must be
// an error, and the description must stay free of a virus line. The archive is infected, which
// makes a pass plainly wrong.
TEST(ScanForViruses, ClamscanErrorMeansTheUploadWasNotTested) {
  ScanRun t;
  t.ExtractUpload(true);
  // No such database: clamscan ends with 2.
  t.Scanner(0, "clamscan", "-r --no-summary -d NOSUCH.NDB", 1);
  const ResultCode r = ScanForViruses(t.run.ctx, t.work, "");
  EXPECT_EQ(r, kErrorScanFailed);
  EXPECT_EQ(ResultCodeClass(r), ResultClass::kUntested);
  EXPECT_EQ(ResultCodeNumber(r), -35);
  EXPECT_NE(t.run.OwnLog().find("clamscan returned 2\n"), std::string::npos) << t.run.OwnLog();
  EXPECT_NE(t.CallerLog().find("clamscan returned 2"), std::string::npos);
  EXPECT_EQ(t.run.Description(), kHostLine + "\n");
}

// Each scanner is given the tree, then the upload file when there is one
// (an archive), then its Parms.
TEST(ScanForViruses, ParametersAreTheTreeTheUploadAndParms) {
  // recordargs writes down its arguments, one line per start, so the file shows both the order of
  // the paths and the order of the slots. Level 13 keeps its ordinary exit code of 0 a clean
  // result, so the second scanner is reached.
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive);
    ScanRun t;
    std::filesystem::create_directories(t.work);
    const std::string upload = t.run.dir / "FOO.ZIP";
    WriteFile(upload, "PK");
    ScopedEnv record("RECORDARGS_FILE", (t.run.dir / "args.txt").c_str());
    t.Scanner(0, "recordargs", "/NOMEM /SUB", 13);
    t.Scanner(1, "recordargs", "-second", 13);
    EXPECT_EQ(ScanForViruses(t.run.ctx, t.work, archive ? upload : ""), 0);
    const std::string paths = archive ? t.work + " " + upload : t.work;
    EXPECT_EQ(ReadFile(t.run.dir / "args.txt"), paths + " /NOMEM /SUB\n" + paths + " -second\n");
  }
}

// A sparse file of `size` bytes that begins with `head`: no real write of
// its size.
void SparseFile(const std::string& path, const std::string& head, off_t size) {
  // The head is written and ftruncate then extends the file with a hole that reads as zeros:
  // "data" with size 10 gives four letters and six zero bytes. A size below the head's length
  // would cut the head off.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  EXPECT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// The path of a file below `levels` nested directories of the tree.
std::string Nested(const std::string& work, int levels, const std::string& name) {
  // Nested("W", 2, "X") gives "W/D1/D2/X". The count leaves out the top directory, whereas
  // ScanDepth includes it, so 14 here makes a tree of 15 levels.
  std::string path = work;
  for (int i = 1; i <= levels; ++i) path += "/D" + std::to_string(i);
  return path + "/" + name;
}

// Typed off_t so that products are computed in that type: 5000 * kMiB is 5,242,880,000, too much
// for a 32-bit int.
constexpr off_t kMiB = 1024 * 1024;

// clamscan on both paths in one run: the test string found in the tree or
// in the upload file alone (a ZIP whose comment holds it, never extracted)
// rejects the upload, with blanks in both paths.
TEST(ScanForViruses, ClamscanReadsTheTreeAndTheUploadFile) {
  // Tree and upload vary independently. The last row passes with the test string in the comment
  // because the upload path is withheld, which proves that the third row's rejection comes from
  // scanning the upload file itself.
  struct Case {
    const char* what;
    bool inTree, inComment, uploadGiven;
    int result;
  } cases[] = {
      {"both clean", false, false, true, 0},
      {"in the tree", true, false, true, 1},
      {"in the upload's comment", false, true, true, 1},
      {"in the comment, the upload not given", false, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanRun t;
    t.work = t.run.dir / "WORK 001";
    WriteFile(t.work + "/README.TXT", "A clean little program.\r\n");
    if (c.inTree) WriteFile(t.work + "/SUB/EICAR.COM", Eicar());
    const std::string upload = t.run.dir / "UP LOAD.ZIP";
    WriteFile(t.run.dir / "README.TXT", "A clean little program.\r\n");
    WriteFile(t.run.dir / "COMMENT.TXT", c.inComment ? Eicar() : std::string("A comment"));
    // zip -z reads the archive comment from standard input. A comment is stored uncompressed, so
    // the signature matches the raw file. The quotes are needed for the blanks in the names.
    ASSERT_EQ(Shell("cd '" + t.run.dir.path() + "' && zip -qz 'UP LOAD.ZIP' README.TXT < COMMENT.TXT"),
              0);
    t.Scanner(0, "clamscan", kClamParms, 1);
    EXPECT_EQ(ScanForViruses(t.run.ctx, t.work, c.uploadGiven ? upload : ""), c.result);
    EXPECT_EQ(t.run.Description().find("POSSIBLE VIRUS") != std::string::npos, c.result == 1);
  }
}

// What the scanner would pass over unread rejects the upload before any
// scanner runs: a tree deeper than ScanDepth levels (the top one counted),
// a file larger than ScanSize megabytes in the tree or as the upload.
TEST(ScanForViruses, BeyondTheScanLimitsIsTooLargeToTest) {
  // Both limits are inclusive and 0 turns one off: 14 nested directories make 15 levels and pass,
  // one more fails; 100 MB passes, one byte more fails. The two 5 GB rows expect a rejection
  // although 5000 lies below their ScanSize of 32767, so a high setting does not admit every size.
  struct Case {
    const char* what;
    int levels;        // nested directories above the file in the tree
    off_t treeFile;    // its size
    off_t uploadFile;  // the upload's size; 0: no upload given
    int16_t depth, size;
    bool rejected;
  } cases[] = {
      {"15 levels", 14, 10, 0, 15, 100, false},
      {"16 levels", 15, 10, 0, 15, 100, true},
      {"20 directories deep (21 levels)", 20, 10, 0, 15, 100, true},
      {"3 levels of 3", 2, 10, 0, 3, 100, false},
      {"4 levels of 3", 3, 10, 0, 3, 100, true},
      {"20 directories deep, no depth limit", 20, 10, 0, 0, 100, false},
      {"a file of exactly the limit", 0, 100 * kMiB, 0, 15, 100, false},
      {"a file of 110 MB", 3, 110 * kMiB, 0, 15, 100, true},
      {"a byte more than the limit", 0, 100 * kMiB + 1, 0, 15, 100, true},
      {"110 MB, no size limit", 0, 110 * kMiB, 0, 15, 0, false},
      {"an upload of exactly the limit", 0, 10, 100 * kMiB, 15, 100, false},
      {"an upload of 110 MB", 0, 10, 110 * kMiB, 15, 100, true},
      {"an upload of 5 GB", 0, 10, 5000 * kMiB, 15, 32767, true},
      {"a file of 5 GB", 0, 5000 * kMiB, 0, 15, 32767, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanRun t(ModeUploadText);
    t.run.ctx.config.ScanDepth = c.depth;
    t.run.ctx.config.ScanSize = c.size;
    SparseFile(Nested(t.work, c.levels, "DATA.BIN"), "data", c.treeFile);
    const std::string upload = c.uploadFile ? t.run.dir / "FOO.ZIP" : "";
    if (c.uploadFile) SparseFile(upload, "PK", c.uploadFile);
    ScopedEnv record("RECORDARGS_FILE", (t.run.dir / "args.txt").c_str());
    t.Scanner(0, "recordargs", "", 1);
    EXPECT_EQ(ScanForViruses(t.run.ctx, t.work, upload), c.rejected ? 1 : 0);
    // recordargs leaves its file whenever it starts, so the absence of that file proves the
    // rejection came before any scanner ran.
    EXPECT_EQ(testing_support::Exists(t.run.dir / "args.txt"), !c.rejected);
    if (c.rejected) {
      EXPECT_EQ(t.run.Description(),
                kHostLine + "\n" + kPrefix + "Kestrune> Archive too large to test\n");
      EXPECT_EQ(t.run.At(70, 11, 7), " FAILED");
      EXPECT_EQ(t.run.Remote(), "\r\nToo large to test for viruses FAILED");
    } else {
      EXPECT_EQ(t.run.Description(), kHostLine + "\n");
    }
  }
}

// The limits are clamscan's own: the test string at any depth and at the
// head of a file of any size is either found by clamscan or rejected as
// too large, never passed over.
TEST(ScanForViruses, TheDefaultLimitsAreWhatClamscanReads) {
  // A size of 0 stands for the bare test string, other sizes for a sparse file that begins with
  // it. 14 nested directories are the last depth scanned, 15 levels with the top one; 15 nested
  // ones are refused.
  struct Case {
    int levels;
    off_t size;
    const char* reason;
  } cases[] = {
      {13, 0, "POSSIBLE VIRUS"},     {14, 0, "POSSIBLE VIRUS"}, {15, 0, "too large"},
      {16, 0, "too large"},          {0, 100 * kMiB, "POSSIBLE VIRUS"},
      {0, 100 * kMiB + 1, "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels, " + std::to_string(c.size) + " bytes");
    ScanRun t;
    t.run.ctx.config.ScanDepth = kDefaultScanDepth;
    t.run.ctx.config.ScanSize = kDefaultScanSize;
    const std::string file = Nested(t.work, c.levels, "EICAR.COM");
    if (c.size) {
      SparseFile(file, Eicar(), c.size);
    } else {
      WriteFile(file, Eicar());
    }
    t.Scanner(0, "clamscan", kClamParms, 1);
    // Either way the result is 1, so the line added to the description has to tell a find from a
    // refusal.
    EXPECT_EQ(ScanForViruses(t.run.ctx, t.work, ""), 1);
    EXPECT_NE(t.run.Description().find(c.reason), std::string::npos) << t.run.Description();
  }
}

// A tree that cannot be walked, or an upload whose size cannot be read,
// has not been tested.
TEST(ScanForViruses, LimitsThatCannotBeCheckedLeaveTheUploadUntested) {
  // With no tree the walk fails; with a tree, the size of the absent GONE.ZIP cannot be read.
  // Neither may count as within the limits, nor as the upload's fault: the result is an error, no
  // scanner starts and the description is unchanged.
  for (const bool treeMissing : {true, false}) {
    SCOPED_TRACE(treeMissing);
    ScanRun t;
    t.run.ctx.config.ScanDepth = kDefaultScanDepth;
    t.run.ctx.config.ScanSize = kDefaultScanSize;
    if (!treeMissing) std::filesystem::create_directories(t.work);
    ScopedEnv record("RECORDARGS_FILE", (t.run.dir / "args.txt").c_str());
    t.Scanner(0, "recordargs", "", 1);
    const std::string upload = treeMissing ? "" : t.run.dir / "GONE.ZIP";
    EXPECT_EQ(ScanForViruses(t.run.ctx, t.work, upload), kErrorScanFailed);
    EXPECT_FALSE(testing_support::Exists(t.run.dir / "args.txt"));
    EXPECT_EQ(t.run.Description(), kHostLine + "\n");
  }
}

TEST(ScanForViruses, Verdicts) {
  // The exit code is compared with the level before 0 is taken as clean, which is why 0 with level
  // 0 reports a virus. A code that is neither, such as 3 against level 13, is an error and is the
  // one kind that gets logged.
  struct Case {
    int exit, level;
    int result;  // the result code expected
    bool logged;
  } cases[] = {
      {0, 13, 0, false},
      {13, 13, 1, false},
      {0, 0, 1, false},  // Level 0: a clean scan reports a virus
      {3, 13, kErrorScanFailed, true},
      {255, 1, kErrorScanFailed, true},
  };
  for (const Case& c : cases) {
    ScanRun t;
    std::filesystem::create_directories(t.work);
    ScopedEnv exitCode("RECORDARGS_EXIT", std::to_string(c.exit).c_str());
    t.Scanner(0, "recordargs", "", c.level);
    EXPECT_EQ(ScanForViruses(t.run.ctx, t.work, ""), c.result) << c.exit << " " << c.level;
    std::string expected = "recordargs returned " + std::to_string(c.exit) + "\n";
    EXPECT_EQ(t.run.OwnLog().find(expected) != std::string::npos, c.logged) << c.exit;
  }
}

// A scanner that is not there is shown and logged, the next scanner still
// runs, and a virus it finds rejects the upload; without one the missing
// scanner sends the run to the error path, never to a clean pass.
TEST(ScanForViruses, MissingScannerNeverPassesTheUploadAsScanned) {
  // A virus found by the second scanner outranks the first one's absence. If the second finds
  // nothing, the absence still decides the result.
  struct Case {
    int secondScannerExit;
    ResultCode result;
  };
  for (const Case& c : {Case{1, kResultFail}, Case{0, kErrorCannotExecute}}) {
    SCOPED_TRACE(c.secondScannerExit);
    ScanRun t(ModeTestText);
    std::filesystem::create_directories(t.work);
    ScopedEnv record("RECORDARGS_FILE", (t.run.dir / "args.txt").c_str());
    ScopedEnv exitCode("RECORDARGS_EXIT", std::to_string(c.secondScannerExit).c_str());
    t.Scanner(0, "NOSUCHSCANNER.EXE", "/X", 1);
    t.Scanner(1, "recordargs", "", 1);  // exit 1 reports a virus
    EXPECT_EQ(ScanForViruses(t.run.ctx, t.work, ""), c.result);
    // Shows that the loop over the scanners went on after the missing one.
    EXPECT_TRUE(testing_support::Exists(t.run.dir / "args.txt"));
    EXPECT_NE(t.run.OwnLog().find("Cannot find NOSUCHSCANNER.EXE in path\n"), std::string::npos);
    EXPECT_NE(t.CallerLog().find("Cannot find NOSUCHSCANNER.EXE in path"), std::string::npos);
    EXPECT_NE(t.run.Remote().find(
                  "\r\nTesting for viruses with NOSUCHSCANNER.EXE Virus scanner not available\r\n"),
              std::string::npos);
  }
}

// The work directory is not created and the result is still 0. The 24 blank columns are the length
// of "Testing for viruses with".
TEST(ScanForViruses, NoScannerPassesSilently) {
  ScanRun t;
  EXPECT_EQ(ScanForViruses(t.run.ctx, t.work, ""), 0);
  EXPECT_EQ(t.run.At(5, 11, 24), std::string(24, ' '));
}

TEST(ScanForViruses, RunnerErrorsComeBackUnchanged) {
  ScanRun t;
  // A work directory path that makes the command line too long.
  std::string work = t.run.dir / std::string(200, 'w');
  // The directory has to exist, or the missing tree could fail the run before a command line is
  // built. A name of 200 characters is still valid on common file systems.
  std::filesystem::create_directories(work);
  t.Scanner(0, "recordargs", "", 1);
  EXPECT_EQ(ScanForViruses(t.run.ctx, work, ""), -26);
}

// In a test run the description must not change, although the virus is shown and the result is
// still 1.
TEST(ScanForViruses, TestRunShowsTheVirusAndMailsTheSysopOnly) {
  ScanRun t(ModeTestText);
  t.ExtractUpload(true);
  t.run.ctx.config.MailVirus = true;
  t.run.ctx.config.MailUser = true;
  t.Scanner(0, "clamscan", kClamParms, 1);
  EXPECT_EQ(ScanForViruses(t.run.ctx, t.work, ""), 1);
  EXPECT_EQ(t.run.Description(), kHostLine + "\n");
  host_node::MessageBase base = t.Mail();
  // The same count as in the upload test, which does not set MailUser; a second mail, to the
  // caller, would raise it.
  ASSERT_EQ(base.messages.size(), 2u);
  EXPECT_EQ(base.messages.back().to, "SYSOP");
  EXPECT_EQ(t.run.Remote(),
            "\r\nTesting for viruses with clamscan FAILED!\n\rWARNING: POSSIBLE VIRUS INFECTION\n\r");
}

// ---------------------------------------------------------- CheckDuplicates

// fakedubrask installed as DUBRASK.EXE in the program directory; the node's
// directory (the current directory) receives DUBRASK.RES.
struct DupeRun {
  // The environment names the log where the fake program notes its calls; single tests lay further
  // ScopedEnv values over these for its exit codes and result text.
  explicit DupeRun(RunModeValue mode = ModeUploadAnsi)
      : run(mode),
        nodeDir(run.dir / "NODE"),
        log(run.dir / "dubrask.log"),
        logEnv("FAKEDUBRASK_LOG", log.c_str()),
        exitF("FAKEDUBRASK_EXIT_F", nullptr),
        exitD("FAKEDUBRASK_EXIT_D", nullptr),
        result("FAKEDUBRASK_RESULT", nullptr) {
    std::filesystem::create_directories(nodeDir);
    // Held by pointer because the directory must be created before the process can move into it,
    // which is too late for the initializer list. Being declared after run, it is destroyed first.
    cwd = std::make_unique<ScopedCwd>(nodeDir);
    std::filesystem::copy_file(TestProgram("fakedubrask"), run.dir / "DUBRASK.EXE");
    chmod((run.dir / "DUBRASK.EXE").c_str(), 0755);
    run.ctx.config.PluginsCount = 1;
    SetField(run.ctx.config.Plugins[0], "DUBRASK");
    // Neither path is created: the fake program just records what it is given.
    work = run.dir / "WORK001";
    upload = run.dir / "UPLOAD/FOO.ZIP";
    run.SetDescription(kHostLine + "\n");
  }
  ResultCode Check() { return CheckDuplicates(run.ctx, work, upload); }
  std::string Calls() { return ReadFile(log); }

  CheckRun run;
  std::string nodeDir, log;
  ScopedEnv logEnv, exitF, exitD, result;
  std::unique_ptr<ScopedCwd> cwd;
  std::string work, upload;
};

// Dubrask is first given the upload with -f; exit code 1 asks for a second run with -d over the
// work directory. The exit code does not settle the verdict: with "Passed" in the result file,
// even exit code 2 gives 0.
TEST(CheckDuplicates, SecondRunOnlyAfterExitCodeOne) {
  struct Case {
    const char* exitF;
    bool secondRun;
  } cases[] = {{"1", true}, {"0", false}, {"2", false}};
  for (const Case& c : cases) {
    DupeRun t;
    ScopedEnv exitF("FAKEDUBRASK_EXIT_F", c.exitF);
    ScopedEnv result("FAKEDUBRASK_RESULT", "Passed");
    EXPECT_EQ(t.Check(), 0) << c.exitF;
    std::string calls = "-f" + t.upload + "\n";
    if (c.secondRun) calls += "-d" + t.work + "\n";
    EXPECT_EQ(t.Calls(), calls) << c.exitF;
    EXPECT_EQ(t.run.At(5, 13, 36), "Checking for duplicates with Dubrask");
    EXPECT_EQ(t.run.At(70, 13, 3), " OK");
  }
}

// The line passes if it begins with "passed" in any case, whatever follows. A leading blank or an
// empty line therefore rejects the upload.
TEST(CheckDuplicates, TheFirstLineOfTheResultFile) {
  struct Case {
    const char* line;
    int result;  // the result code expected
  } cases[] = {
      {"Passed", 0}, {"PASSED 3 of 40 files known", 0}, {"passed", 0},
      {"Failed", 1}, {"", 1}, {" Passed", 1},
  };
  for (const Case& c : cases) {
    DupeRun t;
    ScopedEnv result("FAKEDUBRASK_RESULT", c.line);
    EXPECT_EQ(t.Check(), c.result) << c.line;
    if (c.result) {
      EXPECT_EQ(t.run.At(70, 13, 7), " FAILED");
      EXPECT_EQ(t.run.ctx.state.FailureReason,
                "\nYour upload contained too many files which are already on this BBS.\n"
                "The upload will be held for further evaluation by the sysop.\n");
      EXPECT_EQ(t.run.Description(),
                kHostLine + "\n" + kPrefix + "Kestrune> Too many duplicate files\n");
    }
  }
}

// The exemption needs both the user's flag and PrivNoDupe, as the second half shows. It overrides
// the verdict, not the run, so the call still appears in the log.
TEST(CheckDuplicates, PrivilegedUserPassesButDubraskStillRuns) {
  DupeRun t;
  ScopedEnv result("FAKEDUBRASK_RESULT", "Failed");
  t.run.ctx.state.PrivilegedUser = true;
  t.run.ctx.config.PrivNoDupe = true;
  EXPECT_EQ(t.Check(), 0);
  EXPECT_EQ(t.Calls(), "-f" + t.upload + "\n");

  DupeRun notExempt;
  ScopedEnv failed("FAKEDUBRASK_RESULT", "Failed");
  notExempt.run.ctx.state.PrivilegedUser = true;  // PrivNoDupe off
  EXPECT_EQ(notExempt.Check(), 1);
}

// An old "Passed" must be deleted before Dubrask starts; otherwise a run that wrote nothing would
// pass this upload on an earlier one's result.
TEST(CheckDuplicates, AStaleResultFileIsNeverReadAgain) {
  DupeRun t;
  WriteFile(t.nodeDir + "/DUBRASK.RES", "Passed\r\n");
  // This run leaves no result file.
  EXPECT_EQ(t.Check(), kErrorScanFailed);
  EXPECT_FALSE(testing_support::Exists(t.nodeDir + "/DUBRASK.RES"));
  EXPECT_EQ(t.Calls(), "-f" + t.upload + "\n");
  EXPECT_NE(t.run.OwnLog().find("Dubrask left no DUBRASK.RES\n"), std::string::npos);
  EXPECT_EQ(t.run.OwnLog().find("returned"), std::string::npos);
}

// Two different errors: Dubrask ran but left no verdict, or it could not be started at all.
// Neither adds a line to the description in the first case, nor yields a pass in either.
TEST(CheckDuplicates, MissingResultFileMeansTheUploadWasNotTested) {
  DupeRun t;
  EXPECT_EQ(t.Check(), kErrorScanFailed);
  EXPECT_NE(t.run.OwnLog().find("Dubrask left no DUBRASK.RES\n"), std::string::npos);
  EXPECT_EQ(t.run.Description(), kHostLine + "\n");

  // A missing DUBRASK.EXE is the installation's fault, not the upload's.
  DupeRun noProgram;
  std::filesystem::remove(noProgram.run.dir / "DUBRASK.EXE");
  EXPECT_EQ(noProgram.Check(), kErrorCannotExecute);
  EXPECT_NE(noProgram.run.OwnLog().find("Cannot find"), std::string::npos)
      << noProgram.run.OwnLog();
}

TEST(CheckDuplicates, ResultFileThatCannotBeRemoved) {
  DupeRun t;
  // A directory under the result file's name resists deletion as a file. The check must stop
  // before starting Dubrask, since it could no longer tell an old result from a new one.
  std::filesystem::create_directory(t.nodeDir + "/DUBRASK.RES");
  ScopedEnv result("FAKEDUBRASK_RESULT", "Passed");
  EXPECT_EQ(t.Check(), kErrorScanFailed);
  EXPECT_FALSE(testing_support::Exists(t.log));  // Dubrask never ran
}

TEST(CheckDuplicates, OnlyForTopLevelUploadsAndLocalRunsWithThePlugin) {
  // The plugin name matches if it begins with "Dubrask" in any case, so "dubrask 2.0" counts and
  // "Dubras" does not. Nested archives and test modes skip the check.
  struct Case {
    RunModeValue mode;
    uint8_t depth;
    const char* plugin;
    bool runs;
  } cases[] = {
      {ModeUploadAnsi, 0, "dubrask 2.0", true},
      {ModeLocal, 0, "Dubrask", true},
      {ModeUploadQuiet, 0, "DUBRASK", true},
      {ModeTestAnsi, 0, "Dubrask", false},
      {ModeTestQuiet, 0, "Dubrask", false},
      {ModeUploadAnsi, 1, "Dubrask", false},
      {ModeUploadAnsi, 0, "Dubras", false},
      {ModeUploadAnsi, 0, "OtherPlugin", false},
  };
  for (const Case& c : cases) {
    DupeRun t(c.mode);
    t.run.ctx.state.NestingDepth = c.depth;
    // The name under test goes in the second slot, so the check has to look beyond the first
    // plugin.
    SetField(t.run.ctx.config.Plugins[0], "OtherPlugin");
    t.run.ctx.config.PluginsCount = 2;
    SetField(t.run.ctx.config.Plugins[1], c.plugin);
    // With "Failed" as the verdict, a check that ran gives 1 and a skipped one 0, so the result
    // alone tells them apart; the log confirms it.
    ScopedEnv result("FAKEDUBRASK_RESULT", "Failed");
    EXPECT_EQ(t.Check(), c.runs ? 1 : 0) << c.plugin << " " << int(c.mode);
    EXPECT_EQ(testing_support::Exists(t.log), c.runs);
  }
}

}  // namespace
}  // namespace kestrune
