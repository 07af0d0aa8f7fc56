// The screening tests: the upload's name against TRASHCAN.PCB, the
// description against KEYWORDS.PCB, the configured virus scanners over the
// work directory, and the duplicate checker Dubrask.
//
// Choices made here:
// - A TRASHCAN.PCB entry is a file name, optionally followed by a blank and
//   any remark. An entry matches when its name equals the upload's name
//   ("?" standing for any one character): the upload's name must be followed
//   on the line by the end of the line or by a blank or tab. So the entry
//   "FOO.ZIP" does not reject an upload named "FOO" (whose name merely begins
//   the entry), and "FOO.ZIP old junk" still rejects FOO.ZIP.
// - DUBRASK.RES is read as Dubrask's verdict on this upload only: a result
//   file left in the node's directory by an earlier run is removed before
//   Dubrask starts (one that cannot be removed is a failure of the checker,
//   since its verdict could not be told from the old one), and a result file
//   that is missing or unreadable after the run means that the duplicate
//   check could not be made: it is logged to the own log and the caller log
//   and the upload is rejected as one that could not be tested
//   (kErrorScanFailed).
// - A virus scanner that returns an exit code other than 0 and its Level
//   (clamscan's 2: a file it could not read, or no signature database) has
//   not tested the upload: the code is logged and the upload is rejected
//   (kErrorScanFailed), never let through for the sysop to examine.
// - An archive is scanned as its extracted tree and as the upload file
//   itself, both on the command line of one run of each scanner. What an
//   archive holds outside its entries (its comment, a
//   self-extractor's program, an archive appended to it, an entry its
//   directory does not list) is never extracted, and is scanned all the
//   same.
// - A scanner reads a tree only so deep and a file only so large (clamscan:
//   15 directory levels, 100 MB) and passes over the rest as clean. Before
//   any scanner runs, a tree that holds an entry below ScanDepth levels (the
//   top level counted), or a file of more than ScanSize megabytes in the
//   tree or as the upload, is rejected as too large to test (a file of
//   4 GiB or more always is: the walk gives no larger size). A work
//   directory that cannot be walked, or an upload whose size cannot be
//   read, leaves the upload untested (kErrorScanFailed).
#include "tester/screening.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/text.h"
#include "platform/work_tree.h"
#include "shared/executor.h"
#include "shared/profile.h"
#include "tester/logs.h"
#include "tester/mail.h"
#include "tester/record_failure.h"
#include "tester/run_program.h"
#include "tester/status_screen.h"

