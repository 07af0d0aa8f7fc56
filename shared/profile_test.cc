/*
 * Checks the profile reader, the writers, the text merge and the configuration loader against
 * files built in scratch directories or against plain strings. The tests rest on two rules of the
 * readers: a line is taken in pieces of 79 characters unless it holds a path key of the main
 * section, and a section runs until the next piece that begins with '['. Writer tests compare the
 * bytes left on disk, while merge tests compare text with bare line feeds. The last group loads a
 * Configuration and looks at its fields, in places after a round trip through ProfileWriteList or
 * MergeProfileText. Many expected values are exact lengths, so a change of a field width or of the
 * piece length shows up here.
 */
#include "shared/profile.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace kestrune {
namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Opens a fresh reader for each query, so no test depends on where an earlier search stopped. A
// failed open is reported without ending the helper, and the search still runs on that reader.
std::vector<std::string> Get(const std::string& path, const char* section, const char* key) {
  dos::TextReader r;
  EXPECT_TRUE(r.Open(path));
  return ProfileGet(r, section, key);
}

// Both overloads must agree, so each case goes through the char buffer and the std::string. The
// tab case marks the limit of the trimming: a tab at the end is kept, and so are blanks inside the
// text.
TEST(TrimLineEnd, RemovesAnyMixOfLineEndsAndBlanks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"abc \r\n", "abc"}, {"a b\n \r \n", "a b"}, {"", ""}, {" \r\n", ""},
               {"\tx\t", "\tx\t"}};
  for (const Case& c : cases) {
    // The copy is trimmed in place, so it needs writable memory; a new case must fit in 31
    // characters and the zero byte.
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_STREQ(TrimLineEnd(buf), c.out) << c.in;
    std::string s = c.in;
    EXPECT_EQ(TrimLineEnd(s), c.out);
  }
}

// The file mixes what hand editing produces: keys and headers in another case, blanks at both ends
// of a value, a longer key that begins with a wanted one, and a second section whose name begins
// like the first.
TEST(ProfileGet, SectionsKeysAndValuesAsAnyEditorWritesThem) {
  ScratchDir dir;
  std::string path = dir / "KESTRUNE.INI";
  WriteFile(path,
            "; a comment before any section\r\n"
            "[Other]\r\nDataPath=wrong\r\n"
            "[KESTRUNE]\r\n"
            "version=Kestrune 3.1   \r\n"
            "DataPath=  C:\\WORK  \r\n"
            "DataPath=second\r\n"
            "DataPathX=not this key\r\n"
            "Empty=\r\n"
            "Virus=A.EXE\r\nVirus=B.EXE\r\n"
            "[Kestrune old]\r\nDataPath=later section\r\n");
  // Section and key are found although the file spells them KESTRUNE and version, and the three
  // blanks before the line end are gone from the value.
  EXPECT_EQ(Get(path, "Kestrune", "Version"), std::vector<std::string>{"Kestrune 3.1"});
  // The first value wins for single settings; leading blanks stay.
  EXPECT_EQ(Get(path, "Kestrune", "DataPath"),
            (std::vector<std::string>{"  C:\\WORK", "second"}));
  // An entry with nothing after '=' gives one empty string, whereas an absent key or section gives
  // an empty vector; callers can tell the two apart.
  EXPECT_EQ(Get(path, "Kestrune", "Empty"), std::vector<std::string>{""});
  EXPECT_EQ(Get(path, "Kestrune", "Virus"), (std::vector<std::string>{"A.EXE", "B.EXE"}));
  EXPECT_TRUE(Get(path, "Kestrune", "Missing").empty());
  EXPECT_TRUE(Get(path, "Nowhere", "DataPath").empty());
}

// A header selects a section by its whole name: [ZIPOLD] is not [ZIP].
TEST(ProfileGet, OnlyAHeaderOfTheWholeNameSelectsTheSection) {
  // The search passes [Kestrune old] and stops at "[kestrune] my notes", since text after the
  // bracket does not count. "[ZIP" without its closing bracket still names ZIP, so it wins over
  // the complete [ZIP] header further down.
  ScratchDir dir;
  std::string path = dir / "K.INI";
  WriteFile(path,
            "[Kestrune old]\nDataPath=old\n[kestrune] my notes\nDataPath=new\n[ZIPOLD]\nname=old\n[ZIP\nname=new\n"
            "[ZIP]\nname=later\n");
  EXPECT_EQ(Get(path, "Kestrune", "DataPath"), std::vector<std::string>{"new"});
  EXPECT_EQ(Get(path, "ZIP", "name"), std::vector<std::string>{"new"});
  EXPECT_EQ(Get(path, "ZIPOLD", "name"), std::vector<std::string>{"old"});
  // "Kestrune o" is a beginning of the name "Kestrune old" and must still select nothing.
  EXPECT_TRUE(Get(path, "Kestrune o", "DataPath").empty());
}

