// A run context for unit tests of the tester's checks: a scratch directory
// as the program directory, a description file in it, the status screen in
// memory and the caller's line captured in a file (COM4 mapped to it).
//
//   CheckRun run(kestrune::ModeUploadAnsi);
//   run.SetDescription("FOO.ZIP ...\n");
//   ... call the check with run.ctx ...
//   EXPECT_EQ(run.Description(), "...");   // as DOS text, CR LF line ends
//   EXPECT_NE(run.Row(19).find("..."), std::string::npos);
//   EXPECT_EQ(run.Remote(), "...");
#ifndef KESTRUNE_TESTS_SUPPORT_CHECKS_CONTEXT_H_
#define KESTRUNE_TESTS_SUPPORT_CHECKS_CONTEXT_H_

#include <string>
#include <string_view>

#include "tester/run_context.h"
#include "tester/status_screen.h"
#include "tests/support/test_support.h"

namespace testing_support {

class CheckRun {
 public:
  explicit CheckRun(kestrune::RunModeValue runMode = kestrune::ModeUploadAnsi)
      : remote_(dir / "remote.out"), com_("KESTRUNE_COM4", remote_.c_str()) {
    WriteFile(remote_, "");
    ctx.config = kestrune::EmptyConfiguration();
    ctx.state.RunMode = runMode;
    ctx.state.ProgramDir = dir.path() + "/";
    ctx.state.DescriptionFile = dir / "DESC.TXT";
    ctx.state.CurrentFileName = "FOO.ZIP";
    ctx.state.CallerName = "JOHN DOE";
    ctx.link.device = true;
    ctx.link.port = 4;
  }
  ~CheckRun() { kestrune::RemoteClose(ctx); }
  CheckRun(const CheckRun&) = delete;
  CheckRun& operator=(const CheckRun&) = delete;

  // The description file, written as the host writes it (LF as CR LF).
  void SetDescription(std::string_view text) {
    std::string dos;
    for (char c : text) {
      if (c == '\n') dos += '\r';
      dos += c;
    }
    WriteFile(ctx.state.DescriptionFile, dos);
  }
  // The description file's bytes with CR LF read back as LF.
  std::string Description() const { return FromDos(ReadFile(ctx.state.DescriptionFile)); }
  // A row of the status screen (80 CP437 bytes).
  std::string Row(int row) const { return ctx.screen.RowBytes(row); }
  // The text at column..column+length-1 of a row.
  std::string At(int column, int row, size_t length) const {
    return Row(row).substr(static_cast<size_t>(column - 1), length);
  }
  // Everything sent to the caller so far.
  std::string Remote() {
    kestrune::RemoteClose(ctx);
    return ReadFile(remote_);
  }
  // The own log KESTRUNE.LOG in the program directory, CR LF read as LF.
  std::string OwnLog() {
    if (ctx.ownLog.IsOpen()) ctx.ownLog.Close();
    return FromDos(ReadFile(ctx.state.ProgramDir + "KESTRUNE.LOG"));
  }
  static std::string FromDos(const std::string& raw) {
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
      text += raw[i];
    }
    return text;
  }

  ScratchDir dir;
  kestrune::RunContext ctx;

 private:
  std::string remote_;
  ScopedEnv com_;
};

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_CHECKS_CONTEXT_H_
