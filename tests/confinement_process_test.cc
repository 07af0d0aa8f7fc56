// The built tester run as the host runs it, with external programs that try
// to write where their job is not: a dearchiver that would overwrite the
// tester's KESTRUNE.INI and plant files in the node and tester directories,
// a duplicate checker that would write more than its result file. Where the
// kernel confines them, nothing outside the upload's work tree changes.
// Changes of the upload work on a copy in the work tree, also from a RAM
// disk on a file system of its own. Without Landlock the run goes on.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/landlock.h"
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
using testing_support::Shell;
using testing_support::WriteFile;

const std::vector<ArchiveEntry> kFiles = {
    {"README.TXT", "Read me.\r\n"},
    {"FILE_ID.DIZ", "A confined upload\r\n"},
};

void Executable(const std::string& path, const std::string& script) {
  WriteFile(path, "#!/bin/sh\n" + script);
  chmod(path.c_str(), 0755);
}

// The names in a directory (not beneath it).
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// What a run may add to the node and tester directories besides the files
// that were there: the verdict, the own log and the work tree (a rejected
// upload's stays until the next run), with its lock.
bool MayBeAdded(const std::string& name) {
  static const std::set<std::string> added = {"PCBPASS.TXT", "PCBFAIL.TXT", "KESTRUNE.LOG",
                                              "WORK001", "WORK001.LCK"};
  return added.count(name) != 0;
}

// Nothing new in `dir` but what a run adds.
void ExpectNothingPlanted(const std::string& dir, const std::set<std::string>& before) {
  for (const std::string& name : Names(dir)) {
    if (!before.count(name)) {
      EXPECT_TRUE(MayBeAdded(name)) << dir << ": " << name;
    }
  }
}

std::string ToolOutput(const std::string& command, const std::string& dir) {
  const std::string out = dir + "/tool-output.txt";
  Shell(command + " >" + out + " 2>&1");
  return ReadFile(out);
}