// The merge of a save into the file as it stands: only what differs is
// rewritten, in its place; everything else stays.
TEST(MergeProfileText, ChangesNoMoreThanItMust) {
  const auto keys = ConfigKeys();
  // Finds the form of a key by its exact spelling. A name the table lacks gives nullptr, which
  // makes the merge compare values as text, so a misspelt key in a case would change what that
  // case tests without failing here.
  auto key = [&](std::string_view name) -> const ConfigKey* {
    for (const ConfigKey& k : keys)
      if (k.key == name) return &k;
    return nullptr;
  };
  // Builds the entry of a single key with its table form; skipWhenAbsent keeps its default of
  // false, so the key is added when the section lacks it.
  auto single = [&](const char* k, const char* v) { return ProfileEntry{k, {v}, false, key(k)}; };
  // 92 characters, so the readers would see it as pieces of 79 and 13; the merge must nevertheless
  // keep it as one line.
  const std::string longComment = "; " + std::string(90, 'c');
  // 95 characters, pieces of 79 and 16. When the entry is replaced, the second piece has to go
  // too, or 16 stray letters would be left as a line of their own.
  const std::string longValue = "SysopName=" + std::string(85, 's');
  // Input and expected text use bare line feeds, the form MergeProfileText works on; the carriage
  // returns seen in the writer tests belong to the file on disk.
  struct Case {
    const char* name;
    std::string text;
    std::vector<ProfileSection> sections;
    std::string merged;
  };
  // The case with a piece taken for a header is built to the character: "SFX=" and 75 letters make
  // 79, so the next piece starts exactly at "[Other]". Replacing SFX drops the first piece only,
  // and [Other] becomes a line of its own, since the readers already treated x=1 as belonging to
  // that section. In the list case three Archiver lines give way to two at the place of the first,
  // which moves SFX below them.
  const Case cases[] = {
      {"values that read the same stay as written",
       "[Kestrune]\nSFX=yes please\nDIZLength= 10\nRAMDisk= \nSysopName=Me\n",
       {{"Kestrune", {single("SFX", "Yes"), single("DIZLength", "10"), single("RAMDisk", ""), single("SysopName", "Me")}}},
       "[Kestrune]\nSFX=yes please\nDIZLength= 10\nRAMDisk= \nSysopName=Me\n"},
      {"a changed value is replaced in its place, its duplicates and unknown keys stay",
       "; top\n[Kestrune]\nNodeNote=fast\nSysopName=Old\nSysopName=older\n; end\n\n[Other]\nx=1\n",
       {{"Kestrune", {single("SysopName", "New")}}},
       "; top\n[Kestrune]\nNodeNote=fast\nSysopName=New\nSysopName=older\n; end\n\n[Other]\nx=1\n"},
      {"a missing key goes after the section's last line that is not blank",
       "[Kestrune]\nSFX=Yes\n\n[ZIP]\nname=ZIP\n",
       {{"Kestrune", {single("SFX", "Yes"), single("Caller", "No")}}},
       "[Kestrune]\nSFX=Yes\nCaller=No\n\n[ZIP]\nname=ZIP\n"},
      {"a changed list takes the place of its first line",
       "[Kestrune]\nArchiver=ZIP\nSFX=Yes\nArchiver=ARJ\nArchiver=LZH\n",
       {{"Kestrune", {ProfileEntry{"Archiver", {"ARJ", "ZIP"}, true, key("Archiver")}}}},
       "[Kestrune]\nArchiver=ARJ\nArchiver=ZIP\nSFX=Yes\n"},
      {"an unchanged list stays, whatever the case of its values' keys",
       "[Kestrune]\nARCHIVER=ZIP\narchiver=ARJ\n",
       {{"Kestrune", {ProfileEntry{"Archiver", {"ZIP", "ARJ"}, true, key("Archiver")}}}},
       "[Kestrune]\nARCHIVER=ZIP\narchiver=ARJ\n"},
      {"sections by their whole name; a missing one is appended",
       "[ZIPOLD]\nname=Old\n[Kestrune]\nSFX=No\n",
       {{"ZIP", {ProfileEntry{"name", {"ZIP"}, false, key("name")}}}},
       "[ZIPOLD]\nname=Old\n[Kestrune]\nSFX=No\n[ZIP]\nname=ZIP\n"},
      {"a long line replaced goes whole; a long comment stays whole",
       "[Kestrune]\n" + longComment + "\n" + longValue + "\n",
       {{"Kestrune", {single("SysopName", "Me")}}},
       "[Kestrune]\n" + longComment + "\nSysopName=Me\n"},
      {"a replaced long line keeps a piece that the readers take for a header",
       "[Kestrune]\nSFX=" + std::string(75, 'y') + "[Other]\nx=1\n",
       {{"Kestrune", {single("SFX", "Yes")}}},
       "[Kestrune]\nSFX=Yes\n[Other]\nx=1\n"},
      {"a key left out when absent and empty",
       "[LZH]\nname=LZH\n",
       {{"LZH", {ProfileEntry{"archiver", {""}, false, key("archiver"), true},
                 ProfileEntry{"dearchiver", {"x"}, false, key("dearchiver"), false}}}},
       "[LZH]\nname=LZH\ndearchiver=x\n"},
      {"a file without a last line end, and an empty file",
       "[Kestrune]\nSFX=No",
       {{"Kestrune", {single("SFX", "Yes")}}, {"Other", {ProfileEntry{"k", {"v"}}}}},
       "[Kestrune]\nSFX=Yes\n[Other]\nk=v\n"},
      {"an empty file", "", {{"Kestrune", {single("SFX", "Yes")}}}, "[Kestrune]\nSFX=Yes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MergeProfileText(c.text, c.sections), c.merged);
  }
}

// Pins down how long lines outside the path keys are split, and that a later piece is judged like
// any other line.
TEST(ProfileGet, LongLinesAreReadIn79CharacterPieces) {
  ScratchDir dir;
  std::string path = dir / "K.INI";
  std::string longValue(100, 'v');
  // The second piece of the long line begins with "Key=" and counts as a line.
  std::string line = "Key=" + std::string(75, 'a') + "Key=tail";
  WriteFile(path, "[S]\n" + line + "\nLong=" + longValue + "\n");
  // Two entries come from one physical line: the first holds 75 letters and is cut to 59, the
  // second is short enough to stay whole.
  auto values = Get(path, "S", "Key");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], std::string(59, 'a'));  // a value holds 59 characters
  EXPECT_EQ(values[1], "tail");
  // "Long=" and 100 letters make 105 characters. The first piece carries 74 of the letters, cut to
  // 59; the remaining 26 letters form a piece without a key and add no second value.
  auto longs = Get(path, "S", "Long");
  ASSERT_EQ(longs.size(), 1u);
  EXPECT_EQ(longs[0].size(), 59u);
}

// A native path of PATH_MAX characters (its last component short, as the
// work directory's is).
std::string DeepestPath() {
  // Each step adds 255 characters, a slash and a name of 254, so the loop ends after 16 steps at
  // 4080.
  std::string path;
  while (path.size() < 16 * 255) path += "/" + std::string(254, 'd');
  // The tail adds 11 and 5 characters, which brings 4080 to 4096. The callers that need this
  // length compare it with PATH_MAX first.
  return path + "/" + std::string(10, 'e') + "/WORK";
}

