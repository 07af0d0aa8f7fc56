// What an upload's names can do to its work directory, through the built
// tester with the real Info-ZIP and clamscan (with the EICAR database the
// tester directory holds): DOS device names and backslashes are ordinary
// names, a link L beside a file "L\JUNK.ZIP" leads nothing outside, long
// names never end the testing of embedded archives, and a deep tree is
// walked and removed.
//
// clamscan is told not to look inside archives itself, so that an EICAR
// file packed in an embedded archive is found only when the tester
// extracted and scanned that archive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archive_maker.h"
#include "tests/support/installed_tester.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveEntry;
using testing_support::Exists;
using testing_support::InstalledTester;
using testing_support::MakeArchive;
using testing_support::ReadFile;
using testing_support::Picture;
using testing_support::ScratchDir;
using testing_support::Shell;
using testing_support::UploadDescription;
using testing_support::WriteFile;

const std::string kEicar = testing_support::Eicar();
const std::string kVirusReason = "Kestrune> POSSIBLE VIRUS INFECTION!!";

// A ZIP archive made by Info-ZIP's zip of the given files (real names,
// backslashes and all).
std::string RealZip(const std::vector<ArchiveEntry>& files) {
  ScratchDir src;
  std::string names;
  for (const ArchiveEntry& f : files) {
    WriteFile(src / f.name, f.data);
    names += " '" + f.name + "'";
  }
  EXPECT_EQ(Shell("cd " + src.path() + " && zip -q -X OUT.ZIP" + names), 0);
  return ReadFile(src / "OUT.ZIP");
}

struct Node {
  Node() {
    // Only the tester's own extraction can show what embedded archives hold.
    t.SetIni("Parms=", "Parms=-r -i --scan-archive=no -d ../kestrune/EICAR.NDB");
  }
  int Upload(const std::string& bytes) {
    WriteFile(t.node.dir + "/UPLOAD.ZIP", bytes);
    WriteFile(t.node.dir + "/DESC.TXT", UploadDescription("UPLOAD.ZIP"));
    return t.Run({"UPLOAD.ZIP", "UPLOAD", "DESC.TXT"});
  }
  bool Rejected(const std::string& reason = kVirusReason) const {
    return Exists(t.node.dir + "/PCBFAIL.TXT") && !Exists(t.node.dir + "/PCBPASS.TXT") &&
           ReadFile(t.node.dir + "/DESC.TXT").find(reason) != std::string::npos;
  }
  InstalledTester t;
};

