// End to end: which COM port the caller's output leaves by, and in which
// form, as the host's files, the command line and the configuration choose
// it. Only the expected port is the caller's line; the others lead nowhere,
// so that output on the wrong port shows as nothing received.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "shared/profile.h"
#include "tests/support/e2e_node.h"
#include "tests/support/test_support.h"

namespace {

using e2e::Count;
using e2e::Stage;

const std::vector<e2e::PackedFile> kFiles = {
    {"README.TXT", "A sample upload.\r\n"},
    {"FILE_ID.DIZ", "Channel test\r\n"},
};

struct PortCase {
  const char* name;
  char portDigit;                 // PCBOARD.SYS offset 125
  std::string fourthArgument = "";  // "" for none
  std::vector<std::pair<std::string, std::string>> env = {};
  std::string line52 = "COM1";
  std::string line57 = "-1";
  std::string line272 = "0";
  char com;                       // the port the caller is on
  friend void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }
};

class E2ePort : public ::testing::TestWithParam<PortCase> {};

TEST_P(E2ePort, TheCallerGetsTheScreenOnTheChosenPort) {
  const PortCase& c = GetParam();
  host_node::NodeSettings settings;
  settings.portDigit = c.portDigit;
  settings.line52 = c.line52;
  settings.line57 = c.line57;
  settings.line272 = c.line272;
  Stage s(settings);
  s.lineCom = c.com;
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kFiles);
  std::vector<std::string> args = {"FOO.ZIP", "UPLOAD", "DESC.TXT"};
  if (!c.fourthArgument.empty()) args.push_back(c.fourthArgument);

  e2e::Run r = s.Execute(args, "2025-06-15", c.env);

  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_EQ(r.received.rfind("\x1b[2J", 0), 0u) << r.received.substr(0, 40);
  EXPECT_NE(r.received.find("\x1b[8;5H\x1b[0;37;1;44mVerify FOO.ZIP type: "), std::string::npos);
  EXPECT_NE(r.received.find("\r\nLeaving Kestrune...\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, E2ePort,
    ::testing::Values(
        PortCase{.name = "PortDigitGivesTheUart", .portDigit = '2', .com = '2'},
        PortCase{.name = "FourthArgumentFossilPort", .portDigit = '1', .fourthArgument = "2F", .com = '2'},
        PortCase{.name = "FourthArgumentUartAddress", .portDigit = '3', .fourthArgument = "1016", .com = '1'},
        PortCase{.name = "Os2DosDevice", .portDigit = '3', .env = {{"PCBOS2", "yes"}}, .com = '3'},
        PortCase{.name = "FossilPortLine", .portDigit = '4', .line52 = "PORT 4", .com = '4'},
        PortCase{.name = "FossilDriverLine", .portDigit = '2', .line272 = "-1", .com = '2'},
        PortCase{.name = "WaitForClearToSend", .portDigit = '1', .line57 = "0", .com = '1'}),
    [](const auto& info) { return std::string(info.param.name); });

// The sysop's settings NonGraphics and NoOutput turn an ANSI caller into a
// plain-text caller or silence the line.
struct SettingCase {
  const char* name;
  bool nonGraphics, noOutput;
  size_t escapes;        // escape sequences the caller receives
  friend void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }
};

class E2eOutputSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(E2eOutputSetting, DecidesWhatAnAnsiCallerReceives) {
  const SettingCase& c = GetParam();
  Stage s;
  s.Set("NonGraphics", c.nonGraphics ? "Yes" : "No");
  s.Set("NoOutput", c.noOutput ? "Yes" : "No");
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kFiles);

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_EQ(Count(r.received, "\x1b"), c.escapes) << r.received;
  if (c.noOutput) {
    EXPECT_EQ(r.received, "");
  } else {
    EXPECT_EQ(r.received.rfind("\x1b[2J", 0), 0u);
    EXPECT_NE(r.received.find("\r\nVerify FOO.ZIP type: ZIP OK"), std::string::npos) << r.received;
  }
  // Either way it is an upload: the description is imported.
  EXPECT_EQ(testing_support::Lines(s.ReadDescription())[0], e2e::ListingHead("FOO.ZIP", 1234, "03-07-95") + "Channel test");
}

INSTANTIATE_TEST_SUITE_P(Settings, E2eOutputSetting,
                         ::testing::Values(SettingCase{"NonGraphics", true, false, 1},
                                           SettingCase{"NoOutput", false, true, 0},
                                           SettingCase{"Both", true, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A conference may have a configuration file of its own: KESTRUNE.005 for
// conference 5 (here the NonGraphics setting), used when it exists.
struct ConferenceCase {
  const char* name;
  uint8_t conference;
  bool ownFile;
  bool plain;            // the caller is sent plain text
  friend void PrintTo(const ConferenceCase& c, std::ostream* os) { *os << c.name; }
};

class E2eConference : public ::testing::TestWithParam<ConferenceCase> {};

TEST_P(E2eConference, TheConferencesOwnConfigurationFile) {
  const ConferenceCase& c = GetParam();
  host_node::NodeSettings settings;
  settings.conference = c.conference;
  Stage s(settings);
  if (c.ownFile) {
    std::filesystem::copy_file(s.tester + "/KESTRUNE.INI", s.tester + "/KESTRUNE.005");
    ASSERT_EQ(kestrune::ProfileWrite(s.tester + "/KESTRUNE.005", "Kestrune", "NonGraphics", "Yes"),
              kestrune::ProfileResult::kDone);
  }
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kFiles);

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(s.Pass(), "\r\n\r");
  if (c.plain) {
    EXPECT_EQ(Count(r.received, "\x1b"), 1u);
    EXPECT_NE(r.received.find("\r\nVerify FOO.ZIP type: ZIP OK"), std::string::npos) << r.received;
  } else {
    EXPECT_NE(r.received.find("\x1b[8;5H"), std::string::npos) << r.received;
  }
}

INSTANTIATE_TEST_SUITE_P(Conferences, E2eConference,
                         ::testing::Values(ConferenceCase{"OwnFile", 5, true, true},
                                           ConferenceCase{"NoOwnFile", 5, false, false},
                                           ConferenceCase{"MainConferenceIgnoresIt", 0, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller whose terminal holds flow control and never lets go (an XOFF and
// no XON, as from a caller who went away): output to the line stalls, but
// the run must still end with its verdict, well before a host would give up
// on its upload test.
TEST(E2eStalledLine, ACallerHoldingFlowControlDoesNotHangTheRun) {
  Stage s;
  // One stall of the serial layer's limit (30 s) and the rest of the run.
  s.runLimitSeconds = 120;
  s.line.HoldFlowControl();
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kFiles);

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_EQ(testing_support::Lines(s.ReadDescription())[0], e2e::ListingHead("FOO.ZIP", 1234, "03-07-95") + "Channel test");
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
}

// A caller who hangs up in the middle of the screen: the rest of the output
// is lost, the run goes on and leaves its verdict.
TEST(E2eStalledLine, ACallerWhoHangsUpDoesNotStopTheRun) {
  Stage s;
  s.runLimitSeconds = 120;
  s.hangUpAfter = 200;
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kFiles);

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_GE(r.received.size(), 200u);
  EXPECT_EQ(r.received.find("Leaving Kestrune"), std::string::npos);
  EXPECT_EQ(testing_support::Lines(s.ReadDescription())[0], e2e::ListingHead("FOO.ZIP", 1234, "03-07-95") + "Channel test");
  EXPECT_EQ(s.OwnLog(), "");
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
}

}  // namespace
