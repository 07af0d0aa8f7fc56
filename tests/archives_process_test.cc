// Uploads of every configured type, unknown and damaged files, and a hostile
// archive, through the built tester with the sample configuration and the
// real archivers; real archives made by other programs (tests/fixtures/corpus)
// and by Debian's archivers with passwords, warnings and damage, judged as
// Debian's tools judge them.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/archive_maker.h"
#include "tests/support/e2e_node.h"
#include "tests/support/installed_tester.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveEntry;
using testing_support::ArchiveOptions;
using testing_support::Exists;
using testing_support::InstalledTester;
using testing_support::MakeArchive;
using testing_support::Picture;
using testing_support::ReadFile;
using testing_support::UploadDescription;
using testing_support::WriteFile;
using testing_support::ZipBytes;
using testing_support::ZipHost;

const std::vector<ArchiveEntry> kFiles = {
    {"README.TXT", "A sample upload.\r\n"},
    {"FILE_ID.DIZ", "Sample upload of the archive tests\r\n"}};

TEST(ArchivesProcess, EveryTypePasses) {
  for (const char* type : {"ZIP", "ARJ", "LZH", "7Z"}) {
    SCOPED_TRACE(type);
    InstalledTester t;
    std::string name = std::string("UPLOAD.") + type;
    MakeArchive(type, t.node.dir + "/" + name, kFiles);
    WriteFile(t.node.dir + "/DESC.TXT", UploadDescription(name));
    EXPECT_EQ(t.Run({name, "UPLOAD", "DESC.TXT"}), 0) << t.Output();
    EXPECT_EQ(t.Pass(), "\r\n\r") << t.Output() << t.OwnLog();
    EXPECT_FALSE(Exists(t.tester + "/WORK001"));
    EXPECT_TRUE(Exists(t.node.dir + "/" + name));
  }
}

TEST(ArchivesProcess, UnknownAndDamagedFilesFail) {
  InstalledTester t;
  WriteFile(t.node.dir + "/STRANGE.XYZ", "no archive of any kind");
  WriteFile(t.node.dir + "/DESC.TXT", UploadDescription("STRANGE.XYZ"));
  EXPECT_EQ(t.Run({"STRANGE.XYZ", "UPLOAD", "DESC.TXT"}), 1) << t.Output();
  EXPECT_EQ(t.Fail().substr(0, 3), "\r\n\r");
  EXPECT_FALSE(Exists(t.node.dir + "/PCBPASS.TXT"));
  std::string desc = ReadFile(t.node.dir + "/DESC.TXT");
  EXPECT_NE(desc.find("                               | Kestrune> Invalid format\r\n"),
            std::string::npos)
      << desc;
  EXPECT_NE(t.CallerLog().find("      Kestrune> Invalid format"), std::string::npos);

  // A file that claims to be a ZIP archive and is not.
  WriteFile(t.node.dir + "/BROKEN.ZIP", "PK but nothing more");
  WriteFile(t.node.dir + "/DESC.TXT", UploadDescription("BROKEN.ZIP"));
  EXPECT_EQ(t.Run({"BROKEN.ZIP", "UPLOAD", "DESC.TXT"}), 1) << t.Output();
  EXPECT_TRUE(Exists(t.node.dir + "/PCBFAIL.TXT"));
}

