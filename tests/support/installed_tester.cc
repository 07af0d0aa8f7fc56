/*
 * Lays out an installation and a generated node side by side in one scratch directory, then runs
 * the program there through a shell. The constructor writes the files first, since SetIni edits
 * the copied KESTRUNE.INI in place and Run reads nothing but the stored paths. Changes made by
 * SetIni last from one Run to the next, while the output file starts afresh with each Run.
 */
#include "tests/support/installed_tester.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Within single quotes the shell expands nothing, so a quote in the text has to close the string,
// add an escaped quote and reopen it: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

InstalledTester::InstalledTester(const host_node::NodeSettings& settings) {
  tester = scratch / "kestrune";
  fs::create_directories(tester);
  fs::copy(SourceDir() + "/data/install", tester,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy_file(BinaryDir() + "/KESTRUNE.SCR", tester + "/KESTRUNE.SCR",
                fs::copy_options::overwrite_existing);
  node = host_node::MakeNode(scratch / "node", settings);
  // ClamAV scans with the one signature shipped beside the tester (its own
  // databases need not be there, and load slowly): the path is relative to
  // the node directory, the current directory of every run.
  SetIni("Parms=-r -i", "Parms=-r -i -d ../kestrune/EICAR.NDB");
  output_ = scratch / "output.txt";
  com_ = scratch / "com1.txt";
  WriteFile(com_, "");
}

void InstalledTester::SetIni(const std::string& prefix, const std::string& line) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(tester + "/KESTRUNE.INI"));
  for (std::string l; std::getline(in, l);) {
    // Without its CR a line can equal "[Kestrune]" below, and it gets a single CR LF when written
    // back.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  bool done = false;
  for (std::string& l : lines) {
    if (l.rfind(prefix, 0) == 0) {
      l = line;
      done = true;
      break;
    }
  }
  std::string out;
  for (const std::string& l : lines) {
    out += l + "\r\n";
    // Reached with done unset only when no line had the prefix; the new line then goes directly
    // under the section header.
    if (!done && l == "[Kestrune]") {
      out += line + "\r\n";
      done = true;
    }
  }
  WriteFile(tester + "/KESTRUNE.INI", out);
}

int InstalledTester::Run(const std::vector<std::string>& args) {
  std::string command = "cd " + Quote(node.dir) + " && env";
  // Passing the variables through env leaves the test process's own environment as it was.
  for (const auto& [name, value] : node.environment) command += " " + Quote(name + "=" + value);
  command += " " + Quote("KESTRUNE_HOME=" + tester) + " " + Quote("KESTRUNE_COM1=" + com_);
  command += " " + Quote(program.empty() ? TesterPath() : program);
  for (const std::string& a : args) command += " " + Quote(a);
  command += " </dev/null >" + Quote(output_) + " 2>&1";
  return Shell(command);
}

std::vector<host_node::Message> InstalledTester::Mail() const {
  host_node::MessageBase base = host_node::ReadMessageBase(node.messageFile, node.indexFile);
  // An unsound base fails the test but does not stop it, so the messages are still returned.
  EXPECT_TRUE(base.Sound()) << base.Report();
  return base.messages;
}

}  // namespace testing_support
