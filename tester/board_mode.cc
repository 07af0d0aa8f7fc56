// The board mode of Kestrune.
//
// Choices made:
// - The configuration is KESTRUNE.INI of the tester's directory (or of
//   KESTRUNE_HOME); no per-conference file, since the boards have no PCBoard
//   conference number. An upload run without a caller on line: the
//   description tests run, nothing is sent to a caller, and neither the
//   caller log nor the message base is written (Caller, CallerAll,
//   MailUser, MailVirus and MailError count as No). KESTRUNE.LOG is written.
// - The upload keeps its name: no board takes a new name for the file, so a
//   conversion to ZIP is skipped, and the report says so. Comment, added and
//   removed files change the archive in place, as configured.
// - An upload passes only when every test of it ran: a scanner or another
//   program that is not installed, a list file that cannot be read, a
//   configuration that cannot be loaded, a work directory that cannot be
//   made, a termination request: each ends with exit code 2, never 0.
// - Work directories: with --node N the node's own (WORKnnn, as a PCBoard
//   run of that node uses it, behind the same lock file WORKnnn.LCK, so
//   that the two wait for each other), and beside it WORKnnn.RUN, the run's
//   current directory and the home of its description; without --node a
//   directory of the run's own under DataPath (WORK.xxxxxx, made by mkdtemp)
//   holds both. The run works in that directory, so that files the
//   programs leave in the current directory (DUBRASK.RES) never meet those
//   of another run; relative paths of the command line are taken from the
//   directory the board started the tester in.
// - The caller's description (--description) is tested as PCBoard's typed
//   description is; after a pass the file holds the description taken (the
//   archive's FILE_ID.DIZ or DESC.SDI, imported and filtered, with the lines
//   the tests add), as plain text with LF line ends; after a rejection it
//   stays as the caller wrote it (the reason is in the report and the exit
//   code). A description file that does not exist counts as an empty one.
// - WWIV ignores the exit code: a rejected upload (also one that could not
//   be tested) is moved into the quarantine directory (Quarantine, default
//   QUARANTINE beside the work directories), never deleted, with NAME.reason
//   beside it. A name that is there already gets ".1", ".2" ... appended.
// - The upload may be given as its directory and its name (two arguments),
//   as WWIV passes them.
#include "tester/board_mode.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/process.h"
#include "platform/work_tree.h"
#include "platform/text.h"
#include "shared/profile.h"
#include "shared/program_start.h"
#include "tester/logs.h"
#include "tester/pipeline.h"
#include "tester/run_report.h"
#include "tester/work_directory.h"

namespace kestrune {

namespace {

struct BoardName {
  const char* name;
  BoardKind kind;
};
constexpr BoardName kBoards[] = {
    {"synchronet", BoardKind::kSynchronet}, {"mystic", BoardKind::kMystic},
    {"enigma", BoardKind::kEnigma},         {"wwiv", BoardKind::kWwiv},
    {"generic", BoardKind::kGeneric},
};

// How long a run of a node waits for another run of that node.
constexpr int kNodeLockMillis = 30 * 60 * 1000;
// What stands for the host's name, size and date in the listing layout
// the pipeline reads and writes (31 columns, then two blanks): no part of
// the caller's text, so that it never meets the keyword list.
constexpr const char kListingHead[] = "UPLOAD              0  01-01-80  ";
constexpr size_t kHeadColumns = sizeof kListingHead - 1;
static_assert(kHeadColumns == 33);

std::string Absolute(const std::string& path, const std::string& base) {
  if (path.empty() || path[0] == '/') return path;
  return base + "/" + path;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && dos::TrimRight(lines.back()).empty()) lines.pop_back();
  return lines;
}

// The caller's text in the host's listing layout: the first line from
// column 34, the others behind the continuation prefix.
std::string ListingText(const std::vector<std::string>& lines) {
  std::string text = kListingHead;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) text += kContinuationPrefix;
    text += lines[i];
    text += '\n';
  }
  if (lines.empty()) text += '\n';
  return text;
}

// The listing layout back as plain lines.
std::string PlainText(const std::string& listing) {
  std::vector<std::string> lines = SplitLines(listing);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (i == 0) {
      line = line.size() > kHeadColumns ? line.substr(kHeadColumns) : std::string();
    } else if (line.rfind(kContinuationPrefix, 0) == 0) {
      line = line.substr(std::strlen(kContinuationPrefix));
    }
    text += dos::TrimRight(line) + "\n";
  }
  return text;
}

bool ReadBytes(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}


// The error message of a negative code, as the own log takes it.
void LogInternalError(RunContext& ctx, ResultCode code) {
  if (CauseLoggedByStep(code)) return;  // the step logged its cause
  LogAndMailError(ctx, "Kestrune failed with error code: " +
                           std::to_string(ResultCodeNumber(code)) + ResultCodeText(code) + "\n");
}