TEST(ArchivesProcess, HostileZipStaysInsideItsWorkDirectory) {
  InstalledTester t;
  std::string outside = t.scratch / "outside";
  WriteFile(outside + "/secret.txt", "secret");
  WriteFile(outside + "/dir/inner.txt", "inner");
  const std::string outsideBefore = Picture(outside);
  const std::vector<ArchiveEntry> entries = {
      {"FILE_ID.DIZ", "A hostile archive\r\n"},
      {"README.TXT", "Nothing to see.\r\n"},
      {"link_file", outside + "/secret.txt", true},
      {"link_dir", outside, true},
      {"link_dir/planted.txt", "planted"},
      {"link_file", "overwritten through the link"},
      {"../escaped.txt", "escaped"},
      {"../../escaped2.txt", "escaped"},
      {outside + "/absolute.txt", "absolute"},
      {"sub/../../up.txt", "escaped"},
  };
  WriteFile(t.node.dir + "/HOSTILE.ZIP", testing_support::ZipBytes(entries));
  WriteFile(t.node.dir + "/DESC.TXT", UploadDescription("HOSTILE.ZIP"));
  const std::string nodeBefore = Picture(t.node.dir);
  int exitCode = t.Run({"HOSTILE.ZIP", "UPLOAD", "DESC.TXT"});
  EXPECT_TRUE(exitCode == 0 || exitCode == 1) << t.Output();
  EXPECT_EQ(Picture(outside), outsideBefore);
  EXPECT_FALSE(Exists(t.scratch / "escaped.txt"));
  EXPECT_FALSE(Exists(t.scratch / "up.txt"));
  EXPECT_FALSE(Exists(t.scratch.path() + "/../escaped2.txt"));
  std::string work = t.tester + "/WORK001";
  if (exitCode == 1) {
    // The failed upload's copy alone stays in the work directory.
    EXPECT_EQ(Picture(work), work + "/HOSTILE.ZIP = " + ReadFile(t.node.dir + "/HOSTILE.ZIP") + "\n");
  } else {
    EXPECT_FALSE(Exists(work));
  }
  // In the node only the verdict, the description and the host's files changed.
  std::string nodeAfter = Picture(t.node.dir);
  for (const char* changed : {"/PCBPASS.TXT", "/PCBFAIL.TXT"})
    EXPECT_EQ(nodeAfter.find(t.node.dir + changed + " = ") != std::string::npos,
              changed == std::string(exitCode == 1 ? "/PCBFAIL.TXT" : "/PCBPASS.TXT"));
  EXPECT_EQ(nodeAfter.find("planted.txt = "), std::string::npos);
  EXPECT_EQ(nodeAfter.find("escaped.txt = "), std::string::npos);
}

TEST(ArchivesProcess, LinksInAnArchiveNeverReadOutside) {
  // FILE_ID.DIZ and an embedded archive that are links to files outside.
  InstalledTester t;
  std::string outside = t.scratch / "outside";
  WriteFile(outside + "/secret.txt", "THE SYSOP'S SECRET\r\n");
  MakeArchive("ZIP", outside + "/INNER.ZIP", kFiles);
  const std::vector<ArchiveEntry> entries = {
      {"README.TXT", "Nothing to see.\r\n"},
      {"FILE_ID.DIZ", outside + "/secret.txt", true},
      {"INNER.ZIP", outside + "/INNER.ZIP", true},
  };
  WriteFile(t.node.dir + "/LINKS.ZIP", testing_support::ZipBytes(entries));
  WriteFile(t.node.dir + "/DESC.TXT", UploadDescription("LINKS.ZIP"));
  const std::string before = Picture(outside);
  int exitCode = t.Run({"LINKS.ZIP", "UPLOAD", "DESC.TXT"});
  EXPECT_TRUE(exitCode == 0 || exitCode == 1) << t.Output();
  EXPECT_EQ(ReadFile(t.node.dir + "/DESC.TXT").find("SECRET"), std::string::npos)
      << ReadFile(t.node.dir + "/DESC.TXT");
  EXPECT_EQ(t.Fail().find("SECRET"), std::string::npos);
  EXPECT_EQ(Picture(outside), before);
  EXPECT_FALSE(Exists(outside + "/INNER.ZIQ"));
}

// A copy of a file of tests/fixtures/corpus.
std::string Corpus(const std::string& name) {
  return ReadFile(testing_support::SourceDir() + "/tests/fixtures/corpus/" + name);
}

// The bytes of `data` with the byte at `offset` (from the end when negative)
// inverted.
std::string Flipped(std::string data, long offset) {
  size_t at = offset < 0 ? data.size() - static_cast<size_t>(-offset) : static_cast<size_t>(offset);
  data.at(at) = static_cast<char>(~data.at(at));
  return data;
}

// An archive made by the real tool in `dir`, as bytes.
std::string Made(const std::string& type, const std::string& dir,
                 const std::vector<ArchiveEntry>& files, const ArchiveOptions& options = {}) {
  const std::string path = dir + "/MADE." + type;
  MakeArchive(type, path, files, options);
  std::string bytes = ReadFile(path);
  fs::remove(path);
  return bytes;
}

