// Saving the configuration through the profile routines, read back with
// LoadConfiguration, and the check of PCBTEST.BAT.
#include "setup/save.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <sstream>

#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "setup/archiver_table.h"
#include "setup/error_report.h"
#include "setup/screen_primitives.h"
#include "setup/startup.h"
#include "shared/profile.h"
#include "tests/support/setup_test_support.h"

namespace setup {
namespace {

using kestrune::Configuration;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The lines of a file without their CR LF.
std::vector<std::string> Lines(const std::string& path) { return testing_support::Lines(ReadFile(path)); }

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return std::string::npos;
}

class SaveTest : public SetupTest {
 protected:
  void SetUp() override {
    ClearWorkingRecord(ctx.config);
    SetDefaults(ctx.config);
    kestrune::SetField(ctx.config.DataPath, "C:\\KESTRUNE\\WORK");
    ctx.config.ArchiverCount = 1;
    ctx.config.Archivers[0] = MakeArchiverEntry(DosArchiver(0));
    ctx.configFile = "KESTRUNE.INI";
  }
  void Archivers(std::vector<int> dos_indexes) {
    ctx.config.ArchiverCount = static_cast<int16_t>(dos_indexes.size());
    for (size_t i = 0; i < dos_indexes.size(); ++i)
      ctx.config.Archivers[i] = MakeArchiverEntry(DosArchiver(dos_indexes[i]));
  }
  Configuration Load() {
    Configuration c = kestrune::EmptyConfiguration();
    EXPECT_EQ(kestrune::LoadConfiguration(Path("KESTRUNE.INI"), c), 0);
    return c;
  }
};

TEST_F(SaveTest, TheMainSectionHoldsItsEntriesInOrder) {
  ctx.config.RAMDisk = 0;
  ctx.config.Extension[0][0] = '\0';
  ASSERT_EQ(WriteConfiguration(ctx), SetupError::kNone);
  const std::vector<std::string> lines = Lines(Path("KESTRUNE.INI"));
  std::vector<std::string> keys, values;
  MainSectionEntries(ctx.config, &keys, &values);
  ASSERT_EQ(keys.size(), 48u);
  ASSERT_GE(lines.size(), 51u);
  // A new file: the single keys, then the lists, then the sections they name.
  EXPECT_EQ(lines[0], "[Kestrune]");
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(lines[1 + i], keys[i] + "=" + values[i]);
  EXPECT_EQ(lines[1], "Version=Kestrune 3.1");
  EXPECT_EQ(lines[2], "DataPath=C:\\KESTRUNE\\WORK");
  EXPECT_EQ(lines[4], "SFX=Yes");
  EXPECT_EQ(lines[14], "RAMDisk=");  // no RAM disk: an empty value
  EXPECT_EQ(lines[22], "DatePercent=1");
  EXPECT_EQ(lines[43], "TimeLimit=600");
  EXPECT_EQ(lines[44], "ScanDepth=15");
  EXPECT_EQ(lines[45], "ScanSize=100");
  EXPECT_EQ(lines[46], "EmbeddedLimit=1000");
  EXPECT_EQ(lines[47], "Report=");
  EXPECT_EQ(lines[48], "Quarantine=");
  EXPECT_EQ(lines[49], "Archiver=ZIP");
  EXPECT_EQ(lines[50], "[ZIP]");
  EXPECT_EQ(ReadFile(Path("KESTRUNE.INI")).substr(0, 12), "[Kestrune]\r\n");

  ctx.config.RAMDisk = 'R';
  ASSERT_EQ(WriteConfiguration(ctx), SetupError::kNone);
  EXPECT_NE(IndexOf(Lines(Path("KESTRUNE.INI")), "RAMDisk=R"), std::string::npos);
  EXPECT_EQ(Load().RAMDisk, 'R');

  // The limits are kept, also "none".
  for (int16_t limit : {int16_t{0}, int16_t{45}}) {
    ctx.config.TimeLimit = ctx.config.ScanDepth = ctx.config.ScanSize = limit;
    ctx.config.EmbeddedLimit = limit;
    ASSERT_EQ(WriteConfiguration(ctx), SetupError::kNone);
    const Configuration c = Load();
    EXPECT_EQ(c.TimeLimit, limit);
    EXPECT_EQ(c.ScanDepth, limit);
    EXPECT_EQ(c.ScanSize, limit);
    EXPECT_EQ(c.EmbeddedLimit, limit);
  }
}

// The lists are saved in the order of the tables and come back in it: a
// save without a change keeps the order, and with it the order in which
// the tester tries the dearchivers.
TEST_F(SaveTest, ListsAreSavedInTableOrderAndComeBackThatWay) {
  Archivers({0, 1, 2});  // ZIP, ARJ, LZH
  ctx.config.ExtensionCount = 2;
  kestrune::SetField(ctx.config.Extension[0], "GIF");
  kestrune::SetField(ctx.config.Extension[1], "TXT");
  ctx.config.PluginsCount = 2;
  kestrune::SetField(ctx.config.Plugins[0], "DubraskX");
  kestrune::SetField(ctx.config.Plugins[1], "Other");
  Tool("SCAN.EXE");
  Tool("F-PROT.EXE");
  kestrune::SetField(ctx.config.Virus[0], "SCAN.EXE");
  kestrune::SetField(ctx.config.Virus[1], "F-PROT.EXE");
  ctx.config.VirusCount = 2;
  ASSERT_EQ(WriteConfiguration(ctx), SetupError::kNone);
  const std::string first = ReadFile(Path("KESTRUNE.INI"));
  std::vector<std::string> lines = Lines(Path("KESTRUNE.INI"));
  ASSERT_GE(lines.size(), 11u);
  ASSERT_GE(lines.size(), 58u);
  const std::vector<std::string> top(lines.begin() + 49, lines.begin() + 58);
  EXPECT_EQ(top, (std::vector<std::string>{"Virus=SCAN.EXE", "Virus=F-PROT.EXE", "Archiver=ZIP", "Archiver=ARJ",
                                           "Archiver=LZH", "Extension=GIF", "Extension=TXT", "Plugins=DubraskX",
                                           "Plugins=Other"}));
  const size_t zip = IndexOf(lines, "[ZIP]"), arj = IndexOf(lines, "[ARJ]"), lzh = IndexOf(lines, "[LZH]");
  ASSERT_NE(lzh, std::string::npos);
  EXPECT_LT(IndexOf(lines, "[SCAN.EXE]"), IndexOf(lines, "[F-PROT.EXE]"));
  EXPECT_LT(IndexOf(lines, "[F-PROT.EXE]"), zip);
  EXPECT_LT(zip, arj);
  EXPECT_LT(arj, lzh);
  EXPECT_EQ(lines[arj + 1], "name=ARJ");
  EXPECT_EQ(lines[arj + 12], "deletefileparms=");

  Configuration loaded = Load();
  ASSERT_EQ(loaded.ArchiverCount, 3);
  EXPECT_STREQ(loaded.Archivers[0].extension, "ZIP");
  EXPECT_STREQ(loaded.Archivers[1].extension, "ARJ");
  EXPECT_STREQ(loaded.Archivers[2].extension, "LZH");
  EXPECT_STREQ(loaded.Archivers[1].dearchiveparms, "-& -y -n -jo");
  EXPECT_STREQ(loaded.Extension[0], "GIF");
  EXPECT_STREQ(loaded.Plugins[0], "DubraskX");
  EXPECT_STREQ(loaded.Virus[0], "SCAN.EXE");
  // Saved again without a change: the same file, byte for byte.
  ctx.config = loaded;
  ASSERT_EQ(WriteConfiguration(ctx), SetupError::kNone);
  EXPECT_EQ(ReadFile(Path("KESTRUNE.INI")), first);
  lines = Lines(Path("KESTRUNE.INI"));
  EXPECT_EQ(IndexOf(lines, "[Kestrune]"), 0u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[ZIP]"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Kestrune]"), 1);
}