bool IsCharacterDevice(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

// Uploads whose EICAR file stands under a device name or a name with a
// backslash, or in an embedded archive of such a name: each is found and
// rejected, the devices stay devices, the caller's port file stays, and the
// work directory is gone. A name with ".." in it is rejected before anything
// is extracted (the upload's copy stays in the work directory, as for every
// upload that fails before its tree is tested).
TEST(WorkDirectoryProcess, DeviceAndBackslashNamesAreOrdinaryNames) {
  const std::string inner = RealZip({{"EICAR.COM", kEicar}, {"README.TXT", "inner\r\n"}});
  const struct {
    const char* what;
    std::vector<ArchiveEntry> entries;
    std::string reason = kVirusReason;
  } cases[] = {
      {"a file NUL", {{"NUL", kEicar}}},
      {"a file CON.TXT", {{"CON.TXT", kEicar}}},
      {"files AUX, PRN, LPT1", {{"AUX", "a"}, {"PRN.DOC", "p"}, {"LPT1", kEicar}}},
      {"a file COM1", {{"COM1", kEicar}}},
      {"a backslash name", {{"DIR\\EICAR.COM", kEicar}}},
      {"an embedded NUL.ZIP", {{"NUL.ZIP", inner}}},
      {"an embedded CON.ZIP", {{"CON.ZIP", inner}}},
      {"an embedded COM1.ZIP", {{"COM1.ZIP", inner}}},
      {"an embedded A\\B.ZIP", {{"A\\B.ZIP", inner}}},
      {"an embedded ..\\..\\X.ZIP", {{"..\\..\\X.ZIP", inner}}, "Kestrune> Unsafe name in archive"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Node n;
    const std::string port = n.t.scratch / "com1.txt";  // KESTRUNE_COM1 of the run
    std::vector<ArchiveEntry> entries = {{"FILE_ID.DIZ", "Device names\r\n"},
                                         {"README.TXT", "clean\r\n"}};
    entries.insert(entries.end(), k.entries.begin(), k.entries.end());
    EXPECT_EQ(n.Upload(testing_support::ZipBytes(entries)), 1) << n.t.Output() << n.t.OwnLog();
    EXPECT_TRUE(n.Rejected(k.reason)) << ReadFile(n.t.node.dir + "/DESC.TXT") << n.t.Output();
    EXPECT_TRUE(IsCharacterDevice("/dev/null"));
    EXPECT_TRUE(Exists(port));
    if (k.reason == kVirusReason)
      EXPECT_FALSE(Exists(n.t.tester + "/WORK001")) << Picture(n.t.tester + "/WORK001");
    else
      EXPECT_EQ(Picture(n.t.tester + "/WORK001"),
                n.t.tester + "/WORK001/UPLOAD.ZIP = " + ReadFile(n.t.node.dir + "/UPLOAD.ZIP") + "\n");
  }
}

// An entry L that links to a directory outside and a file "L\JUNK.ZIP",
// made by Info-ZIP's zip --symlinks: the tester tests the file of that name
// and never reaches through the link. Outside lies a JUNK.ZIP carrying
// EICAR: had the tester read it, the upload would fail.
TEST(WorkDirectoryProcess, ALinkAndABackslashLeadNowhereOutside) {
  Node n;
  const std::string outside = n.t.scratch / "outside";
  WriteFile(outside + "/JUNK.ZIP", RealZip({{"EICAR.COM", kEicar}}));
  WriteFile(outside + "/keep.txt", "keep");
  const std::string before = Picture(outside);

  ScratchDir src;
  WriteFile(src / "FILE_ID.DIZ", "A link and a backslash\r\n");
  WriteFile(src / "L\\JUNK.ZIP", RealZip({{"README.TXT", "clean\r\n"}}));
  fs::create_symlink(outside, src / "L");
  ASSERT_EQ(Shell("cd " + src.path() + " && zip -q -X --symlinks UP.ZIP L 'L\\JUNK.ZIP' FILE_ID.DIZ"),
            0);
  // The archive holds the link and the file, as the attack needs.
  ASSERT_EQ(Shell("unzip -Z1 " + src / "UP.ZIP" + " | grep -qx 'L\\\\JUNK.ZIP'"), 0);

  EXPECT_EQ(n.Upload(ReadFile(src / "UP.ZIP")), 0) << n.t.Output() << n.t.OwnLog();
  EXPECT_EQ(n.t.Pass(), "\r\n\r") << n.t.Output() << n.t.OwnLog();
  EXPECT_EQ(Picture(outside), before);
  EXPECT_FALSE(Exists(outside + "/JUNK.ZIQ"));
  EXPECT_FALSE(Exists(n.t.tester + "/WORK001"));
  // The embedded archive was tested under a plain name of its own.
  EXPECT_NE(n.t.Output().find("Testing embedded archive L\\JUNK.ZIP"), std::string::npos)
      << n.t.Output();

  // The same with the EICAR file in the archive's own L\JUNK.ZIP: found.
  Node m;
  ScratchDir src2;
  WriteFile(src2 / "L\\JUNK.ZIP", RealZip({{"EICAR.COM", kEicar}}));
  fs::create_symlink(outside, src2 / "L");
  ASSERT_EQ(Shell("cd " + src2.path() + " && zip -q -X --symlinks UP.ZIP L 'L\\JUNK.ZIP'"), 0);
  EXPECT_EQ(m.Upload(ReadFile(src2 / "UP.ZIP")), 1) << m.t.Output();
  EXPECT_TRUE(m.Rejected()) << m.t.Output();
  EXPECT_EQ(Picture(outside), before);
}

// A long name at the top level once switched embedded testing off for every
// archive after it. The nesting limit counts levels: the long-named archive
// is tested, and so is the EICAR-carrying ZIP after it, which fails the
// upload; long names one level down are tested too.
TEST(WorkDirectoryProcess, LongNamesNeverEndEmbeddedTesting) {
  const std::string clean = RealZip({{"README.TXT", "clean\r\n"}});
  const std::string infected = RealZip({{"EICAR.COM", kEicar}});
  const std::string longName = std::string(70, 'A') + ".ZIP";
  const struct {
    const char* what;
    std::vector<ArchiveEntry> entries;
    std::string reason = kVirusReason;
  } cases[] = {
      {"long name, then EICAR", {{longName, clean}, {"Z.ZIP", infected}}},
      {"EICAR under the long name", {{longName, infected}}},
      {"EICAR one level below a long name",
       {{longName, RealZip({{std::string(60, 'B') + ".ZIP", infected}})}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Node n;
    std::vector<ArchiveEntry> entries = {{"FILE_ID.DIZ", "Long names\r\n"}};
    entries.insert(entries.end(), k.entries.begin(), k.entries.end());
    EXPECT_EQ(n.Upload(RealZip(entries)), 1) << n.t.Output() << n.t.OwnLog();
    EXPECT_TRUE(n.Rejected()) << ReadFile(n.t.node.dir + "/DESC.TXT") << n.t.Output();
    EXPECT_FALSE(Exists(n.t.tester + "/WORK001"));
  }
}

// A 6 KB archive whose one file lies 1,500 directories deep: walked and
// removed. Deeper than the scanner reads (ScanDepth 15) it is rejected as
// too large to test; with no depth limit it is walked for its statistics
// and passes.
TEST(WorkDirectoryProcess, ADeepTreeIsWalkedAndRemoved) {
  std::string deep;
  for (int i = 0; i < 1500; ++i) deep += "d/";
  const std::string zip = testing_support::ZipBytes({{deep + "DEEP.TXT", "at the bottom\r\n"},
                                                     {"FILE_ID.DIZ", "Deep\r\n"}});
  ASSERT_LT(zip.size(), 7000u);
  for (const bool limited : {true, false}) {
    SCOPED_TRACE(limited);
    Node n;
    n.t.SetIni("NumFiles=", "NumFiles=Yes");
    if (!limited) n.t.SetIni("ScanDepth=", "ScanDepth=0");
    EXPECT_EQ(n.Upload(zip), limited ? 1 : 0) << n.t.Output() << n.t.OwnLog();
    const std::string description = ReadFile(n.t.node.dir + "/DESC.TXT");
    if (limited) {
      EXPECT_FALSE(Exists(n.t.node.dir + "/PCBPASS.TXT"));
      EXPECT_NE(description.find("Kestrune> Archive too large to test"), std::string::npos)
          << description;
    } else {
      EXPECT_EQ(n.t.Pass(), "\r\n\r") << n.t.Output() << n.t.OwnLog();
      EXPECT_NE(description.find("Files: 2  "), std::string::npos) << description;
    }
    EXPECT_FALSE(Exists(n.t.tester + "/WORK001"));
  }
}

}  // namespace