// The lines of the path keys of the main section are read whole and their
// values keep PATH_MAX characters; every other line is read in pieces of 79
// characters as before, also past the end of a path key's line.
TEST(LoadConfiguration, PathKeysOfTheMainSectionAreReadWholeOtherLinesIn79CharacterPieces) {
  const std::string deepest = DeepestPath();
  // Ends the test on a platform with another PATH_MAX, because the cases below count characters
  // from this length.
  ASSERT_EQ(deepest.size(), size_t{PATH_MAX});
  struct Case {
    const char* what;
    std::string lines;
    std::string dataPath, report, quarantine, sysop;
  };
  // In the Quarantine case the key with '=' takes 11 characters, the path 4096 and the filler 9.
  // The piece after these 4116 characters begins at "SysopName=" and is read as an entry. In the
  // case after it, "SysopName=" and 69 letters fill 79 characters, so "Report=" opens the next
  // piece; its 70 letters are cut to 59, while the 69 are cut to the 31 that SysopName holds.
  const Case cases[] = {
      {"whole paths", "DataPath=" + deepest + "\r\nReport=" + deepest + "\r\nquarantine=" + deepest + "\r\n",
       deepest, deepest, deepest, "SYSOP"},
      {"a longer path is cut, the next line read", "DATAPATH=" + deepest + "/more\r\nSysopName=Me\r\n",
       deepest, "", "", "Me"},
      {"past its line's limit a path line goes on in pieces",
       "Quarantine=" + deepest + std::string(9, 'q') + "SysopName=Forged\r\n", "", "", deepest, "Forged"},
      {"another key's line is read in pieces, a path key in them too",
       "SysopName=" + std::string(69, 'a') + "Report=" + std::string(70, 'r') + "\r\n", "", std::string(59, 'r'), "",
       std::string(31, 'a')},
      {"a path key outside the main section is another key", "[Other]\r\nDataPath=" + deepest + "\r\n", "", "", "", "SYSOP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Configuration config = EmptyConfiguration();
    // A marker for cases without a SysopName entry: the loader must leave the field alone, so they
    // expect SYSOP back.
    SetField(config.SysopName, "SYSOP");
    // The Version line is put before every case because the loader returns 1 for a main section
    // without it.
    ASSERT_EQ(LoadConfigurationText("[Kestrune]\r\nVersion=Kestrune 3.1\r\n" + c.lines, config, ConfigKeys()), 0);
    EXPECT_EQ(std::string(config.DataPath), c.dataPath);
    EXPECT_EQ(std::string(config.Report), c.report);
    EXPECT_EQ(std::string(config.Quarantine), c.quarantine);
    EXPECT_EQ(std::string(config.SysopName), c.sysop);
  }
  // The other routines read a path line of the main section whole too.
  ScratchDir dir;
  // The same line stands in two sections, so only the section can explain the different results
  // below.
  WriteFile(dir / "K.INI", "[Other]\r\nDataPath=" + deepest + "\r\n[Kestrune]\r\nDataPath=" + deepest + "\r\n");
  EXPECT_EQ(Get(dir / "K.INI", "Kestrune", "DataPath"), std::vector<std::string>{deepest});
  // Outside the main section "DataPath=" takes 9 of the 79 characters. The 70 path characters left
  // in that piece are cut to 59, and the later pieces hold no key.
  EXPECT_EQ(Get(dir / "K.INI", "Other", "DataPath"), std::vector<std::string>{deepest.substr(0, 59)});
}

// A save writes a path whole; the tester loads it unchanged, and a save of
// the same value leaves the line as it stands.
TEST(MergeProfileText, APathIsSavedWholeAndLoadedUnchanged) {
  const std::string deepest = DeepestPath();
  // The pointer is used after the loop ends, so the table behind ConfigKeys() has to outlive the
  // loop's own expression.
  const ConfigKey* dataPath = nullptr;
  for (const ConfigKey& k : ConfigKeys())
    if (k.key == "DataPath") dataPath = &k;
  // With a null form the merge would compare the path as text, and the check further down that a
  // second save changes nothing would no longer cover the path form.
  ASSERT_NE(dataPath, nullptr);
  const std::vector<ProfileSection> sections = {
      {"Kestrune", {ProfileEntry{"Version", {"Kestrune 3.1"}}, ProfileEntry{"DataPath", {deepest}, false, dataPath}}}};
  const std::string text = MergeProfileText("[Kestrune]\nDataPath=WORK\nSysopName=Me\n", sections);
  // DataPath is replaced where it stood, but Version, although first in the list of entries, goes
  // to the end of the section because the section lacked it.
  EXPECT_EQ(text, "[Kestrune]\nDataPath=" + deepest + "\nSysopName=Me\nVersion=Kestrune 3.1\n");
  Configuration c = EmptyConfiguration();
  ASSERT_EQ(LoadConfigurationText(text, c, ConfigKeys()), 0);
  EXPECT_EQ(std::string(c.DataPath), deepest);
  EXPECT_STREQ(c.SysopName, "Me");
  // Saving the same entries again must give back identical text; a difference would mean that a
  // stored path no longer compares equal to itself.
  EXPECT_EQ(MergeProfileText(text, sections), text);
  ScratchDir dir;
  // The direct writer has to keep the full length as well, here into a file that does not exist
  // yet.
  ASSERT_EQ(ProfileWrite(dir / "K.INI", "Kestrune", "DataPath", deepest), ProfileResult::kDone);
  EXPECT_EQ(Get(dir / "K.INI", "Kestrune", "DataPath"), std::vector<std::string>{deepest});
}

// GoogleTest builds a new fixture for each test, so each one starts with its own scratch
// directory. The directory must stay the first member, since the initializers of both names use
// it.
class ProfileWriters : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir / "KESTRUNE.INI";
  // The temporary name is the target with its last character replaced by '~'. Tests look here for
  // leftovers or plant an obstacle.
  std::string temp = dir / "KESTRUNE.IN~";
};

// The section header is made along with the entry, lines end in CR LF, and no temporary file
// remains.
TEST_F(ProfileWriters, WriteIntoMissingFileCreatesHeaderAndEntry) {
  EXPECT_EQ(ProfileWrite(path, "Kestrune", "Version", "Kestrune 3.1"), ProfileResult::kDone);
  EXPECT_EQ(ReadFile(path), "[Kestrune]\r\nVersion=Kestrune 3.1\r\n");
  EXPECT_FALSE(testing_support::Exists(temp));
}

// ProfileWrite adds and does not replace: the new line goes directly below the header, above the
// old SFX=No. This still changes the setting because readers of a single key take the first value.
TEST_F(ProfileWriters, WriteInsertsFirstInSectionAndKeepsTheOldEntry) {
  WriteFile(path, "; keep me\r\n[Kestrune]\r\nSFX=No\r\n[ZIP]\r\nname=x\r\n");
  EXPECT_EQ(ProfileWrite(path, "kestrune", "SFX", "Yes"), ProfileResult::kDone);
  EXPECT_EQ(ReadFile(path),
            "; keep me\r\n[Kestrune]\r\nSFX=Yes\r\nSFX=No\r\n[ZIP]\r\nname=x\r\n");
  EXPECT_EQ(Get(path, "Kestrune", "SFX")[0], "Yes");
}