// A scanner that is not on SETUP's PATH now is kept with its settings: the
// tester may well find it (another PATH, installed later), and dropping it
// would switch scanning off.
TEST_F(SaveTest, ScannersNotFoundOnThePathAreKeptAndNamed) {
  Tool("SCAN.EXE");
  kestrune::SetField(ctx.config.Virus[0], "F-PROT.EXE");
  kestrune::SetField(ctx.config.Parms[0], "/NOMEM");
  ctx.config.Level[0] = 3;
  kestrune::SetField(ctx.config.Virus[2], "SCAN.EXE");
  kestrune::SetField(ctx.config.Parms[2], "/SUB");
  ctx.config.Level[2] = 13;
  ctx.config.VirusCount = 3;
  ASSERT_EQ(WriteConfiguration(ctx), SetupError::kNone);
  EXPECT_EQ(ctx.config.VirusCount, 2);
  const std::vector<std::string> lines = Lines(Path("KESTRUNE.INI"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Virus=", 0) == 0; }),
            2);
  const size_t fprot = IndexOf(lines, "[F-PROT.EXE]");
  ASSERT_NE(fprot, std::string::npos);
  EXPECT_EQ(lines[fprot + 1], "Parms=/NOMEM");
  EXPECT_EQ(lines[fprot + 2], "Level=3");
  const size_t scan = IndexOf(lines, "[SCAN.EXE]");
  ASSERT_NE(scan, std::string::npos);
  EXPECT_EQ(lines[scan + 1], "Parms=/SUB");
  EXPECT_EQ(lines[scan + 2], "Level=13");
  EXPECT_LT(scan, IndexOf(lines, "[ZIP]"));  // scanners before archivers
  const Configuration loaded = Load();
  ASSERT_EQ(loaded.VirusCount, 2);
  EXPECT_EQ(std::string(loaded.Virus[0]) + "," + loaded.Virus[1], "F-PROT.EXE,SCAN.EXE");
  ASSERT_EQ(ctx.closingNotes.size(), 1u);
  EXPECT_NE(ctx.closingNotes[0].find("F-PROT.EXE"), std::string::npos);
  EXPECT_NE(ctx.closingNotes[0].find("not found"), std::string::npos);
}

TEST_F(SaveTest, ArchiversWithoutASectionOfTheirOwnAreLeftOutAndNothingElseIsTouched) {
  WriteFile(Path("KESTRUNE.INI"),
            "; my notes\r\n[Kestrune]\r\nVersion=Kestrune 3.1\r\nOldKey=1\r\n[Other]\r\nkeep=this\r\n"
            "[ZIP]\r\nname=old\r\n");
  ctx.config.ArchiverCount = 5;
  ctx.config.Archivers[0] = MakeArchiverEntry(DosArchiver(0));
  ctx.config.Archivers[1] = EmptyArchiverEntry();  // added with Alt-I, left empty
  ctx.config.Archivers[2] = MakeArchiverEntry(DosArchiver(1));
  kestrune::SetField(ctx.config.Archivers[2].extension, "zip");  // the same as the first
  kestrune::SetField(ctx.config.Archivers[2].name, "Second ZIP");
  ctx.config.Archivers[3] = MakeArchiverEntry(DosArchiver(1));
  kestrune::SetField(ctx.config.Archivers[3].extension, "KES");  // only the start of the main section's name
  ctx.config.Archivers[4] = MakeArchiverEntry(DosArchiver(3));
  ASSERT_EQ(WriteConfiguration(ctx), SetupError::kNone);
  const std::vector<std::string> lines = Lines(Path("KESTRUNE.INI"));
  EXPECT_EQ(lines[0], "; my notes");
  const size_t other = IndexOf(lines, "[Other]");
  ASSERT_NE(other, std::string::npos);
  EXPECT_EQ(lines[other + 1], "keep=this");
  EXPECT_EQ(IndexOf(lines, "OldKey=1"), 3u);  // a key SETUP does not know stays where it was
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[ZIP]"), 1);
  EXPECT_EQ(IndexOf(lines, "name=Second ZIP"), std::string::npos);
  EXPECT_EQ(IndexOf(lines, "Archiver="), std::string::npos);
  EXPECT_EQ(IndexOf(lines, "[]"), std::string::npos);
  const Configuration loaded = Load();
  ASSERT_EQ(loaded.ArchiverCount, 3) << ReadFile(Path("KESTRUNE.INI"));
  EXPECT_STREQ(loaded.Archivers[0].extension, "ZIP");
  EXPECT_STREQ(loaded.Archivers[1].extension, "KES");
  EXPECT_STREQ(loaded.Archivers[1].name, "ARJ");
  EXPECT_STREQ(loaded.Archivers[2].extension, "RAR");
  EXPECT_STREQ(loaded.Archivers[0].name, "PKZIP");
  EXPECT_STREQ(loaded.SysopName, "SYSOP");
  ASSERT_EQ(ctx.closingNotes.size(), 2u);
  EXPECT_NE(ctx.closingNotes[0].find("Archiver 2"), std::string::npos);
  EXPECT_NE(ctx.closingNotes[0].find("no extension"), std::string::npos);
  EXPECT_NE(ctx.closingNotes[1].find("Archiver 3 (zip)"), std::string::npos);
  EXPECT_NE(ctx.closingNotes[1].find("ZIP"), std::string::npos);
}

// A scanner whose section would be the main section is left out with a
// note; one whose name only begins like it has a section of its own.
TEST_F(SaveTest, AScannerThatWouldTakeTheMainSectionIsLeftOut) {
  kestrune::SetField(ctx.config.Virus[0], "kestrune");
  kestrune::SetField(ctx.config.Virus[2], "kestrune-av");
  kestrune::SetField(ctx.config.Virus[1], "clamscan");
  ctx.config.VirusCount = 2;
  ASSERT_EQ(WriteConfiguration(ctx), SetupError::kNone);
  const Configuration loaded = Load();
  ASSERT_EQ(loaded.VirusCount, 2);
  EXPECT_STREQ(loaded.Virus[0], "clamscan");
  EXPECT_STREQ(loaded.Virus[1], "kestrune-av");
  ASSERT_FALSE(ctx.closingNotes.empty());
  EXPECT_NE(ctx.closingNotes[0].find("Scanner 1 (kestrune) was not saved"), std::string::npos);
}

// Whatever step of the save fails, the file keeps what it held before the
// save, and the report says so.
TEST_F(SaveTest, AFailedSaveReportsErrorThreeAndLeavesTheFileAsItWas) {
  const std::string before = "[Kestrune]\r\nVersion=Kestrune 3.1\r\nSysopName=BEFORE\r\n";
  const std::function<void()> failures[] = {
      // The file is read-only: the copy cannot replace it.
      [&] { chmod(Path("KESTRUNE.INI").c_str(), 0444); },
      // A staging copy left over that cannot be removed.
      [&] {
        std::filesystem::create_directories(Path("KESTRUNE.IN$/in"));
      },
  };
  for (const auto& fail : failures) {
    WriteFile(Path("KESTRUNE.INI"), before);
    fail();
    ctx.errorCode = SetupError::kNone;
    EXPECT_EQ(SaveConfiguration(ctx), -3);
    EXPECT_EQ(ctx.errorCode, SetupError::kConfigurationNotWritten);
    EXPECT_EQ(ReadFile(Path("KESTRUNE.INI")), before);
    // No staging file is left (the directory in its way stays as it was).
    EXPECT_FALSE(testing_support::Exists(Path("KESTRUNE.IN$")) && !std::filesystem::is_directory(Path("KESTRUNE.IN$")));
    EXPECT_EQ(TextAt(console, 1, 2, 19), "Execution Error: -3");
    EXPECT_EQ(TextAt(console, 1, 3, 42), "Error writing KESTRUNE.INI or KESTRUNE.IN$");
    EXPECT_EQ(TextAt(console, 1, 5, 6), "Cause:");
    EXPECT_TRUE(console.CursorVisible());
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += console.RowBytes(row) + "\n";
    EXPECT_NE(screen.find("Note:   The configuration file was not changed"), std::string::npos) << screen;
    chmod(Path("KESTRUNE.INI").c_str(), 0644);
    std::filesystem::remove_all(Path("KESTRUNE.IN$"));
  }
}

// Sets a key's field in slot `slot` to `value`, given in the value's form.
void SetKey(const kestrune::ConfigKey& key, Configuration& c, int slot, const std::string& value) {
  const kestrune::ConfigField f = key.field(c, slot);
  switch (key.kind) {
    case kestrune::KeyKind::kText:
    case kestrune::KeyKind::kList:
      std::snprintf(f.text, f.size, "%s", value.c_str());
      break;
    case kestrune::KeyKind::kLetter:
      *f.text = value.empty() ? '\0' : value[0];
      break;
    case kestrune::KeyKind::kNumber:
      *f.number = static_cast<int16_t>(std::stoi(value));
      break;
    case kestrune::KeyKind::kYesNo:
      *f.flag = value == "Yes";
      break;
  }
}

// A value of the key's form for slot `slot` that differs from `other`: a
// text as wide as the key allows (its slot's digit and the key's letters
// over and over), a number of its own, the other answer, another letter.
std::string OtherValue(const kestrune::ConfigKey& key, size_t index, int slot, const std::string& other) {
  std::string value;
  switch (key.kind) {
    case kestrune::KeyKind::kText:
    case kestrune::KeyKind::kList:
      value = std::to_string(slot + 1);
      for (size_t i = 0; value.size() < key.width; ++i) value += key.key[i % key.key.size()];
      break;
    case kestrune::KeyKind::kLetter:
      value = other == "R" ? "S" : "R";
      break;
    case kestrune::KeyKind::kNumber:
      value = std::to_string(100 + 10 * static_cast<int>(index) + slot);
      break;
    case kestrune::KeyKind::kYesNo:
      value = other == "Yes" ? "No" : "Yes";
      break;
  }
  return value;
}

// A working record that SETUP starts from.
Configuration SetupDefaults() {
  Configuration defaults = kestrune::EmptyConfiguration();
  ClearWorkingRecord(defaults);
  SetDefaults(defaults);
  return defaults;
}

// The record's values of every key, in every slot that counts: the single
// keys of the main section, each list's values, and the keys of each
// scanner's and archiver's section.
std::vector<std::string> EveryValue(const Configuration& c, std::span<const kestrune::ConfigKey> table) {
  std::vector<std::string> values;
  for (const kestrune::ConfigKey& key : table) {
    if (key.section != kestrune::KeySection::kMain) continue;
    if (key.kind != kestrune::KeyKind::kList) {
      values.push_back(std::string(key.key) + "=" + kestrune::SavedValue(key, c));
      continue;
    }
    const int count = *key.field(const_cast<Configuration&>(c), 0).count;
    values.push_back(std::string(key.key) + " count=" + std::to_string(count));
    for (int slot = 0; slot < count && slot < key.slots; ++slot) {
      values.push_back(std::string(key.key) + "=" + kestrune::SavedValue(key, c, slot));
      if (key.names == kestrune::KeySection::kMain) continue;
      std::vector<std::string> keys;
      const std::vector<std::string> section = SectionEntries(c, table, key.names, slot, &keys);
      for (size_t i = 0; i < keys.size(); ++i) values.push_back("  " + keys[i] + "=" + section[i]);
    }
  }
  return values;
}

// Every key of the table, of the main section, of two scanners' and of two
// archivers' sections, each set to a value other than its default, comes
// back from a save and a load: a key that SETUP stopped writing or the
// tester stopped reading, or a width that one of them cuts, shows here. A
// key added to the table is covered without a change here.
TEST_F(SaveTest, EveryKeyComesBackFromASaveAndALoad) {
  const std::span<const kestrune::ConfigKey> table = kestrune::ConfigKeys();
  Configuration& c = ctx.config;
  const Configuration defaults = SetupDefaults();
  constexpr int kSlots = 2;
  for (size_t index = 0; index < table.size(); ++index) {
    const kestrune::ConfigKey& key = table[index];
    if (key.saved) continue;  // written as it is whatever the record holds
    switch (key.section) {
      case kestrune::KeySection::kMain:
        if (key.kind == kestrune::KeyKind::kList) {
          for (int slot = 0; slot < kSlots; ++slot)
            SetKey(key, c, slot, OtherValue(key, index, slot, kestrune::SavedValue(key, defaults, slot)));
          *key.field(c, 0).count = kSlots;
        } else {
          SetKey(key, c, 0, OtherValue(key, index, 0, kestrune::SavedValue(key, defaults)));
        }
        break;
      case kestrune::KeySection::kScanner:
      case kestrune::KeySection::kArchiver:
        for (int slot = 0; slot < kSlots; ++slot)
          SetKey(key, c, slot, OtherValue(key, index, slot, kestrune::SavedValue(key, defaults, slot)));
        break;
    }
  }
  for (const kestrune::ConfigKey& key : table) {
    if (key.saved) continue;
    const bool single = key.section == kestrune::KeySection::kMain && key.kind != kestrune::KeyKind::kList;
    for (int slot = 0; slot < (single ? 1 : kSlots); ++slot) {
      const std::string value = kestrune::SavedValue(key, c, slot);
      EXPECT_NE(value, kestrune::SavedValue(key, defaults, slot)) << key.key << " is at SETUP's default";
      if (key.missing) {
        EXPECT_NE(value, key.missing) << key.key << " is at the loader's default";
      }
      if (key.width > 1) {
        EXPECT_EQ(value.size(), key.width) << key.key << " does not fill its width";
      }
    }
  }

  const std::vector<std::string> before = EveryValue(c, table);
  ASSERT_EQ(WriteConfiguration(ctx), SetupError::kNone);
  Configuration loaded = SetupDefaults();
  ASSERT_EQ(kestrune::LoadConfiguration(Path("KESTRUNE.INI"), loaded), 0);
  EXPECT_EQ(EveryValue(loaded, table), before);
  // The scanners are not on the path: they are kept, each with a note.
  EXPECT_EQ(ctx.closingNotes.size(), static_cast<size_t>(kSlots));
}

// LoadConfiguration and the save take the keys from the table they are
// given: a key renamed there is written and read under its new name only.
TEST_F(SaveTest, TheLoaderAndTheWriterTakeTheKeysFromTheTable) {
  std::vector<kestrune::ConfigKey> table(kestrune::ConfigKeys().begin(), kestrune::ConfigKeys().end());
  const std::pair<std::string_view, std::string_view> renames[] = {
      {"DIZLength", "DescLines"}, {"Plugins", "AddOns"}, {"Level", "VirusLevel"}, {"dearchiver", "unpacker"}};
  for (const auto& [from, to] : renames) {
    auto it = std::find_if(table.begin(), table.end(), [&](const kestrune::ConfigKey& k) { return k.key == from; });
    ASSERT_NE(it, table.end()) << from;
    it->key = to;
  }
  ctx.config.DIZLength = 9;
  ctx.config.PluginsCount = 1;
  kestrune::SetField(ctx.config.Plugins[0], "DubraskX");
  kestrune::SetField(ctx.config.Virus[0], "SCAN.EXE");
  ctx.config.Level[0] = 13;
  ctx.config.VirusCount = 1;
  ASSERT_EQ(WriteConfiguration(ctx, table), SetupError::kNone);
  const std::vector<std::string> lines = Lines(Path("KESTRUNE.INI"));
  for (const char* line : {"DescLines=9", "AddOns=DubraskX", "VirusLevel=13", "unpacker=PKUNZIP.EXE"})
    EXPECT_NE(IndexOf(lines, line), std::string::npos) << line;
  for (const char* old : {"DIZLength=", "Plugins=", "Level=", "dearchiver="})
    for (const std::string& line : lines) EXPECT_NE(line.rfind(old, 0), 0u) << line;

  Configuration renamed = SetupDefaults();
  ASSERT_EQ(kestrune::LoadConfiguration(Path("KESTRUNE.INI"), renamed, table), 0);
  EXPECT_EQ(renamed.DIZLength, 9);
  ASSERT_EQ(renamed.PluginsCount, 1);
  EXPECT_STREQ(renamed.Plugins[0], "DubraskX");
  EXPECT_EQ(renamed.Level[0], 13);
  EXPECT_STREQ(renamed.Archivers[0].dearchiver, "PKUNZIP.EXE");
  // Under the old names the file has none of them.
  Configuration old = kestrune::EmptyConfiguration();
  ASSERT_EQ(kestrune::LoadConfiguration(Path("KESTRUNE.INI"), old), 0);
  EXPECT_EQ(old.DIZLength, 0);
  EXPECT_EQ(old.PluginsCount, 0);
  EXPECT_EQ(old.Level[0], 0);
  EXPECT_STREQ(old.Archivers[0].dearchiver, "");
  EXPECT_STREQ(old.Archivers[0].name, "PKZIP");
}

// Hand-written files loaded by start-up and saved at once (or after one
// change): the file on disk, as the tester reads it, keeps what the sysop
// wrote, and keys, sections and comments SETUP does not know stay where
// they were.
TEST_F(SaveTest, AFileLoadedAndSavedKeepsWhatTheSysopWrote) {
  struct Case {
    const char* name;
    std::string ini;                                 // LF line ends; written with CR LF
    std::vector<int> answers;                        // the keys of the notices and questions
    std::function<void(Configuration&)> edit;        // what the sysop changes, if anything
    std::vector<std::string> lines;                  // lines of the saved file, in this order
    std::function<void(const Configuration&)> check;  // the file as the tester loads it
  };
  const std::string zip =
      "[ZIP]\nname=ZIP\nextension=ZIP\nmaxsize=2000\ndearchiver=kestrune-zip\narchiver=zipconv\n"
      "dearchivecommand=x\narchivecommand=a\naddcommentcommand=c\ndeletefilecommand=d\ndearchiveparms=\n"
      "archiveparms=\naddcommentparms=-z <\ndeletefileparms=\n";
  const Case cases[] = {
      {"reordered Archiver lines and an [ARJ] of four keys",
       "[Kestrune]\nVersion=Kestrune 3.1\nArchiver=7Z\nArchiver=ARJ\nArchiver=ZIP\n"
       "[7Z]\nname=7-Zip\nextension=7Z\ndearchiver=kestrune-7z\ndearchivecommand=7z\n"
       "[ARJ]\nname=My ARJ\nextension=ARJ\ndearchiver=kestrune-arj\ndearchiveparms=-y\n" + zip,
       {}, nullptr,
       {"Archiver=7Z", "Archiver=ARJ", "Archiver=ZIP", "[7Z]", "[ARJ]", "name=My ARJ", "[ZIP]"},
       [](const Configuration& c) {
         ASSERT_EQ(c.ArchiverCount, 3);
         // Each missing key the default of its own type, never of the slot
         // the scan filled (ZIP's zipconv, ARJ's parameters).
         EXPECT_STREQ(c.Archivers[0].extension, "7Z");
         EXPECT_STREQ(c.Archivers[0].archiver, "");
         EXPECT_STREQ(c.Archivers[0].dearchivecommand, "7z");
         EXPECT_STREQ(c.Archivers[1].name, "My ARJ");
         EXPECT_STREQ(c.Archivers[1].dearchiveparms, "-y");
         EXPECT_STREQ(c.Archivers[1].archiver, "arj");
         EXPECT_STREQ(c.Archivers[1].archiveparms, "-e -y");
         EXPECT_STREQ(c.Archivers[2].archiver, "zipconv");
         EXPECT_STREQ(c.Archivers[2].addcommentparms, "-z <");
       }},
      {"keys and sections SETUP does not know",
       "; my notes\n[Kestrune]\nVersion=Kestrune 3.1\nNodeNote=node 3 is the fast one\nSFX=yes\n"
       "SysopName=Old Name\nArchiver=ZIP\nVirus=clamscan\n\n[Local]\nown=value\n\n"
       "[ZIPOLD]\nname=Old ZIP\nextension=ZIP\n" + zip + "[clamscan]\nParms=-r\nLevel=1\nTimeout=30\n",
       {}, [](Configuration& c) { kestrune::SetField(c.SysopName, "New Name"); },
       {"; my notes", "[Kestrune]", "Version=Kestrune 3.1", "NodeNote=node 3 is the fast one", "SFX=yes",
        "SysopName=New Name", "Archiver=ZIP", "Virus=clamscan", "DataPath=C:\\KESTRUNE\\WORK", "", "[Local]",
        "own=value", "", "[ZIPOLD]", "name=Old ZIP", "extension=ZIP", "[ZIP]", "name=ZIP", "extension=ZIP",
        "maxsize=2000", "dearchiver=kestrune-zip", "[clamscan]", "Parms=-r", "Level=1", "Timeout=30"},
       [](const Configuration& c) {
         EXPECT_STREQ(c.SysopName, "New Name");
         EXPECT_TRUE(c.SFX);
         ASSERT_EQ(c.ArchiverCount, 1);
         EXPECT_STREQ(c.Archivers[0].name, "ZIP");
         EXPECT_STREQ(c.Parms[0], "-r");
       }},
      {"no Version line, saved after the yes",
       "[Kestrune]\nDIZLength=10\nExtension=GIF\n", {kKeyEnter, 'y'}, nullptr,
       {"[Kestrune]", "DIZLength=10", "Extension=GIF"},
       [](const Configuration& c) {
         EXPECT_STREQ(c.Version, "Kestrune 3.1");
         EXPECT_EQ(c.DIZLength, 10);
         ASSERT_EQ(c.ExtensionCount, 1);
         EXPECT_STREQ(c.Extension[0], "GIF");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path("KESTRUNE.INI"));
    Tool("unzip");
    Tool("arj");
    Tool("7zz");
    std::string dos;
    for (char ch : c.ini) dos += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    WriteFile(Path("KESTRUNE.INI"), dos);
    keys.script = ScriptedKeys{};
    for (int key : c.answers) keys.script.Key(key);
    ctx.closingNotes.clear();
    const char* args[] = {"kestrune-setup"};
    ASSERT_EQ(StartUp(ctx, 1, args), SetupError::kNone);
    kestrune::SetField(ctx.config.DataPath, "C:\\KESTRUNE\\WORK");
    if (c.edit) c.edit(ctx.config);
    ASSERT_EQ(SaveConfiguration(ctx), 0);
    const std::vector<std::string> lines = Lines(Path("KESTRUNE.INI"));
    size_t at = 0;
    for (const std::string& line : c.lines) {
      while (at < lines.size() && lines[at] != line) ++at;
      ASSERT_LT(at, lines.size()) << "missing or out of order: " << line << "\n" << ReadFile(Path("KESTRUNE.INI"));
      ++at;
    }
    c.check(Load());
  }
}

// The installed sample, saved without a change, stays as it was, byte for
// byte: its comments and its order survive.
TEST_F(SaveTest, TheSampleSavedWithoutAChangeStaysAsItWas) {
  const std::string sample = ReadFile(testing_support::SourceDir() + "/data/install/KESTRUNE.INI");
  ASSERT_FALSE(sample.empty());
  WriteFile(Path("KESTRUNE.INI"), sample);
  const char* args[] = {"kestrune-setup"};
  ASSERT_EQ(StartUp(ctx, 1, args), SetupError::kNone);
  ASSERT_TRUE(ctx.loadProblem.empty()) << ctx.loadProblem;
  ASSERT_EQ(SaveConfiguration(ctx), 0);
  // Read as DOS text: SETUP ends every line with CR LF.
  std::string saved;
  ASSERT_TRUE(dos::ReadTextFile(Path("KESTRUNE.INI"), &saved));
  EXPECT_EQ(saved, sample);
  EXPECT_EQ(ReadFile(Path("KESTRUNE.BAK")), sample);
}

TEST(BackupName, EachFileHasABackupOfItsOwn) {
  const std::pair<const char*, const char*> cases[] = {
      {"KESTRUNE.INI", "KESTRUNE.BAK"}, {"conf/my.ini", "conf/my.BAK"}, {"KESTRUNE", "KESTRUNE.BAK"},
      {"dir.d/KESTRUNE", "dir.d/KESTRUNE.BAK"}, {".hidden", ".hidden.BAK"}, {"OLD.BAK", "OLD.BAK.BAK"},
      {"old.bak", "old.bak.BAK"}, {"C:\\KESTRUNE\\KESTRUNE.INI", "C:\\KESTRUNE\\KESTRUNE.BAK"},
      // A conference's file has a backup of its own, not KESTRUNE.INI's.
      {"KESTRUNE.005", "KESTRUNE.005.BAK"}, {"C:\\KESTRUNE\\KESTRUNE.007", "C:\\KESTRUNE\\KESTRUNE.007.BAK"}};
  for (const auto& [file, backup] : cases) EXPECT_EQ(BackupName(file), backup) << file;
}

// Every save keeps the file it replaces; the first save of a new file has
// nothing to keep.
TEST_F(SaveTest, EverySaveKeepsTheReplacedFileAsBak) {
  ASSERT_EQ(SaveConfiguration(ctx), 0);
  EXPECT_FALSE(testing_support::Exists(Path("KESTRUNE.BAK")));
  const std::string first = ReadFile(Path("KESTRUNE.INI"));
  kestrune::SetField(ctx.config.SysopName, "Second");
  ASSERT_EQ(SaveConfiguration(ctx), 0);
  EXPECT_EQ(ReadFile(Path("KESTRUNE.BAK")), first);
  const std::string second = ReadFile(Path("KESTRUNE.INI"));
  kestrune::SetField(ctx.config.SysopName, "Third");
  ASSERT_EQ(SaveConfiguration(ctx), 0);
  EXPECT_EQ(ReadFile(Path("KESTRUNE.BAK")), second);
  EXPECT_STREQ(Load().SysopName, "Third");
}

// A configuration file that is a link is saved through it: the target is
// replaced (its old content kept as the BAK beside the link), the link stays.
TEST_F(SaveTest, ALinkedFileIsSavedThroughTheLink) {
  std::filesystem::create_directories(Path("real"));
  WriteFile(Path("real/shared.ini"), "[Kestrune]\r\nVersion=Kestrune 3.1\r\nSysopName=OLD\r\n");
  for (const std::string& target : {Path("real/shared.ini"), std::string("real/shared.ini")}) {
    SCOPED_TRACE(target);
    std::remove(Path("KESTRUNE.INI").c_str());
    ASSERT_EQ(symlink(target.c_str(), Path("KESTRUNE.INI").c_str()), 0);
    const std::string before = ReadFile(Path("real/shared.ini"));
    kestrune::SetField(ctx.config.SysopName, target[0] == '/' ? "Absolute" : "Relative");
    ASSERT_EQ(SaveConfiguration(ctx), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("KESTRUNE.INI")));
    EXPECT_STREQ(Load().SysopName, target[0] == '/' ? "Absolute" : "Relative");
    EXPECT_EQ(ReadFile(Path("KESTRUNE.BAK")), before);
    EXPECT_FALSE(testing_support::Exists(Path("real/shared.in$")));
  }
}

// A tester on another node may load the file at any moment of a save: it
// must always find a whole configuration, never one between two profile
// calls (without its main section or an archiver's section), and never no
// file at all. Names ending in the characters the save's own files end in
// must not make the save work on the file itself.
TEST_F(SaveTest, ALoadDuringASaveAlwaysFindsAWholeConfiguration) {
  struct Case {
    const char* name;
    const char* staging;
  };
  const Case cases[] = {
      {"KESTRUNE.INI", "KESTRUNE.IN$"},
      {"KESTRUNE.IN$", "KESTRUNE.IN$$"},
      {"KESTRUNE.IN~", "KESTRUNE.IN~$"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(StagingName(k.name), k.staging);
    ctx.configFile = k.name;
    const std::string path = Path(k.name);
    WriteFile(path, "; kept by every save\r\n");
    Archivers({0, 1});
    ASSERT_EQ(WriteConfiguration(ctx), SetupError::kNone);
    pid_t reader = fork();
    if (reader == 0) {
      int bad = 0;
      for (int i = 0; i < 400; ++i) {
        Configuration c = kestrune::EmptyConfiguration();
        if (kestrune::LoadConfiguration(path, c) != 0 || c.ArchiverCount != 2 ||
            c.Archivers[0].dearchiver[0] == '\0' || c.Archivers[1].dearchiver[0] == '\0')
          ++bad;
      }
      _exit(bad == 0 ? 0 : 1);
    }
    for (int i = 0; i < 60; ++i) {
      kestrune::SetField(ctx.config.SysopName, i % 2 ? "ODD SYSOP" : "EVEN SYSOP");
      ASSERT_EQ(WriteConfiguration(ctx), SetupError::kNone);
    }
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a load saw a partial or missing file";
    EXPECT_EQ(Lines(path)[0], "; kept by every save");
    EXPECT_FALSE(testing_support::Exists(Path(k.staging)));
    std::string temp = k.staging;
    temp.back() = '~';
    EXPECT_FALSE(testing_support::Exists(Path(temp)));
  }
}

TEST(ErrorReport, TheReportsBeginWithTheirFixedText) {
  const std::string one = ErrorReportText(SetupError::kWorkDirectoryTooLong);
  EXPECT_EQ(one.rfind("Path to work directory exceeds 60 bytes\r\n\r\nCause:  The default work directory", 0), 0u);
  EXPECT_NE(one.find("\r\n        rather, DOS does not allow paths longer than 60 characters!"), std::string::npos);
  EXPECT_NE(one.find("KESTRUNE_DRIVE_"), std::string::npos);
  // The report names the files the save really uses.
  const std::string three = ErrorReportText(SetupError::kConfigurationNotWritten, "KESTRUNE.005");
  EXPECT_EQ(three.rfind("Error writing KESTRUNE.005 or KESTRUNE.00$\r\n", 0), 0u) << three;
  EXPECT_NE(three.find("KESTRUNE.005.BAK"), std::string::npos) << three;
  EXPECT_EQ(three.find("IN~"), std::string::npos) << three;
}

TEST_F(SaveTest, ASaveWithoutErrorEndsWithTheClosingLines) {
  EXPECT_EQ(SaveConfiguration(ctx), 0);
  EXPECT_EQ(TextAt(console, 1, 3, 19), "Kestrune SETUP 3.10");
  EXPECT_EQ(TextAt(console, 1, 4, 20), "Configuration saved.");
  EXPECT_EQ(TextAt(console, 1, 1, 10), std::string(10, ' '));
  EXPECT_TRUE(console.CursorVisible());
  EXPECT_TRUE(keys.screens.empty());  // no PCBTEST.BAT: no question
}

// ---- PCBTEST.BAT ----

class BatchTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    ctx.ProgramDir = Path("prog");
    MakeTester(ctx.ProgramDir);
  }
  std::string Batch() const { return Path("PCBTEST.BAT"); }
  static void MakeTester(const std::string& dir) {
    testing_support::WriteFile(dir + "/kestrune", "#!/bin/sh\nexit 0\n");
    chmod((dir + "/kestrune").c_str(), 0755);
  }
};

