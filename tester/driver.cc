// The run driver of Kestrune: command line, host files, remote channel,
// configuration, the per-file loop and the verdict files PCBPASS.TXT and
// PCBFAIL.TXT.
//
// Choices made on POSIX:
// - The file argument and the description-file argument may be as long as a
//   native path allows; a fourth (port) argument longer than 5 characters is
//   an incorrect command line (-1).
// - A file pattern with a drive but no separator ("D:*.ZIP") keeps its drive
//   in the list entries ("D:A.ZIP"), so that the entries name the files that
//   were found and not files of the same name in the current directory; the
//   drive is no part of CurrentFileName.
// - A pattern that matches one file gives that file's name as its entry,
//   as a pattern of several matches does: the tools behind the tester take
//   the entry as a file name, not as a pattern.
// - PRIVILEG.PCB lines are compared with the caller's name without the blanks
//   that pad it in PCBOARD.SYS; otherwise no name shorter than 25 characters
//   could ever match.
// - PRIVILEG.PCB is read from the node's directory and, when it is not
//   there, from the tester's directory, where SETUP edits it. A list found
//   in neither place, or one that cannot be read, is logged and makes nobody
//   privileged: the run goes on (the duplicate check as for any caller), and
//   the verdict never rests on the list (-38 is not raised).
// - When the configuration is too old, the three lines for the caller need
//   the remote channel, which is otherwise opened per file: it is opened (and
//   the caller's screen cleared) just for them; LeaveProgram closes it.
// - An upload whose contents could not be tested is never passed (see the
//   classes of tester/result_code.cc): a child that ran past TimeLimit, a
//   scanner or the duplicate checker that gave no verdict, a work directory
//   that could not be made or filled, a file to test that could not be
//   opened or read. The error is logged, mailed and written to the caller
//   log as the error path does, and the upload is rejected with the code's
//   reason ("Kestrune> Test took too long", "Kestrune> Upload could not be
//   tested"), which also goes into PCBFAIL.TXT. The error path, which lets
//   the upload through for the sysop, stays for the tester's own failures.
// - A posting failure (-37, as a missing DELETE.PCB) is logged with a text
//   of its own: "Posting the upload failed".
// - A termination request (SIGTERM, SIGINT, SIGHUP; RunProgram has stopped
//   the running child) ends the run at once: the work directory is removed
//   and PCBFAIL.TXT says that testing was interrupted, because the host
//   takes a missing PCBFAIL.TXT for a pass. This holds for a request that
//   comes at any time before the verdict is written. The own log names the
//   signal; the description file and the caller log are left alone.
// - The tester's own directory and its "adapters" subdirectory, then those
//   beside the executable (when KESTRUNE_HOME names another directory), are
//   appended to PATH, so that the archiver adapters shipped with the program
//   are found by their configured names; programs on the sysop's PATH keep
//   precedence.
//
// Choices made so that a rejection stays a rejection and runs never spoil
// each other:
// - A stale PCBPASS.TXT or PCBFAIL.TXT that cannot be deleted at the start
//   is logged.
// - A PCBFAIL.TXT that cannot be written whole stays as it is (empty, or cut
//   short): the host asks only whether it exists. The write error is logged
//   on its own and the run still ends with exit code 1. The same holds when
//   posting a failed file fails: the error is logged, the verdict stays.
// - The description file given by the host is taken through a link the
//   sysop made: the run reads and rewrites the file the link names.
// - A run holds an exclusive lock on its work directory's name (a lock file
//   beside the data path's work directory, WORKnnn.LCK, removed again at the
//   end; it stands for the RAM disk's work directory of the node as well)
//   from before the first file until it ends: two runs of one node, or two
//   runs that read no host files (node 000), wait for each other instead of
//   emptying each other's work directory. The wait is bounded (kWorkLockMillis); a run that does
//   not get the lock ends with error -9, which rejects the upload: it
//   was never tested.
// - OFFLINE and REFRESH runs hold the conference's posting lock while they
//   choose, test and post each file; a REFRESH run skips a file that either
//   listing holds by then. An internal error on one file of a posting run
//   with several files is logged as the error path would log it, the file is
//   not posted, and the files after it are still tested and posted; only the
//   last file's code decides the verdict.
#include "shared/program_start.h"
#include "tester/driver.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/profile.h"
#include "shared/verdict_text.h"
#include "tester/host_files.h"
#include "tester/logs.h"
#include "tester/mail.h"
#include "tester/pipeline.h"
#include "tester/posting.h"
#include "tester/record_failure.h"
#include "tester/run_program.h"
#include "tester/run_report.h"
#include "tester/status_screen.h"
#include "tester/upload_path.h"
#include "tester/work_directory.h"

