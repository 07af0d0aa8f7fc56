// Path translation between DOS form and the host.
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Runs the path functions against a real scratch tree, with the environment variables they read
// set for each test. The fixture writes mixed-case files before each of its tests and fixes the
// drive and COM variables, so the expected results do not depend on the machine's own settings.
// The main table passes each input through ToHostPath twice, once for the result and once to see
// that the result stays as it is. Tests outside the fixture set up the variables and directories
// they need themselves.
class ToHostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(root_ / "PCB/Main/PCBOARD.DAT", "x");
    WriteFile(root_ / "PCB/Main/caller.log", "x");
    // This pair needs a case-sensitive file system. 'B' (66) sorts before 'b' (98), so a request
    // for BOTH, which equals neither name, must find Both.
    WriteFile(root_ / "PCB/Main/Both", "exact upper-B");
    WriteFile(root_ / "PCB/Main/both", "exact lower-b");
    // Created in the reverse of byte order: bOTh2 comes first here, yet BOTH2 must resolve to
    // BoTh2, so taking entries in creation order would not do.
    WriteFile(root_ / "PCB/Main/bOTh2", "one");
    WriteFile(root_ / "PCB/Main/BoTh2", "two");
    WriteFile(root_ / "PCB/Main/con", "a real file called con");
    WriteFile(root_ / "PCB/Main/com1.txt", "a real file called com1.txt");
  }
  // Members are constructed in the order they are declared, so root_ must stay above c_, which
  // takes its path.
  ScratchDir root_;
  ScopedEnv c_{"KESTRUNE_DRIVE_C", root_.path().c_str()};
  // D has to be unmapped under both spellings, since the lookup falls back to the lower-case
  // variable; one left over from the caller's environment would map the drive.
  ScopedEnv d_{"KESTRUNE_DRIVE_D", nullptr};
  ScopedEnv dl_{"KESTRUNE_DRIVE_d", nullptr};
  ScopedEnv com2_{"KESTRUNE_COM2", "/dev/pts/77"};
  ScopedEnv com1_{"KESTRUNE_COM1", nullptr};
  ScopedEnv com3_{"KESTRUNE_COM3", nullptr};
};

// Rows are compared as text and may depend on the fixture's files. For C:\PCB\MAIN\NEW\FILE.TXT,
// PCB is found exactly, MAIN matches Main and NEW matches nothing, so NEW/FILE.TXT is appended as
// given. COM4 is not fixed by the fixture, so its row asks ComDevicePath for the expected value.
TEST_F(ToHostPathTest, Table) {
  const std::string r = root_.path();
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      // drive map, either case of the letter, with and without a backslash
      {"C:\\PCB\\MAIN\\PCBOARD.DAT", r + "/PCB/Main/PCBOARD.DAT"},
      {"c:\\pcb\\main\\pcboard.dat", r + "/PCB/Main/PCBOARD.DAT"},
      {"C:PCB\\Main", r + "/PCB/Main"},
      {"C:\\", r},
      {"C:", r},
      {"C:/PCB/MAIN/CALLER.LOG", r + "/PCB/Main/caller.log"},
      // a component missing under every case keeps the rest as given
      {"C:\\PCB\\MAIN\\NEW\\FILE.TXT", r + "/PCB/Main/NEW/FILE.TXT"},
      {"C:\\PCB\\NOPE\\Main", r + "/PCB/NOPE/Main"},
      // unmapped drive: names nothing
      {"D:\\PCB\\FILE.TXT", "/dev/null/unmapped-drive-D/PCB/FILE.TXT"},
      {"d:file", "/dev/null/unmapped-drive-D/file"},
      // exact name wins, then the first case-blind match in sorted order
      {r + "/PCB/MAIN/Both", r + "/PCB/Main/Both"},
      {r + "/PCB/MAIN/both", r + "/PCB/Main/both"},
      {r + "/PCB/MAIN/BOTH", r + "/PCB/Main/Both"},
      {r + "/PCB/MAIN/BOTH2", r + "/PCB/Main/BoTh2"},
      // devices, any case, any directory, any extension
      {"NUL", "/dev/null"},
      {"nul.txt", "/dev/null"},
      {"C:\\DIR\\NUL.LOG", "/dev/null"},
      {"D:\\NUL", "/dev/null"},
      {"CON", "/dev/tty"},
      {"con.", "/dev/tty"},
      {"C:\\DIR\\COM2", "/dev/pts/77"},
      {"com3.xyz", "/dev/ttyS2"},
      {"COM1", "/dev/ttyS0"},
      {"COM4", dos::ComDevicePath(4)},
      // not devices
      {"COM5", "COM5"},
      {"NULL", "NULL"},
      {"CONFIG.SYS", "CONFIG.SYS"},
      {"XNUL", "XNUL"},
      // an existing host file of a device's name stays that file, in any case
      {r + "/PCB/Main/con", r + "/PCB/Main/con"},
      {"C:\\PCB\\MAIN\\CON", r + "/PCB/Main/con"},
      {r + "/PCB/Main/Com1.Txt", r + "/PCB/Main/com1.txt"},
      {r + "/PCB/Main/COM1.BAK", "/dev/ttyS0"},
      // already native paths pass unchanged
      {r + "/PCB/Main/PCBOARD.DAT", r + "/PCB/Main/PCBOARD.DAT"},
      {"/dev/null", "/dev/null"},
      {"/dev/tty", "/dev/tty"},
      {"/no/such/place", "/no/such/place"},
      {"", ""},
      {"/", "/"},
      {r + "/PCB/../PCB/Main/", r + "/PCB/../PCB/Main/"},
      // backslashes in a native-looking path
      {r + "\\PCB\\Main\\PCBOARD.DAT", r + "/PCB/Main/PCBOARD.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string once = dos::ToHostPath(c.in);
    EXPECT_EQ(once, c.out);
    // A translated path may be handed to another function that translates again. NUL, for
    // instance, becomes /dev/null, whose last component is "null" and no longer a device name.
    EXPECT_EQ(dos::ToHostPath(once), once) << "not idempotent";
  }
}