// The tester lies beside SETUP's program, wherever SETUP is started.
TEST_F(BatchTest, TheTesterCommandIsTheHostsFormOfSetupsDirectory) {
  EXPECT_EQ(TesterCommand(""), dos::CurrentDirectory() + "/kestrune");
  EXPECT_EQ(TesterCommand(Path("prog")), Path("prog/kestrune"));
  EXPECT_EQ(TesterProgram(Path("prog")), Path("prog/kestrune"));
  std::filesystem::create_directories(Path("BBS/KESTRUNE"));
  testing_support::ScopedEnv drive("KESTRUNE_DRIVE_C", Dir().c_str());
  testing_support::ScopedCwd in(Path("prog"));
  EXPECT_EQ(TesterCommand(Path("BBS/KESTRUNE")), "C:\\BBS\\KESTRUNE\\kestrune");
  EXPECT_EQ(NewBatchText(TesterCommand(Path("BBS/KESTRUNE"))),
            "@ECHO OFF\nIF EXIST PCBPASS.TXT DEL PCBPASS.TXT\nTYPE C:\\BBS\\KESTRUNE\\UNTESTED.TXT> PCBFAIL.TXT\n"
            "C:\\BBS\\KESTRUNE\\kestrune %1 %2 %3\n\nREM Batch file created by Kestrune SETUP 3.10\n");
}