void ReadPrivilegedUsers(RunContext& ctx, const std::string& user) {
  dos::TextReader in;
  if (!in.Open(ctx.state.ProgramDir + "PRIVILEG.PCB", dos::Share::DenyWrite)) {
    LogAndMailError(
        ctx, "Cannot read PRIVILEG.PCB in the tester's directory: no caller is privileged\n");
    return;
  }
  std::string line;
  while (in.ReadLine(&line, 255)) {
    TrimLineEnd(line);
    if (!line.empty() && dos::EqualsNoCase(line, user)) ctx.state.PrivilegedUser = true;
  }
}

// The run's directories and the lock that keeps them its own.
struct WorkArea {
  std::string runDir;   // the current directory of the run, with the description
  std::string workDir;  // TestFile's work directory
  bool removeRunDir = false;
  dos::FileLock lock;
};

ResultCode MakeWorkArea(RunContext& ctx, int node, WorkArea* area) {
  if (node >= 0) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", node);
    ctx.state.NodeText = digits;
    const std::string base = DataPathWorkDirectory(ctx);
    if (!area->lock.LockFile(base + ".LCK", kNodeLockMillis)) return kErrorMakeWorkDirectory;
    area->workDir = FormWorkDirectory(ctx);
    area->runDir = base + ".RUN";
    if (dos::WorkEntryExists(area->runDir) && RemoveTree(area->runDir) != 0)
      return kErrorMakeWorkDirectory;
    if (dos::MakeWorkDirectory(area->runDir) != 0) return kErrorMakeWorkDirectory;
  } else {
    std::string pattern = DataPathPrefix(ctx) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) return kErrorMakeWorkDirectory;
    area->runDir = name.data();
    area->workDir = area->runDir + "/WORK";
  }
  area->removeRunDir = true;
  return kResultPass;
}

std::string QuarantineDirectory(const RunContext& ctx) {
  std::string configured(ctx.config.Quarantine,
                         strnlen(ctx.config.Quarantine, sizeof ctx.config.Quarantine));
  configured = dos::TrimRight(configured);
  if (configured.empty()) return dos::DirectoryPart(DataPathPrefix(ctx)) + "QUARANTINE";
  std::string path = dos::ToHostPath(configured);
  if (!path.empty() && path[0] != '/') path = ctx.state.ProgramDir + path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string NowText() {
  std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  return text;
}

// Moves a rejected upload into the quarantine directory with its reason
// beside it; the new path, or "" (logged) when it could not be moved.
std::string Quarantine(RunContext& ctx, const std::string& upload, const std::string& verdict,
                       const std::string& reason) {
  const std::string dir = QuarantineDirectory(ctx);
  if (!dos::IsDirectory(dir) && dos::MakeDirectory(dir) != 0) {
    LogAndMailError(ctx, "Cannot make the quarantine directory " + dir + "; " + upload +
                             " stays where it is\n");
    return {};
  }
  // Never over another rejected upload of the same name, also not one that
  // a run beside this one moves there at the same time.
  const std::string name = dos::BaseName(upload);
  std::string target;
  dos::DosError moved = dos::kAccessDenied;
  for (int n = 0; n < 1000 && moved == dos::kAccessDenied; ++n) {
    target = dos::JoinPath(dir, n == 0 ? name : name + "." + std::to_string(n));
    if (dos::EntryExists(target + ".reason")) continue;
    moved = dos::RenameFile(upload, target);
    if (moved == dos::kAccessDenied && !dos::EntryExists(target)) break;  // not a name taken
  }
  if (moved == dos::kNotSameDevice) {
    // Another file system: a copy, then the upload removed.
    if (dos::EntryExists(target) || dos::CopyFile(upload, target) != 0) {
      LogAndMailError(ctx, "Cannot copy " + upload + " into " + dir + "\n");
      return {};
    }
    if (dos::DeleteFile(upload) != 0) {
      (void)dos::DeleteFile(target);
      LogAndMailError(ctx, "Cannot remove " + upload + " after copying it into " + dir + "\n");
      return {};
    }
  } else if (moved != dos::kNoError) {
    LogAndMailError(ctx, "Cannot move " + upload + " into " + dir + "\n");
    return {};
  }
  std::ofstream out(target + ".reason", std::ios::binary | std::ios::trunc);
  out << NowText() << "  " << name << "  " << verdict << "\n" << reason << "\n";
  out.close();
  if (!out) LogAndMailError(ctx, "Cannot write " + target + ".reason\n");
  return target;
}

}  // namespace

bool IsBoardCommandLine(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "--board" || args[0].rfind("--board=", 0) == 0);
}