namespace kestrune {

namespace {

// Writes a verdict file as DOS text, through a temporary file and one
// rename, so that the host never finds it half written; false when it cannot
// be written (the file as it stood stays).
bool ReplaceVerdictFile(const char* name, std::string_view text) {
  return dos::ReplaceTextFile(name, text);
}

// PCBFAIL.TXT with `text`; false when it cannot take it whole. The host asks
// only whether the file exists: when there is none and no whole one can be
// written (a full disk), one is created as far as it goes, even empty.
bool WriteFailFile(std::string_view text) {
  if (ReplaceVerdictFile("PCBFAIL.TXT", text)) return true;
  if (dos::EntryExists("PCBFAIL.TXT")) return false;
  dos::TextWriter out;
  if (!out.Open("PCBFAIL.TXT", dos::WriteMode::Create, dos::Share::DenyReadWrite)) return false;
  (void)out.Write(text);
  (void)out.Close();
  return false;
}

// PCBFAIL.TXT says kUntestedVerdict from the start of a run until the
// verdict: a tester that is killed, crashes or never gets that far leaves
// the upload rejected.

constexpr const char* kOfflineDescription = "TEMPPCB.DSC";
// How long a run waits for another run to leave its work directory.
constexpr int kWorkLockMillis = 30 * 60 * 1000;

// The verdict until the tests end: no PCBPASS.TXT of an earlier run (one
// made read-only loses the attribute first), and a PCBFAIL.TXT that says the
// upload could not be tested. A stale PCBPASS.TXT that still cannot be
// deleted is logged and keeps the upload rejected whatever its tests find
// (StaleVerdict).
void BeginRejected(RunContext& ctx) {
  // The verdict files are the tester's own: one of an earlier run that was
  // made read-only loses the attribute, so that it cannot stand beside this
  // run's verdict.
  for (const char* name : {"PCBPASS.TXT", "PCBFAIL.TXT"})
    if (dos::IsReadOnlyPath(name)) (void)dos::SetAttributes(name, 0);  // checked below
  int error = dos::DeleteFile("PCBPASS.TXT");
  if (error != dos::kNoError && error != dos::kFileNotFound) {
    LogAndMailError(ctx, "Cannot delete the old PCBPASS.TXT (DOS error " + std::to_string(error) +
                             "); the upload is rejected\n");
    ctx.state.StaleVerdict = true;
  }
  // One that cannot be written whole still stands for the rejection; an old
  // one that cannot be replaced is deleted before a pass, or the upload
  // stays rejected.
  if (!WriteFailFile(kUntestedVerdict))
    LogAndMailError(ctx, "Cannot write PCBFAIL.TXT before the test\n");
}

// The message of the error path for a code (none for a failed external
// program, whose step logged the cause), logged and copied to the caller log.
std::string ReportInternalError(RunContext& ctx, ResultCode code) {
  if (CauseLoggedByStep(code)) return {};
  std::string message = "Kestrune failed with error code: " +
                        std::to_string(ResultCodeNumber(code)) + ResultCodeText(code);
  LogAndMailError(ctx, message);
  CallerLogLine(ctx, message);
  return message;
}

struct CommandLine {
  ResultCode error = kResultPass;
  bool refresh = false;
  std::string portArgument;
};

// The command line: the run mode, the description file, the port.
CommandLine InterpretCommandLine(RunContext& ctx, const std::vector<std::string>& args) {
  CommandLine cl;
  RunState& st = ctx.state;
  st.RunMode = ModeUnknown;
  const size_t n = args.size();
  if (n >= 2) st.SecondArgument = args[1];
  if (n == 1) {
    if (dos::EqualsNoCase(args[0], "REFRESH")) {
      st.RunMode = ModeUploadQuiet;
      st.PostingMode = PostingModeValue::kOffline;
      st.DescriptionFile = kOfflineDescription;
      cl.refresh = true;
    } else {
      st.RunMode = ModeLocal;
      st.DescriptionFile.clear();
    }
  } else if (n == 2) {
    const std::string& k = args[1];
    if (dos::EqualsNoCase(k, "TEST")) {
      st.RunMode = ModeTestAnsi;
    } else if (dos::EqualsNoCase(k, "LOCAL")) {
      st.RunMode = ModeLocal;
    } else if (dos::EqualsNoCase(k, "ATTACH")) {
      st.RunMode = ModeTestAnsi;
      st.AttachRun = true;
    } else if (dos::EqualsNoCase(k, "OFFLINE")) {
      st.RunMode = ModeUploadQuiet;
      st.PostingMode = PostingModeValue::kOffline;
      st.DescriptionFile = kOfflineDescription;
    }
    if (st.RunMode != ModeUploadQuiet) st.DescriptionFile.clear();
  } else if (n == 3 || n == 4) {
    const std::string& k = args[1];
    if (dos::EqualsNoCase(k, "UPLOAD")) {
      st.RunMode = ModeUploadAnsi;
    } else if (dos::EqualsNoCase(k, "TEST")) {
      st.RunMode = ModeTestAnsi;
    } else if (dos::EqualsNoCase(k, "ATTACH")) {
      st.RunMode = ModeTestAnsi;
      st.AttachRun = true;
    }
    st.DescriptionFile = args[2];
    if (n == 4) {
      if (args[3].size() > 5) {
        st.RunMode = ModeUnknown;
      } else {
        cl.portArgument = args[3];
      }
    }
  }
  if (st.RunMode == ModeUnknown) cl.error = kErrorIncorrectParameters;
  return cl;
}

// The remote channel from the port argument and the host files.
void ChooseRemoteChannel(RunContext& ctx, const std::string& portArgument,
                         const PcboardSys& sys, const PcboardDat& dat) {
  RemoteLink& link = ctx.link;
  link.port = 0;
  link.fossil = false;
  link.device = false;
  link.waitForCts = dat.waitForCts;
  if (!portArgument.empty()) {
    char last = portArgument.back();
    if (last == 'F' || last == 'f') link.fossil = true;
    unsigned value = 0;
    for (char c : portArgument) {
      if (c < '0' || c > '9') break;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    link.port = static_cast<uint16_t>(value);
  }
  const char* os2 = std::getenv("PCBOS2");
  if (link.port == 0 && os2 && (os2[0] == 'Y' || os2[0] == 'y')) {
    link.device = true;
    link.port = static_cast<uint16_t>(sys.portDigit);
  }
  if (link.port == 0 && (dat.fossilLine || dat.portLine)) {
    link.port = static_cast<uint16_t>(sys.portDigit);
    link.fossil = true;
  }
  if (link.port == 0 && !sys.local) link.port = ComBaseAddress(sys.portDigit);
  if (sys.local) {
    link.port = 0;
    link.fossil = false;
  }
  // FOSSIL drivers count ports from 0; a port already 0 stays 0.
  if (link.fossil && link.port > 0) link.port = static_cast<uint16_t>(link.port - 1);
}

// The messages for an old configuration file.
ResultCode ReportOldVersion(RunContext& ctx, const std::string& configPath) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "\n\n\r%s is an old version (%s).\n\rPlease run SETUP!\n\r",
                configPath.c_str(), ctx.config.Version);
  ctx.screen.WriteRaw(buffer);
  ctx.screen.Refresh();
  if (RemoteActive(ctx)) {
    RemoteOpenAndClear(ctx);
    RemoteSend(ctx, "\n\nKestrune has been incorrectly installed by the sysop.  KESTRUNE.CFG");
    RemoteSend(ctx, "\nis an old file!  SETUP must be run to update KESTRUNE.CFG before");
    RemoteSend(ctx, "\nthis new version of Kestrune will operate correctly.");
  }
  std::snprintf(buffer, sizeof buffer, "%s is an old version.\n\r  Please run SETUP.",
                configPath.c_str());
  SendMail(ctx, buffer, ctx.config.SysopName);
  LogAndMailError(ctx, buffer);
  CallerLogLine(ctx, "KESTRUNE.CFG is old - please run SETUP");
  return kErrorOldConfiguration;
}

// PRIVILEG.PCB in the node's directory (the current one) or, when there is
// none there, in the tester's directory. A list that is missing in both
// places, or cannot be read, makes nobody privileged: it is logged and the
// run goes on as for an ordinary caller.
void ReadPrivilegedUsers(RunContext& ctx) {
  std::string path = "PRIVILEG.PCB";
  if (!dos::EntryExists(path)) path = ctx.state.ProgramDir + "PRIVILEG.PCB";
  dos::TextReader in;
  if (!in.Open(path, dos::Share::DenyWrite)) {
    LogAndMailError(ctx,
                    "Cannot read PRIVILEG.PCB in the node's or the tester's directory: "
                    "no caller is privileged\n");
    return;
  }
  const std::string caller = dos::TrimRight(ctx.state.CallerName, std::string_view(" \0", 2));
  std::string line;
  while (in.ReadLine(&line, 255)) {
    TrimLineEnd(line);
    if (!line.empty() && dos::EqualsNoCase(line, caller)) ctx.state.PrivilegedUser = true;
  }
}

// The status screen for one file: background, caller's screen,
// description line and title.
ResultCode PaintScreenForFile(RunContext& ctx) {
  ScreenFile sf;
  if (!ReadScreenFile(ctx.state.ProgramDir + ctx.config.SCRFile, &sf)) return kErrorScreenFile;
  ctx.screen.FullWindow();
  ctx.screen.TextColour(7);
  ctx.screen.TextBackground(0);
  ctx.screen.ClrScr();
  ctx.screen.WriteRaw(sf.text);
  ctx.colours = sf.colours;
  ctx.screen.TextBackground(sf.colours.Background);
  const RunModeValue mode = ctx.state.RunMode;
  if (RemoteActive(ctx)) {
    RemoteOpenAndClear(ctx);
    if (mode == ModeUploadAnsi || mode == ModeTestAnsi) RemoteSend(ctx, sf.text);
  }
  if (mode == ModeUploadAnsi || mode == ModeUploadQuiet) {
    dos::TextReader in;
    if (!in.Open(ctx.state.DescriptionFile, dos::Share::DenyWrite)) return kErrorDescriptionFile;
    std::string first;
    if (!in.ReadLine(&first, 78)) return kErrorDescriptionFile;
    first = dos::TrimRight(std::move(first), "\r\n");
    std::string shown = first.size() > 33 ? first.substr(33) : std::string();
    PrintAt(ctx, 10, 21, ctx.colours.ValueColour, ctx.colours.Background, shown);
  }
  PaintTitleLine(ctx);
  ctx.screen.Refresh();
  return kResultPass;
}

void LeaveProgram(RunContext& ctx) {
  PrintAt(ctx, 1, 24, 7, 0, "\r\nLeaving Kestrune...\r\n");
  ctx.screen.Refresh();
  // The pause lets the sysop read the screen; without a terminal nobody
  // does, and after a termination request nobody wants to.
  if (ctx.screen.IsTerminal() && dos::StopSignal() == 0) dos::Sleep(3000);
  if (RemoteActive(ctx)) RemoteClose(ctx);
  ctx.ownLog.Close();
}

// PCBPASS.TXT of the error path for a code.
std::string ErrorPassText(ResultCode code) {
  std::string text;
  const bool external = CauseLoggedByStep(code);
  if (!external) {
    text = "\nKestrune upload tester suffered an internal program error.\n";
  } else {
    text = "\nAn external program on which Kestrune depends failed.\n";
  }
  text += "Because Kestrune will not be able to fully evaluate your upload,\n";
  text += "it will be accepted, pending further examination by Sysop.\n";
  if (!external)
    text += "Kestrune failed with error code: " + std::to_string(ResultCodeNumber(code)) +
            ResultCodeText(code);
  return text;
}

// PCBFAIL.TXT with FailureReason. One that took only part of the reason, or
// none, still says what the host asks: that the upload failed.
void WriteFailVerdict(RunContext& ctx) {
  (void)dos::DeleteFile("PCBPASS.TXT");  // mostly there is none
  if (!WriteFailFile("\n\r" + ctx.state.FailureReason)) {
    LogAndMailError(ctx,
                    dos::EntryExists("PCBFAIL.TXT")
                        ? "Cannot write the reason into PCBFAIL.TXT; the upload stays rejected\n"
                        : "Cannot create PCBFAIL.TXT; the upload was rejected\n");
  }
}

// The verdict of a tested upload that passed: PCBPASS.TXT with `text`, then
// the PCBFAIL.TXT of the start removed. When either cannot be done the upload
// stays rejected (PCBPASS.TXT goes again): false.
bool WritePassVerdict(RunContext& ctx, std::string_view text) {
  if (ctx.state.StaleVerdict) return false;
  if (!ReplaceVerdictFile("PCBPASS.TXT", text)) {
    LogAndMailError(ctx, "Cannot write PCBPASS.TXT; the upload stays rejected\n");
    return false;
  }
  int error = dos::DeleteFile("PCBFAIL.TXT");
  if (error == dos::kNoError || error == dos::kFileNotFound) return true;
  LogAndMailError(ctx, "Cannot delete PCBFAIL.TXT (DOS error " + std::to_string(error) +
                           "); the upload stays rejected\n");
  (void)dos::DeleteFile("PCBPASS.TXT");
  return false;
}

// The verdict a run ends with.
enum class Verdict : uint8_t {
  kPass,         // PCBPASS.TXT, and the PCBFAIL.TXT of the start removed
  kFail,         // PCBFAIL.TXT with FailureReason
  kInterrupted,  // PCBFAIL.TXT saying that testing was interrupted
};

// The end of every run: after BeginRejected, the one place that writes a
// verdict file. It writes `verdict` (PCBPASS.TXT with `passText` for a
// pass), the run's report (Report=) with `code`, and leaves the program;
// returns the exit code, 0 for a pass and 1 otherwise. A pass that cannot be
// written (a verdict file that cannot be written or removed) leaves the
// upload rejected: the run ends as a rejection with kErrorVerdictFile.
int EndRun(RunContext& ctx, Verdict verdict, ResultCode code, std::string_view passText = "\n\r") {
  switch (verdict) {
    case Verdict::kPass:
      if (WritePassVerdict(ctx, passText)) break;
      return EndRun(ctx, Verdict::kFail, kErrorVerdictFile);
    case Verdict::kFail:
      // An internal error, reported already, is why the upload was not
      // tested, unless a test left its own reason.
      if (code < 0 && ctx.state.FailureReason.empty())
        ctx.state.FailureReason = UntestedReason(code);
      WriteFailVerdict(ctx);
      break;
    case Verdict::kInterrupted:
      (void)dos::DeleteFile("PCBPASS.TXT");  // mostly there is none
      // PCBFAIL.TXT of the start stays when it cannot take the new text.
      (void)WriteFailFile("\n\rKestrune> Testing was interrupted");
      break;
  }
  const bool passed = verdict == Verdict::kPass;
  WriteConfiguredReport(ctx, passed, code);  // the run's report (Report=)
  LeaveProgram(ctx);
  return passed ? 0 : 1;
}

// The end after a termination request (SIGTERM, SIGINT, SIGHUP): the work
// directory (when named) removed, the upload rejected as interrupted.
// Returns the exit code 1.
int StopPath(RunContext& ctx, const std::string& workDir) {
  LogAndMailError(ctx,
                  dos::Printf("Kestrune was ended by signal %d before its verdict; the upload is "
                              "failed\n",
                              dos::StopSignal()));
  if (!workDir.empty()) RemoveTree(workDir);
  return EndRun(ctx, Verdict::kInterrupted, kErrorStopped);
}

// For a negative code other than a stop (the upload's test did not end): the
// error reported as the error path reports it (own log, mail, caller log),
// the upload rejected through RecordFailure with the code's reason, which
// also becomes FailureReason when no test left one; kResultFail. A verdict
// or a stop is returned unchanged.
ResultCode RejectUntested(RunContext& ctx, ResultCode code) {
  if (code >= 0 || ResultCodeClass(code) == ResultClass::kStopped) return code;
  ReportInternalError(ctx, code);
  const char* reason = UntestedReason(code);
  if (ctx.state.FailureReason.empty()) ctx.state.FailureReason = reason;
  return RecordFailure(ctx, reason);
}

// The error path for an internal error before the upload's tests ended
// (whatever its code): the error reported (own log, mail, caller log), the
// upload rejected with the code's reason (PCBFAIL.TXT, the description
// file). Returns the exit code 1.
int ErrorPath(RunContext& ctx, ResultCode code) {
  if (dos::StopSignal() != 0 || ResultCodeClass(code) == ResultClass::kStopped)
    return StopPath(ctx, std::string());
  if (code == kErrorIncorrectParameters) {
    // No upload and no description file to speak of: the error is reported
    // and the verdict of the start stands (its reason from the code).
    ReportInternalError(ctx, code);
  } else {
    // A description file the host did not write is not made up.
    if (code == kErrorDescriptionFile && !dos::EntryExists(ctx.state.DescriptionFile))
      ctx.state.DescriptionFile.clear();
    (void)RejectUntested(ctx, code);  // always kResultFail
  }
  return EndRun(ctx, Verdict::kFail, code);
}

// The error path for an internal error after the upload was tested and
// passed (posting it failed, its work directory stays): PCBPASS.TXT with the
// explanation and the log entries. Returns the exit code 0 (1 when
// PCBPASS.TXT cannot be written or PCBFAIL.TXT removed: the upload stays
// rejected).
int TestedErrorPath(RunContext& ctx, ResultCode code) {
  if (dos::StopSignal() != 0 || ResultCodeClass(code) == ResultClass::kStopped)
    return StopPath(ctx, std::string());
  ReportInternalError(ctx, code);
  // The upload is let through whatever happens to the messages.
  return EndRun(ctx, Verdict::kPass, code, ErrorPassText(code));
}

// The end of a run that went through its whole list: only the last file's
// code counts. An internal error of the last file tested, already reported
// (when the files after it were all posted already), leaves it untested.
int EndAfterFiles(RunContext& ctx, ResultCode code) {
  if (dos::StopSignal() != 0) return StopPath(ctx, std::string());
  if (code < 0 || code == kResultFail) return EndRun(ctx, Verdict::kFail, code);
  return EndRun(ctx, Verdict::kPass, code);
}

// What the preparation of a run found.
struct RunPlan {
  bool refresh = false;            // a REFRESH run
  std::vector<std::string> files;  // the entries to test, in order
};

// The start of every run: the program's directory, mail on errors, no old
// verdict.
void StartRun(RunContext& ctx, const char* argv0) {
  RunState& st = ctx.state;
  st.ProgramDir = dos::ProgramDir(argv0);
  AddProgramDirToPath(st.ProgramDir, dos::ExecutableDir(argv0));
  ctx.config.MailError = true;
  BeginRejected(ctx);
}

// The command line: the run mode, the host's description file (through a
// link the sysop made) and the files its pattern names.
ResultCode ReadCommandLine(RunContext& ctx, const std::vector<std::string>& args,
                           CommandLine* cl, RunPlan* plan) {
  RunState& st = ctx.state;
  *cl = InterpretCommandLine(ctx, args);
  if (cl->error != kResultPass) {
    ctx.commandLineProblem = args.empty() ? "no arguments"
                                          : "these " + std::to_string(args.size()) +
                                                " arguments are no form of the command";
    return cl->error;
  }
  if (args.size() >= 3 &&
      dos::FollowLinks(st.DescriptionFile) != dos::ToHostPath(st.DescriptionFile))
    st.DescriptionFile = dos::FollowLinks(st.DescriptionFile);

  plan->refresh = cl->refresh;
  if (cl->refresh) return kResultPass;  // its list comes from the listings
  std::vector<dos::DirEntry> matches = dos::FindFiles(args[0], 0);
  if (matches.empty()) {
    ctx.commandLineProblem = "no file matches " + args[0];
    return kErrorFileToTestMissing;
  }
  // One match of a plain name keeps the argument as given. A pattern
  // becomes the names it matched, also when it matched one file only:
  // the steps after this one open, copy and hand on the entry as a file
  // name, and a "*" in it would name nothing (or a file called "*").
  const bool pattern =
      FileNamePart(args[0]).find_first_of("*?") != std::string::npos;
  if (matches.size() == 1 && !pattern) {
    plan->files.push_back(args[0]);
  } else {
    std::string dir = FileDirectoryPart(args[0]);
    for (const dos::DirEntry& e : matches) plan->files.push_back(dir + e.name);
  }
  return kResultPass;
}

// The host files, the remote channel and the caller's terminal, in the runs
// that read them (UPLOAD and TEST).
ResultCode ReadHostFiles(RunContext& ctx, const std::string& portArgument) {
  RunState& st = ctx.state;
  if (st.RunMode != ModeUploadAnsi && st.RunMode != ModeTestAnsi) return kResultPass;
  PcboardSys sys;
  if (!ReadPcboardSys("PCBOARD.SYS", &sys)) return kErrorHostStatusFile;
  PcboardDat dat;
  if (!ReadPcboardDat(&dat)) return kErrorHostDataFile;
  st.HostFilesRead = true;
  st.CallerName = sys.callerName;
  st.NodeNumber = sys.node;
  st.ConferenceNumber = sys.conference;
  ChooseRemoteChannel(ctx, portArgument, sys, dat);
  const bool ansi = sys.graphics && sys.ansi == 1;
  if (st.RunMode == ModeUploadAnsi) {
    if (!ansi) st.RunMode = ModeUploadText;
    if (sys.local) st.RunMode = ModeUploadQuiet;
  } else {
    if (!ansi) st.RunMode = ModeTestText;
    if (sys.local) st.RunMode = ModeTestQuiet;
  }
  return kResultPass;
}

// The configuration, per conference when there is a file for it, and its
// version.
ResultCode LoadRunConfiguration(RunContext& ctx) {
  RunState& st = ctx.state;
  std::string configPath = st.ProgramDir + "KESTRUNE.INI";
  if (st.ConferenceNumber != 0) {
    std::string perConference = configPath.substr(0, configPath.size() - 4) + "." +
                                FormatThreeDigits(st.ConferenceNumber);
    if (dos::IsOrdinaryFile(perConference)) configPath = perConference;
  }
  if (LoadConfiguration(configPath, ctx.config) != 0) return kErrorConfigurationFile;
  std::string version(ctx.config.Version);
  if (version.size() < 12 || !dos::EqualsNoCase(version.substr(0, 12), "Kestrune 3.1"))
    return ReportOldVersion(ctx, configPath);
  return kResultPass;
}

// Remote output as configured: NonGraphics turns ANSI into plain text, then
// NoOutput makes either quiet.
void ApplyRemoteOutputSettings(RunContext& ctx) {
  RunState& st = ctx.state;
  if (ctx.config.NonGraphics) {
    if (st.RunMode == ModeUploadAnsi) st.RunMode = ModeUploadText;
    if (st.RunMode == ModeTestAnsi) st.RunMode = ModeTestText;
  }
  if (ctx.config.NoOutput) {
    if (st.RunMode == ModeUploadAnsi || st.RunMode == ModeUploadText) st.RunMode = ModeUploadQuiet;
    if (st.RunMode == ModeTestAnsi || st.RunMode == ModeTestText) st.RunMode = ModeTestQuiet;
  }
}

// A REFRESH run tests the files of the main conference's public upload
// directory that its listing does not hold yet.
ResultCode ListRefreshFiles(RunContext& ctx, const DriverSteps& steps, RunPlan* plan) {
  ConferenceError error = ConferenceError::kNone;
  plan->files = steps.refreshFileList(ctx, &error);
  // The list comes from the host's files as posting does: PCBOARD.DAT
  // missing is its own error, the conference record file a posting failure.
  if (error == ConferenceError::kRecordFile)
    LogAndMailError(ctx,
                    "REFRESH cannot read the main conference's record of PCBOARD.DAT line 31\n");
  return ConferenceResultCode(error);
}

// Prepares the run: the command line, the host files, the configuration,
// the privileged callers, the remote output and a REFRESH run's list.
// kResultPass, or the error that ends the run.
ResultCode PrepareRun(RunContext& ctx, const std::vector<std::string>& args,
                      const DriverSteps& steps, RunPlan* plan) {
  CommandLine cl;
  ResultCode r = ReadCommandLine(ctx, args, &cl, plan);
  if (r == kResultPass) r = ReadHostFiles(ctx, cl.portArgument);
  if (r == kResultPass) r = LoadRunConfiguration(ctx);
  if (r != kResultPass) return r;
  if (ctx.state.HostFilesRead && ctx.config.Privilege) ReadPrivilegedUsers(ctx);
  ApplyRemoteOutputSettings(ctx);
  if (plan->refresh) return ListRefreshFiles(ctx, steps, plan);
  return kResultPass;
}

// The work directory's name is this run's alone until it ends: `lock` holds
// it. (With a RAM disk, a data path that cannot hold the lock file leaves
// the lock to the RAM disk's work directory.) kErrorMakeWorkDirectory when
// another run keeps it past the wait.
ResultCode LockWorkDirectory(RunContext& ctx, dos::FileLock* lock) {
  RunState& st = ctx.state;
  st.NodeText = st.HostFilesRead ? FormatThreeDigits(st.NodeNumber) : "000";
  if (!lock->LockFile(DataPathWorkDirectory(ctx) + ".LCK", kWorkLockMillis) &&
      (FormWorkDirectory(ctx) == DataPathWorkDirectory(ctx) ||
       !lock->LockFile(FormWorkDirectory(ctx) + ".LCK", kWorkLockMillis)))
    return kErrorMakeWorkDirectory;
  return kResultPass;
}

// A run's way through its file list.
struct FileLoop {
  bool refresh = false;           // a REFRESH run
  bool batchPosting = false;      // a posting run of more than one file
  ResultCode code = kResultPass;  // the last tested file's code: the one that counts
};

// Tests and posts one file of the list: the posting lock and placeholder
// line of a posting run, the status screen, the test, the posting. Returns
// the exit code when the run ended with this file; nothing when it goes on
// with the next one.
std::optional<int> TestAndPostFile(RunContext& ctx, const DriverSteps& steps, FileLoop& loop,
                                   std::string& entry, bool last) {
  RunState& st = ctx.state;
  if (dos::StopSignal() != 0) return StopPath(ctx, std::string());
  // An internal error ends the run, except in a posting run with files
  // still to come: it is reported and the file left unposted for the next
  // run.
  const bool errorEndsRun = !(loop.batchPosting && !last);
  dos::FileLock postingLock;
  if (st.PostingMode == PostingModeValue::kOffline) {
    if (!LockPosting(ctx, &postingLock)) {
      LogAndMailError(ctx, "Cannot lock the listings of the main conference for " + entry + "\n");
      if (loop.refresh) return std::nullopt;
    }
    // Another run may have posted it while this one waited.
    if (loop.refresh && IsListed(ctx, entry)) return std::nullopt;
    steps.writeOfflineLine(ctx, entry, kOfflineDescription);
  }
  ResultCode r = PaintScreenForFile(ctx);
  if (r < 0) {
    if (errorEndsRun) return ErrorPath(ctx, r);
    ReportInternalError(ctx, r);
    return std::nullopt;
  }
  st.FailureReason.clear();
  std::string workDir = FormWorkDirectory(ctx);
  st.CurrentFileName = dos::UpperCase(FileNamePart(entry));
  StartTestClock(ctx);
  ResultCode& code = loop.code;
  code = steps.testFile(ctx, entry, workDir);
  if (dos::StopSignal() != 0) return StopPath(ctx, workDir);
  if (code < 0 && ResultCodeClass(code) != ResultClass::kStopped) {
    if (!errorEndsRun) {
      ReportInternalError(ctx, code);
      return std::nullopt;
    }
    // A work directory that stays after every test has run: the upload
    // was tested and passed, the error takes the error path.
    if (code == kErrorRemoveWorkDirectory) return TestedErrorPath(ctx, code);
    // Any other internal error came before the tests ended: an upload
    // not tested through is rejected (and posted as such).
    code = RejectUntested(ctx, code);
  }
  if (st.PostingMode != PostingModeValue::kNone) {
    const PostingKind kind = PostingKindFor(st.PostingMode, code == kResultFail);
    const ResultCode posted =
        PostingResultCode(steps.postUpload(ctx, entry, st.DescriptionFile, kind));
    if (posted != kResultPass) {
      // A failed file stays failed, posted or not.
      if (code == kResultFail || !errorEndsRun) {
        ReportInternalError(ctx, posted);
      } else {
        return TestedErrorPath(ctx, posted);  // it was tested
      }
    }
    if (dos::EqualsNoCase(st.SecondArgument, "OFFLINE"))
      (void)dos::DeleteFile(st.DescriptionFile);  // the next file writes it anew
  }
  return std::nullopt;
}

}  // namespace

