#include "tests/support/setup_pane.h"

#include <sys/stat.h>

#include <filesystem>

namespace testing_support {

void MakeExecutable(const std::string& path, const std::string& script) {
  WriteFile(path, script);
  chmod(path.c_str(), 0755);
}

SetupPane::SetupPane(const std::string& term, std::vector<std::string> env) {
  tester_ = dir_ / "kestrune";
  bin_ = dir_ / "bin";
  std::filesystem::create_directories(tester_);
  std::filesystem::create_directories(bin_);
  WriteFile(tester_ + "/KESTRUNE.SCR", "screen");
  term_ = term;
  env_ = std::move(env);
  program_ = SetupPath();
}

void SetupPane::WithoutAdapters() {
  const std::string alone = dir_ / "alone";
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(SetupPath(), alone + "/kestrune-setup");
  std::filesystem::copy_file(TesterPath(), alone + "/kestrune");
  program_ = alone + "/kestrune-setup";
}

void SetupPane::Tool(const std::string& name, const std::string& script) { MakeExecutable(bin_ + "/" + name, script); }

void SetupPane::Start(const std::string& args) {
  std::string command = "cd " + Quote(tester_) + " && while [ ! -f " + Quote(dir_ / "go") +
                        " ]; do sleep 0.02; done; env TERM=" + term_ + " PATH=" + Quote(bin_) + " LANG=C.UTF-8";
  for (const std::string& e : env_) command += " " + Quote(e);
  // The args stay unquoted so that redirections work, and the final sleep keeps the pane open
  // after SETUP.
  command += " " + Quote(program_) + " " + args + "; echo $? > " + Quote(dir_ / "status") + "; stty -a > " +
             Quote(dir_ / "stty") + "; sleep 600";
  Open(command, columns_, rows_);
  LogOutput(dir_ / "output");
  // Written last, so that logging is on before SETUP prints.
  WriteFile(dir_ / "go", "");
}

bool SetupPane::Ended() { return Exists(dir_ / "stty"); }
bool SetupPane::AtMainMenu() { return WaitFor(28, 1, "Kestrune Setup: Main Menu"); }

bool SetupPane::StartAtMainMenu(const std::string& args) {
  Start(args);
  return AtMainMenu();
}

bool SetupPane::WaitForEnd() { return WaitUntil([&] { return Ended() && !ReadFile(dir_ / "stty").empty(); }); }
int SetupPane::Status() { return std::stoi("0" + ReadFile(dir_ / "status")); }
std::string SetupPane::TerminalMode() { return ReadFile(dir_ / "stty"); }
std::string SetupPane::Output() { return ReadFile(dir_ / "output"); }

// Meaningful only while SETUP runs: before and after, the shell's child is a sleep.
pid_t SetupPane::SetupPid() {
  const std::string shell = std::to_string(PanePid());
  const std::string children = ReadFile("/proc/" + shell + "/task/" + shell + "/children");
  return children.empty() ? 0 : static_cast<pid_t>(std::stoi(children));
}

}  // namespace testing_support
