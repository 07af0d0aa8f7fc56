// The per-file pipeline: an empty work directory, recognition and
// extraction, the conversion to ZIP, and the tests and changes in their fixed
// order.
//
// Choices made on POSIX:
// - The copy of an accepted non-archive is made by the program itself; a copy
//   that fails (a full work disk) is error -11 (the file to test cannot be
//   opened), which rejects the upload as one that could not be tested. The copy of
//   a rejected file is a courtesy to the sysop: when it cannot be made (a
//   full work disk), the file is still rejected.
// - Before any test the owner is given read access to everything extracted
//   (and search access to its directories), so that a scanner that does not
//   run as root reads every entry. An entry that cannot be given access is
//   logged; the scanner then meets it. The same walk takes the contents
//   statistics of the tree as it was extracted.
// - While the upload itself is tested its external programs write only in
//   its work tree (WorkTreeScope below), where the kernel allows it.
#include "tester/pipeline.h"

#include <algorithm>
#include <vector>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/work_tree.h"
#include "tester/contents.h"
#include "tester/description.h"
#include "tester/embedded.h"
#include "tester/logs.h"
#include "tester/modify.h"
#include "tester/recognize.h"
#include "tester/screening.h"
#include "tester/status_screen.h"
#include "tester/upload_path.h"
#include "tester/work_directory.h"

namespace kestrune {

namespace {

void ShowRow8Result(RunContext& ctx, const char* text, bool toCaller) {
  PrintAt(ctx, 70, 8, ctx.colours.ResultColour, ctx.colours.Background, text);
  if (toCaller && PlainTextCaller(ctx)) RemoteSend(ctx, text);
}

// One check of the upload itself (not of an archive inside it) for the report.
void Note(RunContext& ctx, const char* check, ResultCode code) {
  if (ctx.state.NestingDepth == 0) ctx.record.checks.push_back({check, code});
}

ResultCode RemoveWorkDirectory(const std::string& workDir) {
  return RemoveTree(workDir) == 0 ? kResultPass : kErrorRemoveWorkDirectory;
}

// While the upload itself is tested, its work tree: the directories its
// external programs may write (run_program.h). That is the work directory
// (the RAM disk's and the DataPath one recognition falls back to) with its
// siblings of the same name: ".KEEP", where a change works on a copy of the
// upload, and ".TMP", the programs' temporary directory, made here and
// removed again on every way out. The temporary directory lies beside the
// work directory, not in it, so that nothing a program leaves there counts
// as part of the extracted tree.
class WorkTreeScope {
 public:
  WorkTreeScope(RunContext& ctx, const std::string& workDir) : ctx_(ctx) {
    if (ctx.state.NestingDepth != 0) return;
    active_ = true;
    std::vector<std::string>& tree = ctx.state.WorkTree;
    tree.clear();
    for (const std::string& dir : {workDir, DataPathWorkDirectory(ctx)}) {
      for (const char* suffix : {"", ".KEEP", ".TMP"}) {
        const std::string name = dir + suffix;
        if (std::find(tree.begin(), tree.end(), name) == tree.end()) tree.push_back(name);
      }
    }
    temp_ = workDir + ".TMP";
    made_ = (!dos::WorkEntryExists(temp_) || RemoveTree(temp_) == 0) &&
            dos::MakeWorkDirectory(temp_) == 0;
    if (made_) ctx.state.ChildTempDirectory = temp_;
  }
  ~WorkTreeScope() {
    if (!active_) return;
    // A leftover is removed by the next run before it makes its own.
    if (made_) (void)RemoveTree(temp_);
    ctx_.state.WorkTree.clear();
    ctx_.state.ChildTempDirectory.clear();
  }
  WorkTreeScope(const WorkTreeScope&) = delete;
  WorkTreeScope& operator=(const WorkTreeScope&) = delete;

  // Whether the temporary directory could be made (always, inside an
  // embedded test).
  bool Ready() const { return !active_ || made_; }

  // The work directory moved (from a full RAM disk to the data path): the
  // temporary directory moves beside it, where there is room. False when it
  // cannot be made there.
  bool Follow(const std::string& workDir) {
    if (!active_ || workDir + ".TMP" == temp_) return Ready();
    if (made_) (void)RemoveTree(temp_);
    temp_ = workDir + ".TMP";
    made_ = (!dos::WorkEntryExists(temp_) || RemoveTree(temp_) == 0) &&
            dos::MakeWorkDirectory(temp_) == 0;
    ctx_.state.ChildTempDirectory = made_ ? temp_ : std::string();
    return made_;
  }

