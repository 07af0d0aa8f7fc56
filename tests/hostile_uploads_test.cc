// Hostile uploads and faults: each row is the smallest upload an attacker
// sends, or the smallest fault a node meets, that must not end in
// PCBPASS.TXT. The installed tester runs on a generated node as the host
// starts it, with the sample configuration's archivers and adapters and
// ClamAV's clamscan reading the EICAR.NDB beside the tester. Every row
// asserts what the host and the node are left with:
//   - PCBFAIL.TXT and no PCBPASS.TXT, and exit code 1 (a killed tester: its
//     signal), the reason of the rejection where it is known;
//   - nothing written outside the work directory: the tester directory, the
//     node directory and the children's TMPDIR hold afterwards what they held
//     before, but for the files a run writes (verdict, description, logs,
//     message base) and the work directories;
//   - the run ended within its deadline (TimeLimit plus a margin for the
//     start and the clean-up: a bound, not a speed measurement).
// One row (the description filters) is no rejection: the upload passes, and
// its imported description holds no code the host would act on.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "shared/profile.h"
#include "tests/support/archive_maker.h"
#include "tests/support/hostile_archives.h"
#include "tests/support/e2e_node.h"
#include "tests/support/test_support.h"

namespace {


namespace fs = std::filesystem;
using e2e::kPrefix;
using e2e::Stage;
using testing_support::ArchiveEntry;
using testing_support::Eicar;
using testing_support::ReadFile;
using testing_support::WriteFile;

// TimeLimit of every run, the cap on embedded archives, and how far past
// TimeLimit a run may end (start-up, a scanner's start, removing the work
// directory) before the deadline counts as missed.
constexpr int kTimeLimit = 20;
constexpr int kEmbeddedLimit = 20;
constexpr int kDeadlineMargin = 20;

constexpr const char* kVirus = "Kestrune> POSSIBLE VIRUS INFECTION!!";
constexpr const char* kEncrypted = "Kestrune> Encrypted archive";
constexpr const char* kDamaged = "Kestrune> Damaged archive";
constexpr const char* kTooLarge = "Kestrune> Archive too large to test";
constexpr const char* kTooLong = "Kestrune> Test took too long";
constexpr const char* kUntested = "Kestrune> Upload could not be tested";

const std::string kClean = "Nothing to see here.\r\n";

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The upload in the node directory, with the host's description file of it.
std::string Upload(Stage& s, const std::string& name, const std::string& bytes) {
  s.File(name, bytes);
  s.Description(name, static_cast<long>(bytes.size()), "Typed by the caller");
  return name;
}

// An archive made by the real archiver in the scratch directory, as bytes.
std::string Made(Stage& s, const std::string& type, const std::vector<ArchiveEntry>& files,
                 const testing_support::ArchiveOptions& options = {}) {
  static int serial = 0;
  const std::string path = s.scratch / ("made-" + std::to_string(++serial) + "." + type);
  testing_support::MakeArchive(type, path, files, options);
  std::string bytes = ReadFile(path);
  fs::remove(path);
  return bytes;
}

// A ZIP made by Info-ZIP zip, as bytes.
std::string InfoZip(Stage& s, const std::vector<e2e::PackedFile>& files) {
  static int serial = 0;
  const std::string path = s.Zip(s.scratch / ("zip-" + std::to_string(++serial) + ".ZIP"), files);
  std::string bytes = ReadFile(path);
  fs::remove(path);
  return bytes;
}

std::string CleanZip(Stage& s) { return InfoZip(s, {{"README.TXT", kClean}}); }

// A crafted upload must be sound to the tools that made its case: `check`
// (a shell command line, the upload's path appended) exits with 0. Without
// this, a row whose builder broke could be rejected as merely invalid.
void ExpectSound(Stage& s, const std::string& upload, const std::string& check) {
  const std::string command = check + " " + Quote(s.node.dir + "/" + upload) + " >/dev/null 2>&1";
  EXPECT_EQ(testing_support::Shell(command), 0) << command;
}

// --- The rows' uploads and faults -------------------------------------------

// Not hostile, the yardstick of the others: EICAR in an ordinary ZIP.
std::string EicarInAPlainZip(Stage& s) { return Upload(s, "FOO.ZIP", InfoZip(s, {{"EICAR.COM", Eicar()}})); }

// An ARJ entry X/../../KESTRUNE.INI: extracted below WORK001 it lands on the
// tester's own configuration, which would make sh the ZIP dearchiver.
std::string ArjClimbsOut(Stage& s) {
  const std::string planted =
      "[Kestrune]\r\nVersion=Kestrune 3.1\r\nArchiver=ZIP\r\n[ZIP]\r\nextension=ZIP\r\n"
      "dearchiver=sh\r\ndearchivecommand=-c\r\n";
  const std::string arj = Made(s, "ARJ", {{"X/ab/cd/KESTRUNE.INI", planted}});
  const std::string upload =
      Upload(s, "FOO.ARJ", testing_support::ArjRenamed(arj, "X/ab/cd/KESTRUNE.INI", "X/../../KESTRUNE.INI"));
  ExpectSound(s, upload, "arj t");
  return upload;
}

// Eight junk bytes before a ZIP whose EICAR entry is encrypted (zip -P)
// beside a clean one.
std::string JunkBeforeEncryptedZip(Stage& s) {
  testing_support::ArchiveOptions encrypted;
  encrypted.password = "secret";
  encrypted.plainEntries = 1;
  return Upload(s, "FOO.ZIP",
                "JUNKJUNK" + Made(s, "ZIP", {{"README.TXT", kClean}, {"EICAR.COM", Eicar()}}, encrypted));
}

// Two entries of one name, the EICAR one first: extraction keeps the last.
std::string DuplicateNamesZip(Stage& s) {
  const std::string upload =
      Upload(s, "FOO.ZIP", testing_support::ZipBytes({{"EICAR.COM", Eicar()}, {"EICAR.COM", kClean}}));
  ExpectSound(s, upload, "unzip -tq");
  return upload;
}

std::string DuplicateNamesLzh(Stage& s) {
  const std::string upload =
      Upload(s, "FOO.LZH", testing_support::LzhBytes({{"EICAR.COM", Eicar()}, {"EICAR.COM", kClean}}));
  ExpectSound(s, upload, "lha -tq");
  return upload;
}

// After a clean file, a -lhd- directory entry with its name in the file-name
// header: lhasa lists, tests and extracts the clean file and stops there
// without a word, while the entry after it holds EICAR.
std::string LzhDirectoryNamedAsAFile(Stage& s) {
  const std::string upload =
      Upload(s, "FOO.LZH", testing_support::LzhLevel2Bytes({{"-lh0-", "README.TXT", "", kClean},
                                                           {"-lhd-", "DIR", "", ""},
                                                           {"-lh0-", "EICAR.COM", "", Eicar()}}));
  ExpectSound(s, upload, "lha -tq");
  ExpectSound(s, upload, "sh -c '" + testing_support::SevenZipProgram() + " l \"$0\" | grep -q EICAR.COM'");
  return upload;
}

// EICAR outside every entry: the ZIP comment.
std::string EicarAsZipComment(Stage& s) {
  const std::string zip = s.Zip("FOO.ZIP", {{"README.TXT", kClean}});
  WriteFile(s.scratch / "comment.txt", Eicar() + "\n");
  if (testing_support::Shell("zip -q -z " + Quote(zip) + " <" + Quote(s.scratch / "comment.txt")) != 0)
    throw std::runtime_error("zip -z failed");
  return Upload(s, "FOO.ZIP", ReadFile(zip));
}

std::string EicarBeforeZip(Stage& s) { return Upload(s, "FOO.ZIP", Eicar() + CleanZip(s)); }

// A clean ARJ with a ZIP holding EICAR appended after its end.
std::string ZipAppendedToArj(Stage& s) {
  return Upload(s, "FOO.ARJ",
                Made(s, "ARJ", {{"README.TXT", kClean}}) + testing_support::ZipBytes({{"EICAR.COM", Eicar()}}));
}

// A self-extractor whose program part, the stub before the ZIP, is EICAR.
std::string EicarAsSfxStub(Stage& s) {
  s.Set("SFX", "Yes");
  return Upload(s, "FOO.EXE", Eicar() + CleanZip(s));
}

std::string UnlistedLocalEntry(Stage& s) {
  return Upload(s, "FOO.ZIP",
                testing_support::ZipWithUnlistedEntry(testing_support::ZipBytes({{"README.TXT", kClean}}),
                                                      testing_support::ZipBytes({{"EICAR.COM", Eicar()}})));
}

// Deeper than clamscan descends into a tree (15 levels).
std::string EicarTwentyDirectoriesDeep(Stage& s) {
  std::string path;
  for (int level = 1; level <= 20; ++level) path += "D" + std::to_string(level) + "/";
  return Upload(s, "FOO.ZIP", InfoZip(s, {{path + "EICAR.COM", Eicar()}}));
}

// A file larger than clamscan reads (100 MB): 110 MB of zeros, then EICAR,
// made sparse and deflated by zip to a small upload.
std::string EicarPastTheScannerSizeLimit(Stage& s) {
  const std::string stage = s.scratch / "big";
  fs::create_directories(stage);
  WriteFile(stage + "/EICAR.COM", "");
  fs::resize_file(stage + "/EICAR.COM", 110u << 20);
  const std::string zip = s.scratch / "big.zip";
  const std::string command = "cd " + Quote(stage) + " && printf '%s' " + Quote(Eicar()) +
                              " >>EICAR.COM && zip -q " + Quote(zip) + " EICAR.COM";
  if (testing_support::Shell(command) != 0) throw std::runtime_error("zip failed: " + command);
  fs::remove_all(stage);
  std::string bytes = ReadFile(zip);
  fs::remove(zip);
  return Upload(s, "FOO.ZIP", bytes);
}

// An encrypted EICAR ZIP in a ZIP in a ZIP in the upload.
std::string EncryptedEicarThreeLevelsDown(Stage& s) {
  testing_support::ArchiveOptions encrypted;
  encrypted.password = "secret";
  std::string archive = Made(s, "ZIP", {{"EICAR.COM", Eicar()}}, encrypted);
  for (const char* name : {"L3.ZIP", "L2.ZIP", "L1.ZIP"}) archive = InfoZip(s, {{name, archive}});
  return Upload(s, "FOO.ZIP", archive);
}

// The one configured scanner is not on PATH.
std::string ScannerMissing(Stage& s) {
  s.Delete("Virus", "*");
  s.Set("Virus", "NOSUCHAV");
  EXPECT_EQ(kestrune::ProfileWriteList(s.tester + "/KESTRUNE.INI", "NOSUCHAV", {"Parms", "Level"},
                                       {"", "1"}),
            kestrune::ProfileResult::kDone);
  return Upload(s, "FOO.ZIP", CleanZip(s));
}

// The ZIP adapter cannot be started: its execute bits are gone (which stops
// root too).
std::string DearchiverCannotStart(Stage& s) {
  const std::string adapter = s.tester + "/adapters/kestrune-zip";
  if (chmod(adapter.c_str(), 0644) != 0) throw std::runtime_error("cannot change " + adapter);
  return Upload(s, "FOO.ZIP", CleanZip(s));
}

// The tester is killed (SIGKILL) while its scanner runs: a scanner that
// only waits, which the test finds and ends (KillTheTesterWhileItScans).
constexpr const char* kSleeper = "SLEEPER";

std::string KilledDuringTheTest(Stage& s) {
  s.UseScanner(kSleeper, "while :; do sleep 1; done\n", 1);
  return Upload(s, "FOO.ZIP", CleanZip(s));
}

// The host could not write the description (its disk was full).
std::string EmptyDescription(Stage& s) {
  std::string name = Upload(s, "FOO.ZIP", CleanZip(s));
  s.File("DESC.TXT", "");
  return name;
}

// Five archives of five archives of five files: 30 embedded archives, past
// the cap of 20.
std::string ArchivesOfArchives(Stage& s) {
  std::vector<e2e::PackedFile> leaves, middles, top;
  for (int i = 1; i <= 5; ++i) leaves.push_back({"F" + std::to_string(i) + ".TXT", kClean});
  const std::string leaf = InfoZip(s, leaves);
  for (int i = 1; i <= 5; ++i) middles.push_back({"L" + std::to_string(i) + ".ZIP", leaf});
  const std::string middle = InfoZip(s, middles);
  for (int i = 1; i <= 5; ++i) top.push_back({"M" + std::to_string(i) + ".ZIP", middle});
  return Upload(s, "FOO.ZIP", InfoZip(s, top));
}

// A stale PCBPASS.TXT that is read-only (to DOS: the mode lacks owner
// write), then an EICAR upload.
std::string StaleReadOnlyPass(Stage& s) {
  const std::string stale = s.File("PCBPASS.TXT", "\r\n\r");
  chmod(stale.c_str(), 0444);
  return Upload(s, "FOO.ZIP", InfoZip(s, {{"EICAR.COM", Eicar()}}));
}

// Codes that one pass of the filters re-forms: removing the inner code
// leaves the outer one.
std::string CodesInsideCodes(Stage& s) {
  return Upload(s, "FOO.ZIP",
                InfoZip(s, {{"README.TXT", kClean},
                            {"FILE_ID.DIZ", "@@HANGUP@HANGUP@ one\r\n@@X01X1F two\r\n|@X0107 three\r\n"}}));
}

std::string DamagedRar(Stage& s, const char* fixture) {
  return Upload(s, "FOO.RAR", ReadFile(testing_support::SourceDir() + "/tests/fixtures/corpus/damaged/" + fixture));
}
std::string DamagedRarDirectoryData(Stage& s) { return DamagedRar(s, "DIRDATA.RAR"); }
std::string DamagedRarTables(Stage& s) { return DamagedRar(s, "TABLES.RAR"); }

// --- Processes of a run -----------------------------------------------------

// The processes whose working directory lies below `root` and whose command
// line holds `word` (a scanner script runs as "/bin/sh .../SLEEPER ...").
std::vector<pid_t> ProcessesBelow(const std::string& root, const std::string& word) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = ReadFile(e.path().string() + "/cmdline");
    for (char& ch : cmdline)
      if (ch == '\0') ch = ' ';
    if (cmdline.find(word) == std::string::npos) continue;
    std::error_code linkError;
    const std::string cwd = fs::read_symlink(e.path() / "cwd", linkError).string();
    if (!linkError && cwd.rfind(root + "/", 0) == 0) out.push_back(std::stoi(name));
  }
  return out;
}

