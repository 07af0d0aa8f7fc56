// The board mode as each board runs it: the command line the README gives
// for the board, its variables substituted as the board substitutes them,
// run in the board's working directory with its environment, and the result
// read back as the board reads it. Then the report of a PCBoard run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/installed_tester.h"
#include "tests/support/json_schema.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::Eicar;
using testing_support::Exists;
using testing_support::InstalledTester;
using testing_support::ReadFile;
using testing_support::ReportSchema;
using testing_support::SchemaFaults;
using testing_support::ScratchDir;
using testing_support::Shell;
using testing_support::WriteFile;

// Replaces each variable of a board's command line by its value.
std::string Substitute(std::string line, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + value.size()))
      line.replace(at, name.size(), value);
  }
  return line;
}

// Runs a program in `cwd` with exactly the environment `env` (as a board
// that starts its tester does, nothing of the test's own); its output goes
// to `out`. The exit status, or -1 when it did not exit.
pid_t Start(const std::string& cwd, const std::vector<std::string>& argv,
            const std::vector<std::string>& env, const std::string& out) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    FILE* f = std::fopen(out.c_str(), "w");
    if (!f || dup2(fileno(f), 1) < 0 || dup2(fileno(f), 2) < 0) _exit(126);
    FILE* in = std::fopen("/dev/null", "r");
    if (!in || dup2(fileno(in), 0) < 0) _exit(126);
    std::vector<char*> a, e;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    e.push_back(nullptr);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  return pid;
}