BoardOptions ParseBoardOptions(const std::vector<std::string>& args) {
  BoardOptions o;
  std::vector<std::string> positional;
  bool haveBoard = false;
  bool optionsEnded = false;  // after "--" every argument names the upload
  // The first problem is the one told; the options after it are still
  // read, so that the run's report reaches the file it was asked for.
  auto problem = [&](std::string text) {
    if (o.problem.empty()) o.problem = std::move(text);
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::string value;
    bool inlineValue = false;
    if (!optionsEnded && option == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || option.rfind("--", 0) != 0) {
      positional.push_back(args[i]);
      continue;
    }
    if (size_t eq = option.find('='); eq != std::string::npos) {
      value = option.substr(eq + 1);
      option.resize(eq);
      inlineValue = true;
    }
    if (option != "--board" && option != "--description" && option != "--user" &&
        option != "--node" && option != "--report") {
      problem("unknown option " + option);
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        problem(option + " needs a value");
        break;
      }
      value = args[++i];
    }
    if (option == "--board") {
      haveBoard = false;
      for (const BoardName& b : kBoards) {
        if (dos::EqualsNoCase(value, b.name)) {
          o.board = b.kind;
          o.boardName = b.name;
          haveBoard = true;
        }
      }
      if (!haveBoard) problem("no board is called " + value);
    } else if (option == "--description") {
      o.description = value;
    } else if (option == "--user") {
      o.user = value;
    } else if (option == "--report") {
      o.report = value;
    } else {
      const bool digits = !value.empty() && value.size() <= 3 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      if (!digits) {
        problem("the node must be a number from 0 to 999, not " + value);
      } else {
        o.node = std::atoi(value.c_str());
      }
    }
  }
  if (!o.problem.empty()) return o;
  if (o.boardName.empty()) {
    o.problem = "--board names no board";
  } else if (positional.size() == 1) {
    o.upload = positional[0];
  } else if (positional.size() == 2) {
    o.upload = dos::JoinPath(positional[0], positional[1]);
  } else {
    o.problem = positional.empty() ? "no upload named"
                                   : std::to_string(positional.size()) +
                                         " arguments where one upload belongs";
  }
  if (o.problem.empty() && o.upload.empty()) o.problem = "no upload named";
  return o;
}

