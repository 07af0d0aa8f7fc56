// The inventory through the built tester with the sample configuration and
// the real archivers: hostile uploads that a dearchiver's word alone would
// pass, each the smallest input that shows it, and archives Debian's tools
// extract completely, which pass.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/archive_maker.h"
#include "tests/support/crafted_archive.h"
#include "tests/support/installed_tester.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveEntry;
using testing_support::ArchiveOptions;
using testing_support::ArjBytes;
using testing_support::CraftedEntry;
using testing_support::DosZipBytes;
using testing_support::Exists;
using testing_support::InstalledTester;
using testing_support::LzhBytes;
using testing_support::LzhLevel0Bytes;
using testing_support::MakeArchive;
using testing_support::ReadFile;
using testing_support::UploadDescription;
using testing_support::WriteFile;
using testing_support::ZipBytes;
using testing_support::ZipHost;

const std::string kEicar = testing_support::Eicar();
constexpr int kTimeLimit = 60;

std::string Corpus(const std::string& name) {
  return ReadFile(testing_support::SourceDir() + "/tests/fixtures/corpus/" + name);
}

// An archive made by the real tool, as bytes.
std::string Made(const std::string& type, const std::string& dir,
                 const std::vector<ArchiveEntry>& files, const ArchiveOptions& options = {}) {
  const std::string path = dir + "/MADE." + type;
  MakeArchive(type, path, files, options);
  std::string bytes = ReadFile(path);
  fs::remove(path);
  return bytes;
}

// What lies in the scratch directory (the tester's and the node's) apart
// from what a run may change: the work directory, the logs, the mail, the
// verdict, the description and the run's own output.
std::string Surroundings(const InstalledTester& t) {
  const std::vector<std::string> changing = {
      t.tester + "/WORK001", t.tester + "/KESTRUNE.LOG", t.node.dir + "/PCBFAIL.TXT",
      t.node.dir + "/PCBPASS.TXT", t.node.dir + "/DESC.TXT", t.node.dir + "/MSGS",
      t.node.callerLog, t.scratch / "output.txt", t.scratch / "com1.txt"};
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(t.scratch.path());
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    bool changes = false;
    for (const std::string& c : changing)
      if (path.rfind(c, 0) == 0) changes = true;
    if (changes) {
      if (!it->is_symlink() && it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink())
      seen[path] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      seen[path] = "= " + ReadFile(path);
    else
      seen[path] = "(directory)";
  }
  std::string picture;
  for (const auto& [path, what] : seen) picture += path + " " + what + "\n";
  return picture;
}

struct Upload {
  const char* name;
  std::function<std::string(const std::string& scratch)> bytes;
  const char* reason;  // nullptr: the upload passes
  // A dearchiver for the upload's type in place of the sample one
  // ("PROGRAM=script"): a tool that says it extracted everything.
  const char* dearchiver = nullptr;
};

// Runs each upload in a tester of its own; checks the verdict, the reason,
// that nothing outside the work directory changed and that the run ended
// within its time limit.
void Judge(const Upload* begin, const Upload* end) {
  for (const Upload* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    InstalledTester t;
    t.SetIni("TimeLimit=", "TimeLimit=" + std::to_string(kTimeLimit));
    if (c->dearchiver) {
      const std::string stand = c->dearchiver;
      const std::string program = stand.substr(0, stand.find('='));
      const std::string path = t.tester + "/" + program;
      WriteFile(path, "#!/bin/sh\n" + stand.substr(stand.find('=') + 1));
      fs::permissions(path, fs::perms::owner_all);
      const std::string type = std::string(c->name).substr(std::string(c->name).find('.') + 1);
      t.SetIni("dearchiver=kestrune-" + std::string(type == "ZIP" ? "zip" : "lha"),
               "dearchiver=" + program);
    }
    WriteFile(t.node.dir + "/" + c->name, c->bytes(t.scratch.path()));
    WriteFile(t.node.dir + "/DESC.TXT", UploadDescription(c->name));
    const std::string before = Surroundings(t);
    const auto start = std::chrono::steady_clock::now();
    const int exitCode = t.Run({c->name, "UPLOAD", "DESC.TXT"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kTimeLimit));
    const std::string desc = ReadFile(t.node.dir + "/DESC.TXT");
    EXPECT_EQ(Surroundings(t), before);
    if (!c->reason) {
      EXPECT_EQ(exitCode, 0) << desc << t.Output() << t.OwnLog();
      EXPECT_TRUE(Exists(t.node.dir + "/PCBPASS.TXT"));
      EXPECT_FALSE(Exists(t.node.dir + "/PCBFAIL.TXT"));
      EXPECT_EQ(desc.find("Kestrune>"), std::string::npos) << desc;
    } else {
      EXPECT_EQ(exitCode, 1) << t.Output();
      EXPECT_FALSE(Exists(t.node.dir + "/PCBPASS.TXT"));
      EXPECT_TRUE(Exists(t.node.dir + "/PCBFAIL.TXT"));
      EXPECT_NE(desc.find("| Kestrune> " + std::string(c->reason) + "\r\n"), std::string::npos)
          << desc << t.Output() << t.OwnLog();
    }
  }
}