std::string FormatThreeDigits(uint8_t value) {
  char b[4] = {static_cast<char>('0' + value / 100), static_cast<char>('0' + value / 10 % 10),
               static_cast<char>('0' + value % 10), 0};
  return b;
}

int RunDriver(RunContext& ctx, const std::vector<std::string>& args, const char* argv0,
              const TestFileFunction& testFile) {
  DriverSteps steps;
  steps.testFile = testFile;
  return RunDriver(ctx, args, argv0, steps);
}

int RunDriver(RunContext& ctx, const std::vector<std::string>& args, const char* argv0,
              const DriverSteps& given) {
  DriverSteps steps = given;
  if (!steps.testFile) steps.testFile = TestFile;
  if (!steps.writeOfflineLine) steps.writeOfflineLine = WriteOfflineLine;
  if (!steps.postUpload) steps.postUpload = PostUpload;
  if (!steps.refreshFileList) steps.refreshFileList = RefreshFileList;

  StartRun(ctx, argv0);
  RunPlan plan;
  ResultCode r = PrepareRun(ctx, args, steps, &plan);
  if (r != kResultPass) return ErrorPath(ctx, r);
  dos::FileLock workLock;  // held until the run has ended
  r = LockWorkDirectory(ctx, &workLock);
  if (r != kResultPass) return ErrorPath(ctx, r);
  // The description file of OFFLINE and REFRESH is written anew for each
  // file; an overlapping run of node 000 uses it until it lets the lock go.
  if (ctx.state.PostingMode == PostingModeValue::kOffline)
    (void)dos::DeleteFile(kOfflineDescription);  // often missing

  FileLoop loop;
  loop.refresh = plan.refresh;
  loop.batchPosting =
      ctx.state.PostingMode == PostingModeValue::kOffline && plan.files.size() > 1;
  for (size_t i = 0; i < plan.files.size(); ++i) {
    std::optional<int> exitCode =
        TestAndPostFile(ctx, steps, loop, plan.files[i], i + 1 == plan.files.size());
    if (exitCode) return *exitCode;
  }
  return EndAfterFiles(ctx, loop.code);
}

}  // namespace kestrune