TEST_F(ProfileWriters, WriteListAppendsAMissingSectionAfterTheLastLine) {
  // A last line without a line end is ended first, so the header stays a line.
  WriteFile(path, "[Kestrune]\nVersion=Kestrune 3.1");
  EXPECT_EQ(ProfileWriteList(path, "ZIP", {"name", "extension"}, {"Info-ZIP", "ZIP"}),
            ProfileResult::kDone);
  EXPECT_EQ(ReadFile(path),
            "[Kestrune]\r\nVersion=Kestrune 3.1\r\n[ZIP]\r\nname=Info-ZIP\r\nextension=ZIP\r\n");
}

// With "*" for key and value the section goes as a whole, its header and its comment line
// included, while its neighbours stay.
TEST_F(ProfileWriters, DeleteWholeSectionWithStar) {
  WriteFile(path, "[A]\r\nx=1\r\n[Kestrune]\r\nVersion=1\r\n; note\r\n[B]\r\ny=2\r\n");
  EXPECT_EQ(ProfileDelete(path, "Kestrune", "*", "*"), ProfileResult::kDone);
  EXPECT_EQ(ReadFile(path), "[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
}

// Key and value are both matched by their beginnings, case ignored: "zip" takes ZIP and ZIPX but
// not ARJ. ArchiverComment begins with the key yet has no value to match, so it stays. The same
// entry under [ZIP] is out of reach of a call for Kestrune.
TEST_F(ProfileWriters, DeleteByKeyPrefixAndValuePrefix) {
  WriteFile(path,
            "[Kestrune]\r\nArchiver=ZIP\r\nArchiver=ARJ\r\nArchiver=ZIPX\r\n"
            "VirusX=SCAN.EXE\r\nVirus=F-PROT.EXE\r\nArchiverComment\r\n[ZIP]\r\nArchiver=ZIP\r\n");
  EXPECT_EQ(ProfileDelete(path, "Kestrune", "Archiver", "zip"), ProfileResult::kDone);
  EXPECT_EQ(ReadFile(path),
            "[Kestrune]\r\nArchiver=ARJ\r\nVirusX=SCAN.EXE\r\nVirus=F-PROT.EXE\r\n"
            "ArchiverComment\r\n[ZIP]\r\nArchiver=ZIP\r\n");
  // Key matching ignores "=": Virus also removes VirusX.
  EXPECT_EQ(ProfileDelete(path, "Kestrune", "Virus", "*"), ProfileResult::kDone);
  EXPECT_EQ(ReadFile(path), "[Kestrune]\r\nArchiver=ARJ\r\nArchiverComment\r\n[ZIP]\r\nArchiver=ZIP\r\n");
}

// A missing file counts as done and is not created.
TEST_F(ProfileWriters, DeleteOnMissingFileOrSectionChangesNothing) {
  EXPECT_EQ(ProfileDelete(path, "Kestrune", "*", "*"), ProfileResult::kDone);
  EXPECT_FALSE(testing_support::Exists(path));
  // Even when the section is absent, the existing file is written out again: its entries are the
  // same, but its line ends become CR LF.
  WriteFile(path, "[A]\nx=1\n");
  EXPECT_EQ(ProfileDelete(path, "Kestrune", "*", "*"), ProfileResult::kDone);
  EXPECT_EQ(ReadFile(path), "[A]\r\nx=1\r\n");
}

// A writable leftover under the temporary name must not block later writes; its content must not
// reach the target either.
TEST_F(ProfileWriters, LeftoverTemporaryFileIsReplaced) {
  WriteFile(temp, "garbage from a failed write");
  EXPECT_EQ(ProfileWrite(path, "Kestrune", "Version", "Kestrune 3.1"), ProfileResult::kDone);
  EXPECT_EQ(ReadFile(path), "[Kestrune]\r\nVersion=Kestrune 3.1\r\n");
  EXPECT_FALSE(testing_support::Exists(temp));
}

TEST_F(ProfileWriters, ReadOnlyTemporaryFileStopsTheWrite) {
  WriteFile(path, "[Kestrune]\r\nVersion=old\r\n");
  WriteFile(temp, "locked");
  // This mode is the only thing that sets the case apart from the leftover above: a read-only file
  // under the temporary name is respected, and both files keep their bytes.
  chmod(temp.c_str(), 0444);
  EXPECT_EQ(ProfileWrite(path, "Kestrune", "Version", "new"), ProfileResult::kFailed);
  EXPECT_EQ(ReadFile(path), "[Kestrune]\r\nVersion=old\r\n");
  EXPECT_EQ(ReadFile(temp), "locked");
}

TEST_F(ProfileWriters, ReadOnlyFileIsNotReplaced) {
  WriteFile(path, "[Kestrune]\r\nVersion=old\r\n");
  // On POSIX the mode of a file does not keep it from being renamed over in a writable directory,
  // so the writer has to honour the read-only mark itself.
  chmod(path.c_str(), 0444);
  EXPECT_EQ(ProfileWrite(path, "Kestrune", "Version", "new"), ProfileResult::kFailed);
  EXPECT_EQ(ReadFile(path), "[Kestrune]\r\nVersion=old\r\n");
}

TEST_F(ProfileWriters, NameThatWouldBeItsOwnTemporaryFileIsRefused) {
  // "K.IN~" is its own temporary name: a write must not delete the file to
  // make room for the temporary one.
  const std::string text = "[Kestrune]\r\nVersion=Kestrune 3.1\r\nDataPath=keep\r\n";
  const std::string self = dir / "K.IN~";
  // For the path "SUB/" replacing the last character would give "SUB~", which is this file. It
  // therefore shows whether a path ending in a separator was really refused before anything was
  // touched.
  const std::string sibling = dir / "SUB~";
  WriteFile(sibling, "a file beside the directory");
  ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
  // Wraps the three writers in one call form, so that each faces the same two refused paths.
  struct Case {
    const char* name;
    std::function<ProfileResult(const std::string&)> call;
  } cases[] = {
      {"ProfileWrite", [](const std::string& p) { return ProfileWrite(p, "Kestrune", "SFX", "Yes"); }},
      {"ProfileWriteList",
       [](const std::string& p) { return ProfileWriteList(p, "ZIP", {"name"}, {"Zip"}); }},
      {"ProfileDelete", [](const std::string& p) { return ProfileDelete(p, "Kestrune", "*", "*"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each writer, so damage done by one cannot hide in the result of the next.
    WriteFile(self, text);
    EXPECT_EQ(c.call(self), ProfileResult::kFailed);
    EXPECT_EQ(ReadFile(self), text);
    EXPECT_EQ(c.call(dir / "SUB/"), ProfileResult::kFailed);
    EXPECT_EQ(ReadFile(sibling), "a file beside the directory");
  }
}

TEST_F(ProfileWriters, FileThatCannotBeReadIsNotReplaced) {
  // The configuration is a link to a share that is not mounted: the writers
  // must not put a file holding nothing but the new entries in its place.
  ASSERT_EQ(symlink((dir / "unmounted/KESTRUNE.INI").c_str(), path.c_str()), 0);
  // The link is there but opening it fails, which the writers must tell apart from a file that
  // does not exist; only the latter may be created.
  EXPECT_EQ(ProfileWrite(path, "Kestrune", "SFX", "Yes"), ProfileResult::kFailed);
  EXPECT_EQ(ProfileWriteList(path, "ZIP", {"name"}, {"Zip"}), ProfileResult::kFailed);
  EXPECT_EQ(ProfileDelete(path, "Kestrune", "*", "*"), ProfileResult::kDone);  // nothing to remove
  struct stat st;
  // lstat looks at the link itself. stat would follow it to the absent target and fail even with
  // the link intact.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(testing_support::Exists(temp));
}

TEST_F(ProfileWriters, AValueStaysOneLine) {
  // A value with a Ctrl-Z would end the file for every reader; one with a
  // line feed would add lines of its own. Each is written up to that byte.
  const std::vector<std::string> keys = {"Version", "DataPath", "SysopName", "SFX"};
  // The blank after \x1a is needed: without it the compiler would take the following b as another
  // hex digit of the same escape.
  const std::vector<std::string> values = {"Kestrune 3.1", std::string("/home/a\x1a b/WORK"),
                                           "Sysop\n[ZIP]\nname=forged", "Yes"};
  ASSERT_EQ(ProfileWriteList(path, "Kestrune", keys, values), ProfileResult::kDone);
  // DataPath ends before the Ctrl-Z and SysopName before the line feed, so no [ZIP] section
  // appears. SFX, written after both, must still be there; it would be lost to readers if the
  // Ctrl-Z had reached the file.
  EXPECT_EQ(ReadFile(path),
            "[Kestrune]\r\nVersion=Kestrune 3.1\r\nDataPath=/home/a\r\nSysopName=Sysop\r\n"
            "SFX=Yes\r\n");
  Configuration c = EmptyConfiguration();
  ASSERT_EQ(LoadConfiguration(path, c), 0);
  EXPECT_TRUE(c.SFX);
  EXPECT_STREQ(c.DataPath, "/home/a");
}

// A configuration with every field, written with the profile routines.
void WriteFullConfiguration(const std::string& path) {
  // The single keys of the main section, in the table's order.
  std::vector<std::string> keys;
  // List keys are left out because they repeat; they are added one line at a time below.
  for (const ConfigKey& k : ConfigKeys())
    if (k.section == KeySection::kMain && k.kind != KeyKind::kList) keys.emplace_back(k.key);
  // Matched to the keys by position alone. A key added to the table needs its value at the same
  // place here; the count check catches a missing value but not two in the wrong order.
  std::vector<std::string> values = {
      "Kestrune 3.1", "C:\\KESTRUNE\\WORK", "24", "Yes", "COMMENT.TXT", "No", "Yes", "yes",
      "YES", "No", "KESTRUNE.ADD", "Yes", "No", "R", "320", "200", "16", "Yes", "No", "Yes",
      "No", "50", "Yes", "Yes", "No", "Yes", "KESTRUNE.SCR", "12", "Yes", "No", "Yes", "Yes",
      "No", "Yes", "No", "The Sysop", "Yes", "No", "Yes", "No", "Yes", "No", "45", "20", "250",
      "300", "KESTRUNE.JSN", "C:\\KESTRUNE\\QUARANTINE"};
  ASSERT_EQ(keys.size(), values.size());
  ASSERT_EQ(ProfileWriteList(path, "Kestrune", keys, values), ProfileResult::kDone);
  // These calls come after the list because each inserts directly below the header. GIF followed
  // by TXT therefore ends up as TXT, GIF in the file, and ARJ followed by ZIP as ZIP, ARJ.
  ASSERT_EQ(ProfileWrite(path, "Kestrune", "Plugins", "Dubrask"), ProfileResult::kDone);
  ASSERT_EQ(ProfileWrite(path, "Kestrune", "Extension", "GIF"), ProfileResult::kDone);
  ASSERT_EQ(ProfileWrite(path, "Kestrune", "Extension", "TXT"), ProfileResult::kDone);
  ASSERT_EQ(ProfileWrite(path, "Kestrune", "Archiver", "ARJ"), ProfileResult::kDone);
  ASSERT_EQ(ProfileWrite(path, "Kestrune", "Archiver", "ZIP"), ProfileResult::kDone);
  ASSERT_EQ(ProfileWrite(path, "Kestrune", "Virus", "clamscan"), ProfileResult::kDone);
  // The keys of scanner and archiver sections are also taken from the table, so the values passed
  // below must follow its order.
  std::vector<std::string> scanner_keys, archiver_keys;
  for (const ConfigKey& k : ConfigKeys()) {
    if (k.section == KeySection::kScanner) scanner_keys.emplace_back(k.key);
    if (k.section == KeySection::kArchiver) archiver_keys.emplace_back(k.key);
  }
  ASSERT_EQ(ProfileWriteList(path, "clamscan", scanner_keys, {"-r --no-summary", "1"}),
            ProfileResult::kDone);
  for (const char* ext : {"ZIP", "ARJ"}) {
    std::string e = ext;
    // Twelve values, one per archiver key. The extension is the section's own name, so the loader
    // finds the commands in this same section; most values carry the name or differ from each
    // other, so that a swapped field is noticed.
    ASSERT_EQ(ProfileWriteList(path, e, archiver_keys,
                               {e + " type", e, "de" + e, "ar" + e, "x", "a", "c", "d", "-dp",
                                "-ap", "-z <", "-d"}),
              ProfileResult::kDone);
  }
}

// Loads the file written by the helper above and compares the fields one by one; in the values,
// "yes" and "YES" both have to read as true.
TEST(LoadConfiguration, GivesBackEveryFieldWritten) {
  ScratchDir dir;
  std::string path = dir / "KESTRUNE.INI";
  WriteFullConfiguration(path);
  Configuration c = EmptyConfiguration();
  ASSERT_EQ(LoadConfiguration(path, c), 0);
  EXPECT_STREQ(c.Version, "Kestrune 3.1");
  EXPECT_STREQ(c.DataPath, "C:\\KESTRUNE\\WORK");
  EXPECT_EQ(c.AgeLimit, 24);
  EXPECT_TRUE(c.SFX);
  EXPECT_STREQ(c.CommentFile, "COMMENT.TXT");
  EXPECT_FALSE(c.Comment);
  EXPECT_TRUE(c.NumFiles);
  EXPECT_TRUE(c.Date);
  EXPECT_TRUE(c.GIFRes);
  EXPECT_STREQ(c.AddFileFile, "KESTRUNE.ADD");
  EXPECT_EQ(c.RAMDisk, 'R');
  EXPECT_EQ(c.GIFXRes, 320);
  EXPECT_EQ(c.GIFYRes, 200);
  EXPECT_EQ(c.GIFZRes, 16);
  EXPECT_TRUE(c.OldDate);
  EXPECT_TRUE(c.AnyFile);
  EXPECT_EQ(c.DatePercent, 50);
  EXPECT_TRUE(c.ConvertToZip);
  EXPECT_TRUE(c.MailVirus);
  EXPECT_FALSE(c.MailError);
  EXPECT_TRUE(c.MailUser);
  EXPECT_STREQ(c.SCRFile, "KESTRUNE.SCR");
  EXPECT_EQ(c.DIZLength, 12);
  EXPECT_TRUE(c.RemoveBlanks);
  EXPECT_TRUE(c.NoZeroDIZ);
  EXPECT_TRUE(c.StripANSI);
  EXPECT_FALSE(c.StripAT);
  EXPECT_TRUE(c.StripPipe);
  EXPECT_STREQ(c.SysopName, "The Sysop");
  EXPECT_TRUE(c.Caller);
  EXPECT_TRUE(c.NoOutput);
  EXPECT_TRUE(c.Privilege);
  EXPECT_FALSE(c.PrivNoDupe);
  EXPECT_EQ(c.TimeLimit, 45);
  EXPECT_EQ(c.ScanDepth, 20);
  EXPECT_EQ(c.ScanSize, 250);
  EXPECT_EQ(c.EmbeddedLimit, 300);
  EXPECT_STREQ(c.Report, "KESTRUNE.JSN");
  EXPECT_STREQ(c.Quarantine, "C:\\KESTRUNE\\QUARANTINE");
  // The name in Virus[0] leads to the section [clamscan], whose entries fill Parms and Level at
  // the same index.
  ASSERT_EQ(c.VirusCount, 1);
  EXPECT_STREQ(c.Virus[0], "clamscan");
  EXPECT_STREQ(c.Parms[0], "-r --no-summary");
  EXPECT_EQ(c.Level[0], 1);
  // Lists read in file order: each ProfileWrite put its line first.
  ASSERT_EQ(c.ArchiverCount, 2);
  EXPECT_STREQ(c.Archivers[0].extension, "ZIP");
  EXPECT_STREQ(c.Archivers[1].extension, "ARJ");
  // Slot 0 is ZIP although ARJ was written first, so the fields below must carry the ZIP texts.
  const ArchiverEntry& z = c.Archivers[0];
  EXPECT_STREQ(z.name, "ZIP type");
  EXPECT_STREQ(z.dearchiver, "deZIP");
  EXPECT_STREQ(z.archiver, "arZIP");
  EXPECT_STREQ(z.dearchivecommand, "x");
  EXPECT_STREQ(z.archivecommand, "a");
  EXPECT_STREQ(z.addcommentcommand, "c");
  EXPECT_STREQ(z.deletefilecommand, "d");
  EXPECT_STREQ(z.dearchiveparms, "-dp");
  EXPECT_STREQ(z.archiveparms, "-ap");
  EXPECT_STREQ(z.addcommentparms, "-z <");
  EXPECT_STREQ(z.deletefileparms, "-d");
  ASSERT_EQ(c.ExtensionCount, 2);
  EXPECT_STREQ(c.Extension[0], "TXT");
  EXPECT_STREQ(c.Extension[1], "GIF");
  ASSERT_EQ(c.PluginsCount, 1);
  EXPECT_STREQ(c.Plugins[0], "Dubrask");
}

// Which lines LoadConfiguration takes, line by line as the reader sees them.
TEST(LoadConfiguration, SectionScopeAndKeyMatching) {
  ScratchDir dir;
  std::string path = dir / "K.INI";
  // The 79 semicolons fill one piece, so "[SCAN" starts the next and opens a section without a
  // closing bracket. Parms and DIZLength then belong to SCAN, and the later [Kestrune] does not
  // reopen the main section.
  WriteFile(path,
            "SysopName=before any header\r\n"
            "[kestrune]\r\n"
            "VERSION=Kestrune 3.1\r\n"
            "DatePercent=40\r\n"
            "datepercent=41\r\n"
            "Date =No\r\n"
            "dATE=yes   \r\n"
            "Virus=SCAN\r\n"
            // A piece of a long line that begins with '[' is a header: it
            // ends the main section.
            + std::string(79, ';') + "[SCAN\r\n"
            "Parms=from the piece\r\n"
            "DIZLength=7\r\n"
            "[Kestrune]\r\nSysopName=a later main section\r\n"
            "[SCAN]\r\nParms=from the header line\r\n");
  Configuration c = EmptyConfiguration();
  ASSERT_EQ(LoadConfiguration(path, c), 0);
  EXPECT_EQ(c.DatePercent, 40);  // the first entry, whatever the case of the others
  EXPECT_TRUE(c.Date);           // "Date =" is no entry of Date
  EXPECT_EQ(c.DIZLength, 0);     // after the header piece: another section
  EXPECT_STREQ(c.SysopName, "");  // neither before the header nor in a later [Kestrune]
  ASSERT_EQ(c.VirusCount, 1);
  EXPECT_STREQ(c.Parms[0], "from the piece");  // the first header that selects SCAN
}

// Yes-or-no values are true when they begin with "yes" in any case, so YESTERDAY counts and a lone
// Y does not. Numbers are read from the front: "12 months" gives 12, "twelve" gives 0, and 99999
// is held at 32767, the largest int16_t.
TEST(LoadConfiguration, ValueForms) {
  struct Case {
    const char* line;
    bool sfx;
    int16_t age;
  } cases[] = {
      {"SFX=yes\nAgeLimit=12 months", true, 12}, {"SFX=YESTERDAY\nAgeLimit=twelve", true, 0},
      {"SFX=Y\nAgeLimit=  -3", false, -3},       {"SFX=\nAgeLimit=99999", false, 32767},
  };
  for (const Case& k : cases) {
    ScratchDir dir;
    std::string path = dir / "K.INI";
    WriteFile(path, std::string("[Kestrune]\nVersion=Kestrune 3.1\n") + k.line + "\n");
    Configuration c = EmptyConfiguration();
    ASSERT_EQ(LoadConfiguration(path, c), 0);
    EXPECT_EQ(c.SFX, k.sfx) << k.line;
    EXPECT_EQ(c.AgeLimit, k.age) << k.line;
  }
}

// The limits: missing (a file from before the key) or negative is the
// default; 0 stands as it is (TimeLimit: no limit).
TEST(LoadConfiguration, Limits) {
  // Unlike AgeLimit, where text without a number gives 0, "soon" falls back to the default here.
  // That keeps a typing error apart from a deliberate 0.
  struct Case {
    const char* key;
    const char* value;  // nullptr: no line
    int16_t limit;
  } cases[] = {
      {"TimeLimit", nullptr, 600},     {"TimeLimit", "0", 0},          {"TimeLimit", "30", 30},
      {"TimeLimit", "-5", 600},        {"TimeLimit", "soon", 600},     {"TimeLimit", "99999", 32767},
      {"ScanDepth", nullptr, 15},      {"ScanDepth", "-1", 15},        {"ScanDepth", "40", 40},
      {"ScanDepth", "0", 0},           {"ScanSize", nullptr, 100},     {"ScanSize", "-100", 100},
      {"ScanSize", "2048", 2048},      {"EmbeddedLimit", nullptr, 1000},
      {"EmbeddedLimit", "-3", 1000},   {"EmbeddedLimit", "50", 50},
  };
  for (const Case& k : cases) {
    // A null value stands for no line at all, so the name of the case must not build a string from
    // it.
    SCOPED_TRACE(std::string(k.key) + "=" + (k.value ? k.value : "(none)"));
    ScratchDir dir;
    std::string path = dir / "K.INI";
    std::string text = "[Kestrune]\nVersion=Kestrune 3.1\n";
    if (k.value) text += std::string(k.key) + "=" + k.value + "\n";
    WriteFile(path, text);
    Configuration c = EmptyConfiguration();
    // Whatever the record held before.
    c.TimeLimit = c.ScanDepth = c.ScanSize = c.EmbeddedLimit = 7;
    ASSERT_EQ(LoadConfiguration(path, c), 0);
    // A std::string makes the comparisons below work on the text; two char pointers would compare
    // addresses.
    const std::string key = k.key;
    // The last branch takes every other key, so a new limit in the table above needs its own
    // branch or it would be checked against EmbeddedLimit.
    const int16_t got = key == "TimeLimit"   ? c.TimeLimit
                        : key == "ScanDepth" ? c.ScanDepth
                        : key == "ScanSize"  ? c.ScanSize
                                             : c.EmbeddedLimit;
    EXPECT_EQ(got, k.limit);
  }
}

// Too much input is cut, not refused. Version keeps 14 characters ("Kestrune 3.1 a"), SysopName 31
// and an extension 4, so E0XYZ becomes E0XY. Of twelve extensions ten are counted, and of seven
// scanners five.
TEST(LoadConfiguration, FieldsKeepTheirWidthsAndListsTheirSlots) {
  ScratchDir dir;
  std::string path = dir / "K.INI";
  std::string text = "[Kestrune]\nVersion=Kestrune 3.1 and a long tail\nSysopName=" +
                     std::string(50, 'S') + "\n";
  for (int i = 0; i < 12; ++i) text += "Extension=E" + std::to_string(i) + "XYZ\n";
  for (int i = 0; i < 7; ++i) text += "Virus=V" + std::to_string(i) + "\n";
  WriteFile(path, text);
  Configuration c = EmptyConfiguration();
  ASSERT_EQ(LoadConfiguration(path, c), 0);
  EXPECT_EQ(std::strlen(c.Version), 14u);
  EXPECT_EQ(std::strlen(c.SysopName), 31u);
  EXPECT_EQ(c.ExtensionCount, 10);
  EXPECT_STREQ(c.Extension[0], "E0XY");
  EXPECT_EQ(c.VirusCount, 5);
}

// A value cut to its width may end in a blank, which a line written with it
// loses when read; what follows a zero byte is never written. The loader
// keeps neither, so a save that rewrites the entries gives back what was
// loaded, and leaves the lines that read the same as they stand.
TEST(LoadConfiguration, ACutValueReadsTheSameAfterASave) {
  // The width of 31 takes the 30 letters and the blank after them; the loader then drops that
  // blank, leaving 30.
  const std::string sysop = "SysopName=" + std::string(30, 'S') + " and more";
  // The zero byte is added as a string of its own because a zero inside the literal would end it
  // there. "ABC DE" is cut to four characters, "ABC ", and so loads as ABC.
  std::string text = "[Kestrune]\nVersion=Kestrune 3.1\n" + sysop + "\nCommentFile=AB " + std::string(1, '\0') +
                     "CD\nExtension=ABC DE\n";
  // With the line above this makes eleven extensions for ten slots, so the loaded list must differ
  // from the file and the merge has to rewrite it.
  for (int i = 1; i <= 10; ++i) text += "Extension=E" + std::to_string(i) + "\n";
  const auto keys = ConfigKeys();
  Configuration c = EmptyConfiguration();
  ASSERT_EQ(LoadConfigurationText(text, c, keys), 0);
  EXPECT_EQ(std::string(c.SysopName), std::string(30, 'S'));
  EXPECT_STREQ(c.CommentFile, "AB");
  EXPECT_STREQ(c.Extension[0], "ABC");
  ASSERT_EQ(c.ExtensionCount, 10);

  std::vector<ProfileSection> save(1);
  save[0].name = "Kestrune";
  // Only three keys are saved; Version is not among them and must survive in the text, or the
  // second load would return 1.
  for (const ConfigKey& k : keys) {
    if (k.key == "SysopName" || k.key == "CommentFile")
      save[0].entries.push_back({std::string(k.key), {SavedValue(k, c)}, false, &k});
    if (k.key != "Extension") continue;
    // Marked as repeated, so the values are compared and replaced as a whole list and not entry by
    // entry.
    ProfileEntry list{std::string(k.key), {}, true, &k};
    for (int i = 0; i < c.ExtensionCount; ++i) list.values.push_back(SavedValue(k, c, i));
    save[0].entries.push_back(list);  // ten of the eleven: the list is written anew
  }
  const std::string merged = MergeProfileText(text, save);
  // The long SysopName line begins with the loaded value and therefore reads the same, so the
  // merge keeps it with its tail.
  EXPECT_NE(merged.find(sysop + "\n"), std::string::npos) << merged;
  // The list differs in length, so its first line is written from the loaded value and "ABC DE"
  // becomes ABC.
  EXPECT_NE(merged.find("\nExtension=ABC\n"), std::string::npos) << merged;
  Configuration again = EmptyConfiguration();
  ASSERT_EQ(LoadConfigurationText(merged, again, keys), 0);
  EXPECT_STREQ(again.SysopName, c.SysopName);
  EXPECT_STREQ(again.CommentFile, "AB");
  EXPECT_STREQ(again.Extension[0], "ABC");
  EXPECT_EQ(again.ExtensionCount, 10);
}

// Archiver=ARJ leads to [ARJ], which supplies name and extension. Its extension LZH then names the
// section for the commands, so dearchiver is lha and not the arj written in [ARJ], while the name
// from [LZH] is not used.
TEST(LoadConfiguration, ArchiverSectionIndirection) {
  ScratchDir dir;
  std::string path = dir / "K.INI";
  WriteFile(path,
            "[Kestrune]\nVersion=Kestrune 3.1\nArchiver=ARJ\n"
            "[ARJ]\nname=Arj type\nextension=LZH\ndearchiver=arj\n"
            "[LZH]\nname=Lzh type\ndearchiver=lha\ndearchivecommand=x\n");
  Configuration c = EmptyConfiguration();
  ASSERT_EQ(LoadConfiguration(path, c), 0);
  ASSERT_EQ(c.ArchiverCount, 1);
  EXPECT_STREQ(c.Archivers[0].name, "Arj type");
  EXPECT_STREQ(c.Archivers[0].extension, "LZH");
  EXPECT_STREQ(c.Archivers[0].dearchiver, "lha");
  EXPECT_STREQ(c.Archivers[0].dearchivecommand, "x");
}

TEST(LoadConfiguration, NoArchiversKeepsTheFirstSlot) {
  ScratchDir dir;
  std::string path = dir / "K.INI";
  WriteFile(path, "[Kestrune]\nVersion=Kestrune 3.1\n");
  Configuration c = EmptyConfiguration();
  // Filled beforehand to show that, with no Archiver line, the loader counts one archiver and
  // keeps what the first slot already held.
  SetField(c.Archivers[0].extension, "ZIP");
  ASSERT_EQ(LoadConfiguration(path, c), 0);
  EXPECT_EQ(c.ArchiverCount, 1);
  EXPECT_STREQ(c.Archivers[0].extension, "ZIP");
}

TEST(LoadConfiguration, MissingKeysLeaveDefaults) {
  ScratchDir dir;
  std::string path = dir / "K.INI";
  WriteFile(path, "[Kestrune]\nVersion=Kestrune 3.1\n");
  Configuration c = EmptyConfiguration();
  // Both fields are set before loading, so their unchanged values prove that an absent key does
  // not reset them. The four limits behave otherwise and take their defaults.
  c.MailError = true;
  c.DIZLength = 12;
  ASSERT_EQ(LoadConfiguration(path, c), 0);
  EXPECT_TRUE(c.MailError);
  EXPECT_EQ(c.DIZLength, 12);
}

TEST(LoadConfiguration, RefusesFilesWithoutVersionOrMainSection) {
  // In the garbage case the length is given because the text starts with a zero byte, and the
  // Ctrl-Z before the header ends the DOS text, so no main section is seen. Without line ends,
  // "Version=" is merely text after the ']' of the header and no entry.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"no main section", "[Other]\nVersion=Kestrune 3.1\n"},
      {"no version", "[Kestrune]\nDataPath=x\n"},
      {"binary garbage", std::string("\0\x01\x02[\xff\xfe\x1a[Kestrune]\nVersion=x\n", 26)},
      {"one huge line", std::string(100000, 'x')},
      {"no line ends", "[Kestrune]Version=Kestrune 3.1"},
  };
  for (const Case& k : cases) {
    ScratchDir dir;
    std::string path = dir / "K.INI";
    WriteFile(path, k.text);
    Configuration c = EmptyConfiguration();
    EXPECT_EQ(LoadConfiguration(path, c), 1) << k.name;
  }
  // A file that cannot be opened gives the same result as one without a Version entry.
  Configuration c = EmptyConfiguration();
  EXPECT_EQ(LoadConfiguration("/nonexistent/K.INI", c), 1);
}

TEST(LoadConfiguration, SurvivesHugeAndOddFiles) {
  ScratchDir dir;
  std::string path = dir / "K.INI";
  // The 100000 brackets split into 1265 pieces of 79 and one of 65. Each begins with '[' and is
  // taken as a header, so this also runs the section search over a long series of odd names.
  std::string text = "[Kestrune]\r\nVersion=Kestrune 3.1\r\n" + std::string(100000, '[') +
                     "\r\nArchiver=\r\n";
  for (int i = 0; i < 300; ++i) text += "Archiver=X" + std::to_string(i) + "\r\n";
  WriteFile(path, text);
  Configuration c = EmptyConfiguration();
  EXPECT_EQ(LoadConfiguration(path, c), 0);
  // The bounds are the point of the test: at least the first slot is counted, and 300 further
  // Archiver lines must not push the count beyond ten.
  EXPECT_GE(c.ArchiverCount, 1);
  EXPECT_LE(c.ArchiverCount, 10);
}

}  // namespace
}  // namespace kestrune