namespace kestrune {

namespace {

constexpr size_t kListLineRead = 79;
constexpr size_t kKeywordLength = 20;
constexpr size_t kListNameLength = 12;
constexpr size_t kFailureReasonLength = 239;

constexpr const char* kVirusNotice =
    "\nYour upload failed virus scanning!  Though this does not positively mean\n"
    "it contains a virus, it is likely.  Please check your file and your\n"
    "system carefully.  The sysop will examine your upload further.\n";
constexpr const char* kDuplicatesNotice =
    "\nYour upload contained too many files which are already on this BBS.\n"
    "The upload will be held for further evaluation by the sysop.\n";


void SetFailureReason(RunContext& ctx, std::string_view text) {
  ctx.state.FailureReason = std::string(text.substr(0, kFailureReasonLength));
}

// The text of a configuration field (up to its zero byte).
std::string FieldText(const char* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  return std::string(field, n);
}

// Whether a TRASHCAN.PCB line lists the file name.
bool TrashcanLineMatches(std::string line, const std::string& name) {
  const size_t n = name.size();
  if (line.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (line[i] == '?') line[i] = name[i];
  }
  if (!dos::EqualsNoCase(std::string_view(line).substr(0, n), name)) return false;
  if (line.size() == n) return true;
  char after = line[n];
  return after == '\n' || after == '\r' || after == ' ' || after == '\t';
}

// Logs a failed external program to the own log and the caller log.
void LogBoth(RunContext& ctx, const std::string& text) {
  LogAndMailError(ctx, text);
  CallerLogLine(ctx, text);
}

bool DubraskEnabled(const Configuration& config) {
  int count = config.PluginsCount;
  if (count > kMaxPlugins) count = kMaxPlugins;
  for (int i = 0; i < count; ++i) {
    if (dos::StartsWithNoCase(FieldText(config.Plugins[i], sizeof config.Plugins[i]), "Dubrask"))
      return true;
  }
  return false;
}

}  // namespace

ResultCode CheckTrashcan(RunContext& ctx, const std::string& uploadedName) {
  RunState& st = ctx.state;
  const ScreenColours& c = ctx.colours;
  if (st.NestingDepth != 0 || !ctx.config.Trash) return kResultPass;

  std::vector<dos::DirEntry> found = dos::FindFiles(st.ProgramDir + "TRASHCAN.PCB", 0);
  if (found.empty()) return kResultPass;
  std::string listName = found.front().name.substr(0, kListNameLength);

  dos::TextReader list;
  if (!list.Open(dos::JoinPath(st.ProgramDir, found.front().name), dos::Share::DenyWrite))
    return kErrorTrashcanFile;

  PrintAt(ctx, 5, 13, c.LabelColour, c.Background, "Checking file against");
  PrintAt(ctx, 27, 13, c.ValueColour, c.Background, listName);
  if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\nChecking file against " + listName);

  std::vector<std::string> names = {st.CurrentFileName};
  if (!uploadedName.empty() && !dos::EqualsNoCase(uploadedName, st.CurrentFileName))
    names.push_back(uploadedName);

  std::string line;
  while (list.ReadLine(&line, kListLineRead)) {
    if (line[0] == ';' || line[0] == '\n') continue;
    const std::string* matched = nullptr;
    for (const std::string& name : names) {
      if (TrashcanLineMatches(line, name)) {
        matched = &name;
        break;
      }
    }
    if (!matched) continue;
    list.Close();
    const std::string& name = *matched;
    const int len = static_cast<int>(listName.size());
    const int nameLen = static_cast<int>(name.size());
    PrintAt(ctx, 5, 13, c.LabelColour, c.Background, std::string(42, ' '));
    PrintAt(ctx, 70, 13, c.LabelColour, c.Background, std::string(3, ' '));
    PrintAt(ctx, 5, 13, c.ValueColour, c.Background, listName);
    PrintAt(ctx, 5 + len, 13, c.LabelColour, c.Background, " lists ");
    PrintAt(ctx, 12 + len, 13, c.ValueColour, c.Background, name);
    PrintAt(ctx, 12 + len + nameLen, 13, c.LabelColour, c.Background, " as unacceptable");
    if (PlainTextCaller(ctx))
      RemoteSend(ctx, "\r\n" + listName + " lists " + name + " as unacceptable");
    return RecordFailure(ctx, "Kestrune> " + listName + " rejected filename!");
  }
  PrintAt(ctx, 70, 13, c.ResultColour, c.Background, " OK");
  if (PlainTextCaller(ctx)) RemoteSend(ctx, " OK");
  return kResultPass;
}

std::vector<std::string> ParseKeywords(const std::string& text) {
  size_t quotes = 0;
  for (char ch : text) {
    if (ch == '"') ++quotes;
  }
  const size_t count = quotes / 2;
  std::vector<std::string> keywords;
  size_t pos = 0;
  for (size_t k = 0; k < count; ++k) {
    size_t open = text.find('"', pos);
    if (open == std::string::npos) break;
    size_t close = text.find('"', open + 1);
    if (close == std::string::npos) break;
    std::string word = text.substr(open + 1, close - open - 1);
    if (word.size() > kKeywordLength) word.resize(kKeywordLength);
    keywords.push_back(std::move(word));
    pos = close + 1;
  }
  return keywords;
}

namespace {

// KEYWORDS.PCB in the program directory; false when it cannot be opened.
bool LoadKeywords(const RunContext& ctx, std::vector<std::string>* keywords) {
  dos::TextReader list;
  if (!list.Open(ctx.state.ProgramDir + "KEYWORDS.PCB", dos::Share::DenyWrite)) return false;
  *keywords = ParseKeywords(list.ReadAll());
  return true;
}

// The first keyword found in the description fails the upload.
ResultCode MatchKeywords(RunContext& ctx, const std::vector<std::string>& keywords,
                         const std::string& description) {
  const ScreenColours& c = ctx.colours;
  for (const std::string& keyword : keywords) {
    if (keyword.size() > description.size()) continue;
    bool match = false;
    for (size_t at = 0; at + keyword.size() <= description.size() && !match; ++at) {
      match = dos::EqualsNoCase(std::string_view(description).substr(at, keyword.size()), keyword);
    }
    if (!match) continue;
    PrintAt(ctx, 25, 18, c.LabelColour, c.Background, std::string(50, ' '));
    PrintAt(ctx, 25, 18, c.LabelColour, c.Background,
            "\"" + keyword + "\" not allowed in description");
    if (ctx.state.RunMode == ModeUploadText)
      RemoteSend(ctx, "\r\n\"" + keyword + "\" not allowed in description");
    return RecordFailure(ctx, "Kestrune> \"" + keyword + "\" found in description");
  }
  return kResultPass;
}

}  // namespace

ResultCode CheckKeywords(RunContext& ctx) {
  if (!ctx.config.KeyWords || !UploadRun(ctx)) return kResultPass;
  std::vector<std::string> keywords;
  if (!LoadKeywords(ctx, &keywords)) return kErrorKeywordsFile;
  dos::TextReader in;
  if (!in.Open(ctx.state.DescriptionFile, dos::Share::DenyWrite)) return kErrorDescriptionFile;
  const std::string description = in.ReadAll();
  in.Close();
  return MatchKeywords(ctx, keywords, description);
}

ResultCode CheckKeywordsIn(RunContext& ctx, const std::string& description) {
  if (!ctx.config.KeyWords || !UploadRun(ctx)) return kResultPass;
  std::vector<std::string> keywords;
  if (!LoadKeywords(ctx, &keywords)) return kErrorKeywordsFile;
  return MatchKeywords(ctx, keywords, description);
}

namespace {

constexpr long long kMegabyte = 1024 * 1024;

enum class Limits { kWithin, kBeyond, kUnreadable };

// Whether every entry of the tree and the upload lie within what the
// scanners read. The tree is walked without following a link.
Limits WithinScanLimits(RunContext& ctx, const std::string& workDir, const std::string& upload) {
  const Configuration& config = ctx.config;
  const int depth = config.ScanDepth;
  const long long largest = config.ScanSize > 0 ? config.ScanSize * kMegabyte : -1;
  // The walk gives a file of 4 GiB or more as 4 GiB - 1: that size stands
  // for any larger one.
  auto tooLarge = [&](long long size) {
    return largest >= 0 && (size > largest || size >= 0xFFFFFFFFLL);
  };
  bool beyond = false;
  const bool walked = dos::WalkWorkTree(workDir, true, [&](const dos::TreeEntry& e) {
    if (beyond) return false;
    // An entry of depth d stands in the tree's level d + 1.
    if (depth > 0 && e.depth >= depth) beyond = true;
    if (e.kind == dos::TreeKind::File && tooLarge(e.size)) beyond = true;
    return !beyond;
  });
  if (!walked) {
    LogBoth(ctx, "Cannot read the work directory " + workDir + "\n");
    return Limits::kUnreadable;
  }
  if (beyond) return Limits::kBeyond;
  if (upload.empty()) return Limits::kWithin;
  const long long size = dos::FileSize(upload);
  if (size < 0) {
    LogBoth(ctx, "Cannot read the size of " + upload + "\n");
    return Limits::kUnreadable;
  }
  return tooLarge(size) ? Limits::kBeyond : Limits::kWithin;
}

}  // namespace

ResultCode ScanForViruses(RunContext& ctx, const std::string& workDir, const std::string& upload) {
  RunState& st = ctx.state;
  const Configuration& config = ctx.config;
  const ScreenColours& c = ctx.colours;
  int count = config.VirusCount;
  if (count > kMaxScanners) count = kMaxScanners;

  bool anyScanner = false;
  for (int i = 0; i < count; ++i) anyScanner = anyScanner || config.Virus[i][0] != '\0';
  if (anyScanner) {
    const Limits limits = WithinScanLimits(ctx, workDir, upload);
    if (limits == Limits::kUnreadable) return kErrorScanFailed;
    if (limits == Limits::kBeyond) {
      PrintAt(ctx, 5, 11, c.LabelColour, c.Background, "Too large to test for viruses");
      PrintAt(ctx, 70, 11, c.ResultColour, c.Background, " FAILED");
      if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\nToo large to test for viruses FAILED");
      return RecordFailure(ctx, "Kestrune> Archive too large to test");
    }
  }

  // A configured scanner that is not there leaves the upload unscanned by
  // it: the other scanners still run (a virus they find rejects it with its
  // own reason), and then the upload, not tested through, is rejected.
  bool missing = false;
  for (int i = 0; i < count; ++i) {
    const std::string name = FieldText(config.Virus[i], sizeof config.Virus[i]);
    const std::string parms = FieldText(config.Parms[i], sizeof config.Parms[i]);
    if (name.empty()) continue;  // a blank Virus= line names no scanner

    PrintAt(ctx, 70, 11, c.ResultColour, c.Background, std::string(3, ' '));
    PrintAt(ctx, 30, 11, c.ResultColour, c.Background, std::string(12, ' '));
    PrintAt(ctx, 5, 11, c.LabelColour, c.Background, "Testing for viruses with");
    PrintAt(ctx, 30, 11, c.ValueColour, c.Background, name);
    if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\nTesting for viruses with " + name);

    CommandTail parameters = PathArgument(workDir);
    if (!upload.empty()) parameters = parameters + ' ' + PathArgument(upload);
    parameters = parameters + " " + parms;
    const std::string program = ctx.executor.FindOnPath(name);
    if (program.empty()) {
      LogBoth(ctx, "Cannot find " + name + " in path\n");
      PrintAt(ctx, 70, 11, c.ResultColour, c.Background, " N/A");
      if (PlainTextCaller(ctx)) RemoteSend(ctx, " Virus scanner not available\r\n");
      missing = true;
      continue;
    }

    const ProgramRun run = RunProgram(ctx, program, parameters);
    if (!run.Ran()) return run.code;
    const int e = run.status;
    if (e > 0 && e != config.Level[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "%s returned %d\n", name.c_str(), e);
      LogBoth(ctx, text);
      return kErrorScanFailed;
    }
    if (e == config.Level[i]) {
      PrintAt(ctx, 70, 11, c.ResultColour, c.Background, " FAILED");
      PrintAt(ctx, 5, 11, c.ResultColour, c.Background, "     WARNING: POSSIBLE VIRUS INFECTION!");
      if (PlainTextCaller(ctx))
        RemoteSend(ctx, " FAILED!\n\rWARNING: POSSIBLE VIRUS INFECTION\n\r");
      SetFailureReason(ctx, kVirusNotice);
      if (config.MailVirus) {
        std::string body = st.CurrentFileName +
                           " did not pass virus testing.  PCBoard has moved it to\n"
                           "the private uploads directory.  Please evaluate it as soon as "
                           "possible.\n";
        SendMail(ctx, body, FieldText(config.SysopName, sizeof config.SysopName));
      }
      return RecordFailure(ctx, "Kestrune> POSSIBLE VIRUS INFECTION!!");
    }
    PrintAt(ctx, 70, 11, c.ResultColour, c.Background, " OK");
    if (PlainTextCaller(ctx)) RemoteSend(ctx, " OK");
  }
  return missing ? kErrorCannotExecute : kResultPass;
}

ResultCode CheckDuplicates(RunContext& ctx, const std::string& workDir, const std::string& file) {
  RunState& st = ctx.state;
  const ScreenColours& c = ctx.colours;
  if (st.NestingDepth != 0 || st.RunMode > ModeUploadQuiet) return kResultPass;
  if (!DubraskEnabled(ctx.config)) return kResultPass;

  PrintAt(ctx, 5, 13, c.LabelColour, c.Background, std::string(42, ' '));
  PrintAt(ctx, 70, 13, c.LabelColour, c.Background, std::string(3, ' '));
  PrintAt(ctx, 5, 13, c.LabelColour, c.Background, "Checking for duplicates with Dubrask");

  // Only a verdict written for this upload counts.
  const std::string result = "DUBRASK.RES";
  if (dos::EntryExists(result) && dos::DeleteFile(result) != 0) {
    LogBoth(ctx, "Cannot remove the old DUBRASK.RES\n");
    return kErrorScanFailed;
  }

  // The checker may write its result file and the work tree only: the
  // file is made empty beforehand, and an empty one is no verdict.
  dos::TextWriter empty;
  if (!empty.Open(result, dos::WriteMode::CreateExclusive, dos::Share::DenyNone) ||
      !empty.Close()) {
    LogBoth(ctx, "Cannot make DUBRASK.RES\n");
    return kErrorScanFailed;
  }
  const std::vector<std::string> owned = {result};
  const std::string program = st.ProgramDir + "DUBRASK.EXE";
  // A run stopped for its time or by a termination request, and a checker
  // that cannot be started, go up as they are: they must not read as a
  // missing DUBRASK.RES.
  ProgramRun ran = RunProgram(ctx, program, "-f" + CommandTail::OneArgument(file), owned);
  if (ran.Ran() && ran.status == 1)
    ran = RunProgram(ctx, program, "-d" + CommandTail::OneArgument(workDir), owned);
  if (!ran.Ran()) return ran.code;

  dos::TextReader in;
  std::string line;
  const bool written = dos::FileSize(result) > 0;
  if (!written) (void)dos::DeleteFile(result);  // best effort: it holds nothing
  if (!written || !in.Open(result, dos::Share::DenyWrite)) {
    LogBoth(ctx, "Dubrask left no DUBRASK.RES\n");
    return kErrorScanFailed;
  }
  in.ReadLine(&line, kListLineRead);
  in.Close();
  TrimLineEnd(line);

  const bool exempt = st.PrivilegedUser && ctx.config.PrivNoDupe;
  if (!exempt && !dos::StartsWithNoCase(line, "Passed")) {
    PrintAt(ctx, 70, 13, c.ResultColour, c.Background, " FAILED");
    SetFailureReason(ctx, kDuplicatesNotice);
    return RecordFailure(ctx, "Kestrune> Too many duplicate files");
  }
  PrintAt(ctx, 70, 13, c.ResultColour, c.Background, " OK");
  return kResultPass;
}

}  // namespace kestrune