TEST_F(BatchTest, ABatchFileThatRunsTheTesterIsLeftAlone) {
  std::filesystem::create_directories(Path("BBS/KESTRUNE"));
  MakeTester(Path("BBS/KESTRUNE"));
  testing_support::ScopedEnv drive("KESTRUNE_DRIVE_C", Dir().c_str());
  testing_support::ScopedCwd in(Path("BBS/KESTRUNE"));
  ctx.ProgramDir = Path("BBS/KESTRUNE");
  const std::string batch = Path("BBS/KESTRUNE/PCBTEST.BAT");
  const std::string native = Path("BBS/KESTRUNE/kestrune");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"@echo off\r\nC:\\BBS\\KESTRUNE\\kestrune.exe %1 %2 %3\r\n", true},
      {"c:\\bbs\\kestrune\\KESTRUNE %1 %2 %3\r\n", true},
      {"@C:\\BBS\\KESTRUNE\\KESTRUNE %1 %2 %3\r\n", true},
      {"@echo off\r\n  CALL C:\\BBS\\KESTRUNE\\KESTRUNE.EXE %1 %2 %3\r\n", true},
      {"@echo off\r\ncall \"C:\\BBS\\KESTRUNE\\kestrune\" %1 %2 %3\r\n", true},
      {"#!/bin/sh\nexec " + native + " \"$@\"\n", true},
      {"#!/bin/sh\nKESTRUNE_DRIVE_C=/srv/c exec '" + native + "' \"$@\"\n", true},
      {"#!/bin/sh\n" + native + " \"$1\" \"$2\" \"$3\"\n", true},
      {"@echo off\r\nD:\\OTHER\\KESTRUNE %1 %2 %3\r\n", false},
      {"@echo off\r\nkestrune %1 %2 %3\r\n", false},
      {"REM C:\\BBS\\KESTRUNE\\kestrune\r\n", false},
      {"C:\\BBS\\KESTRUNE\\kestrune-old %1 %2 %3\r\n", false},
      {"echo C:\\BBS\\KESTRUNE\\kestrune\r\n", false},
      {"#!/bin/sh\n# exec " + native + "\n", false},
  };
  for (const auto& [text, modified] : cases) {
    WriteFile(batch, text);
    EXPECT_EQ(BatchRunsTester(batch, TesterCommand(ctx.ProgramDir), native), modified) << text;
    keys.screens.clear();
    keys.script.Key('n');
    CheckHostBatch(ctx);
    EXPECT_EQ(keys.screens.empty(), modified) << text;  // asked only when not modified
    EXPECT_EQ(ReadFile(batch), text);
    keys.script = ScriptedKeys{};
  }
}

