// Uploads of every configured type, unknown and damaged files, and a hostile
// archive, through the built tester with the sample configuration and the
// real archivers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
using testing_support::WriteFile;

const std::vector<ArchiveEntry> kFiles = {
    {"README.TXT", "A sample upload.\r\n"},
    {"FILE_ID.DIZ", "Sample upload of the archive tests\r\n"}};

std::string Description(const std::string& name) {
  std::string head = name;
  head.resize(31, ' ');
  return head + "  The caller's description\r\n";
}

// Everything below a directory with file contents and link targets.
std::string Picture(const std::string& dir) {
  std::string out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out += it->path().string();
    if (it->is_symlink())
      out += " -> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out += " = " + ReadFile(it->path().string());
    out += "\n";
  }
  return out;
}

TEST(ArchivesProcess, EveryTypePasses) {
  for (const char* type : {"ZIP", "ARJ", "LZH", "7Z"}) {
    SCOPED_TRACE(type);
    InstalledTester t;
    std::string name = std::string("UPLOAD.") + type;
    MakeArchive(type, t.node.dir + "/" + name, kFiles);
    WriteFile(t.node.dir + "/DESC.TXT", Description(name));
    EXPECT_EQ(t.Run({name, "UPLOAD", "DESC.TXT"}), 0) << t.Output();
    EXPECT_EQ(t.Pass(), "\r\n\r") << t.Output() << t.OwnLog();
    EXPECT_FALSE(Exists(t.tester + "/WORK001"));
    EXPECT_TRUE(Exists(t.node.dir + "/" + name));
  }
}

TEST(ArchivesProcess, UnknownAndDamagedFilesFail) {
  InstalledTester t;
  WriteFile(t.node.dir + "/STRANGE.XYZ", "no archive of any kind");
  WriteFile(t.node.dir + "/DESC.TXT", Description("STRANGE.XYZ"));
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
  WriteFile(t.node.dir + "/DESC.TXT", Description("BROKEN.ZIP"));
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
  WriteFile(t.node.dir + "/DESC.TXT", Description("HOSTILE.ZIP"));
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
  WriteFile(t.node.dir + "/DESC.TXT", Description("LINKS.ZIP"));
  const std::string before = Picture(outside);
  int exitCode = t.Run({"LINKS.ZIP", "UPLOAD", "DESC.TXT"});
  EXPECT_TRUE(exitCode == 0 || exitCode == 1) << t.Output();
  EXPECT_EQ(ReadFile(t.node.dir + "/DESC.TXT").find("SECRET"), std::string::npos)
      << ReadFile(t.node.dir + "/DESC.TXT");
  EXPECT_EQ(t.Fail().find("SECRET"), std::string::npos);
  EXPECT_EQ(Picture(outside), before);
  EXPECT_FALSE(Exists(outside + "/INNER.ZIQ"));
}

}  // namespace