int Spawn(const std::string& cwd, const std::vector<std::string>& argv,
          const std::vector<std::string>& env, const std::string& out) {
  pid_t pid = Start(cwd, argv, env, out);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* const kPath = "PATH=/usr/local/bin:/usr/bin:/bin";

// The arguments the README gives for ENiGMA's command scanner.
std::vector<std::string> DocumentedEnigmaArgs() {
  const std::string readme = ReadFile(testing_support::SourceDir() + "/README.md");
  const size_t at = readme.find("[ \"--board\", \"enigma\"");
  if (at == std::string::npos) return {};
  return json::parse(readme.substr(at, readme.find('\n', at) - at)).get<std::vector<std::string>>();
}

// A ZIP upload made with Info-ZIP.
void MakeZip(const std::string& path, const std::map<std::string, std::string>& files) {
  ScratchDir src;
  std::string names;
  for (const auto& [name, data] : files) {
    WriteFile(src / name, data);
    names += " " + name;
  }
  ASSERT_EQ(Shell("cd " + src.path() + " && zip -q -X " + path + names), 0);
}

// A system with the tester installed as the README says: the program and
// its files in one directory (no KESTRUNE_HOME), ClamAV scanning with the
// one EICAR signature, found from the run's directory beside the work
// directories. Each board's own directories lie beside it.
struct Installed {
  Installed() {
    fs::copy_file(testing_support::TesterPath(), t.tester + "/kestrune");
    // The archive lister the tester runs stands beside it.
    fs::copy_file(testing_support::BinaryDir() + "/kestrune-inventory",
                  t.tester + "/kestrune-inventory");
    t.SetIni("Parms=-r -i", "Parms=-r -i -d ../EICAR.NDB");
    // The report of every run, in the directory the board runs the tester in.
    t.SetIni("Report=", "Report=KESTRUNE.JSN");
  }
  std::string Tester() const { return t.tester + "/kestrune"; }
  InstalledTester t;
};

enum class Upload { kClean, kVirus, kUntested };
const char* UploadName(Upload u) {
  return u == Upload::kClean ? "clean" : u == Upload::kVirus ? "virus" : "untested";
}

// What a board found after its tester ran.
struct Outcome {
  bool accepted;
  std::string said;  // the board's own word for it
};

// The line the README gives the sysop of a board (the first that starts
// the tester for it, a line of its own), with the tester's path of this test.
std::string DocumentedLine(const Installed& i, const std::string& board) {
  const std::string readme = ReadFile(testing_support::SourceDir() + "/README.md");
  const std::string installed = "/opt/kestrune/kestrune";
  const size_t at = readme.find(installed + " --board " + board + " ");
  if (at == std::string::npos) return {};
  const size_t start = readme.rfind('\n', at) + 1;
  std::string line = readme.substr(start, readme.find('\n', at) - start);
  EXPECT_EQ(line.rfind("    ", 0), 0u) << "not a line of its own: " << line;
  line = line.substr(line.find_first_not_of(' '));
  if (line.rfind("UPLOAD_CMD = ", 0) == 0) line = line.substr(13);  // wwiv.ini's key
  return i.Tester() + line.substr(installed.size());
}

// One board: where its files and its tester's directory are, how it runs
// the line the README gives for it, and how it reads the result.
struct Board {
  const char* name;
  // The upload's directory and name under the board's root, and the
  // directory the board runs the tester in.
  const char* uploadDir;
  const char* uploadName;
  const char* cwd;
  // Runs the tester on the upload; the exit status.
  int (*run)(const Installed&, const std::string& root, const std::string& out);
  // The board's reading of the result.
  Outcome (*read)(const std::string& root, int status);
  const char* passed;
  const char* rejected;
  const char* untested;
};

// Synchronet (SCFG, File Options, Testable Files, Command Line), the line
// of the README. It writes the description and the name into the node
// directory first, runs the line through the shell in the node directory,
// removes the file on any exit code but 0 and reads neither file back.
int RunSynchronet(const Installed& i, const std::string& root, const std::string& out) {
  const std::string node = root + "/node1/";
  const std::string file = root + "/files/uploads/newtool.zip";
  WriteFile(node + "sbbsfile.des", "A new tool");
  WriteFile(node + "sbbsfile.nam", "newtool.zip");
  const std::string line =
      Substitute(DocumentedLine(i, "synchronet"), {{"%n", node}, {"%#", "1"}, {"%f", file}});
  EXPECT_EQ(line, i.Tester() + " --board synchronet --description " + node +
                      "sbbsfile.des --node 1 " + file);
  int status = Spawn(node, {"/bin/sh", "-c", line},
                     {kPath, "SBBSCTRL=" + root + "/ctrl/", "SBBSNODE=" + node, "HOME=" + root},
                     out);
  if (status != 0) fs::remove(file);
  return status;
}
Outcome ReadSynchronet(const std::string& root, int status) {
  const std::string node = root + "/node1/";
  std::string des = ReadFile(node + "sbbsfile.des");
  EXPECT_EQ(ReadFile(node + "sbbsfile.nam"), "newtool.zip");
  if (status == 0) {
    // A version that reads the description back finds the archive's own,
    // with the statistics line of the sample configuration (NumFiles, Date).
    EXPECT_EQ(des.rfind("New tool 2.0 for sysops\nwith help\nFiles: 2  New: ", 0), 0u) << des;
    EXPECT_TRUE(Exists(root + "/files/uploads/newtool.zip"));
  } else {
    EXPECT_EQ(des, "A new tool");
    EXPECT_FALSE(Exists(root + "/files/uploads/newtool.zip"));
  }
  return {status == 0, status == 0 ? "accepted" : "failed, removed"};
}

// Mystic (File Base Settings: Test Uploads Yes, Pass Level 0, Command Line),
// the line of the README: %3 is the file's full path; the line runs from Mystic's directory; the
// exit code must equal the pass level.
int RunMystic(const Installed& i, const std::string& root, const std::string& out) {
  const std::string line =
      Substitute(DocumentedLine(i, "mystic"), {{"%3", root + "/files/uploads/NEWTOOL.ZIP"}});
  return Spawn(root, {"/bin/sh", "-c", line}, {kPath, "HOME=" + root, "mysticbbs=" + root},
               out);
}
Outcome ReadMystic(const std::string&, int status) {
  const int passLevel = 0;
  return {status == passLevel, status == passLevel ? "passed" : "failed"};
}

// ENiGMA (fileBase.scanning, a command scanner), the arguments of the
// README, run without a shell from the board's directory; 0 clean, 1 infected,
// any other code an error that holds the file for the sysop.
int RunEnigma(const Installed& i, const std::string& root, const std::string& out) {
  const std::map<std::string, std::string> vars = {
      {"{filePath}", root + "/file_base/uploads/newtool.zip"}, {"{fileName}", "newtool.zip"}};
  std::vector<std::string> argv = {i.Tester()};
  const std::vector<std::string> args = DocumentedEnigmaArgs();
  EXPECT_EQ(args, (std::vector<std::string>{"--board", "enigma", "{filePath}"}));
  for (const std::string& a : args) argv.push_back(Substitute(a, vars));
  return Spawn(root, argv, {kPath, "HOME=" + root, "NODE_ENV=production"}, out);
}
Outcome ReadEnigma(const std::string&, int status) {
  if (status == 0) return {true, "clean"};
  return {false, status == 1 ? "infected" : "error, held"};
}

// WWIV (wwiv.ini, UPLOAD_CMD), the line of the README: %1 the chain file, %2 the directory, %3 the file name, %4 the port; the
// exit code is ignored: the upload is accepted when the file is still there.
int RunWwiv(const Installed& i, const std::string& root, const std::string& out) {
  WriteFile(root + "/chain.txt", "1\nJOHN CALLER\n");
  const std::string line = Substitute(
      DocumentedLine(i, "wwiv"),
      {{"%1", root + "/chain.txt"}, {"%2", root + "/dloads/sysop/"}, {"%3", "NEWTOOL.ZIP"},
       {"%4", "0"}});
  return Spawn(root, {"/bin/sh", "-c", line}, {kPath, "HOME=" + root, "WWIV_INSTANCE=1"}, out);
}
Outcome ReadWwiv(const std::string& root, int) {
  const bool there = Exists(root + "/dloads/sysop/NEWTOOL.ZIP");
  return {there, there ? "kept" : "gone"};
}

// Any other board or script, the line of the README.
int RunGeneric(const Installed& i, const std::string& root, const std::string& out) {
  const std::string line =
      Substitute(DocumentedLine(i, "generic"), {{"/path/to/upload.zip", root + "/incoming/tool.zip"}});
  EXPECT_EQ(line, i.Tester() + " --board generic " + root + "/incoming/tool.zip");
  return Spawn(root, {"/bin/sh", "-c", line}, {kPath, "HOME=" + root}, out);
}
Outcome ReadGeneric(const std::string&, int status) {
  return {status == 0, status == 0 ? "0" : std::to_string(status)};
}

const Board kBoards[] = {
    {"synchronet", "files/uploads", "newtool.zip", "node1", RunSynchronet, ReadSynchronet,
     "accepted", "failed, removed", "failed, removed"},
    {"mystic", "files/uploads", "NEWTOOL.ZIP", "", RunMystic, ReadMystic, "passed", "failed",
     "failed"},
    {"enigma", "file_base/uploads", "newtool.zip", "", RunEnigma, ReadEnigma, "clean", "infected",
     "error, held"},
    {"wwiv", "dloads/sysop", "NEWTOOL.ZIP", "", RunWwiv, ReadWwiv, "kept", "gone", "gone"},
    {"generic", "incoming", "tool.zip", "", RunGeneric, ReadGeneric, "0", "1", "2"},
};

TEST(BoardsProcess, EachBoardRunsItsLineAndReadsTheVerdictItsWay) {
  const json schema = ReportSchema();
  for (const Board& b : kBoards) {
    for (Upload u : {Upload::kClean, Upload::kVirus, Upload::kUntested}) {
      SCOPED_TRACE(std::string(b.name) + ", " + UploadName(u) + " upload");
      Installed i;
      const std::string root = i.t.scratch / b.name;
      fs::create_directories(root + "/" + b.cwd);
      const std::string upload = root + "/" + b.uploadDir + "/" + b.uploadName;
      fs::create_directories(root + "/" + b.uploadDir);
      std::map<std::string, std::string> files = {
          {"FILE_ID.DIZ", "New tool 2.0 for sysops\r\nwith help\r\n"}, {"TOOL.EXE", "MZ tool"}};
      if (u == Upload::kVirus) files["EICAR.COM"] = Eicar();
      if (u == Upload::kUntested) i.t.SetIni("Virus=", "Virus=kestrune-no-such-scanner");
      MakeZip(upload, files);
      const std::string bytes = ReadFile(upload);
      const std::string out = i.t.scratch / "board-output.txt";

      const int status = b.run(i, root, out);
      const Outcome o = b.read(root, status);
      SCOPED_TRACE("the tester said: " + ReadFile(out));
      const int expected = u == Upload::kClean ? 0 : u == Upload::kVirus ? 1 : 2;
      EXPECT_EQ(status, expected);
      EXPECT_EQ(o.accepted, u == Upload::kClean);
      EXPECT_EQ(o.said, u == Upload::kClean  ? b.passed
                        : u == Upload::kVirus ? b.rejected
                                              : b.untested);

      // The report of the run, where the board ran the tester.
      const std::string reportText = ReadFile(root + "/" + b.cwd + "/KESTRUNE.JSN");
      ASSERT_FALSE(reportText.empty());
      const json report = json::parse(reportText);
      EXPECT_EQ(SchemaFaults(schema, report), std::vector<std::string>());
      EXPECT_EQ(report["mode"], b.name);
      EXPECT_EQ(report["verdict"], u == Upload::kClean  ? "pass"
                                   : u == Upload::kVirus ? "fail"
                                                         : "untested");
      EXPECT_EQ(report["upload"]["name"], b.uploadName);
      EXPECT_EQ(report["upload"]["size"], bytes.size());
      EXPECT_EQ(report["upload"]["sha256"].get<std::string>().size(), 64u);
      EXPECT_EQ(report["reason"], u == Upload::kClean  ? ""
                                  : u == Upload::kVirus ? "Kestrune> POSSIBLE VIRUS INFECTION!!"
                                                        : "Kestrune> Upload could not be tested");
      if (u == Upload::kClean) {
        EXPECT_EQ(report["contents"]["files"], 2);
      }

      // WWIV's rejected upload is kept, with the reason beside it.
      const std::string quarantine = i.t.tester + "/QUARANTINE/" + b.uploadName;
      if (b.read == ReadWwiv && u != Upload::kClean) {
        EXPECT_EQ(ReadFile(quarantine), bytes);
        EXPECT_NE(ReadFile(quarantine + ".reason").find(report["reason"].get<std::string>()),
                  std::string::npos);
        EXPECT_EQ(report["quarantine"], quarantine);
      } else {
        EXPECT_FALSE(Exists(quarantine));
      }
      // A scanner that is not installed is logged; the run leaves no work
      // directory behind.
      const std::string log = i.t.OwnLog();
      EXPECT_EQ(log.find("Cannot find kestrune-no-such-scanner") != std::string::npos,
                u == Upload::kUntested)
          << log;
      for (const auto& e : fs::directory_iterator(i.t.tester))
        EXPECT_NE(e.path().filename().string().rfind("WORK", 0), 0u) << e.path();
    }
  }
}

// Runs of uploads without a node number, at the same time: each has a work
// directory of its own, and each scanner sees its own upload only.
TEST(BoardsProcess, RunsAtTheSameTimeNeverShareAWorkDirectory) {
  Installed i;
  // A scanner that writes what its work directory holds, and waits a moment
  // so that the runs overlap. It may write only in its work tree: the note
  // goes into its temporary directory, and the test reads it while the
  // scanner waits.
  WriteFile(i.t.tester + "/listscan",
            "#!/bin/sh\nls -R \"$1\" >\"$TMPDIR/SEEN.part\"\necho \"$1\" >>\"$TMPDIR/SEEN.part\"\n"
            "mv \"$TMPDIR/SEEN.part\" \"$TMPDIR/SEEN\"\nsleep 2\nexit 0\n");
  ASSERT_EQ(Shell("chmod +x " + i.t.tester + "/listscan"), 0);
  i.t.SetIni("Virus=", "Virus=listscan");
  // Its section: the exit code 99 would mean a virus.
  WriteFile(i.t.tester + "/KESTRUNE.INI",
            ReadFile(i.t.tester + "/KESTRUNE.INI") + "[listscan]\r\nParms=\r\nLevel=99\r\n");
  constexpr int kRuns = 4;
  std::vector<pid_t> pids;
  for (int n = 0; n < kRuns; ++n) {
    const std::string upload = i.t.scratch / ("UP" + std::to_string(n) + ".ZIP");
    MakeZip(upload, {{"FILE" + std::to_string(n) + ".TXT", "text"}});
    pid_t pid = fork();
    if (pid == 0) {
      _exit(Spawn(i.t.scratch.path(), {i.Tester(), "--board", "mystic", upload},
                  {kPath}, i.t.scratch / ("out" + std::to_string(n))));
    }
    pids.push_back(pid);
  }
  // Every note, read while the runs go on.
  std::map<std::string, std::string> notes;  // path -> what it said
  std::vector<int> statuses(pids.size(), -1);
  for (int waited = 0; waited < 6000; ++waited) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(i.t.tester, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().filename() == "SEEN" && !notes.count(it->path()))
        notes[it->path()] = ReadFile(it->path());
    }
    bool running = false;
    for (size_t n = 0; n < pids.size(); ++n) {
      if (statuses[n] >= 0) continue;
      int status = 0;
      if (waitpid(pids[n], &status, WNOHANG) == pids[n]) {
        statuses[n] = status;
      } else {
        running = true;
      }
    }
    if (!running) break;
    usleep(10000);
  }
  for (size_t n = 0; n < pids.size(); ++n) {
    ASSERT_GE(statuses[n], 0) << "run " << n << " did not end";
    EXPECT_TRUE(WIFEXITED(statuses[n]) && WEXITSTATUS(statuses[n]) == 0)
        << ReadFile(i.t.scratch / ("out" + std::to_string(n))) << i.t.OwnLog();
  }
  std::set<std::string> dirs;
  int listings = 0;
  for (const auto& [path, text] : notes) {
    ++listings;
    int files = 0;
    for (int n = 0; n < kRuns; ++n)
      if (text.find("FILE" + std::to_string(n) + ".TXT") != std::string::npos) ++files;
    EXPECT_EQ(files, 1) << text;
    dirs.insert(text.substr(text.rfind('\n', text.size() - 2) + 1));
  }
  EXPECT_EQ(listings, kRuns);
  EXPECT_EQ(dirs.size(), static_cast<size_t>(kRuns));
}