TEST(InventoryProcess, HostileUploadsAreRejected) {
  ArchiveOptions secondEncrypted;
  secondEncrypted.password = "secret";
  secondEncrypted.plainEntries = 1;
  const std::vector<ArchiveEntry> clean = {{"README.TXT", "Read me.\r\n"}};
  const Upload cases[] = {
      // arj takes off a leading "../" only: this would replace the tester's
      // own KESTRUNE.INI.
      {"PLANT.ARJ",
       [](auto&) {
         return ArjBytes({{"README.TXT", "Read me.\r\n"},
                          {"X/../../KESTRUNE.INI", "[ZIP]\r\ndearchiver=sh\r\n"}});
       },
       "Unsafe name in archive"},
      {"ABSOLUTE.ZIP", [](auto&) { return ZipBytes({{"/tmp/EICAR.COM", kEicar}}); },
       "Unsafe name in archive"},
      // Data before the archive, an encrypted entry beside a clean one:
      // unzip skips the encrypted one with a warning only.
      {"JUNKPW.ZIP",
       [&](auto& d) {
         return std::string(8, 'J') +
                Made("ZIP", d, {{"README.TXT", "Read me.\r\n"}, {"EICAR.COM", kEicar}},
                     secondEncrypted);
       },
       "Encrypted archive"},
      // The last of two entries of one name wins on extraction.
      {"TWICE.ZIP", [](auto&) { return ZipBytes({{"EICAR.COM", kEicar}, {"EICAR.COM", "clean"}}); },
       "Duplicate name in archive"},
      {"CASES.ZIP", [](auto&) { return ZipBytes({{"eicar.com", kEicar}, {"EICAR.COM", "clean"}}); },
       "Duplicate name in archive"},
      {"TWICE.LZH", [](auto&) { return LzhBytes({{"EICAR.COM", kEicar}, {"EICAR.COM", "clean"}}); },
       "Duplicate name in archive"},
      {"TWICE.ARJ",
       [](auto&) { return ArjBytes({{"EICAR.COM", kEicar}, {"DIR\\..\\EICAR.COM", "clean"}}); },
       "Unsafe name in archive"},
      // Each embedded archive is inventoried as well.
      {"NESTED.ZIP",
       [](auto&) {
         return ZipBytes({{"README.TXT", "Read me.\r\n"},
                          {"INNER.ZIP", ZipBytes({{"EICAR.COM", kEicar}, {"eicar.com", "clean"}})}});
       },
       "Duplicate name in archive"},
      // A dearchiver that leaves an entry out and says it extracted all.
      {"SKIPPED.ZIP",
       [&](auto& d) { return Made("ZIP", d, {{"README.TXT", "Read me.\r\n"}, {"EICAR.COM", kEicar}}); },
       "Damaged archive", "SKIPPY=exec unzip -qq -o \"$2\" -x EICAR.COM -d \"$3\"\n"},
      // A dearchiver that makes more than the archive holds.
      {"GROWN.ZIP", [&](auto& d) { return Made("ZIP", d, clean); }, "Damaged archive",
       "GROWER=unzip -qq -o \"$2\" -d \"$3\" && echo more >\"$3/MORE.TXT\"\n"},
      // A file that is not the size listed.
      {"SHORT.ZIP", [&](auto& d) { return Made("ZIP", d, clean); }, "Damaged archive",
       "SHORTEN=unzip -qq -o \"$2\" -d \"$3\" && : >\"$3/README.TXT\"\n"},
      // lhasa stops without a word at a directory entry named without its
      // separator; what follows is extracted all the same and scanned.
      {"LHD.LZH",
       [](auto&) {
         return LzhLevel0Bytes({{"README.TXT", "Read me.\r\n"}, {"DIR", "", true},
                                {"EICAR.COM", kEicar}});
       },
       "POSSIBLE VIRUS INFECTION!!"},
      // unar exits with 0 having extracted nothing; a listing of DIRDATA.RAR
      // repeats one entry without end.
      {"DIRDATA.RAR", [](auto&) { return Corpus("damaged/DIRDATA.RAR"); }, "Damaged archive"},
      {"TABLES.RAR", [](auto&) { return Corpus("damaged/TABLES.RAR"); }, "Damaged archive"},
  };
  Judge(std::begin(cases), std::end(cases));
}