TEST_F(ToHostPathTest, LowerCaseDriveVariableAndTrailingSlashInDrive) {
  // The value ends in '/', and the expected path shows that no second slash may appear at the
  // join.
  ScopedEnv lower("KESTRUNE_DRIVE_d", (root_.path() + "/PCB/").c_str());
  EXPECT_EQ(dos::ToHostPath("D:\\MAIN\\PCBOARD.DAT"), root_.path() + "/PCB/Main/PCBOARD.DAT");
  // Both variables are set from here on, so the result also proves that the upper-case one wins.
  // TMP becomes tmp by matching the host's own /tmp.
  ScopedEnv upper("KESTRUNE_DRIVE_D", "/");
  EXPECT_EQ(dos::ToHostPath("d:\\TMP"), "/tmp");
}

TEST_F(ToHostPathTest, RelativePathsResolveAgainstTheCurrentDirectory) {
  testing_support::ScopedCwd cwd(root_ / "PCB");
  EXPECT_EQ(dos::ToHostPath("MAIN\\PCBOARD.DAT"), "Main/PCBOARD.DAT");
  EXPECT_EQ(dos::ToHostPath("main/both"), "Main/both");
  EXPECT_EQ(dos::ToHostPath("./MAIN"), "./Main");
}

TEST_F(ToHostPathTest, UnmappedDriveCannotBeCreated) {
  std::string p = dos::ToHostPath("D:\\WORK001");
  // The path lies below /dev/null, which is not a directory, so mkdir fails whatever rights the
  // process has.
  EXPECT_NE(mkdir(p.c_str(), 0755), 0);
  WriteFile(root_ / "probe", "");
  struct stat st;
  EXPECT_NE(stat(p.c_str(), &st), 0);
}

TEST(IsDosDeviceTest, NamesOnly) {
  ScopedEnv com1("KESTRUNE_COM1", nullptr);
  std::string dev;
  EXPECT_TRUE(dos::IsDosDevice("C:\\X\\nul.dat", &dev));
  EXPECT_EQ(dev, "/dev/null");
  // No separator stands between the drive and the name, so the "C:" prefix must be dropped before
  // the name is compared.
  EXPECT_TRUE(dos::IsDosDevice("C:COM1", &dev));
  EXPECT_EQ(dev, "/dev/ttyS0");
  EXPECT_TRUE(dos::IsDosDevice("a/b\\Con"));
  EXPECT_FALSE(dos::IsDosDevice("COM0"));
  // COM10 begins with COM1, so a prefix comparison alone would wrongly accept it.
  EXPECT_FALSE(dos::IsDosDevice("COM10"));
  EXPECT_FALSE(dos::IsDosDevice("NUL\\FILE"));
  EXPECT_FALSE(dos::IsDosDevice(""));
}

