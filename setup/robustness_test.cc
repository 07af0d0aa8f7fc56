// SETUP under keys typed at random and a hand-edited configuration full of
// values too long for their fields: it must neither crash nor lose the file,
// and every run ends with the save (the keys running dry answer Esc).
#include <gtest/gtest.h>

#include <random>

#include "setup/main_loop.h"
#include "shared/profile.h"
#include "tests/support/setup_test_support.h"

namespace setup {
namespace {

// Nearly every entry breaks some limit: numbers are negative or too large, texts overrun their
// fields, and lists hold empty, one-letter and repeated names. The twelve Archiver lines exceed
// the ten that the test accepts after the save, and among them are an empty one and a second ARJ,
// both of which a save leaves out with a closing note.
const char kHandEdited[] =
    "; edited by hand\r\n"
    "[Kestrune]\r\n"
    "Version=Kestrune 3.1\r\n"
    "DataPath=/a/very/long/data/path/that/does/not/fit/thirty/cells/WORK\r\n"
    "SysopName=A sysop name much longer than twenty cells\r\n"
    "AgeLimit=12345\r\nGIFXRes=-5\r\nGIFZRes=99999\r\nDIZLength=-1\r\nDatePercent=250\r\n"
    "RAMDisk=q\r\nSCRFile=averyveryverylongname.screen\r\nAddFileFile=x\r\nComment=Yes\r\n"
    "CommentFile=\r\nAddFile=Yes\r\n"
    "Virus=a-scanner-with-a-very-long-program-name.exe\r\nVirus=SCAN.EXE\r\nVirus=X\r\n"
    "Extension=GIFX\r\nExtension=\r\nExtension= AB\r\n"
    "Plugins=DubraskPlus\r\n"
    "Archiver=ZIP\r\nArchiver=ZIPX\r\nArchiver=K\r\nArchiver=\r\nArchiver=ARJ\r\nArchiver=ARJ\r\n"
    "Archiver=A\r\nArchiver=B\r\nArchiver=C\r\nArchiver=D\r\nArchiver=E\r\nArchiver=F\r\n"
    "[ZIP]\r\nname=a name longer than nineteen characters\r\ndearchivecommand=--extract-all\r\n"
    "dearchiveparms=-a -b -c -d -e -f -g -h\r\n"
    "[SCAN.EXE]\r\nParms=/NOBREAK\r\nLevel=-300\r\n";

class RobustnessTest : public SetupTest {
 protected:
  std::string ReadFileHead() {
    const std::string text = testing_support::ReadFile(Path("KESTRUNE.INI"));
    // Stops before the first CR, so the line end is not part of the result; with no CR in the
    // file, find gives npos and the whole text comes back.
    return text.substr(0, text.find('\r'));
  }
};

TEST_F(RobustnessTest, RandomKeysOverAHandEditedFileEndInASave) {
  const std::vector<int> scans = {kScanShiftTab, kScanAltW, kScanAltI, kScanAltD, kScanF1, kScanF2,
                                  kScanUp,       kScanPgUp, kScanLeft, kScanRight, kScanEnd, kScanDown,
                                  kScanPgDn,     kScanIns,  kScanDel,  1,          127,      255};
  Tool("SCAN.EXE");
  const std::string editor = Tool("quiet-editor");
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    // Every other run with a list editor, so that F2 opens it.
    testing_support::ScopedEnv visual("VISUAL", seed % 2 ? editor.c_str() : nullptr);
    // Written anew for each seed, because the previous run's save replaced the file.
    testing_support::WriteFile(Path("KESTRUNE.INI"), kHandEdited);
    // The standard fixes the sequence mt19937 gives for a seed, and plain % keeps the picks
    // equally repeatable, so the seed in a failure's trace is enough to replay its keys.
    std::mt19937 random(seed);
    keys.screens.clear();
    // Drops keys the previous run left unread, which would otherwise precede this seed's own.
    keys.script = ScriptedKeys{};
    for (int i = 0; i < 600; ++i) {
      const int pick = static_cast<int>(random() % 100);
      // The thresholds are cumulative percentages: 40 printable, 30 extended, 15 Tab, 7 Enter, 3
      // Backspace, 2 any byte, 2 a zero and a byte, 1 Esc.
      if (pick < 40) {
        keys.script.Key(32 + static_cast<int>(random() % 95));  // a printable character
      } else if (pick < 70) {
        keys.script.Extended(scans[random() % scans.size()]);
      } else if (pick < 85) {
        keys.script.Key(kKeyTab);
      } else if (pick < 92) {
        keys.script.Key(kKeyEnter);
      } else if (pick < 95) {
        keys.script.Key(kKeyBackspace);
      } else if (pick < 97) {
        keys.script.Key(static_cast<int>(random() % 256));
      } else if (pick < 99) {
        keys.script.Key(0).Key(static_cast<int>(random() % 256));
      } else {
        keys.script.Key(kKeyEsc);
      }
    }
    SetupContext run(console, keys, executor);
    keys.Attach(&run);
    const char* args[] = {"kestrune-setup"};
    const int status = RunSetupProgram(run, 1, args);
    EXPECT_EQ(status, 0);
    kestrune::Configuration c = kestrune::EmptyConfiguration();
    // An ASSERT, since the count checks below mean nothing on a record that failed to load; it
    // also ends the remaining seeds.
    ASSERT_EQ(kestrune::LoadConfiguration(Path("KESTRUNE.INI"), c), 0);
    EXPECT_GE(c.ArchiverCount, 1);
    EXPECT_LE(c.ArchiverCount, 10);
    EXPECT_EQ(ReadFileHead(), "; edited by hand");
    // The zero status alone does not prove a save: ShowClosingLines returns 0 for "Configuration
    // not saved." too, and only this text on row 4 tells them apart.
    EXPECT_EQ(TextAt(console, 1, 4, 20), "Configuration saved.");
  }
}

}  // namespace
}  // namespace setup