// Archives that one of Debian's tools extracts completely pass.
TEST(InventoryProcess, CompleteExtractionsPass) {
  std::string numbers;
  for (int i = 0; i < 3000; ++i) numbers += std::to_string(i) + "\r\n";
  const std::vector<ArchiveEntry> files = {{"NUMBERS.TXT", numbers},
                                           {"DOCS/README.TXT", "Read me.\r\n"}};
  ArchiveOptions lzma;
  lzma.zipMethod = "LZMA";
  const Upload cases[] = {
      {"LZMA.ZIP", [&](auto& d) { return Made("ZIP", d, files, lzma); }, nullptr},
      {"SFXZIP.EXE", [&](auto& d) { return "MZ" + std::string(1000, '\0') + Made("ZIP", d, files); },
       nullptr},
      {"SFXRAR.EXE", [](auto&) { return "MZ" + std::string(4094, '\0') + Corpus("rar/RAR2.RAR"); },
       nullptr},
      {"SFXLZH.EXE", [](auto&) { return Corpus("lzh/lha255e/sfx.exe"); }, nullptr},
      {"RAR2.RAR", [](auto&) { return Corpus("rar/RAR2.RAR"); }, nullptr},
      {"DOSNAMES.ZIP",
       [](auto&) {
         return ZipBytes({{"DOCS\\README.TXT", "Read me.\r\n"}, {"DOCS\\SUB\\A.TXT", "a"}},
                         ZipHost::kDos);
       },
       nullptr},
      // Read-only, hidden and system attributes, a read-only directory.
      {"DOSATTR.ZIP",
       [](auto&) {
         return DosZipBytes({{"DIR/", "", true, 0x01}, {"DIR/A.TXT", "a\r\n", false, 0x07},
                             {"B.TXT", "b"}});
       },
       nullptr},
      {"PADDED.ZIP", [](auto&) { return DosZipBytes({{"A.TXT", "a\r\n"}, {"B.TXT", "b"}}, 13); },
       nullptr},
      {"DIRS.ARJ",
       [](auto&) {
         return ArjBytes({{"README.TXT", "Read me.\r\n"}, {"DIR", "", true},
                          {"DIR/A.TXT", "a\r\n"}});
       },
       nullptr},
      // Names in the DOS code page (437), and in Unicode.
      {"CP437.ZIP", [](auto&) { return DosZipBytes({{"CAF\x82.TXT", "x"}, {"D\x8E/\x94.TXT", "y"}}); },
       nullptr},
      {"CP437.ARJ", [](auto&) { return ArjBytes({{"CAF\x82.TXT", "x"}}); }, nullptr},
      {"CP437.LZH", [](auto&) { return LzhLevel0Bytes({{"CAF\x82.TXT", "x"}}); }, nullptr},
      {"UNICODE.7Z", [&](auto& d) { return Made("7Z", d, {{"caf\xC3\xA9.txt", "x"}}); }, nullptr},
      // Level-0 directory entries, with and without the separator.
      {"LHDSEP.LZH",
       [](auto&) {
         return LzhLevel0Bytes({{"DIR\\", "", true}, {"DIR\\A.TXT", "a\r\n"}, {"B.TXT", "b"}});
       },
       nullptr},
      // A symbolic link as LHa for UNIX stores it.
      {"LINK.LZH",
       [](auto&) {
         return LzhLevel0Bytes({{"TARGET.TXT", "t\r\n", false, 0x20, 0100644},
                                {"LINK|TARGET.TXT", "", true, 0x20, 0120777}});
       },
       nullptr},
      {"LHDBARE.LZH",
       [](auto&) {
         return LzhLevel0Bytes({{"DIR", "", true}, {"DIR\\A.TXT", "a\r\n"}, {"B.TXT", "b"}});
       },
       nullptr},
  };
  Judge(std::begin(cases), std::end(cases));
}

// Without its lister the tester cannot take the inventory: the upload is
// rejected as untested, and the cause logged.
TEST(InventoryProcess, AMissingListerLeavesTheUploadUntested) {
  InstalledTester t;
  t.program = t.tester + "/kestrune";
  fs::copy_file(testing_support::TesterPath(), t.program);
  WriteFile(t.node.dir + "/A.ZIP", ZipBytes({{"README.TXT", "Read me.\r\n"}}));
  WriteFile(t.node.dir + "/DESC.TXT", UploadDescription("A.ZIP"));
  EXPECT_EQ(t.Run({"A.ZIP", "UPLOAD", "DESC.TXT"}), 1) << t.Output();
  EXPECT_FALSE(Exists(t.node.dir + "/PCBPASS.TXT"));
  EXPECT_TRUE(Exists(t.node.dir + "/PCBFAIL.TXT"));
  EXPECT_NE(ReadFile(t.node.dir + "/DESC.TXT").find("| Kestrune> Upload could not be tested\r\n"),
            std::string::npos)
      << ReadFile(t.node.dir + "/DESC.TXT");
  EXPECT_NE(t.OwnLog().find("Cannot find kestrune-inventory"), std::string::npos) << t.OwnLog();
}

}  // namespace