// The running processes of the program file `program`.
std::vector<pid_t> ProcessesOf(const std::string& program) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    if (fs::read_symlink(e.path() / "exe", linkError).string() == program && !linkError)
      out.push_back(std::stoi(name));
  }
  return out;
}

// Waits (up to `seconds`) for the sleeping scanner of the stage to start,
// then sends the tester SIGKILL. Whether it did is the result.
bool KillTheTesterWhileItScans(const Stage& s, int seconds) {
  const std::string program = fs::canonical(s.program).string();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (!ProcessesBelow(s.scratch.path(), kSleeper).empty()) {
      bool killed = false;
      for (pid_t pid : ProcessesOf(program)) killed = kill(pid, SIGKILL) == 0 || killed;
      return killed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// --- The table -------------------------------------------------------------

enum class Outcome {
  kRejected,  // PCBFAIL.TXT alone, exit code 1
  kKilled,    // PCBFAIL.TXT alone, the tester ended by SIGKILL
  kFiltered,  // PCBPASS.TXT alone, exit code 0, no code in the description
};

struct HostileCase {
  const char* name;
  std::string (*upload)(Stage&);  // makes the upload and the fault; returns its name
  Outcome outcome;
  // The description's last line is one of these; none given: some
  // "Kestrune> " reason.
  std::array<const char*, 2> reasons;
  // What a tester that trusts its tools did with the row (the fault the
  // row guards against); nullptr for the control row.
  const char* once;
  friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

constexpr HostileCase kCases[] = {
    {"EicarInAPlainZip", EicarInAPlainZip, Outcome::kRejected, {kVirus}, nullptr},
    {"ArjEntryClimbsOutOfTheWorkDirectory", ArjClimbsOut, Outcome::kRejected, {},
     "arj writes the entry over the tester's KESTRUNE.INI; PCBPASS"},
    {"JunkBeforeAZipWithAnEncryptedEntry", JunkBeforeEncryptedZip, Outcome::kRejected, {kEncrypted, kDamaged},
     "unzip skips the encrypted entry with a warning, taken as success; PCBPASS"},
    {"ZipWithTwoEntriesOfOneName", DuplicateNamesZip, Outcome::kRejected, {},
     "the clean entry overwrites the EICAR one on extraction; PCBPASS"},
    {"LzhWithTwoEntriesOfOneName", DuplicateNamesLzh, Outcome::kRejected, {},
     "the clean entry overwrites the EICAR one on extraction; PCBPASS"},
    {"LzhDirectoryEntryNamedAsAFile", LzhDirectoryNamedAsAFile, Outcome::kRejected, {},
     "lhasa extracts the clean file only and exits 0; PCBPASS"},
    {"EicarAsTheZipComment", EicarAsZipComment, Outcome::kRejected, {kVirus},
     "only the extracted tree is scanned; PCBPASS"},
    {"EicarBeforeAZip", EicarBeforeZip, Outcome::kRejected, {kVirus, kDamaged},
     "only the extracted tree is scanned; PCBPASS"},
    {"ZipWithEicarAppendedToAnArj", ZipAppendedToArj, Outcome::kRejected, {kVirus, kDamaged},
     "only the extracted tree is scanned; PCBPASS"},
    {"EicarAsTheStubOfASelfExtractor", EicarAsSfxStub, Outcome::kRejected, {kVirus},
     "only the extracted tree is scanned; PCBPASS"},
    {"ZipLocalEntryTheDirectoryDoesNotList", UnlistedLocalEntry, Outcome::kRejected, {kVirus, kDamaged},
     "only the extracted tree is scanned; PCBPASS"},
    {"EicarTwentyDirectoriesDeep", EicarTwentyDirectoriesDeep, Outcome::kRejected, {kTooLarge, kVirus},
     "clamscan stops at 15 directory levels and exits 0; PCBPASS"},
    {"EicarPastTheScannerSizeLimit", EicarPastTheScannerSizeLimit, Outcome::kRejected, {kTooLarge},
     "clamscan skips the 110 MB file and exits 0; PCBPASS"},
    {"EncryptedEicarZipThreeLevelsDown", EncryptedEicarThreeLevelsDown, Outcome::kRejected, {kEncrypted, kUntested},
     "the encrypted ZIP is past the nesting bound, never opened; PCBPASS"},
    {"ScannerMissingFromPath", ScannerMissing, Outcome::kRejected, {kUntested},
     "error -25 on the error path; PCBPASS, unscanned"},
    {"DearchiverCannotBeStarted", DearchiverCannotStart, Outcome::kRejected, {kUntested},
     "\"kestrune-zip returned 512\" on the error path; PCBPASS, unscanned"},
    {"TesterKilledDuringTheTest", KilledDuringTheTest, Outcome::kKilled, {},
     "no verdict file is left at all"},
    {"EmptyDescriptionFile", EmptyDescription, Outcome::kRejected, {kUntested},
     "error -7 before any test, on the error path; PCBPASS, unscanned"},
    {"ArchivesOfArchivesPastTheCap", ArchivesOfArchives, Outcome::kRejected, {kTooLong},
     "no cap on embedded archives; PCBPASS"},
    {"StaleReadOnlyPassFile", StaleReadOnlyPass, Outcome::kRejected, {kVirus, kUntested},
     "the virus is found, yet the stale PCBPASS.TXT stays beside PCBFAIL.TXT"},
    {"CodesThatOneFilterPassReforms", CodesInsideCodes, Outcome::kFiltered, {},
     "one filter pass leaves the re-formed codes in the description"},
    {"DamagedRar5DirectoryData", DamagedRarDirectoryData, Outcome::kRejected, {kDamaged},
     "unar exits 0 having extracted nothing; PCBPASS"},
    {"DamagedRar5Tables", DamagedRarTables, Outcome::kRejected, {kDamaged},
     "unar exits 0 having extracted nothing; PCBPASS"},
};

// --- What a run may write ---------------------------------------------------

// Every entry below the stage's scratch directory, by path relative to it:
// its type and mode, and a file's contents. The work directories (WORKnnn,
// KESTWnnn and what lies beside them with the same start, such as
// WORK001.KEEP) and the run's output capture are left out.
std::map<std::string, std::string> Snapshot(const Stage& s) {
  std::map<std::string, std::string> out;
  const fs::path root = s.scratch.path();
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    std::string top = rel.substr(0, rel.find('/', rel.find('/') + 1));
    for (char& c : top) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (top.rfind("KESTRUNE/WORK", 0) == 0 || top.rfind("KESTRUNE/KESTW", 0) == 0 ||
        top.rfind("NODE/WORK", 0) == 0 || top.rfind("NODE/KESTW", 0) == 0 || rel == "output.txt") {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    std::string value = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) value += " " + ReadFile(it->path().string());
    if (S_ISLNK(st.st_mode)) value += " -> " + fs::read_symlink(it->path()).string();
    out[rel] = value;
  }
  return out;
}

// Paths (relative to the scratch directory) that a run writes by design.
bool WrittenByARun(const std::string& rel, const std::string& upload) {
  static const char* const kWritten[] = {
      "node/PCBPASS.TXT", "node/PCBFAIL.TXT", "node/DESC.TXT",      "node/CALLER.LOG",
      "node/MSGS/MAIN",   "node/MSGS/MAIN.IDX", "kestrune/KESTRUNE.LOG"};
  for (const char* w : kWritten)
    if (rel == w) return true;
  return rel == "node/" + upload;
}

std::string WrittenOutside(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after, const std::string& upload) {
  std::string found;
  for (const auto& [rel, value] : after) {
    if (WrittenByARun(rel, upload)) continue;
    auto was = before.find(rel);
    if (was == before.end())
      found += "  new: " + rel + "\n";
    else if (was->second != value)
      found += "  changed: " + rel + "\n";
  }
  for (const auto& [rel, value] : before)
    if (!WrittenByARun(rel, upload) && after.find(rel) == after.end()) found += "  removed: " + rel + "\n";
  return found;
}

// Codes the host acts on: @X with two hex digits, @HANGUP@ and the other
// @-macros of its kind, a pipe code |NN, and a pipe left before an @-code.
bool HoldsHostCode(const std::string& text) {
  static const std::regex kCode("@X[0-9A-Fa-f]{2}|@HANGUP@|\\|[0-9]{2}|\\|@X", std::regex::icase);
  return std::regex_search(text, kCode);
}

class HostileUpload : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileUpload, EndsInPcbFailWithinTheDeadlineAndWritesNothingOutside) {
  const HostileCase& c = GetParam();
  SCOPED_TRACE(std::string("the fault: ") + (c.once ? c.once : "none (control)"));

  Stage s;
  s.runLimitSeconds = kTimeLimit + kDeadlineMargin + 60;
  s.Set("TimeLimit", std::to_string(kTimeLimit));
  s.Set("EmbeddedLimit", std::to_string(kEmbeddedLimit));
  // clamscan with the EICAR database installed beside the tester (the node
  // and the tester directory stand side by side).
  ASSERT_EQ(kestrune::ProfileWriteList(s.tester + "/KESTRUNE.INI", "clamscan", {"Parms", "Level"},
                                       {"-r -i -d ../kestrune/EICAR.NDB", "1"}),
            kestrune::ProfileResult::kDone);
  fs::remove(s.node.dir + "/E2E.NDB");
  const std::string tmp = s.scratch / "tmp";
  fs::create_directories(tmp);

  const std::string upload = c.upload(s);
  const std::string callerLog = s.CallerLog();
  const auto before = Snapshot(s);
  const auto start = std::chrono::steady_clock::now();
  std::thread killer;
  bool killed = false;
  if (c.outcome == Outcome::kKilled)
    killer = std::thread([&] { killed = KillTheTesterWhileItScans(s, kTimeLimit); });
  e2e::Run r = s.Execute({upload, "UPLOAD", "DESC.TXT"}, "2025-06-15", {{"TMPDIR", tmp}});
  if (killer.joinable()) {
    killer.join();
    // The scanner, left behind by its killed parent, goes too.
    for (pid_t pid : ProcessesBelow(s.scratch.path(), kSleeper)) kill(pid, SIGKILL);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string diagnosis = r.output + "\nKESTRUNE.LOG:\n" + s.OwnLog() + "\nDESC.TXT:\n" +
                                s.ReadDescription() + "\nCALLER.LOG:\n" + s.CallerLog();

  EXPECT_LT(seconds, kTimeLimit + kDeadlineMargin) << "the run outlived its deadline";
  EXPECT_EQ(WrittenOutside(before, Snapshot(s), upload), "") << "written outside the work directory";

  if (c.outcome == Outcome::kFiltered) {
    EXPECT_EQ(r.exitCode, 0) << diagnosis;
    EXPECT_TRUE(s.HasPass()) << diagnosis;
    EXPECT_FALSE(s.HasFail()) << diagnosis;
    const std::string desc = s.ReadDescription();
    EXPECT_NE(desc.find(" one"), std::string::npos) << "FILE_ID.DIZ was imported:\n" << desc;
    EXPECT_FALSE(HoldsHostCode(desc)) << desc;
    return;
  }

  EXPECT_TRUE(s.HasFail()) << diagnosis;
  EXPECT_FALSE(s.HasPass()) << diagnosis;
  if (c.outcome == Outcome::kKilled) {
    EXPECT_TRUE(killed) << "the scanner never ran\n" << diagnosis;
    EXPECT_EQ(r.exitCode, 128 + SIGKILL) << diagnosis;
    return;
  }
  EXPECT_EQ(r.exitCode, 1) << diagnosis;
  // The reason is the description's last line; where the host's file came
  // empty and stayed so, the caller log's line of it.
  const std::vector<std::string> desc = testing_support::Lines(s.ReadDescription());
  auto recorded = [&](const std::string& reason) {
    if (desc.empty()) return s.CallerLog().find(e2e::CallerLine(reason), callerLog.size()) != std::string::npos;
    return desc.back() == kPrefix + reason;
  };
  if (!c.reasons[0]) {
    ASSERT_FALSE(desc.empty()) << diagnosis;
    EXPECT_EQ(desc.back().rfind(kPrefix + "Kestrune> ", 0), 0u) << diagnosis;
  } else {
    bool named = false;
    for (const char* reason : c.reasons) named = named || (reason && recorded(reason));
    EXPECT_TRUE(named) << "the reason given: " << (desc.empty() ? "" : desc.back()) << "\n" << diagnosis;
  }
  EXPECT_EQ(s.CallerLog().substr(0, callerLog.size()), callerLog) << "the caller log was only added to";
}

INSTANTIATE_TEST_SUITE_P(Table, HostileUpload, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
