// An installed tester directory and a generated node, for running the built
// `kestrune` as the host runs it: the tester directory holds what an install
// puts there (the sample files of data/install with the adapters, and the
// built KESTRUNE.SCR) and is named by KESTRUNE_HOME; the node is the current
// directory of the run, PCBDAT and the node's drive are set, and COM1 writes
// into a file so that nothing reaches a real serial port.
#ifndef KESTRUNE_TESTS_SUPPORT_INSTALLED_TESTER_H_
#define KESTRUNE_TESTS_SUPPORT_INSTALLED_TESTER_H_

#include <string>
#include <vector>

#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace testing_support {

class InstalledTester {
 public:
  explicit InstalledTester(const host_node::NodeSettings& settings = host_node::NodeSettings());
  InstalledTester(const InstalledTester&) = delete;
  InstalledTester& operator=(const InstalledTester&) = delete;

  // Replaces the first line that begins with `prefix` in the tester's
  // KESTRUNE.INI by `line` (or adds `line` to the main section when none).
  void SetIni(const std::string& prefix, const std::string& line);
  // Runs the tester in the node directory; returns its exit status. Its
  // standard output and error go to Output().
  int Run(const std::vector<std::string>& args);

  std::string Output() const { return ReadFile(output_); }
  std::string Pass() const { return ReadFile(node.dir + "/PCBPASS.TXT"); }
  std::string Fail() const { return ReadFile(node.dir + "/PCBFAIL.TXT"); }
  std::string OwnLog() const { return ReadFile(tester + "/KESTRUNE.LOG"); }
  std::string CallerLog() const { return ReadFile(node.callerLog); }
  std::string SentToCaller() const { return ReadFile(com_); }
  // The messages in the node's message base (checked for soundness).
  std::vector<host_node::Message> Mail() const;

  ScratchDir scratch;
  std::string tester;
  host_node::Node node;
  // The program run; empty: the built tester.
  std::string program;

 private:
  std::string output_, com_;
};

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_INSTALLED_TESTER_H_