TEST_F(BatchTest, YRecreatesTheBatchFileAndKeepsTheOldOne) {
  WriteFile(Batch(), "@echo off\r\nold-tester %1\r\n");
  WriteFile(Path("PCBTEST.OLD"), "older still");
  keys.script.Key('y');
  CheckHostBatch(ctx);
  ASSERT_EQ(keys.screens.size(), 1u);
  const Screen& s = keys.screens[0];
  EXPECT_EQ(TextAt(s, 25, 7, 30), " Invalid PCBTEST.BAT Detected ");
  EXPECT_EQ(TextAt(s, 10, 9, Batch().size()), Batch());
  EXPECT_EQ(TextAt(s, 12, 10, 37), "has not been modified to run Kestrune");
  EXPECT_EQ(TextAt(s, 10, 12, 42), "Should SETUP recreate it to run Kestrune? ");
  EXPECT_EQ(TextAt(s, 12, 13, 48), "Note- a copy will be saved with a .OLD extension");
  EXPECT_EQ(TextAt(console, 52, 12, 1), "y");  // echoed
  EXPECT_EQ(ReadFile(Path("PCBTEST.OLD")), "@echo off\r\nold-tester %1\r\n");
  EXPECT_EQ(ReadFile(Batch()), "@ECHO OFF\r\nIF EXIST PCBPASS.TXT DEL PCBPASS.TXT\r\nTYPE " + Path("prog/UNTESTED.TXT") +
                                   "> PCBFAIL.TXT\r\n" + TesterCommand(ctx.ProgramDir) +
                                   " %1 %2 %3\r\n\r\nREM Batch file created by Kestrune SETUP 3.10\r\n");
  // What the batch file copies into PCBFAIL.TXT before the tester starts.
  EXPECT_EQ(ReadFile(Path("prog/UNTESTED.TXT")), "Kestrune> Upload could not be tested\r\n");
  EXPECT_TRUE(BatchRunsTester(Batch(), TesterCommand(ctx.ProgramDir)));
  ASSERT_EQ(ctx.closingNotes.size(), 1u);
  // Another answer leaves it as it is.
  WriteFile(Batch(), "other\r\n");
  keys.script.Key('N');
  CheckHostBatch(ctx);
  EXPECT_EQ(ReadFile(Batch()), "other\r\n");
}