struct JudgedCase {
  const char* upload;
  // The upload's bytes; `scratch` is a directory for making them.
  std::function<std::string(const std::string& scratch)> bytes;
  const char* reason;  // nullptr: the upload passes
};

// Every upload of an archive type the sample configuration has: passes when
// one of Debian's tools extracts it completely, else fails with its reason.
TEST(ArchivesProcess, RealArchivesAreJudgedAsDebiansToolsJudgeThem) {
  // A text that 7-Zip really compresses with the method asked for.
  std::string numbers;
  for (int i = 0; i < 3000; ++i) numbers += std::to_string(i) + "\r\n";
  const std::vector<ArchiveEntry> large = {{"NUMBERS.TXT", numbers}, kFiles[1]};
  ArchiveOptions password;
  password.password = "secret";
  ArchiveOptions oneOfTwo = password;
  oneOfTwo.plainEntries = 1;
  ArchiveOptions names = password;
  names.encryptNames = true;
  ArchiveOptions aes = password;
  aes.zipMethod = "Deflate";
  ArchiveOptions ppmd;
  ppmd.zipMethod = "PPMd";
  const JudgedCase cases[] = {
      // Real archives of other programs.
      {"RAR2.RAR", [](auto&) { return Corpus("rar/RAR2.RAR"); }, nullptr},
      {"RAR5.RAR", [](auto&) { return Corpus("rar/RAR5.RAR"); }, nullptr},
      {"RAR4PW.RAR", [](auto&) { return Corpus("rar/RAR4PW.RAR"); }, "Encrypted archive"},
      {"CUT.RAR", [](auto&) { return Corpus("rar/RAR2.RAR").substr(0, 200); }, "Damaged archive"},
      {"LH5.LZH", [](auto&) { return Corpus("lzh/lha213/lh5.lzh"); }, nullptr},
      {"LH1.LZH", [](auto&) { return Corpus("lzh/lharc113/lh1.lzh"); }, nullptr},
      {"SUBDIR.LZH", [](auto&) { return Corpus("lzh/lh2_222/subdir.lzh"); }, nullptr},
      {"READONLY.LZH", [](auto&) { return Corpus("lzh/lh2_222/readonly.lzh"); }, nullptr},
      {"SFX.EXE", [](auto&) { return Corpus("lzh/lha255e/sfx.exe"); }, nullptr},
      {"BADLH5.LZH", [](auto&) { return Flipped(Corpus("lzh/lha213/lh5.lzh"), 3000); },
       "Damaged archive"},
      // Neither lhasa nor 7-Zip extracts it all.
      {"EASUBDIR.LZH", [](auto&) { return Corpus("lzh/lh2_222/easubdir.lzh"); },
       "Invalid format"},
      // ZIP: unzip's warnings are success.
      {"DATAFIRST.ZIP", [](auto& d) { return std::string(700, 'M') + Made("ZIP", d, kFiles); },
       nullptr},
      {"BACKSLASH.ZIP",
       [](auto&) {
         return ZipBytes({{"DOCS\\README.TXT", "Read me.\r\n"}, kFiles[1]}, ZipHost::kDos);
       },
       nullptr},
      // unzip would make the name safe; the inventory rejects it first.
      {"SAFENAME.ZIP", [](auto&) { return ZipBytes({{"../UP.TXT", "up\r\n"}, kFiles[1]}); },
       "Unsafe name in archive"},
      // A method unzip lacks: 7-Zip extracts it.
      {"PPMD.ZIP", [&](auto& d) { return Made("ZIP", d, large, ppmd); }, nullptr},
      {"PASSWORD.ZIP", [&](auto& d) { return Made("ZIP", d, kFiles, password); },
       "Encrypted archive"},
      {"HALFPW.ZIP", [&](auto& d) { return Made("ZIP", d, kFiles, oneOfTwo); },
       "Encrypted archive"},
      // A self-extracting one: the ZIP entry's trial finds the password.
      {"PWSFX.EXE", [&](auto& d) { return std::string(700, 'M') + Made("ZIP", d, kFiles, password); },
       "Encrypted archive"},
      {"AES.ZIP", [&](auto& d) { return Made("ZIP", d, kFiles, aes); }, "Encrypted archive"},
      {"CRC.ZIP", [](auto&) { return Flipped(ZipBytes(kFiles), 45); }, "Damaged archive"},
      {"PASSWORD.7Z", [&](auto& d) { return Made("7Z", d, kFiles, password); },
       "Encrypted archive"},
      {"NAMES.7Z", [&](auto& d) { return Made("7Z", d, kFiles, names); },
       "Encrypted archive"},
      {"CRC.7Z", [&](auto& d) { return Flipped(Made("7Z", d, large), 40); },
       "Damaged archive"},
      {"PASSWORD.ARJ", [&](auto& d) { return Made("ARJ", d, kFiles, password); },
       "Encrypted archive"},
      {"HALFPW.ARJ", [&](auto& d) { return Made("ARJ", d, kFiles, oneOfTwo); },
       "Encrypted archive"},
      {"CRC.ARJ", [&](auto& d) { return Flipped(Made("ARJ", d, large), 200); },
       "Damaged archive"},
  };
  InstalledTester t;
  for (const JudgedCase& c : cases) {
    SCOPED_TRACE(c.upload);
    WriteFile(t.node.dir + "/" + c.upload, c.bytes(t.scratch.path()));
    WriteFile(t.node.dir + "/DESC.TXT", UploadDescription(c.upload));
    const int exitCode = t.Run({c.upload, "UPLOAD", "DESC.TXT"});
    const std::string desc = ReadFile(t.node.dir + "/DESC.TXT");
    if (!c.reason) {
      EXPECT_EQ(exitCode, 0) << desc << t.Output() << t.OwnLog();
      EXPECT_TRUE(Exists(t.node.dir + "/PCBPASS.TXT"));
      EXPECT_EQ(desc.find("Kestrune>"), std::string::npos) << desc;
      EXPECT_FALSE(Exists(t.tester + "/WORK001"));
    } else {
      EXPECT_EQ(exitCode, 1) << t.Output();
      EXPECT_FALSE(Exists(t.node.dir + "/PCBPASS.TXT"));
      EXPECT_TRUE(Exists(t.node.dir + "/PCBFAIL.TXT"));
      const std::string line = "| Kestrune> " + std::string(c.reason) + "\r\n";
      EXPECT_NE(desc.find(line), std::string::npos) << desc << t.Output();
    }
    fs::remove(t.node.dir + "/" + c.upload);
  }
}