// The report of a run of the host's own command line (Report= in
// KESTRUNE.INI, in the node's directory), for a virus and for an upload
// whose scanner is not installed.
TEST(BoardsProcess, APcboardRunWritesItsReportToo) {
  struct Case {
    const char* name;
    bool virus;
    bool scannerMissing;
    const char* verdict;
    int accepted;  // -1: as the host was told (the driver decides)
  } cases[] = {
      {"clean", false, false, "pass", 1},
      {"virus", true, false, "fail", 0},
      {"scanner missing", false, true, "untested", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledTester t;
    t.SetIni("Report=", "Report=KESTRUNE.JSN");
    if (c.scannerMissing) t.SetIni("Virus=", "Virus=kestrune-no-such-scanner");
    std::map<std::string, std::string> files = {{"README.TXT", "read me"}};
    if (c.virus) files["EICAR.COM"] = Eicar();
    MakeZip(t.node.dir + "/UPLOAD.ZIP", files);
    WriteFile(t.node.dir + "/DESC.TXT", "UPLOAD.ZIP       1234  03-07-95  A caller's text\r\n");
    const int status = t.Run({"UPLOAD.ZIP", "UPLOAD", "DESC.TXT"});
    const json report = json::parse(ReadFile(t.node.dir + "/KESTRUNE.JSN"));
    EXPECT_EQ(SchemaFaults(ReportSchema(), report), std::vector<std::string>());
    EXPECT_EQ(report["mode"], "pcboard");
    EXPECT_EQ(report["verdict"], c.verdict);
    // What the host was told agrees with the report.
    const bool passFile = Exists(t.node.dir + "/PCBPASS.TXT");
    EXPECT_NE(passFile, Exists(t.node.dir + "/PCBFAIL.TXT")) << t.Output();
    EXPECT_EQ(report["accepted"], passFile);
    if (c.accepted >= 0) {
      EXPECT_EQ(passFile, c.accepted == 1);
    }
    EXPECT_EQ(status, passFile ? 0 : 1);
    EXPECT_EQ(report["upload"]["name"], "UPLOAD.ZIP");
    EXPECT_NE(report["description"].get<std::string>().find("A caller's text"),
              std::string::npos);
  }
}


// The duplicate checker stand-in as DUBRASK.EXE, with JANE SYSOP privileged.
void UseDubrask(Installed& i) {
  i.t.SetIni("Plugins=", "Plugins=Dubrask");
  i.t.SetIni("Privilege=", "Privilege=Yes");
  i.t.SetIni("PrivNoDupe=", "PrivNoDupe=Yes");
  WriteFile(i.t.tester + "/PRIVILEG.PCB", "JANE SYSOP\r\n");
  fs::copy_file(testing_support::TestProgram("fakedubrask"), i.t.tester + "/DUBRASK.EXE");
  fs::permissions(i.t.tester + "/DUBRASK.EXE", fs::perms::owner_all);
}

// The caller's description, the duplicate checker, and the runs that end
// before the tests: each has its exit code and its report, and an upload
// that was not tested is never passed.
TEST(BoardsProcess, TheCallersDescriptionAndTheRunsThatCannotTest) {
  struct Case {
    const char* name;
    std::vector<std::string> options;  // before the upload
    const char* typed;                 // the caller's description
    void (*prepare)(Installed&);
    int status;
    const char* verdict;
    const char* reason;
    std::vector<std::string> env = {};  // beside PATH
  } cases[] = {
      {"a forbidden word in the caller's description", {}, "a cracked game",
       [](Installed& i) {
         WriteFile(i.t.tester + "/KEYWORDS.PCB", "\"cracked\"\r\n");
       },
       1, "fail", "Kestrune> \"cracked\" found in description"},
      {"the same word in the archive's FILE_ID.DIZ only", {}, "a game",
       [](Installed& i) { WriteFile(i.t.tester + "/KEYWORDS.PCB", "\"sysops\"\r\n"); }, 1,
       "fail", "Kestrune> \"sysops\" found in description"},
      {"KEYWORDS.PCB missing", {}, "a game",
       [](Installed& i) { fs::remove(i.t.tester + "/KEYWORDS.PCB"); }, 2, "untested",
       "Kestrune> Upload could not be tested"},
      {"no KESTRUNE.INI", {}, "a game",
       [](Installed& i) { fs::remove(i.t.tester + "/KESTRUNE.INI"); }, 2, "untested",
       "Kestrune> Upload could not be tested"},
      {"an unknown board", {"--board", "pcboard"}, "a game", [](Installed&) {}, 2, "untested",
       "Kestrune> no board is called pcboard"},
      // The duplicate checker, whose DUBRASK.RES lies in the run's own
      // directory; a privileged caller (--user) is exempt from it.
      {"a duplicate", {}, "a game", UseDubrask, 1, "fail", "Kestrune> Too many duplicate files",
       {"FAKEDUBRASK_RESULT=Failed"}},
      {"a duplicate of a privileged caller", {"--board", "mystic", "--user", "Jane Sysop"},
       "a game", UseDubrask, 0, "pass", "", {"FAKEDUBRASK_RESULT=Failed"}},
      {"no verdict of the duplicate checker", {}, "a game", UseDubrask, 2, "untested",
       "Kestrune> Upload could not be tested"},
      {"a work directory that cannot be made", {}, "a game",
       [](Installed& i) { i.t.SetIni("DataPath=", "DataPath=/nonexistent/kestrune/WORK"); }, 2,
       "untested", "Kestrune> Upload could not be tested"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installed i;
    c.prepare(i);
    const std::string upload = i.t.scratch / "game.zip";
    MakeZip(upload, {{"FILE_ID.DIZ", "New tool 2.0 for sysops\r\n"}, {"GAME.EXE", "MZ game"}});
    const std::string des = i.t.scratch / "caller.des";
    WriteFile(des, c.typed);
    std::vector<std::string> argv = {i.Tester()};
    std::vector<std::string> options = c.options;
    if (options.empty()) options = {"--board", "synchronet"};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const std::string& a : {std::string("--description"), des, std::string("--report"),
                                 i.t.scratch / "report.json", upload})
      argv.push_back(a);
    const std::string out = i.t.scratch / "out.txt";
    std::vector<std::string> env = c.env;
    env.push_back(kPath);
    EXPECT_EQ(Spawn(i.t.scratch.path(), argv, env, out), c.status) << ReadFile(out) << i.t.OwnLog();
    const json report = json::parse(ReadFile(i.t.scratch / "report.json"));
    EXPECT_EQ(SchemaFaults(ReportSchema(), report), std::vector<std::string>());
    EXPECT_EQ(report["verdict"], c.verdict);
    EXPECT_EQ(report["reason"], c.reason);
    EXPECT_EQ(report["accepted"], c.status == 0);
    // The caller's text stays as it was after a rejection; after a pass it
    // is the archive's own.
    EXPECT_EQ(ReadFile(des).rfind(c.status == 0 ? "New tool 2.0 for sysops\n" : c.typed, 0), 0u);
    EXPECT_TRUE(Exists(upload));
  }
}


// A termination request while a scanner runs: the upload was not tested
// to the end, so WWIV's copy goes into the quarantine as well.
TEST(BoardsProcess, ATerminationRequestIsNoPass) {
  Installed i;
  // The scanner may write only in its work tree: it marks its start there.
  WriteFile(i.t.tester + "/slowscan", "#!/bin/sh\n: >\"$1/STARTED\"\nsleep 60\nexit 0\n");
  ASSERT_EQ(Shell("chmod +x " + i.t.tester + "/slowscan"), 0);
  i.t.SetIni("Virus=", "Virus=slowscan");
  const std::string dir = i.t.scratch / "dloads";
  fs::create_directories(dir);
  MakeZip(dir + "/SLOW.ZIP", {{"README.TXT", "text"}});
  pid_t pid = Start(i.t.scratch.path(),
                    {i.Tester(), "--board", "wwiv", "--report", "report.json", dir + "/",
                     "SLOW.ZIP"},
                    {kPath}, i.t.scratch / "out.txt");
  ASSERT_GT(pid, 0);
  auto started = [&] {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(i.t.tester, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().filename() == "STARTED") return true;
    }
    return false;
  };
  for (int n = 0; n < 3000 && !started(); ++n) usleep(20000);
  EXPECT_TRUE(started()) << "the scanner never started";
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << ReadFile(i.t.scratch / "out.txt");
  const json report = json::parse(ReadFile(i.t.scratch / "report.json"));
  EXPECT_EQ(report["verdict"], "untested");
  EXPECT_EQ(report["reason"], "Kestrune> Testing was interrupted");
  EXPECT_FALSE(Exists(dir + "/SLOW.ZIP"));
  EXPECT_TRUE(Exists(i.t.tester + "/QUARANTINE/SLOW.ZIP"));
}


