// What the unit tests of SETUP share: a scratch tester directory as the
// current directory, a PATH of its own, a console, scripted keys and the
// context over them, and a key source that keeps what the screen showed
// each time a key was read.
#ifndef KESTRUNE_TESTS_SUPPORT_SETUP_TEST_SUPPORT_H_
#define KESTRUNE_TESTS_SUPPORT_SETUP_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

#include "platform/console.h"
#include "setup/key_source.h"
#include "setup/setup_context.h"
#include "shared/executor.h"
#include "tests/support/test_support.h"

namespace setup {

// The screen as rows of CP437 bytes, 1 to 25 (index 0 unused).
using Screen = std::array<std::string, dos::Console::kRows + 1>;

inline Screen ScreenOf(const dos::Console& console) {
  Screen s;
  for (int row = 1; row <= dos::Console::kRows; ++row) s[static_cast<size_t>(row)] = console.RowBytes(row);
  return s;
}

// The text at (column, row) of a screen, `length` characters.
inline std::string TextAt(const Screen& s, int column, int row, size_t length) {
  return s[static_cast<size_t>(row)].substr(static_cast<size_t>(column - 1), length);
}
inline std::string TextAt(const dos::Console& console, int column, int row, size_t length) {
  return console.RowBytes(row).substr(static_cast<size_t>(column - 1), length);
}

// Scripted keys that keep the screen and the current field seen at each
// read.
class PeekingKeys : public KeySource {
 public:
  PeekingKeys(dos::Console& console, const SetupContext* ctx = nullptr) : console_(console), ctx_(ctx) {}
  int ReadKey() override {
    screens.push_back(ScreenOf(console_));
    fields.push_back(ctx_ ? ctx_->state.CurrentField : 0);
    return script.ReadKey();
  }
  bool Ended() const override { return script.Ended(); }
  void Drain() override { script.Drain(); }
  void Suspend() override { script.Suspend(); }
  void Resume() override { script.Resume(); }
  void Attach(const SetupContext* ctx) { ctx_ = ctx; }

  ScriptedKeys script;
  std::vector<Screen> screens;
  std::vector<int> fields;

 private:
  dos::Console& console_;
  const SetupContext* ctx_;
};

// A tester directory of its own as the current directory, with an empty bin
// directory as the whole PATH and no editor variables.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest()
      : bin_(dir_ / "bin"),
        cwd_((testing_support::WriteFile(dir_ / "bin/.keep", ""), dir_.path())),
        path_("PATH", bin_.c_str()),
        visual_("VISUAL", nullptr),
        editor_("EDITOR", nullptr),
        keys(console),
        ctx(console, keys, executor) {
    keys.Attach(&ctx);
    ctx.config = kestrune::EmptyConfiguration();
  }

  // An executable script on the PATH.
  std::string Tool(const std::string& name, const std::string& script = "#!/bin/sh\nexit 0\n") {
    const std::string path = bin_ + "/" + name;
    testing_support::WriteFile(path, script);
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string Dir() const { return dir_.path(); }
  std::string Path(const std::string& name) const { return dir_ / name; }

  testing_support::ScratchDir dir_;
  std::string bin_;
  testing_support::ScopedCwd cwd_;
  testing_support::ScopedEnv path_;
  testing_support::ScopedEnv visual_;
  testing_support::ScopedEnv editor_;

 public:
  dos::Console console;
  PeekingKeys keys;
  kestrune::Executor executor;
  SetupContext ctx;
};

}  // namespace setup

#endif  // KESTRUNE_TESTS_SUPPORT_SETUP_TEST_SUPPORT_H_