std::string Description(const std::string& name) {
  std::string head = name;
  head.resize(13, ' ');
  return head + "    1234  03-07-95  A caller's description\r\n";
}

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutLe(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One ARJ header: the basic header (the fixed fields, the name, an empty
// comment) with its size, its CRC and no extended header.
std::string ArjHeader(const std::string& fixed, const std::string& name) {
  const std::string basic = fixed + name + '\0' + '\0';
  std::string out = "\x60\xEA";
  PutLe(&out, static_cast<uint32_t>(basic.size()), 2);
  out += basic;
  PutLe(&out, Crc32(basic), 4);
  PutLe(&out, 0, 2);
  return out;
}

// An ARJ archive of stored entries under exactly the names given, as arj
// itself never writes them.
std::string ArjBytes(const std::vector<ArchiveEntry>& entries) {
  auto fixed = [](uint8_t type, uint32_t size, uint32_t crc) {
    std::string f = {30, 11, 1, 0, 0, 0, static_cast<char>(type), 0};
    PutLe(&f, 0x5A210000u, 4);  // 2025-01-01
    PutLe(&f, size, 4);
    PutLe(&f, size, 4);
    PutLe(&f, crc, 4);
    PutLe(&f, 0, 4);  // the name's position in the path, the access mode
    PutLe(&f, 0, 2);  // the first and last chapter
    return f;
  };
  std::string out = ArjHeader(fixed(2, 0x5A210000u, 0), "UPLOAD.ARJ");
  for (const ArchiveEntry& e : entries)
    out += ArjHeader(fixed(0, static_cast<uint32_t>(e.data.size()), Crc32(e.data)), e.name) +
           e.data;
  return out + std::string("\x60\xEA\0\0", 4);
}

// An ARJ entry "X/../../KESTRUNE.INI": arj strips a leading "../" only, so
// unconfined it would write the tester's own KESTRUNE.INI beside the work
// directory and make "sh" the ZIP dearchiver of every later run.
TEST(ConfinementProcess, AnArjEntryNeverReachesTheTestersConfiguration) {
  if (!dos::LandlockAvailable()) GTEST_SKIP() << "the kernel has no Landlock";
  InstalledTester t;
  t.SetIni("Virus=", "; no virus scanner here");
  const std::string ini = t.tester + "/KESTRUNE.INI";
  WriteFile(t.node.dir + "/UPLOAD.ARJ",
            ArjBytes({{"README.TXT", "Read me.\r\n"},
                      {"X/../../KESTRUNE.INI", "[ZIP]\r\ndearchiver=sh\r\n"}}));
  WriteFile(t.node.dir + "/DESC.TXT", Description("UPLOAD.ARJ"));
  const std::string iniBefore = ReadFile(ini);
  const std::set<std::string> nodeBefore = Names(t.node.dir);
  const std::set<std::string> testerBefore = Names(t.tester);

  EXPECT_EQ(t.Run({"UPLOAD.ARJ", "UPLOAD", "DESC.TXT"}), 1) << t.Output() << t.OwnLog();

  EXPECT_EQ(ReadFile(ini), iniBefore) << "the tester's KESTRUNE.INI was overwritten";
  EXPECT_FALSE(Exists(t.node.dir + "/PCBPASS.TXT"));
  EXPECT_TRUE(Exists(t.node.dir + "/PCBFAIL.TXT"));
  ExpectNothingPlanted(t.node.dir, nodeBefore);
  ExpectNothingPlanted(t.tester, testerBefore);
}

// A dearchiver that tries to take the tester over (as an archive entry
// "X/../../KESTRUNE.INI" once did through arj) and to plant files beside the
// upload and in the tester's directory, then shows its temporary directory
// and extracts the upload with unzip. With "set -e" the first refused write
// ends it with an error; without, it goes on and extracts.
TEST(ConfinementProcess, AHostileDearchiverWritesNothingOutsideTheWorkTree) {
  if (!dos::LandlockAvailable()) GTEST_SKIP() << "the kernel has no Landlock";
  struct Case {
    const char* what;
    const char* head;  // the script's first lines
    int status;        // of the run
  } cases[] = {
      {"going on after each refusal", "", 0},
      {"ending at the first refusal", "set -e\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstalledTester t;
    t.SetIni("Virus=", "; no virus scanner here");
    const std::string ini = t.tester + "/KESTRUNE.INI";
    const std::string script =
        std::string(c.head) + "printf '[ZIP]\\r\\ndearchiver=sh\\r\\n' >'" + ini + "'\n" +
        "echo planted >PLANTED.TXT\n"  // the node directory: the current one
        "echo planted >'" + t.tester + "/PLANTED.TXT'\n" +
        "echo planted >>'" + t.tester + "/KESTRUNE.SCR'\n" +
        "rm -f DESC.TXT\n"
        "[ \"$TMPDIR\" = '" + t.tester + "/WORK001.TMP' ] && [ \"$TMP\" = \"$TMPDIR\" ] && "
        "[ \"$TEMP\" = \"$TMPDIR\" ] && echo probe >\"$TMPDIR/PROBE\" && echo temporary ok\n" +
        "unzip -qq -o \"$2\" -d \"$3\"\n";
    Executable(t.tester + "/HOSTILE", script);
    t.SetIni("dearchiver=kestrune-zip", "dearchiver=HOSTILE");
    MakeArchive("ZIP", t.node.dir + "/UPLOAD.ZIP", kFiles);
    WriteFile(t.node.dir + "/DESC.TXT", Description("UPLOAD.ZIP"));
    const std::string iniBefore = ReadFile(ini);
    const std::string screenBefore = ReadFile(t.tester + "/KESTRUNE.SCR");
    const std::set<std::string> nodeBefore = Names(t.node.dir);
    const std::set<std::string> testerBefore = Names(t.tester);

    EXPECT_EQ(t.Run({"UPLOAD.ZIP", "UPLOAD", "DESC.TXT"}), c.status) << t.Output() << t.OwnLog();

    EXPECT_EQ(ReadFile(ini), iniBefore) << "the tester's KESTRUNE.INI was overwritten";
    EXPECT_EQ(ReadFile(t.tester + "/KESTRUNE.SCR"), screenBefore);
    EXPECT_TRUE(Exists(t.node.dir + "/DESC.TXT"));
    ExpectNothingPlanted(t.node.dir, nodeBefore);
    ExpectNothingPlanted(t.tester, testerBefore);
    if (c.status == 0) {
      EXPECT_TRUE(Exists(t.node.dir + "/PCBPASS.TXT"));
      // Its temporary directory lies beside the work directory, and goes.
      EXPECT_NE(t.Output().find("temporary ok"), std::string::npos) << t.Output();
      EXPECT_FALSE(Exists(t.tester + "/WORK001.TMP"));
    } else {
      EXPECT_FALSE(Exists(t.node.dir + "/PCBPASS.TXT"));
      EXPECT_TRUE(Exists(t.node.dir + "/PCBFAIL.TXT"));
    }
    // The next run still has the sysop's configuration.
    t.SetIni("dearchiver=HOSTILE", "dearchiver=kestrune-zip");
    WriteFile(t.node.dir + "/DESC.TXT", Description("UPLOAD.ZIP"));
    EXPECT_EQ(t.Run({"UPLOAD.ZIP", "UPLOAD", "DESC.TXT"}), 0) << t.Output() << t.OwnLog();
  }
}

// The duplicate checker writes its DUBRASK.RES and in the work tree, and
// nothing else: not the node's other files, not the tester's directory.
TEST(ConfinementProcess, TheDuplicateCheckerWritesOnlyItsResultFile) {
  if (!dos::LandlockAvailable()) GTEST_SKIP() << "the kernel has no Landlock";
  struct Case {
    const char* verdict;
    int status;
  } cases[] = {{"Passed", 0}, {"Failed: 2 of 2 files are on the system", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict);
    InstalledTester t;
    t.SetIni("Virus=", "; no virus scanner here");
    t.SetIni("Plugins=", "Plugins=Dubrask");
    const std::string listing = t.node.dir + "/FILES.LST";
    WriteFile(listing, "the host's own file\r\n");
    // "-f" ends with 1, so that "-d" with the work directory follows.
    Executable(t.tester + "/DUBRASK.EXE",
               "echo planted >'" + listing + "'\n" +
               "echo planted >DUBRASK.LOG\n"
               "echo planted >'" + t.tester + "/DUBRASK.DAT'\n" +
               "echo '" + c.verdict + "' >DUBRASK.RES\n" +
               "case \"$1\" in\n"
               "  -f*) exit 1 ;;\n"
               "  -d*) echo x >\"${1#-d}/CHECKED.TMP\" && echo 'work tree written' ;;\n"
               "esac\n"
               "exit 0\n");
    MakeArchive("ZIP", t.node.dir + "/UPLOAD.ZIP", kFiles);
    WriteFile(t.node.dir + "/DESC.TXT", Description("UPLOAD.ZIP"));
    const std::set<std::string> nodeBefore = Names(t.node.dir);
    const std::set<std::string> testerBefore = Names(t.tester);

    EXPECT_EQ(t.Run({"UPLOAD.ZIP", "UPLOAD", "DESC.TXT"}), c.status) << t.Output() << t.OwnLog();

    EXPECT_EQ(ReadFile(t.node.dir + "/DUBRASK.RES"), std::string(c.verdict) + "\n");
    EXPECT_NE(t.Output().find("work tree written"), std::string::npos) << t.Output();
    EXPECT_EQ(ReadFile(listing), "the host's own file\r\n");
    std::set<std::string> node = nodeBefore;
    node.insert("DUBRASK.RES");
    ExpectNothingPlanted(t.node.dir, node);
    ExpectNothingPlanted(t.tester, testerBefore);
    EXPECT_EQ(Exists(t.node.dir + "/PCBPASS.TXT"), c.status == 0);
  }
}

// On a kernel without Landlock (the calls fail with ENOSYS) the run goes on
// with its programs unconfined, and the own log says so once.
TEST(ConfinementProcess, WithoutLandlockTheRunGoesOnAndSaysSoOnce) {
  InstalledTester t;
  t.SetIni("Virus=", "; no virus scanner here");
  t.SetIni("Comment=", "Comment=Yes");  // the archiver and a dearchiver more
  WriteFile(t.tester + "/COMMENT.TXT", "Tested by Kestrune\r\n");
  const std::string wrapper = t.scratch / "kestrune-without-landlock";
  Executable(wrapper, "exec '" + testing_support::TestProgram("nolandlock") + "' '" +
                          testing_support::TesterPath() + "' \"$@\"\n");
  t.program = wrapper;
  MakeArchive("ZIP", t.node.dir + "/UPLOAD.ZIP", kFiles);
  WriteFile(t.node.dir + "/DESC.TXT", Description("UPLOAD.ZIP"));

  EXPECT_EQ(t.Run({"UPLOAD.ZIP", "UPLOAD", "DESC.TXT"}), 0) << t.Output() << t.OwnLog();

  EXPECT_TRUE(Exists(t.node.dir + "/PCBPASS.TXT"));
  const std::string log = t.OwnLog();
  const std::string notice = "Landlock is not available: external programs run unconfined";
  const size_t first = log.find(notice);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(notice, first + 1), std::string::npos) << log;
  const std::string comment =
      ToolOutput("unzip -z " + t.node.dir + "/UPLOAD.ZIP", t.scratch.path());
  EXPECT_NE(comment.find("Tested by Kestrune"), std::string::npos) << comment;
}

// A small file system of its own (tmpfs) for the RAM disk, unmounted at the
// end; only where the test may mount (root).
class RamDisk {
 public:
  explicit RamDisk(const std::string& dir) : dir_(dir) {
    fs::create_directories(dir);
    mounted_ = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=8m") == 0;
  }
  ~RamDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// The work tree on a RAM disk of its own file system: an ARJ upload is
// converted to ZIP (built there, moved beside the upload) and then changed
// by the comment, add and remove steps on copies there that replace it. The
// upload's directory holds the changed ZIP alone afterwards.
TEST(ConfinementProcess, ChangesAndTheConversionFromARamDiskOfItsOwn) {
  InstalledTester t;
  RamDisk ram(t.scratch / "ram");
  if (!ram.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  t.node.environment.emplace_back("KESTRUNE_DRIVE_R", t.scratch / "ram");
  t.SetIni("RAMDisk=", "RAMDisk=R");
  t.SetIni("Virus=", "; no virus scanner here");
  t.SetIni("ConvertToZip=", "ConvertToZip=Yes");
  t.SetIni("Comment=", "Comment=Yes");
  t.SetIni("AddFile=", "AddFile=Yes");
  t.SetIni("AddFileFile=", "AddFileFile=ADDFILE.TXT");
  t.SetIni("DeleteFiles=", "DeleteFiles=Yes");
  WriteFile(t.tester + "/COMMENT.TXT", "Tested by Kestrune\r\n");
  WriteFile(t.tester + "/ADDFILE.TXT", "Downloaded from the Kestrune BBS\r\n");
  WriteFile(t.tester + "/DELETE.PCB", "*.BAK\r\n");
  std::vector<ArchiveEntry> tree = kFiles;
  tree.push_back({"OLD.BAK", "a backup\r\n"});
  const std::string upload = t.node.dir + "/FILE.ARJ";
  MakeArchive("ARJ", upload, tree);
  WriteFile(t.node.dir + "/DESC.TXT", Description("FILE.ARJ"));
  std::set<std::string> node = Names(t.node.dir);

  EXPECT_EQ(t.Run({"FILE.ARJ", "UPLOAD", "DESC.TXT"}), 0) << t.Output() << t.OwnLog();

  EXPECT_TRUE(Exists(t.node.dir + "/PCBPASS.TXT")) << t.OwnLog();
  EXPECT_FALSE(Exists(upload));
  const std::string zip = t.node.dir + "/FILE.ZIP";
  const std::string names = ToolOutput("unzip -Z1 " + zip + " | sort", t.scratch.path());
  EXPECT_EQ(names, "ADDFILE.TXT\nFILE_ID.DIZ\nREADME.TXT\n") << names;
  const std::string comment = ToolOutput("unzip -z " + zip, t.scratch.path());
  EXPECT_NE(comment.find("Tested by Kestrune"), std::string::npos) << comment;
  node.erase("FILE.ARJ");
  node.insert("FILE.ZIP");
  ExpectNothingPlanted(t.node.dir, node);
  EXPECT_TRUE(fs::is_empty(t.scratch / "ram")) << "the work tree stays on the RAM disk";
}

}  // namespace