TEST_F(BatchTest, WhenTheCopyCannotBeWrittenTheBatchFileStaysAsItWas) {
  WriteFile(Batch(), "@echo off\r\nold-tester %1\r\n");
  WriteFile(Path("PCBTEST.OLD"), "protected");
  chmod(Path("PCBTEST.OLD").c_str(), 0444);
  keys.script.Key('Y');
  CheckHostBatch(ctx);
  EXPECT_EQ(ReadFile(Batch()), "@echo off\r\nold-tester %1\r\n");
  EXPECT_EQ(ReadFile(Path("PCBTEST.OLD")), "protected");
  ASSERT_EQ(ctx.closingNotes.size(), 1u);
  EXPECT_NE(ctx.closingNotes[0].find("PCBTEST.OLD"), std::string::npos);
  EXPECT_NE(ctx.closingNotes[0].find("left as it was"), std::string::npos);

  // A batch file that cannot be replaced: the copy is made, the file stays.
  chmod(Path("PCBTEST.OLD").c_str(), 0644);
  chmod(Batch().c_str(), 0444);
  ctx.closingNotes.clear();
  keys.script.Key('Y');
  CheckHostBatch(ctx);
  EXPECT_EQ(ReadFile(Batch()), "@echo off\r\nold-tester %1\r\n");
  ASSERT_EQ(ctx.closingNotes.size(), 1u);
  EXPECT_NE(ctx.closingNotes[0].find("Could not write"), std::string::npos);

  // The end of the program still goes normally and says what failed.
  ctx.closingNotes.clear();
  keys.script.Key('Y');
  EXPECT_EQ(SaveConfiguration(ctx), 0);
  EXPECT_EQ(TextAt(console, 1, 4, 20), "Configuration saved.");
  EXPECT_EQ(TextAt(console, 1, 5, 15), "Could not write");
}