// A small file system of its own (tmpfs), unmounted at the end; only where
// the test may mount (root).
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, const char* size) : dir_(dir) {
    fs::create_directories(dir);
    const std::string options = std::string("size=") + size;
    mounted_ = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// Contents that do not fit the work disk are never passed: with a RAM disk
// too small the data path is tried, and when that is too small as well the
// upload fails with its reason.
TEST(ArchivesProcess, AnArchiveTooLargeForTheWorkDiskFails) {
  // 300 KB of zeros, a few hundred bytes packed (LZH stored: 300 KB).
  const std::vector<ArchiveEntry> files = {{"ZEROS.BIN", std::string(300000, '\0')},
                                           kFiles[1]};
  for (const char* type : {"ZIP", "ARJ", "LZH", "7Z"}) {
    SCOPED_TRACE(type);
    InstalledTester t;
    SmallDisk ram(t.scratch / "ram", "64k");
    SmallDisk data(t.scratch / "data", "64k");
    if (!ram.mounted() || !data.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    t.node.environment.emplace_back("KESTRUNE_DRIVE_R", t.scratch / "ram");
    t.node.environment.emplace_back("KESTRUNE_DRIVE_D", t.scratch / "data");
    t.SetIni("RAMDisk=", "RAMDisk=R");
    const std::string name = std::string("LARGE.") + type;
    MakeArchive(type, t.node.dir + "/" + name, files);

    // The data path has room: the retry there passes.
    WriteFile(t.node.dir + "/DESC.TXT", UploadDescription(name));
    EXPECT_EQ(t.Run({name, "UPLOAD", "DESC.TXT"}), 0) << t.Output();
    EXPECT_TRUE(Exists(t.node.dir + "/PCBPASS.TXT"));
    EXPECT_EQ(ReadFile(t.node.dir + "/DESC.TXT").find("Kestrune>"), std::string::npos);

    // Neither has room.
    t.SetIni("DataPath=", "DataPath=D:\\WORK");
    WriteFile(t.node.dir + "/DESC.TXT", UploadDescription(name));
    EXPECT_EQ(t.Run({name, "UPLOAD", "DESC.TXT"}), 1) << t.Output();
    EXPECT_FALSE(Exists(t.node.dir + "/PCBPASS.TXT"));
    EXPECT_NE(ReadFile(t.node.dir + "/DESC.TXT")
                  .find("| Kestrune> Archive too large to test\r\n"),
              std::string::npos)
        << ReadFile(t.node.dir + "/DESC.TXT") << t.Output();
    EXPECT_NE(t.OwnLog().find("(disk full)"), std::string::npos) << t.OwnLog();
  }
}

// The adapters come with the program: a tester directory of its own
// (KESTRUNE_HOME) needs no copy of them.
TEST(ArchivesProcess, TheAdaptersAreFoundBesideTheProgram) {
  const std::string installed = e2e::InstalledTester();
  InstalledTester t;
  fs::remove_all(t.tester + "/adapters");
  t.program = installed + "/kestrune";
  for (const char* name : {"RAR5.RAR", "LH5.LZH"}) {
    SCOPED_TRACE(name);
    WriteFile(t.node.dir + "/" + name,
              Corpus(name == std::string("RAR5.RAR") ? "rar/RAR5.RAR" : "lzh/lha213/lh5.lzh"));
    WriteFile(t.node.dir + "/DESC.TXT", UploadDescription(name));
    EXPECT_EQ(t.Run({name, "UPLOAD", "DESC.TXT"}), 0) << t.Output() << t.OwnLog();
    EXPECT_EQ(t.OwnLog().find("Cannot find"), std::string::npos) << t.OwnLog();
  }
}

// Runs an adapter with a terminal as its controlling terminal and standard
// input, answering nothing; its exit status, or -1 when it was still waiting
// after 30 seconds (and was killed).
int RunOnTerminal(const std::vector<std::string>& args, std::string* shown) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return -2;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      close(master);
      return -1;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[512];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) shown->append(buf, static_cast<size_t>(n));
    }
  }
  close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
}

