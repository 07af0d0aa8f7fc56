// The executor: redirection syntax, argument splitting, program resolution,
// batch files and the interpreter record, and the statuses of real children
// (the small programs in the build's test-programs directory).
#include "shared/executor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/landlock.h"
#include "tests/support/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::TestProgram;
using testing_support::WriteFile;

// ---------------------------------------------------------------------------
// ParseRedirections

struct RedirCase {
  const char* text;
  const char* tail;
  const char* input;
  const char* output;
  const char* error;
  bool syntaxError;
};

TEST(ParseRedirectionsTest, Table) {
  const RedirCase cases[] = {
      {"a b", "a b", "", "", "", false},
      {"", "", "", "", "", false},
      // The blank before '<' stays in the tail.
      {"-t x.zip <NUL", "-t x.zip ", "NUL", "", "", false},
      {"x >out.txt", "x ", "", "out.txt", "", false},
      {"x > out.txt", "x ", "", "out.txt", "", false},
      {"x>out.txt", "x", "", "out.txt", "", false},
      {"x >>log.txt", "x ", "", ">log.txt", "", false},
      {"x >>  log.txt", "x ", "", ">log.txt", "", false},
      {"x >&err.txt", "x ", "", "", "err.txt", false},
      {"x >& err.txt", "x ", "", "", "err.txt", false},
      {"x >&>err.txt", "x ", "", "", ">err.txt", false},
      {"x\t>\tout", "x\t", "", "out", "", false},
      {"x <in >out >&err", "x ", "in", "out", "err", false},
      {"x >&>err >>out <in", "x ", "in", ">out", ">err", false},
      {"x >out<in", "x ", "in", "out", "", false},
      // DOS paths and native paths are names.
      {"x >C:\\WORK\\LIST.TXT", "x ", "", "C:\\WORK\\LIST.TXT", "", false},
      {"x > work/sub/list.txt", "x ", "", "work/sub/list.txt", "", false},
      // The name ends at a terminator; what follows and is no '<' or '>'
      // ends the reading and is dropped.
      {"x >out junk more", "x ", "", "out", "", false},
      {"x >out;junk", "x ", "", "out", "", false},
      {"x >out+more", "x ", "", "out", "", false},
      {"x >out,a=b", "x ", "", "out", "", false},
      {"x >out junk >other", "x ", "", "out", "", false},
      {"x >out|more", "x ", "", "out", "", false},
      // Empty names.
      {"x >", "x ", "", "", "", true},
      {"x > ", "x ", "", "", "", true},
      {"x <", "x ", "", "", "", true},
      {"x >&", "x ", "", "", "", true},
      {"x >>", "x ", "", "", "", true},
      {"x >;a", "x ", "", "", "", true},
      {"x > |a", "x ", "", "", "", true},
      // A stream redirected twice.
      {"x >a >b", "x ", "", "a", "", true},
      {"x >a >>b", "x ", "", "a", "", true},
      {"x <a <b", "x ", "a", "", "", true},
      {"x >&a >&>b", "x ", "", "", "a", true},
  };
  for (const RedirCase& c : cases) {
    SCOPED_TRACE(c.text);
    Redirections r = ParseRedirections(c.text);
    EXPECT_EQ(r.syntaxError, c.syntaxError);
    EXPECT_EQ(r.tail, c.tail);
    if (c.syntaxError) continue;  // the names read so far do not matter then
    EXPECT_EQ(r.input, c.input);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(SplitArgumentsTest, Table) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a", {"a"}},
      {"  a  b\tc ", {"a", "b", "c"}},
      // No quoting, no shell: every character is passed as it is.
      {"\"a b\" 'c d'", {"\"a", "b\"", "'c", "d'"}},
      {"$(id) `id` a;b *.* ~", {"$(id)", "`id`", "a;b", "*.*", "~"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitArguments(c.text), c.args);
  }
}

// A tail with marked stretches (paths the program put in): they never split
// and never redirect, they join the text they touch, and a redirection's
// name runs on through them. The unmarked text keeps the DOS rules.
TEST(CommandTailTest, MarkedStretchesAreOneArgument) {
  using T = CommandTail;
  const T path = T::OneArgument("/up loads/A <B>.ZIP");
  struct Case {
    const char* what;
    T tail;
    std::vector<std::string> args;
    const char* output;  // the standard output redirection
  };
  const Case cases[] = {
      {"alone", path, {"/up loads/A <B>.ZIP"}, ""},
      {"among configured words", "-o -qq " + path + " -d " + T::OneArgument("/w 1") + '/',
       {"-o", "-qq", "/up loads/A <B>.ZIP", "-d", "/w 1/"}, ""},
      {"glued to an option", "-f" + path, {"-f/up loads/A <B>.ZIP"}, ""},
      {"configured redirection", path + " -y >out.txt", {"/up loads/A <B>.ZIP", "-y"}, "out.txt"},
      {"redirection to a marked name", "x >" + T::OneArgument("/my dir/o.txt") + " junk",
       {"x"}, "/my dir/o.txt"},
      {"empty stretch", "a" + T::OneArgument("") + " b", {"a", "b"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandTail tail;
    Redirections r = ParseRedirections(c.tail, &tail);
    EXPECT_FALSE(r.syntaxError);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.tail, tail.Text());
    EXPECT_EQ(SplitCommandTail(tail), c.args);
  }
  // The text is what a DOS command line would show, for the length test.
  EXPECT_EQ(("x " + path).Text(), "x /up loads/A <B>.ZIP");
}

// ---------------------------------------------------------------------------
// Fixture: a scratch directory as current directory, PATH and COMSPEC under
// control, and helpers to place copies of the test programs.

class ExecutorTest : public ::testing::Test {
 protected:
  ExecutorTest()
      : cwd_(scratch_.path()),
        path_("PATH", (scratch_ / "nothing-on-path").c_str()),
        comspec_("COMSPEC", nullptr) {}

  // Puts a copy of test program `program` at `relative` (executable).
  std::string Place(const std::string& program, const std::string& relative) {
    std::string target = scratch_ / relative;
    fs::create_directories(fs::path(target).parent_path());
    fs::copy_file(TestProgram(program), target, fs::copy_options::overwrite_existing);
    chmod(target.c_str(), 0755);
    return target;
  }
  // A plain file (not executable).
  std::string PlaceFile(const std::string& relative, const std::string& text = "data\n") {
    std::string target = scratch_ / relative;
    WriteFile(target, text);
    chmod(target.c_str(), 0644);
    return target;
  }
  std::string Native(const std::string& relative) const {
    return fs::weakly_canonical(scratch_ / relative).string();
  }

  ScratchDir scratch_;
  ScopedCwd cwd_;
  ScopedEnv path_;
  ScopedEnv comspec_;
  Executor executor_;
};

// ---------------------------------------------------------------------------
// Resolution

TEST_F(ExecutorTest, ResolvesByExactNameThenDosExtensions) {
  Place("echoargs", "tool");
  Place("echoargs", "PROG.EXE");
  Place("echoargs", "BOTH.COM");
  Place("echoargs", "BOTH.EXE");
  PlaceFile("ONLY.BAT");
  PlaceFile("lower.exe");
  PlaceFile("Mixed.Bat");
  PlaceFile("script.bat");
  Place("echoargs", "EXEC.BAT");  // executable: a program under its exact name
  PlaceFile("DATA.EXE");  // a program by its extension, even not executable
  fs::create_directories(scratch_ / "NOPROG.EXE");
  Place("echoargs", "sub/inner");
  ScopedEnv noQ("KESTRUNE_DRIVE_Q", nullptr);
  ScopedEnv driveP("KESTRUNE_DRIVE_P", scratch_.path().c_str());

  struct Case {
    const char* name;
    uint16_t status;
    const char* path;  // relative to the scratch directory
    bool batch;
  };
  const Case cases[] = {
      {"tool", 0, "tool", false},
      {"./tool", 0, "tool", false},
      {"sub/inner", 0, "sub/inner", false},
      {"sub\\inner", 0, "sub/inner", false},
      {"sub/../tool", 0, "tool", false},
      {"PROG.EXE", 0, "PROG.EXE", false},
      {"PROG", 0, "PROG.EXE", false},
      {"BOTH", 0, "BOTH.COM", false},  // .COM before .EXE
      {"ONLY", 0, "ONLY.BAT", true},
      {"ONLY.BAT", 0, "ONLY.BAT", true},
      {"lower", 0, "lower.exe", false},
      {"Mixed.Bat", 0, "Mixed.Bat", true},
      {"script.bat", 0, "script.bat", true},
      {"EXEC.BAT", 0, "EXEC.BAT", false},
      {"EXEC", 0, "EXEC.BAT", true},  // found by the DOS rules: a batch file
      {"DATA.EXE", 0, "DATA.EXE", false},
      {"NOPROG.EXE", kSpawnNotFound, "", false},  // a directory is no file
      {"NOPROG", kSpawnNotFound, "", false},
      {"missing", kSpawnNotFound, "", false},
      {"MISSING.EXE", kSpawnNotFound, "", false},
      {"nodir/tool", kSpawnNotFound, "", false},
      {"*.EXE", kSpawnInvalidName, "", false},
      {"PRO?", kSpawnInvalidName, "", false},
      {"s*b/inner", kSpawnInvalidName, "", false},
      {"", kSpawnInvalidName, "", false},
      {"sub/", kSpawnInvalidName, "", false},
      {".", kSpawnInvalidName, "", false},
      {"Q:\\PROG.EXE", kSpawnInvalidDrive, "", false},  // no KESTRUNE_DRIVE_Q
      {"1:PROG.EXE", kSpawnDriveNotLetter, "", false},
      {"P:PROG.EXE", 0, "PROG.EXE", false},             // P: is the scratch dir
      {"p:\\sub\\INNER", 0, "sub/inner", false},
      {"sub/..", kSpawnInvalidName, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "unchanged";
    bool batch = !c.batch;
    EXPECT_EQ(executor_.ResolveProgram(c.name, &path, &batch), c.status);
    if (c.status == 0) {
      EXPECT_EQ(path, Native(c.path));
      EXPECT_EQ(batch, c.batch);
    } else {
      EXPECT_EQ(path, "");
    }
  }
}

TEST_F(ExecutorTest, SearchesPathForNamesWithoutDirectory) {
  Place("echoargs", "first/tool");
  Place("echoargs", "second/tool");
  Place("echoargs", "second/other.exe");
  PlaceFile("second/RUN.BAT");
  // Leading blanks and empty elements are passed over; the first hit wins.
  std::string path = " " + scratch_.path() + "/missing::" + scratch_.path() + "/first: " +
                     scratch_.path() + "/second";
  ScopedEnv env("PATH", path.c_str());
  std::string found;
  bool batch = true;
  EXPECT_EQ(executor_.ResolveProgram("tool", &found, &batch), 0);
  EXPECT_EQ(found, Native("first/tool"));
  EXPECT_FALSE(batch);
  EXPECT_EQ(executor_.ResolveProgram("other", &found, &batch), 0);
  EXPECT_EQ(found, Native("second/other.exe"));
  EXPECT_EQ(executor_.ResolveProgram("RUN", &found, &batch), 0);
  EXPECT_EQ(found, Native("second/RUN.BAT"));
  EXPECT_TRUE(batch);
  // A name with a directory is looked for there only.
  EXPECT_EQ(executor_.ResolveProgram("./tool", &found, &batch), kSpawnNotFound);
  EXPECT_EQ(executor_.ResolveProgram("sub/tool", &found, &batch), kSpawnNotFound);
}

// A directory of PATH is passed over only when none of its entries is the
// name (or, without an extension, the name with a DOS extension) in any
// case: a name in another case is still found where it stands.
TEST_F(ExecutorTest, PathSearchFindsNamesInAnyCase) {
  Place("echoargs", "a/other");
  Place("echoargs", "b/TOOL.EXE");
  Place("echoargs", "c/tool");
  Place("echoargs", "c/Mixed");
  std::string path = scratch_.path() + "/a:" + scratch_.path() + "/b:" + scratch_.path() + "/c";
  ScopedEnv env("PATH", path.c_str());
  std::string found;
  bool batch = true;
  EXPECT_EQ(executor_.ResolveProgram("tool", &found, &batch), 0);
  EXPECT_EQ(found, Native("b/TOOL.EXE"));
  EXPECT_EQ(executor_.ResolveProgram("MIXED", &found, &batch), 0);
  EXPECT_EQ(found, Native("c/Mixed"));
  EXPECT_EQ(FindOnPath("TOOL"), Native("c/tool"));
  EXPECT_EQ(FindOnPath("mixed"), Native("c/Mixed"));
  EXPECT_EQ(executor_.ResolveProgram("absent", &found, &batch), kSpawnNotFound);
}

// The executor keeps what it read of a PATH directory for the next search,
// but never past a change of the directory: a program put there after a
// search (in another case, which only a reading finds) is found by the next.
TEST_F(ExecutorTest, AReadingOfAPathDirectoryDoesNotOutliveItsChange) {
  Place("echoargs", "a/other");
  fs::create_symlink(scratch_ / "a", scratch_ / "alias");
  std::string path = scratch_.path() + "/a:" + scratch_.path() + "/alias";
  ScopedEnv env("PATH", path.c_str());
  // Directories changed a moment ago are read anew every time: let this one
  // age so that its reading is kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  std::string found;
  bool batch = true;
  EXPECT_EQ(executor_.FindOnPath("tool"), "");
  EXPECT_EQ(executor_.ResolveProgram("tool", &found, &batch), kSpawnNotFound);
  Place("echoargs", "a/TOOL");
  EXPECT_EQ(executor_.FindOnPath("tool"), Native("a/TOOL"));
  EXPECT_EQ(executor_.ResolveProgram("tool", &found, &batch), 0);
  EXPECT_EQ(found, Native("a/TOOL"));
}

TEST_F(ExecutorTest, FindOnPathTakesTheExactNameOnly) {
  Place("echoargs", "PROG.EXE");
  Place("echoargs", "bin/ONPATH.EXE");
  fs::create_directories(scratch_ / "bin/ADIR");
  std::string path = scratch_.path() + "/bin";
  ScopedEnv env("PATH", path.c_str());
  EXPECT_EQ(FindOnPath("PROG.EXE"), Native("PROG.EXE"));
  EXPECT_EQ(FindOnPath("./PROG.EXE"), Native("PROG.EXE"));
  EXPECT_EQ(FindOnPath(scratch_ / "PROG.EXE"), Native("PROG.EXE"));
  EXPECT_EQ(FindOnPath("ONPATH.EXE"), Native("bin/ONPATH.EXE"));
  EXPECT_EQ(FindOnPath("PROG"), "");  // no extension is tried
  EXPECT_EQ(FindOnPath("ONPATH"), "");
  EXPECT_EQ(FindOnPath("ADIR"), "");  // directories are not programs
  EXPECT_EQ(FindOnPath("missing"), "");
  EXPECT_EQ(FindOnPath(""), "");
  EXPECT_EQ(FindOnPath("bin/"), "");
}

// ---------------------------------------------------------------------------
// Statuses of real children

TEST_F(ExecutorTest, ExitCodesAndSignals) {
  std::string exitcode = Place("exitcode", "exitcode");
  std::string killself = Place("killself", "killself");
  struct Case {
    const std::string& program;
    const char* parameters;
    uint16_t status;
  };
  const Case cases[] = {
      {exitcode, "", 0},
      {exitcode, "1", 1},
      {exitcode, "42", 42},
      {exitcode, "255", 255},
      {killself, "15", kSpawnSignalBase + SIGTERM},
      {killself, "9", kSpawnSignalBase + SIGKILL},
      {killself, "2", kSpawnSignalBase + SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    EXPECT_EQ(executor_.Spawn(c.program, c.parameters), c.status);
  }
}

TEST_F(ExecutorTest, LoadFailuresGiveDosErrorCodes) {
  PlaceFile("DATA.EXE");                      // not executable
  std::string garbage = PlaceFile("BAD.EXE", "this is no program\n");
  chmod(garbage.c_str(), 0755);               // executable, but no format
  EXPECT_EQ(executor_.Spawn("DATA.EXE", ""), kSpawnLoadFailedBase + 5);
  EXPECT_EQ(executor_.Spawn("BAD.EXE", ""), kSpawnLoadFailedBase + 11);
  EXPECT_EQ(executor_.Spawn("missing", ""), kSpawnNotFound);
  EXPECT_EQ(executor_.Spawn("*.EXE", ""), kSpawnInvalidName);
}

TEST_F(ExecutorTest, TailIsSplitAtBlanksWithoutShell) {
  Place("echoargs", "ECHOARGS.EXE");
  EXPECT_EQ(executor_.Spawn("ECHOARGS", " a  b\tc;d $(id) `x` *.* -x >out.txt"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "out.txt"), "a\nb\nc;d\n$(id)\n`x`\n*.*\n-x\n");
}

TEST_F(ExecutorTest, MarkedPathsReachTheChildWhole) {
  Place("echoargs", "ECHOARGS.EXE");
  const CommandTail tail =
      "-d " + CommandTail::OneArgument("/a dir/x>y.zip") + " two words >" +
      CommandTail::OneArgument("o u t.txt");
  EXPECT_EQ(executor_.Spawn("ECHOARGS", tail), 0);
  EXPECT_EQ(ReadFile(scratch_ / "o u t.txt"), "-d\n/a dir/x>y.zip\ntwo\nwords\n");
}

TEST_F(ExecutorTest, ChildInheritsEnvironmentAndDirectory) {
  Place("showcwd", "bin/showcwd");
  fs::create_directories(scratch_ / "work");
  ScopedCwd inWork(scratch_ / "work");
  ScopedEnv var("KESTRUNE_TEST_VALUE", "inherited value");
  EXPECT_EQ(executor_.Spawn("../bin/showcwd", "KESTRUNE_TEST_VALUE >seen.txt"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "work/seen.txt"), Native("work") + "\ninherited value\n");
}

// A confined child writes only where the options allow, with the
// environment entries given; a redirection is the executor's own and not
// held to the confinement; a confinement that cannot be made runs nothing
// (a load failure with the DOS error of the cause).
TEST_F(ExecutorTest, ConfinedChildWritesOnlyWhereAllowed) {
  if (!dos::LandlockAvailable()) GTEST_SKIP() << "the kernel has no Landlock";
  Place("recordargs", "recordargs");
  fs::create_directories(scratch_ / "work");
  SpawnOptions options;
  options.detached = true;
  options.confined = true;
  options.writable = {{Native("work")}, {"/dev/null"}};
  options.environment = {"RECORDARGS_STDOUT=told"};
  struct Case {
    const char* create;
    bool made;
  } cases[] = {{"work/IN.TXT", true}, {"OUT.TXT", false}, {"work/../OUT.TXT", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    fs::remove(scratch_ / "report.txt");
    ScopedEnv create("RECORDARGS_CREATE", c.create);
    EXPECT_EQ(executor_.Spawn("./recordargs", ">report.txt", options), 0);
    EXPECT_EQ(fs::exists(scratch_ / c.create), c.made);
    EXPECT_EQ(ReadFile(scratch_ / "report.txt"), "told\n");
  }
  options.writable.directories = {Native("missing")};
  ScopedEnv create("RECORDARGS_CREATE", "work/NOT.TXT");
  EXPECT_EQ(executor_.Spawn("./recordargs", "", options), kSpawnLoadFailedBase + 2);
  EXPECT_FALSE(fs::exists(scratch_ / "work/NOT.TXT"));
}

// ---------------------------------------------------------------------------
// Redirections

TEST_F(ExecutorTest, RedirectsStandardOutputAndError) {
  Place("writeboth", "writeboth");
  EXPECT_EQ(executor_.Spawn("./writeboth", "one two >out.txt >&err.txt"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "out.txt"), "one\n");
  EXPECT_EQ(ReadFile(scratch_ / "err.txt"), "two\n");

  // ">" empties, ">>" and ">&>" append.
  EXPECT_EQ(executor_.Spawn("./writeboth", "three four >out.txt >&>err.txt"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "out.txt"), "three\n");
  EXPECT_EQ(ReadFile(scratch_ / "err.txt"), "two\nfour\n");
  EXPECT_EQ(executor_.Spawn("./writeboth", "five six >>out.txt >&err.txt"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "out.txt"), "three\nfive\n");
  EXPECT_EQ(ReadFile(scratch_ / "err.txt"), "six\n");
}

TEST_F(ExecutorTest, AppendCreatesAMissingFile) {
  Place("echoargs", "echoargs");
  EXPECT_EQ(executor_.Spawn("./echoargs", "first >>new.txt"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "new.txt"), "first\n");
  EXPECT_EQ(executor_.Spawn("./echoargs", "second >> new.txt"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "new.txt"), "first\nsecond\n");
}

TEST_F(ExecutorTest, InputFromFileAndFromNul) {
  Place("readstdin", "readstdin");
  Place("echoargs", "echoargs");
  PlaceFile("in.txt", "line one\nline two\n");
  EXPECT_EQ(executor_.Spawn("./readstdin", "<in.txt >copy.txt"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "copy.txt"), "line one\nline two\n");
  // A tail ending in a blank and "<NUL": the child reads the null device,
  // and gets the text before the '<' as its arguments.
  EXPECT_EQ(executor_.Spawn("./readstdin", ">empty.txt <nul"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "empty.txt"), "");
  EXPECT_EQ(executor_.Spawn("./echoargs", "-t x.zip >args.txt <NUL"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "args.txt"), "-t\nx.zip\n");
  // Output to NUL is thrown away and creates no file.
  EXPECT_EQ(executor_.Spawn("./echoargs", "gone >NUL"), 0);
  EXPECT_FALSE(testing_support::Exists(scratch_ / "NUL"));
}

TEST_F(ExecutorTest, RedirectionFailuresRunNothing) {
  Place("recordargs", "recordargs");
  std::string record = scratch_ / "record.txt";
  ScopedEnv env("RECORDARGS_FILE", record.c_str());
  PlaceFile("readonly.txt");
  chmod((scratch_ / "readonly.txt").c_str(), 0444);
  fs::create_directories(scratch_ / "adir");
  PlaceFile("secret.txt", "keep\n");
  fs::create_symlink(scratch_ / "secret.txt", scratch_ / "link.txt");

  struct Case {
    const char* parameters;
    uint16_t status;
  };
  const Case cases[] = {
      {"a >", kSpawnRedirectSyntax},
      {"a >x.txt >y.txt", kSpawnRedirectSyntax},
      {"a <in <in", kSpawnRedirectSyntax},
      {"a <missing.txt", kSpawnRedirectOpenBase + 2},
      {"a <nodir/in.txt", kSpawnRedirectOpenBase + 3},
      {"a >nodir/out.txt", kSpawnRedirectOpenBase + 3},
      {"a >&>nodir/err.txt", kSpawnRedirectOpenBase + 3},
      {"a >readonly.txt", kSpawnRedirectOpenBase + 5},
      {"a >>readonly.txt", kSpawnRedirectOpenBase + 5},
      {"a >adir", kSpawnRedirectOpenBase + 5},
      {"a <adir", kSpawnRedirectOpenBase + 5},
      {"a >link.txt", kSpawnRedirectOpenBase + 5},  // a link never leads out
      {"a <in.txt", kSpawnRedirectOpenBase + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    EXPECT_EQ(executor_.Spawn("./recordargs", c.parameters), c.status);
  }
  EXPECT_FALSE(testing_support::Exists(record)) << "a child ran";
  EXPECT_EQ(ReadFile(scratch_ / "secret.txt"), "keep\n");
  EXPECT_EQ(ReadFile(scratch_ / "readonly.txt"), "data\n");
  EXPECT_FALSE(testing_support::Exists(scratch_ / "x.txt"));
}

TEST_F(ExecutorTest, RedirectionNamesTakeDosPaths) {
  Place("echoargs", "echoargs");
  fs::create_directories(scratch_ / "drive/WORK");
  ScopedEnv drive("KESTRUNE_DRIVE_R", (scratch_ / "drive").c_str());
  EXPECT_EQ(executor_.Spawn("./echoargs", "mapped >R:\\work\\LIST.TXT"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "drive/WORK/LIST.TXT"), "mapped\n");
}

TEST_F(ExecutorTest, TestersStandardHandlesAreUnchanged) {
  Place("writeboth", "writeboth");
  Place("readstdin", "readstdin");
  PlaceFile("in.txt", "x\n");
  struct stat before[3], after[3];
  int flagsBefore[3], flagsAfter[3];
  for (int fd = 0; fd < 3; ++fd) {
    ASSERT_EQ(fstat(fd, &before[fd]), 0);
    flagsBefore[fd] = fcntl(fd, F_GETFD);
  }
  EXPECT_EQ(executor_.Spawn("./writeboth", "a b >out.txt >&err.txt"), 0);
  EXPECT_EQ(executor_.Spawn("./readstdin", "<in.txt >copy.txt"), 0);
  EXPECT_EQ(executor_.Spawn("./writeboth", "a b >nodir/x"), kSpawnRedirectOpenBase + 3);
  for (int fd = 0; fd < 3; ++fd) {
    ASSERT_EQ(fstat(fd, &after[fd]), 0);
    flagsAfter[fd] = fcntl(fd, F_GETFD);
    EXPECT_EQ(after[fd].st_dev, before[fd].st_dev) << fd;
    EXPECT_EQ(after[fd].st_ino, before[fd].st_ino) << fd;
    EXPECT_EQ(flagsAfter[fd], flagsBefore[fd]) << fd;
  }
  // No descriptor of a redirection file stays open in the tester.
  int probe = open("/dev/null", O_RDONLY);
  ASSERT_GE(probe, 0);
  close(probe);
  int again = open("/dev/null", O_RDONLY);
  EXPECT_EQ(again, probe);
  close(again);
}

// ---------------------------------------------------------------------------
// Batch files and the interpreter record

TEST_F(ExecutorTest, BatchFilesRunThroughBinShWithoutComspec) {
  // Upper and lower case extensions, named with or without it.
  PlaceFile("RUN.BAT", "printf '%s\\n' \"$0\" \"$@\" > ran.txt\nexit 7\n");
  PlaceFile("low.bat", "printf '%s\\n' \"$@\" > low.txt\n");
  EXPECT_EQ(executor_.Spawn("RUN.BAT", "a  b"), 7);
  EXPECT_EQ(ReadFile(scratch_ / "ran.txt"), Native("RUN.BAT") + "\na\nb\n");
  EXPECT_EQ(executor_.Spawn("RUN", "c"), 7);
  EXPECT_EQ(ReadFile(scratch_ / "ran.txt"), Native("RUN.BAT") + "\nc\n");
  EXPECT_EQ(executor_.Spawn("low.bat", "x y"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "low.txt"), "x\ny\n");
  EXPECT_EQ(executor_.Spawn("low", "z"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "low.txt"), "z\n");
  EXPECT_FALSE(executor_.InterpreterPath().empty());
  EXPECT_EQ(executor_.InterpreterParameters(), "");
}

TEST_F(ExecutorTest, BatchFilesRunThroughComspecWithItsParameters) {
  std::string interpreter = Place("recordargs", "shell/INTERP");
  std::string record = scratch_ / "record.txt";
  ScopedEnv env("RECORDARGS_FILE", record.c_str());
  // Leading blanks; the name ends at the blank, the rest is the leading
  // parameters followed by one blank.
  std::string comspec = "  " + interpreter + "  -e -x";
  ScopedEnv cs("COMSPEC", comspec.c_str());
  PlaceFile("TEST.BAT", "exit 3\n");
  PlaceFile("other.bat", "exit 4\n");
  EXPECT_EQ(executor_.Spawn("TEST.BAT", "one two >out.txt"), 0);
  EXPECT_EQ(executor_.Spawn("other", "three"), 0);
  EXPECT_EQ(executor_.InterpreterPath(), Native("shell/INTERP"));
  EXPECT_EQ(executor_.InterpreterParameters(), "-e -x ");
  EXPECT_EQ(ReadFile(record), "-e -x " + Native("TEST.BAT") + " one two\n" + "-e -x " +
                                  Native("other.bat") + " three\n");
}

TEST_F(ExecutorTest, ComspecNameEndsAtTerminators) {
  std::string interpreter = Place("recordargs", "shell/INTERP");
  const char* suffixes[] = {";x", ",x", "=x", "+x", "\"x", "[x", "]x", "|x", "<x", ">x", "\tx"};
  for (const char* suffix : suffixes) {
    SCOPED_TRACE(suffix);
    std::string comspec = interpreter + suffix;
    ScopedEnv cs("COMSPEC", comspec.c_str());
    Executor executor;
    PlaceFile("T.BAT", "exit 0\n");
    EXPECT_EQ(executor.Spawn("T.BAT", ""), 0);
    EXPECT_EQ(executor.InterpreterPath(), Native("shell/INTERP"));
  }
}

TEST_F(ExecutorTest, InterpreterRecordIsKeptForTheProcess) {
  std::string interpreter = Place("recordargs", "shell/INTERP");
  ScopedEnv cs("COMSPEC", interpreter.c_str());
  PlaceFile("T.BAT", "exit 5\n");
  EXPECT_EQ(executor_.Spawn("T.BAT", ""), 0);
  ScopedEnv changed("COMSPEC", nullptr);
  EXPECT_EQ(executor_.Spawn("T.BAT", ""), 0);  // still the first interpreter
  EXPECT_EQ(executor_.InterpreterPath(), Native("shell/INTERP"));
}

TEST_F(ExecutorTest, ComspecThatDoesNotResolveFallsBackToBinSh) {
  ScopedEnv cs("COMSPEC", "C:\\DOS\\COMMAND.COM /E:512");
  PlaceFile("T.BAT", "exit 6\n");
  EXPECT_EQ(executor_.Spawn("T.BAT", ""), 6);
  EXPECT_EQ(executor_.InterpreterParameters(), "");
}

// COMSPEC and /bin/sh both missing cannot be arranged on a live system, so
// the fallback interpreter is renamed for the test.
TEST_F(ExecutorTest, BatchFileWithoutInterpreterGives519) {
  PlaceFile("T.BAT", "exit 0\n");
  Place("exitcode", "exitcode");
  executor_.SetFallbackInterpreter(scratch_ / "no-such-shell");
  EXPECT_EQ(executor_.Spawn("T.BAT", ""), kSpawnNoInterpreter);
  EXPECT_EQ(executor_.InterpreterPath(), "");
  // The interpreter is needed before the redirections are read or opened.
  for (const char* parameters : {"a >", "a >x.txt >y.txt", "a <missing.txt", "a >made.txt"}) {
    SCOPED_TRACE(parameters);
    EXPECT_EQ(executor_.Spawn("T.BAT", parameters), kSpawnNoInterpreter);
  }
  EXPECT_FALSE(testing_support::Exists(scratch_ / "made.txt"));
  {
    ScopedEnv cs("COMSPEC", (scratch_ / "missing-interpreter").c_str());
    executor_.SetFallbackInterpreter(scratch_ / "no-such-shell");
    EXPECT_EQ(executor_.Spawn("T", ""), kSpawnNoInterpreter);
  }
  // Programs still run.
  EXPECT_EQ(executor_.Spawn("./exitcode", "9"), 9);
  // An empty record is looked up again at the next run.
  std::string interpreter = Place("recordargs", "shell/INTERP");
  ScopedEnv cs("COMSPEC", interpreter.c_str());
  EXPECT_EQ(executor_.Spawn("T.BAT", ""), 0);
  EXPECT_EQ(executor_.InterpreterPath(), Native("shell/INTERP"));
}

}  // namespace
}  // namespace kestrune