TEST(ComDevicePathTest, EnvironmentThenSerialDevice) {
  ScopedEnv com1("KESTRUNE_COM1", nullptr);
  ScopedEnv com4("KESTRUNE_COM4", "/tmp/my-port");
  EXPECT_EQ(dos::ComDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(dos::ComDevicePath(4), "/tmp/my-port");
}

TEST(PathPartsTest, Table) {
  struct Case {
    const char* path;
    size_t last;
    const char* base;
    const char* dir;
  } cases[] = {
      {"C:\\PCB\\FILE.ZIP", 6, "FILE.ZIP", "C:\\PCB\\"},
      {"/a/b/c", 4, "c", "/a/b/"},
      {"mixed\\dir/x", 9, "x", "mixed\\dir/"},
      {"plain", std::string_view::npos, "plain", ""},
      {"trailing/", 8, "", "trailing/"},
      {"", std::string_view::npos, "", ""},
      {"C:FILE", std::string_view::npos, "C:FILE", ""},
  };
  // Positions count from 0: in C:\PCB\FILE.ZIP the last backslash is at 6, so the name starts at 7
  // and the directory part keeps 7 characters.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dos::LastSeparator(c.path), c.last);
    EXPECT_EQ(dos::BaseName(c.path), c.base);
    EXPECT_EQ(dos::DirectoryPart(c.path), c.dir);
  }
  EXPECT_EQ(dos::JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(dos::JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(dos::JoinPath("C:\\A\\", "b"), "C:\\A\\b");
  // A backslash added here would turn a name relative to the drive into one at its root.
  EXPECT_EQ(dos::JoinPath("C:", "b"), "C:b");
  EXPECT_EQ(dos::JoinPath("", "b"), "b");
}

TEST(ProgramDirTest, HomeOrExecutableDirectory) {
  {
    ScopedEnv home("KESTRUNE_HOME", nullptr);
    std::string dir = dos::ProgramDir("ignored");
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    char buf[4096];
    // readlink does not terminate its result, so one byte of the buffer is held back for the NUL.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    buf[n] = 0;
    EXPECT_EQ(dir, dos::DirectoryPart(buf));
  }
  ScratchDir d;
  {
    ScopedEnv home("KESTRUNE_HOME", d.path().c_str());
    EXPECT_EQ(dos::ProgramDir(nullptr), d.path() + "/");
  }
  {
    ScopedEnv home("KESTRUNE_HOME", (d.path() + "/").c_str());
    EXPECT_EQ(dos::ProgramDir(nullptr), d.path() + "/");
  }
  {
    ScopedEnv drive("KESTRUNE_DRIVE_K", d.path().c_str());
    // The drive alone translates to the scratch path without a slash, so the final '/' must be
    // added after translation.
    ScopedEnv home("KESTRUNE_HOME", "K:\\");
    EXPECT_EQ(dos::ProgramDir(nullptr), d.path() + "/");
  }
}

TEST(CurrentDirectoryTest, NativeWithoutTrailingSeparatorAndHostForm) {
  ScratchDir d;
  WriteFile(d / "NODE1/x", "");
  // The scratch path may run through links, while the current directory is reported with them
  // resolved, so the expected text is built from the resolved path.
  char* real = realpath(d.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string r = real;
  free(real);
  testing_support::ScopedCwd cwd(d / "NODE1");
  EXPECT_EQ(dos::CurrentDirectory(), r + "/NODE1");
  {
    ScopedEnv drive("KESTRUNE_DRIVE_C", d.path().c_str());
    // The drive variable holds the path as written and the current directory the resolved one;
    // comparing only the written forms could miss the match.
    EXPECT_EQ(dos::HostFormOf(dos::CurrentDirectory()), "C:\\NODE1");
    EXPECT_EQ(dos::HostFormOf(d.path()), "C:\\");
    EXPECT_EQ(dos::HostFormOf(d.path() + "/NODE1/"), "C:\\NODE1");
    // The drive's directory is a textual prefix here, but a match must end at a component
    // boundary.
    EXPECT_EQ(dos::HostFormOf(d.path() + "X"), d.path() + "X");  // not below it
    // the longest drive directory wins
    ScopedEnv inner("KESTRUNE_DRIVE_N", (d.path() + "/NODE1").c_str());
    // C still maps the parent, which would give C:\NODE1; N names the longer directory and wins.
    EXPECT_EQ(dos::HostFormOf(d.path() + "/NODE1"), "N:\\");
  }
  EXPECT_EQ(dos::HostFormOf("/no/drive/here"), "/no/drive/here");
  testing_support::ScopedCwd root("/");
  EXPECT_EQ(dos::CurrentDirectory(), "/");
}

}  // namespace
