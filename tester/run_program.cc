// RunProgram: the tester's way to run an external program. It checks that the
// program can be found under exactly its configured name and that the command
// is not too long, frames the child's part of the screen with a title line,
// runs it through the executor and puts the status screen back.
#include "tester/run_program.h"

#include "platform/dos_path.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/landlock.h"
#include "platform/process.h"
#include "tester/logs.h"

namespace kestrune {

namespace {

constexpr size_t kProgramMax = 58;
constexpr size_t kParametersMax = 194;
constexpr size_t kTitleMax = 78;
// The terminal is brought up to date with the child's output at most this
// often (and when the child ends), so that a child that writes a lot does
// not cost a screen update per read.
constexpr long kRefreshMillis = 50;

}  // namespace

void ShowShellFrame(dos::Console& screen, int background, std::string_view program) {
  // The title line.
  screen.Window(1, 1, dos::Console::kColumns, 1);
  screen.TextColour(0);
  screen.TextBackground(background);
  screen.ClrScr();
  std::string title = std::string(kProgramTitle) + " Shell - Executing " + std::string(program);
  if (title.size() > kTitleMax) title = std::string(kProgramTitle) + " Shell";
  screen.GotoXY(static_cast<int>((dos::Console::kColumns - title.size()) / 2), 1);
  screen.PutText(title);

  // The child's rows.
  screen.Window(1, 2, dos::Console::kColumns, dos::Console::kRows);
  screen.TextColour(background);
  screen.TextBackground(0);
  screen.ClrScr();
}

std::string ArgumentPath(std::string_view path) {
  std::string host = dos::ToHostPath(path);
  if (host.empty()) return "./";
  if (host[0] == '/' || host.rfind("./", 0) == 0 || host.rfind("../", 0) == 0) return host;
  return "./" + host;
}

CommandTail PathArgument(std::string_view path) {
  return CommandTail::OneArgument(ArgumentPath(path));
}

void ConfineChild(RunContext& ctx, const std::vector<std::string>& writableFiles,
                  SpawnOptions* options) {
  const RunState& st = ctx.state;
  if (st.WorkTree.empty()) return;
  if (!st.ChildTempDirectory.empty()) {
    for (const char* name : {"TMPDIR=", "TMP=", "TEMP="})
      options->environment.push_back(name + st.ChildTempDirectory);
  }
  if (!dos::LandlockAvailable()) {
    if (!ctx.state.UnconfinedLogged) {
      // A fact of the machine, not of the upload: logged, not mailed with
      // every upload.
      LogOnly(ctx, "Landlock is not available: external programs run unconfined\n");
      ctx.state.UnconfinedLogged = true;
    }
    return;
  }
  options->confined = true;
  for (const std::string& dir : st.WorkTree)
    if (dos::IsDirectory(dir)) options->writable.directories.push_back(dir);
  for (const std::string& dir : ctx.childWritableDirectories)
    options->writable.directories.push_back(dir);
  options->writable.files.push_back("/dev/null");
  for (const std::string& file : writableFiles) options->writable.files.push_back(file);
}

void StartTestClock(RunContext& ctx) {
  ctx.state.EmbeddedTested = 0;
  ctx.state.TestDeadline =
      ctx.config.TimeLimit > 0 ? dos::MonotonicMillis() + ctx.config.TimeLimit * 1000LL : -1;
}

bool TestTimeIsUp(const RunContext& ctx) {
  return ctx.state.TestDeadline >= 0 && dos::MonotonicMillis() >= ctx.state.TestDeadline;
}

ResultCode ReportTimeLimit(RunContext& ctx, std::string_view program) {
  char text[200];
  std::snprintf(text, sizeof text,
                "%.58s was stopped: the test of the upload ran past its time limit of %d "
                "seconds\n",
                std::string(program).c_str(), static_cast<int>(ctx.config.TimeLimit));
  LogAndMailError(ctx, text);
  CallerLogLine(ctx, text);
  return kErrorTimeLimit;
}

ProgramRun RunProgram(RunContext& ctx, std::string_view program, const CommandTail& parameters) {
  return RunProgram(ctx, program, parameters, {});
}

ProgramRun RunProgram(RunContext& ctx, std::string_view program, const CommandTail& parameters,
                      const std::vector<std::string>& writableFiles) {
  // After a termination request nothing more is started.
  if (dos::StopSignal() != 0) return {kErrorStopped};
  // Find test: the exact name, no extension tried.
  if (ctx.executor.FindOnPath(program).empty()) {
    std::string text = "Cannot find " + std::string(program) + " in path\n";
    LogAndMailError(ctx, text);
    CallerLogLine(ctx, text);
    return {kErrorCannotExecute};
  }
  // The upload's time is up: nothing more is started.
  if (TestTimeIsUp(ctx)) return {ReportTimeLimit(ctx, program)};
  // Length test; both tests come before anything is shown.
  if (program.size() > kProgramMax || parameters.size() > kParametersMax) {
    LogAndMailError(ctx, "Command line too long\n");
    CallerLogLine(ctx, "Command line too long");
    return {kErrorCommandTooLong};
  }

  dos::Console& screen = ctx.screen;
  const int column = screen.WhereX();
  const int row = screen.WhereY();
  const uint8_t attribute = screen.Attribute();
  const dos::ScreenRect saved = screen.SaveAll();
  const int background = ctx.colours.Background;

  ShowShellFrame(screen, background, program);
  const bool terminal = screen.IsTerminal();
  if (terminal) screen.Refresh();

  // The child's output goes into its window as a DOS program's would.
  SpawnOptions options;
  options.detached = true;
  options.timeLimitSeconds = ctx.config.TimeLimit;
  options.deadlineMillis = ctx.state.TestDeadline;
  long long shown = dos::MonotonicMillis();
  options.output = [&](std::string_view bytes) {
    screen.WriteRaw(bytes);
    if (!terminal) return;
    long long now = dos::MonotonicMillis();
    if (now - shown >= kRefreshMillis) {
      screen.Refresh();
      shown = now;
    }
  };
  ConfineChild(ctx, writableFiles, &options);
  uint16_t status = ctx.executor.Spawn(program, parameters, options);

  if (terminal) {
    screen.Refresh();
  } else if (ctx.childScreensAsText) {
    // A failed write (standard output closed, or a pipe without reader) is
    // of no concern to the test.
    screen.DumpPlain(stdout);
    std::fflush(stdout);
  }
  screen.FullWindow();
  screen.Restore(saved);
  screen.GotoXY(column, row);
  // The caller's colours, on the status screen's background.
  screen.SetAttribute(attribute);
  screen.TextBackground(background);
  if (terminal) screen.Refresh();

  if (status == kSpawnTimeLimit) return {ReportTimeLimit(ctx, program)};
  if (status == kSpawnStopped) return {kErrorStopped};
  return {kResultPass, status};
}

}  // namespace kestrune
