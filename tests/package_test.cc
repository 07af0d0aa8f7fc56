// The Debian package that `make package` builds, made here with cpack from
// the test build: its name, what it installs, its conffiles, and (as root)
// a real install, edit, reinstall, removal and purge in a scratch root, which
// keeps the sysop's edits until the purge.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Exists;
using testing_support::Lines;
using testing_support::ReadFile;
using testing_support::Shell;
using testing_support::WriteFile;

std::string Output(const std::string& command, const std::string& file) {
  Shell(command + " >" + file + " 2>&1");
  return ReadFile(file);
}

// The package, built once for the test program.
struct Package {
  testing_support::ScratchDir dir;
  std::string deb, log;
};

const Package& BuiltPackage() {
  static std::unique_ptr<Package> package;
  if (!package) {
    package = std::make_unique<Package>();
    const std::string arch = Output("dpkg --print-architecture | tr -d '\\n'", package->dir / "arch");
    package->log = package->dir / "cpack.log";
    Shell("cd " + testing_support::BinaryDir() + " && cpack -G DEB --config CPackConfig.cmake -B " +
          package->dir.path() + " >" + package->log + " 2>&1");
    package->deb = package->dir / ("kestrune_3.10.0_" + arch + ".deb");
  }
  return *package;
}

const std::vector<std::string> kConffiles = {
    "/opt/kestrune/KESTRUNE.INI", "/opt/kestrune/TRASHCAN.PCB", "/opt/kestrune/KEYWORDS.PCB",
    "/opt/kestrune/DELETE.PCB",   "/opt/kestrune/PRIVILEG.PCB", "/etc/default/kestrune-bridge"};