// A shell script is recreated as a shell script, with LF line ends and
// its mode kept.
TEST_F(BatchTest, AShellScriptIsRecreatedAsAShellScript) {
  WriteFile(Batch(), "#!/bin/sh\nexec /opt/other/tester \"$@\"\n");
  chmod(Batch().c_str(), 0750);
  keys.script.Key('y');
  CheckHostBatch(ctx);
  const std::string untested =
      "# A tester that cannot start leaves the upload rejected.\nrm -f PCBPASS.TXT\n"
      "printf 'Kestrune> Upload could not be tested\\r\\n' > PCBFAIL.TXT\n";
  EXPECT_EQ(ReadFile(Batch()), "#!/bin/sh\n# Batch file created by Kestrune SETUP 3.10\n" + untested + "exec " +
                                   Path("prog/kestrune") + " \"$@\"\n");
  struct stat st {};
  ASSERT_EQ(stat(Batch().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(ReadFile(Path("PCBTEST.OLD")), "#!/bin/sh\nexec /opt/other/tester \"$@\"\n");
  EXPECT_TRUE(BatchRunsTester(Batch(), TesterCommand(ctx.ProgramDir), TesterProgram(ctx.ProgramDir)));
  EXPECT_EQ(NewShellScriptText("/opt/my kestrune/kestrune"),
            "#!/bin/sh\n# Batch file created by Kestrune SETUP 3.10\n" + untested +
                "exec '/opt/my kestrune/kestrune' \"$@\"\n");
}

// Without the tester beside SETUP nothing is offered: the host is never
// pointed at a program that does not exist.
TEST_F(BatchTest, WithoutATesterNothingIsOffered) {
  WriteFile(Batch(), "@echo off\r\nold-tester %1\r\n");
  ctx.ProgramDir = Path("empty");
  keys.script.Key('y');
  CheckHostBatch(ctx);
  EXPECT_TRUE(keys.screens.empty());
  EXPECT_EQ(ReadFile(Batch()), "@echo off\r\nold-tester %1\r\n");
  ASSERT_EQ(ctx.closingNotes.size(), 1u);
  EXPECT_NE(ctx.closingNotes[0].find("no tester at " + Path("empty/kestrune")), std::string::npos);
}

TEST_F(BatchTest, WithoutABatchFileNothingIsAsked) {
  CheckHostBatch(ctx);
  EXPECT_TRUE(keys.screens.empty());
  EXPECT_FALSE(testing_support::Exists(Batch()));
}

}  // namespace
}  // namespace setup