int RunBoardMode(RunContext& ctx, const std::vector<std::string>& args, const char* argv0) {
  RunState& st = ctx.state;
  st.ProgramDir = dos::ProgramDir(argv0);
  AddProgramDirToPath(st.ProgramDir, dos::ExecutableDir(argv0));
  ctx.config.MailError = false;  // no message base to mail into
  const std::string startDir = dos::CurrentDirectory();

  BoardOptions o = ParseBoardOptions(args);
  RunReport report;
  report.mode = o.boardName.empty() ? "board" : o.boardName;
  o.upload = Absolute(o.upload, startDir);
  if (!o.description.empty()) o.description = Absolute(o.description, startDir);
  if (!o.report.empty()) o.report = Absolute(o.report, startDir);
  const std::string uploadName = dos::BaseName(o.upload);
  st.CurrentFileName = dos::UpperCase(uploadName);

  // The caller's description, as the caller wrote it.
  std::string callerText;
  // A file that is not there is an empty description; one that cannot be
  // read leaves the description untested.
  bool descriptionUnread = false;
  if (!o.description.empty() && dos::EntryExists(o.description))
    descriptionUnread = !ReadBytes(o.description, &callerText);
  const std::vector<std::string> callerLines = SplitLines(callerText);

  WorkArea area;
  bool tested = false;
  bool stopped = false;
  ResultCode code = kResultPass;  // what the test returned, or the error before it
  auto finish = [&]() {
    if (!area.workDir.empty() && dos::WorkEntryExists(area.workDir)) (void)RemoveTree(area.workDir);
    if (area.removeRunDir) {
      if (::chdir(startDir.c_str()) != 0) (void)::chdir("/");
      (void)RemoveTree(area.runDir);
    }
  };

  if (!o.problem.empty()) {
    std::fprintf(stderr, "kestrune: %s\nkestrune --help lists the forms of the command.\n",
                 o.problem.c_str());
    code = kErrorIncorrectParameters;
  } else if (!dos::IsOrdinaryFile(o.upload)) {
    code = kErrorFileToTestMissing;
    std::fprintf(stderr, "kestrune: %s is no file\n", o.upload.c_str());
  } else if (LoadConfiguration(st.ProgramDir + "KESTRUNE.INI", ctx.config) != 0) {
    code = kErrorConfigurationFile;
  }
  // What belongs to PCBoard is not done, also for the errors of a
  // configuration that could not be loaded whole.
  ctx.config.Caller = ctx.config.CallerAll = false;
  ctx.config.MailUser = ctx.config.MailVirus = ctx.config.MailError = false;
  ctx.config.NoOutput = true;
  if (code == kResultPass &&
      !dos::StartsWithNoCase(std::string(ctx.config.Version), "Kestrune 3.1")) {
    LogAndMailError(ctx, st.ProgramDir + "KESTRUNE.INI is an old version.\n  Please run SETUP.\n");
    code = kErrorOldConfiguration;
  }
  if (code == kResultPass && descriptionUnread) {
    LogAndMailError(ctx, "Cannot read the description file " + o.description + "\n");
    code = kErrorDescriptionFile;
  }
  if (code == kResultPass) {
    Configuration& config = ctx.config;
    if (config.ConvertToZip) {
      config.ConvertToZip = false;
      report.notes.push_back("conversion to ZIP skipped: in board mode the upload keeps its name");
    }
    st.RunMode = ModeUploadQuiet;
    st.PostingMode = PostingModeValue::kNone;
    if (!o.user.empty()) {
      st.CallerName = o.user.substr(0, 25);
      st.CallerName.resize(25, ' ');
      if (config.Privilege) ReadPrivilegedUsers(ctx, o.user);
    }
    code = MakeWorkArea(ctx, o.node, &area);
  }
  if (code == kResultPass && ::chdir(area.runDir.c_str()) != 0) code = kErrorMakeWorkDirectory;
  if (code == kResultPass) {
    st.DescriptionFile = area.runDir + "/DESC.TXT";
    if (!dos::WriteTextFile(st.DescriptionFile, ListingText(callerLines)))
      code = kErrorMakeWorkDirectory;
  }
  if (code == kResultPass && dos::StopSignal() == 0) {
    std::string file = o.upload;
    std::string workDir = area.workDir;
    code = TestFile(ctx, file, workDir);
    area.workDir = workDir;
    tested = true;
  }
  stopped = dos::StopSignal() != 0;
  if (stopped) {
    LogAndMailError(ctx,
                    dos::Printf("Kestrune was ended by signal %d before its verdict; the upload "
                                "is failed\n",
                                dos::StopSignal()));
  } else if (code < 0) {
    LogInternalError(ctx, code);
  }

  report.upload = o.upload;
  report.verdict = ClassifyVerdict(tested, code, stopped);
  report.accepted = report.verdict == RunVerdict::kPass;
  report.resultCode = ResultCodeNumber(code);
  std::string listing;
  if (tested) (void)dos::ReadTextFile(st.DescriptionFile, &listing);
  switch (report.verdict) {
    case RunVerdict::kPass:
      break;
    case RunVerdict::kFail:
      report.reason = LastRejectionLine(listing);
      if (report.reason.empty()) report.reason = dos::TrimRight(st.FailureReason, " \r\n");
      break;
    case RunVerdict::kUntested:
      report.reason = stopped ? "Kestrune> Testing was interrupted"
                      : code == kErrorIncorrectParameters ? "Kestrune> " + o.problem
                                                         : UntestedReason(code);
      break;
  }

  // The description: after a pass the one taken, else the caller's own.
  std::string description;
  for (const std::string& line : callerLines) description += line + "\n";
  if (report.verdict == RunVerdict::kPass) {
    description = PlainText(listing);
    if (!o.description.empty() && !dos::ReplaceFileBytes(o.description, description))
      LogAndMailError(ctx, "Cannot write to description file " + o.description + "\n");
  }
  report.haveDescription = true;
  report.description = description;

  nlohmann::json json = ReportJson(report, ctx.record, ctx.config);
  if (!tested) json["checks"] = nlohmann::json::array();
  json["quarantine"] = nullptr;
  if (o.board == BoardKind::kWwiv && report.verdict != RunVerdict::kPass &&
      dos::IsOrdinaryFile(o.upload)) {
    const std::string moved = Quarantine(ctx, o.upload, VerdictName(report.verdict), report.reason);
    if (!moved.empty()) json["quarantine"] = moved;
  }
  finish();

  std::string reportPath = o.report;
  if (reportPath.empty() && ctx.config.Report[0] != '\0')
    reportPath = Absolute(dos::ToHostPath(std::string(
                              ctx.config.Report, strnlen(ctx.config.Report, sizeof ctx.config.Report))),
                          startDir);
  if (!reportPath.empty() && !WriteReportFile(reportPath, json))
    LogAndMailError(ctx, "Cannot write the report " + reportPath + "\n");

  const char* said = report.verdict == RunVerdict::kPass   ? "passed"
                     : report.verdict == RunVerdict::kFail ? "rejected"
                                                           : "could not be tested";
  std::printf("Kestrune: %s %s%s%s\n", uploadName.c_str(), said,
              report.reason.empty() ? "" : ": ", report.reason.c_str());
  std::fflush(stdout);
  ctx.ownLog.Close();
  return VerdictExitCode(report.verdict);
}

}  // namespace kestrune