 private:
  RunContext& ctx_;
  bool active_ = false;
  bool made_ = false;
  std::string temp_;
};

// What the steps of an extracted archive work on.
struct ExtractedArchive {
  int archiverIndex;                   // the archiver entry that extracted it
  const std::string& workDir;          // where its tree lies
  const std::string& file;             // the archive itself
  const std::string& uploadedName;     // the name the caller uploaded it as
  const ContentsStatistics& contents;  // of the tree as it was extracted
};

// How an ATTACH run takes a step that failed.
enum class AttachRule {
  kHeld,                   // the failure stands, as in every run
  kForgiven,               // it is not held against the attachment
  kForgivenUnlessNoticed,  // not held against it, unless the step left a
                           // notice in FailureReason (as a virus found by
                           // the nested test of an embedded archive does)
};

// One step of an extracted archive: its name in the run's report, what it
// does, and how an ATTACH run takes its failure.
struct ArchiveStep {
  const char* name;
  ResultCode (*run)(RunContext& ctx, const ExtractedArchive& archive);
  AttachRule attach;
};

// The tests and changes of an extracted archive in their fixed order.
constexpr ArchiveStep kArchiveSteps[] = {
    {"keywords", [](RunContext& ctx, const ExtractedArchive&) { return CheckKeywords(ctx); },
     AttachRule::kHeld},
    {"comment",
     [](RunContext& ctx, const ExtractedArchive& a) {
       return ReplaceComment(ctx, a.archiverIndex, a.workDir, a.file);
     },
     AttachRule::kHeld},
    {"added file",
     [](RunContext& ctx, const ExtractedArchive& a) {
       return AddConfiguredFile(ctx, a.archiverIndex, a.workDir, a.file);
     },
     AttachRule::kHeld},
    {"removed files",
     [](RunContext& ctx, const ExtractedArchive& a) {
       return RemoveListedFiles(ctx, a.archiverIndex, a.workDir, a.file);
     },
     AttachRule::kHeld},
    {"embedded archives",
     [](RunContext& ctx, const ExtractedArchive& a) {
       return TestEmbeddedArchives(ctx, a.workDir);
     },
     AttachRule::kForgivenUnlessNoticed},
    {"description",
     [](RunContext& ctx, const ExtractedArchive& a) {
       return ImportDescription(ctx, a.workDir, a.contents);
     },
     AttachRule::kForgiven},
    {"viruses",
     [](RunContext& ctx, const ExtractedArchive& a) {
       return ScanForViruses(ctx, a.workDir, a.file);
     },
     AttachRule::kHeld},
    {"trashcan",
     [](RunContext& ctx, const ExtractedArchive& a) { return CheckTrashcan(ctx, a.uploadedName); },
     AttachRule::kHeld},
    {"duplicates",
     [](RunContext& ctx, const ExtractedArchive& a) {
       return CheckDuplicates(ctx, a.workDir, a.file);
     },
     AttachRule::kHeld},
};

// Every step has a name for the report and something to do.
constexpr bool StepsAreComplete() {
  for (const ArchiveStep& step : kArchiveSteps)
    if (step.name == nullptr || step.name[0] == 0 || step.run == nullptr) return false;
  return true;
}
static_assert(StepsAreComplete());

// Whether an ATTACH run lets the attachment go on past a failed step.
bool AttachForgives(const ArchiveStep& step, const RunState& st) {
  switch (step.attach) {
    case AttachRule::kHeld: return false;
    case AttachRule::kForgiven: return true;
    case AttachRule::kForgivenUnlessNoticed: return st.FailureReason.empty();
  }
  return false;
}

ResultCode TestFileSteps(RunContext& ctx, std::string& file, std::string& workDir) {
  RunState& st = ctx.state;
  const ScreenColours& c = ctx.colours;

  // An empty work directory.
  // A leftover that cannot be removed leaves no empty work directory to
  // test in: the upload is not tested, and so is rejected (-9).
  if (dos::WorkEntryExists(workDir) && RemoveTree(workDir) != 0) return kErrorMakeWorkDirectory;
  if (dos::MakeWorkDirectory(workDir) != 0) return kErrorMakeWorkDirectory;
  WorkTreeScope workTree(ctx, workDir);
  if (!workTree.Ready()) return kErrorMakeWorkDirectory;

  // The type row of the status screen.
  if (st.NestingDepth == 0) {
    PrintAt(ctx, 5, 8, c.LabelColour, c.Background, std::string(37, ' '));
    PrintAt(ctx, 70, 8, c.LabelColour, c.Background, std::string(7, ' '));
    std::string label = "Verify " + st.CurrentFileName + " type: ";
    PrintAt(ctx, 5, 8, c.LabelColour, c.Background, label);
    if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\n" + label);
  }

  // What the file is. A conversion to ZIP renames it: the trashcan list is
  // held against the name the caller uploaded as well.
  const std::string uploadedName = st.CurrentFileName;
  int archiverIndex = -1;
  ResultCode r = RecognizeAndExtract(ctx, file, workDir, &archiverIndex);
  if (r == kResultPass) r = ConvertToZip(ctx, file, workDir, &archiverIndex);
  Note(ctx, "recognition", r);
  if (!workTree.Follow(workDir)) {
    RemoveTree(workDir);
    return kErrorMakeWorkDirectory;
  }

  // Not an extracted archive.
  if (r != kResultPass) {
    // A rejected file stays rejected: its copy is only kept for the sysop,
    // and a copy that cannot be made (a full work disk) changes nothing.
    const bool rejected = r == kResultFail && !st.AttachRun;
    if (RemoveTree(workDir) != 0) return r < 0 || rejected ? r : kErrorMakeWorkDirectory;
    if (r > 0) {
      if (dos::MakeWorkDirectory(workDir) != 0) return rejected ? r : kErrorMakeWorkDirectory;
      if (dos::CopyFile(file, dos::JoinPath(workDir, FileNamePart(file))) != 0) {
        RemoveTree(workDir);
        return rejected ? r : kErrorOpenFileToTest;
      }
      if (st.AttachRun) r = kResultNonArchive;
    }
    if (r == kResultNonArchive || r == kResultGif) {
      ShowRow8Result(ctx, " OK", true);
      ResultCode v = ScanForViruses(ctx, workDir, std::string());
      Note(ctx, "viruses", v);
      if (v == kResultPass) {
        v = CheckDuplicates(ctx, workDir, file);
        Note(ctx, "duplicates", v);
      }
      ResultCode removed = RemoveWorkDirectory(workDir);
      if (v != kResultPass) return v;
      return removed != kResultPass ? removed : r;
    }
    // A failed file's copy stays in the work directory until the next run.
    ShowRow8Result(ctx, " FAILED", false);
    return r;
  }

  // An extracted archive: the tests and changes in their fixed order.
  //
  // An ATTACH run does not hold a failing embedded archive or description
  // test against the attachment (kArchiveSteps says which steps it
  // forgives). It does not skip the checks after them either: ending the
  // sequence there would let an attachment with an old or undescribed
  // archive through without a virus scan, so the remaining steps still run
  // and decide. A virus that the nested test of an embedded archive found
  // (its notice stands in FailureReason) fails an attachment as it fails
  // every other run.
  ShowRow8Result(ctx, " OK", true);
  ContentsTally tally(ctx.config);
  if (!dos::MakeWorkTreeReadable(workDir, [&](const dos::TreeEntry& e) { return tally.Add(e); }))
    LogAndMailError(ctx, "Not every entry of " + workDir + " could be made readable\n");
  const std::unique_ptr<ContentsStatistics> contents = tally.Result();
  if (st.NestingDepth == 0) {
    ctx.record.haveContents = true;
    ctx.record.fileCount = contents->FileCount;
    ctx.record.newestDate = static_cast<uint16_t>(contents->NewestDate & 0xFFFF);
    ctx.record.oldestDate =
        contents->FileCount != 0 ? static_cast<uint16_t>(contents->OldestDate & 0xFFFF) : 0;
  }
  const ExtractedArchive archive{archiverIndex, workDir, file, uploadedName, *contents};
  ResultCode v = kResultPass;
  for (const ArchiveStep& step : kArchiveSteps) {
    v = step.run(ctx, archive);
    Note(ctx, step.name, v);
    if (v == kResultFail && st.AttachRun && AttachForgives(step, st)) {
      v = kResultPass;
      continue;
    }
    if (v != kResultPass) break;
  }
  ResultCode removed = RemoveWorkDirectory(workDir);
  if (v != kResultPass) return v;
  return removed;
}

}  // namespace

ResultCode TestFile(RunContext& ctx, std::string& file, std::string& workDir) {
  if (ctx.state.NestingDepth != 0) return TestFileSteps(ctx, file, workDir);
  // The upload itself: what its test did goes into the run's record.
  ctx.record = RunRecord();
  ctx.record.upload = file;
  ResultCode r = TestFileSteps(ctx, file, workDir);
  ctx.record.testedCode = r;
  return r;
}

}  // namespace kestrune