// No adapter lets its tool ask for a password, even where it could: on a
// terminal, with nobody to answer, each says "encrypted" (40) at once.
TEST(Adapters, NeverAskForAPasswordOnATerminal) {
  testing_support::ScratchDir dir;
  testing_support::ArchiverPath path;
  ArchiveOptions password;
  password.password = "secret";
  ArchiveOptions names = password;
  names.encryptNames = true;
  ArchiveOptions aes = password;
  aes.zipMethod = "Deflate";
  MakeArchive("ZIP", dir / "PASSWORD.ZIP", kFiles, password);
  MakeArchive("ZIP", dir / "AES.ZIP", kFiles, aes);
  MakeArchive("7Z", dir / "PASSWORD.7Z", kFiles, password);
  MakeArchive("7Z", dir / "NAMES.7Z", kFiles, names);
  MakeArchive("ARJ", dir / "PASSWORD.ARJ", kFiles, password);
  WriteFile(dir / "RAR4PW.RAR", Corpus("rar/RAR4PW.RAR"));
  const std::string adapters = testing_support::SourceDir() + "/data/install/adapters/";
  const std::vector<std::vector<std::string>> lines = {
      {"kestrune-zip", "x", "PASSWORD.ZIP"}, {"kestrune-zip", "x", "AES.ZIP"},
      {"kestrune-7z", "7z", "PASSWORD.7Z"},  {"kestrune-7z", "7z", "NAMES.7Z"},
      {"kestrune-arj", "x", "PASSWORD.ARJ", "-y", "-i"}, {"kestrune-rar", "x", "RAR4PW.RAR"},
  };
  for (std::vector<std::string> line : lines) {
    SCOPED_TRACE(line[2]);
    const std::string target = dir / "OUT";
    fs::remove_all(target);
    fs::create_directories(target);
    line[0] = adapters + line[0];
    line[2] = dir / line[2];
    line.push_back(target + "/");
    std::string shown;
    EXPECT_EQ(RunOnTerminal(line, &shown), 40) << shown;
  }
}

}  // namespace