// Two rejected uploads of one name: the second is kept beside the first.
TEST(BoardsProcess, TheQuarantineKeepsEveryRejectedUpload) {
  Installed i;
  const std::string dir = i.t.scratch / "dloads";
  const std::string quarantine = i.t.tester + "/QUARANTINE/GAME.ZIP";
  std::string first;
  for (int n = 0; n < 2; ++n) {
    fs::create_directories(dir);
    MakeZip(dir + "/GAME.ZIP", {{"EICAR.COM", Eicar()}, {"N" + std::to_string(n), "x"}});
    const std::string bytes = ReadFile(dir + "/GAME.ZIP");
    if (n == 0) first = bytes;
    EXPECT_EQ(Spawn(i.t.scratch.path(), {i.Tester(), "--board", "wwiv", dir, "GAME.ZIP"}, {kPath},
                    i.t.scratch / "out.txt"),
              1);
    EXPECT_FALSE(Exists(dir + "/GAME.ZIP"));
    EXPECT_EQ(ReadFile(n == 0 ? quarantine : quarantine + ".1"), bytes);
  }
  EXPECT_EQ(ReadFile(quarantine), first);
  EXPECT_TRUE(Exists(quarantine + ".reason"));
  EXPECT_TRUE(Exists(quarantine + ".1.reason"));
}

}  // namespace