TEST(Package, NamedTheDebianWayWithTheSysopsFilesAsConffiles) {
  const Package& p = BuiltPackage();
  ASSERT_TRUE(Exists(p.deb)) << ReadFile(p.log);
  testing_support::ScratchDir s;
  ASSERT_EQ(Shell("dpkg-deb -e " + p.deb + " " + s / "control"), 0);
  std::vector<std::string> conffiles = Lines(ReadFile(s / "control/conffiles"));
  std::vector<std::string> expected = kConffiles;
  std::sort(conffiles.begin(), conffiles.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(conffiles, expected);
  const std::string control = ReadFile(s / "control/control");
  EXPECT_NE(control.find("Package: kestrune\n"), std::string::npos) << control;
  EXPECT_NE(control.find("Version: 3.10.0\n"), std::string::npos);
  // Nothing starts the bridge on installation: no maintainer script enables
  // the unit, and no link to it is shipped.
  EXPECT_FALSE(Exists(s / "control/postinst"));
  // On removal the bridge's units are stopped and disabled; purge removes
  // what the bridge wrote.
  EXPECT_TRUE(Exists(s / "control/prerm"));
  EXPECT_TRUE(Exists(s / "control/postrm"));

  const std::string contents = Output("dpkg-deb -c " + p.deb, s / "contents");
  for (const char* path :
       {"./opt/kestrune/kestrune", "./opt/kestrune/kestrune-setup", "./opt/kestrune/kestrune-bridge",
        "./opt/kestrune/kestrune-inventory", "./opt/kestrune/kestrune-host-access",
        "./lib/systemd/system/kestrune-bridge@.service",
        "./etc/default/kestrune-bridge", "./usr/share/doc/kestrune/copyright",
        "./usr/share/man/man1/kestrune.1", "./usr/share/man/man1/kestrune-setup.1",
        "./usr/share/man/man1/kestrune-bridge.1", "./usr/share/man/man1/kestrune-host-access.1"})
    EXPECT_NE(contents.find(std::string(" ") + path + "\n"), std::string::npos) << path << "\n"
                                                                                << contents;
  EXPECT_EQ(contents.find("./etc/systemd/"), std::string::npos);
  // The staging directory of the build does not leak into the package.
  EXPECT_EQ(contents.find("_CPack_Packages"), std::string::npos);
}

TEST(Package, ReinstallKeepsTheSysopsEditsRemovalKeepsThemUntilPurge) {
  if (geteuid() != 0) GTEST_SKIP() << "dpkg into a scratch root needs root";
  const Package& p = BuiltPackage();
  ASSERT_TRUE(Exists(p.deb)) << ReadFile(p.log);
  testing_support::ScratchDir s;
  const std::string root = s / "root";
  fs::create_directories(root + "/var/lib/dpkg/info");
  fs::create_directories(root + "/var/lib/dpkg/updates");
  WriteFile(root + "/var/lib/dpkg/status", "");
  // The scratch root has none of the libraries the package depends on, nor
  // a shell: the maintainer scripts run outside it, told of it by DPKG_ROOT.
  const std::string dpkg = "dpkg --root=" + root + " --force-depends --force-script-chrootless ";
  const std::string log = s / "dpkg.log";
  ASSERT_EQ(Shell(dpkg + "-i " + p.deb + " </dev/null >" + log + " 2>&1"), 0) << ReadFile(log);
  ASSERT_TRUE(Exists(root + "/opt/kestrune/kestrune-bridge"));
  for (const std::string& f : kConffiles) WriteFile(root + f, "edited by the sysop\r\n");

  ASSERT_EQ(Shell(dpkg + "-i " + p.deb + " </dev/null >" + log + " 2>&1"), 0) << ReadFile(log);
  for (const std::string& f : kConffiles)
    EXPECT_EQ(ReadFile(root + f), "edited by the sysop\r\n") << f << " after a reinstall";

  // What the bridge, the tester and the sysop made while it ran: an enabled
  // unit, the bridge's files, a node it knew with a request left there, the
  // log and a work directory, and a per-conference configuration.
  const std::string wants = root + "/etc/systemd/system/multi-user.target.wants";
  fs::create_directories(wants);
  fs::create_symlink("/lib/systemd/system/kestrune-bridge@.service",
                     wants + "/kestrune-bridge@bbs.service");
  const std::string dir = root + "/opt/kestrune";
  const std::vector<std::string> written = {"KESTRUNE.BAT", "KBWAIT.COM", "KBNODES.TXT",
                                            "KBQUEUE.TXT", "KESTRUNE.LOG", "WORK001/FILE"};
  for (const std::string& f : written) WriteFile(dir + "/" + f, "x");
  WriteFile(dir + "/KBNODES.TXT", "/srv/pcb/NODE1\n/srv/pcb/NODE2\n");
  // Node 2's PCBTEST.BAT is SETUP's, the host's own kept beside it.
  WriteFile(root + "/srv/pcb/NODE2/PCBTEST.BAT",
            "@ECHO OFF\r\nK:\\kestrune %1 %2 %3\r\n\r\nREM Batch file created by Kestrune SETUP 3.10\r\n");
  WriteFile(root + "/srv/pcb/NODE2/PCBTEST.OLD", "@ECHO OFF\r\nREM the host's own\r\n");
  WriteFile(root + "/srv/pcb/NODE1/KBRIDGE.REQ", "x");
  WriteFile(root + "/srv/pcb/NODE1/PCBTEST.BAT", "the host's\r\n");
  WriteFile(dir + "/KESTRUNE.005", "the sysop's\r\n");

  ASSERT_EQ(Shell(dpkg + "-r kestrune </dev/null >" + log + " 2>&1"), 0) << ReadFile(log);
  EXPECT_FALSE(Exists(root + "/opt/kestrune/kestrune"));
  EXPECT_FALSE(fs::is_symlink(wants + "/kestrune-bridge@bbs.service")) << "still enabled";
  EXPECT_EQ(ReadFile(root + "/srv/pcb/NODE2/PCBTEST.BAT"), "@ECHO OFF\r\nREM the host's own\r\n");
  EXPECT_FALSE(Exists(root + "/srv/pcb/NODE2/PCBTEST.OLD"));
  EXPECT_EQ(ReadFile(root + "/srv/pcb/NODE1/PCBTEST.BAT"), "the host's\r\n");
  for (const std::string& f : kConffiles)
    EXPECT_EQ(ReadFile(root + f), "edited by the sysop\r\n") << f << " after a removal";

  ASSERT_EQ(Shell(dpkg + "-P kestrune </dev/null >" + log + " 2>&1"), 0) << ReadFile(log);
  for (const std::string& f : kConffiles) EXPECT_FALSE(Exists(root + f)) << f << " after a purge";
  for (const std::string& f : written) EXPECT_FALSE(Exists(dir + "/" + f)) << f << " after a purge";
  EXPECT_FALSE(Exists(dir + "/WORK001"));
  EXPECT_FALSE(Exists(root + "/srv/pcb/NODE1/KBRIDGE.REQ"));
  EXPECT_EQ(ReadFile(root + "/srv/pcb/NODE1/PCBTEST.BAT"), "the host's\r\n");
  EXPECT_EQ(ReadFile(dir + "/KESTRUNE.005"), "the sysop's\r\n");
}

// kestrune-host-access, run as root, lets the host's user write what the
// tester and the bridge write in the tester directory, and nothing more: the
// programs stay root's.
TEST(Package, HostAccessLetsTheHostsUserWriteTheTesterDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  if (Shell("command -v setpriv >/dev/null && id nobody >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no setpriv or no user nobody";
  testing_support::ScratchDir s;
  chmod(s.path().c_str(), 0755);
  const std::string dir = s / "kestrune";
  fs::create_directories(dir + "/WORK001");
  fs::copy(testing_support::SourceDir() + "/data/install", dir, fs::copy_options::recursive);
  WriteFile(dir + "/kestrune", "#!/bin/sh\n");
  WriteFile(dir + "/KESTRUNE.BAK", "an earlier save, made as root\r\n");
  const std::string log = s / "access.log";
  ASSERT_EQ(Shell(testing_support::SourceDir() + "/packaging/kestrune-host-access nobody " + dir +
                  " >" + log + " 2>&1"),
            0)
      << ReadFile(log);
  const std::string as = "setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups sh -c ";
  // The tester's and the bridge's writes.
  EXPECT_EQ(Shell(as + "'cd " + dir + " && echo entry >>KESTRUNE.LOG && mkdir WORK002 && " +
                  "touch WORK001/FILE && echo x >KBQUEUE.TXT && rm -r WORK001 WORK002'"),
            0);
  // The sysop's files through the group.
  EXPECT_EQ(Shell(as + "'echo \"BADWORD\" >>" + dir + "/KEYWORDS.PCB'"), 0);
  // SETUP's save: the old file copied to KESTRUNE.BAK (a root-owned one
  // from an earlier save replaced), a copy written and renamed over the file.
  EXPECT_EQ(Shell(as + "'cd " + dir + " && rm -f KESTRUNE.BAK && cp KESTRUNE.INI KESTRUNE.BAK && " +
                  "cp KESTRUNE.INI KESTRUNE.IN\\$ && echo \"; saved\" >>KESTRUNE.IN\\$ && " +
                  "mv KESTRUNE.IN\\$ KESTRUNE.INI'"),
            0);
  EXPECT_NE(ReadFile(dir + "/KESTRUNE.INI").find("; saved"), std::string::npos);
  // The programs cannot be replaced.
  EXPECT_NE(Shell(as + "'mv " + dir + "/kestrune " + dir + "/old 2>/dev/null'"), 0);
  EXPECT_NE(Shell(as + "'echo x >" + dir + "/kestrune 2>/dev/null'"), 0);
}

// Every command of the package prints its own help, and says how to call
// it, without doing anything else.
TEST(Package, EveryCommandPrintsItsOwnHelp) {
  struct Case {
    std::string program, first;
  } cases[] = {
      {testing_support::BinaryDir() + "/kestrune", "Kestrune 3.10, the upload tester"},
      {testing_support::BinaryDir() + "/kestrune-setup", "Kestrune SETUP 3.10"},
      {testing_support::BinaryDir() + "/kestrune-bridge", "kestrune-bridge 3.10"},
      {testing_support::SourceDir() + "/packaging/kestrune-host-access",
       "Usage: kestrune-host-access USER"},
  };
  testing_support::ScratchDir s;
  for (const Case& c : cases) {
    const std::string out = s / "help";
    EXPECT_EQ(Shell(c.program + " --help </dev/null >" + out + " 2>&1"), 0) << c.program;
    EXPECT_EQ(ReadFile(out).rfind(c.first, 0), 0u) << ReadFile(out);
  }
}

// The bridge's unit runs sandboxed: systemd rates its exposure below 5.
TEST(Package, BridgeUnitIsSandboxed) {
  if (Shell("command -v systemd-analyze >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no systemd-analyze";
  testing_support::ScratchDir s;
  const std::string unit = s / "kestrune-bridge@bbs.service";
  fs::copy_file(testing_support::SourceDir() + "/packaging/kestrune-bridge@.service", unit);
  const std::string out = s / "security";
  EXPECT_EQ(Shell("systemd-analyze security --offline=true --threshold=49 " + unit + " >" + out +
                  " 2>&1"),
            0)
      << ReadFile(out);
}

}  // namespace
