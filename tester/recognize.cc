// Archive recognition and extraction: what the upload is, and for an archive
// its contents in the work directory, unpacked by the configured dearchiver.
//
// Choices made on POSIX and for safety:
// - Paths handed to a dearchiver are native and always begin with a
//   directory ("./NAME.ZIP" for a relative name), so that an upload's name
//   can never be read as an option.
// - Before the RAM disk retry the failed directory on the RAM disk is removed
//   (it would otherwise keep parts of the upload) and the data-path directory
//   is created empty, so that the dearchiver finds its target.
// - Internal errors (negative codes) of the GIF check and of the RAM disk
//   retry go up unchanged: the driver's table says whether they reject the
//   upload (a file to test that cannot be opened or read, a work directory
//   that cannot be made) or let it through for the sysop.
// - Extensions shorter than three characters in the configuration count as
//   padded with blanks, as the upload's extension is: the file's values lose
//   their trailing blanks, so "7Z" could otherwise never match.
// - A file whose path holds a blank, "<" or ">" (impossible in a DOS name)
//   would split the dearchiver's command line or redirect its output: it is
//   not run, the own log says why and the file fails as of invalid format
//   (an internal error would let such an upload through untested). A work
//   directory of that kind gives -9, which rejects the upload as one that
//   could not be tested.
// - The dearchiver of the upload's own type that fails rejects the upload
//   with a reason in every case but one (see DearchiverFailure): contents
//   that could not be extracted, for whatever reason, are never let through
//   untested. Disk full and out of memory, a signal, a password, a damaged
//   archive each have their own reason; only a dearchiver the executor
//   could not run is a failed external program (-35). Where no trial of a
//   self-extracting or non-standard file extracts it and one of them said
//   "encrypted" or "no space", that is the reason, AnyFile or not.
// - Before any dearchiver runs, the file's inventory is taken (see
//   tester/inventory.h): unsafe or colliding names, encrypted entries and a
//   listing that fails reject the upload at once, and an extraction that a
//   dearchiver reports as complete must give the tree the inventory lists,
//   else the archive is damaged. A format the inventory does not know keeps
//   the dearchiver's word. Self-extracting and non-standard trials each
//   start in an emptied work directory, and a trial whose tree differs from
//   the inventory is no extraction: the next entry is tried.
#include "tester/recognize.h"

#include <cstdio>
#include <cstring>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/text.h"
#include "shared/executor.h"
#include "tester/gif.h"
#include "tester/inventory.h"
#include "tester/logs.h"
#include "tester/record_failure.h"
#include "tester/run_program.h"
#include "tester/status_screen.h"
#include "tester/upload_path.h"
#include "tester/work_directory.h"

namespace kestrune {

namespace {

void ShowType(RunContext& ctx, std::string_view text, bool toCaller) {
  PrintAt(ctx, 32, 8, ctx.colours.ValueColour, ctx.colours.Background, text);
  if (toCaller && PlainTextCaller(ctx)) RemoteSend(ctx, text);
}

bool HasRamDisk(const Configuration& config) {
  return config.RAMDisk != 0 && config.RAMDisk != ' ';
}

// The codes that the dearchiver adapters shipped with the tester (see
// adapters/kestrune-adapter.sh) give for an archive of their type that they
// could not extract; read for every archiver entry.
constexpr int kAdapterEncrypted = 40;
constexpr int kAdapterNoSpace = 41;
constexpr int kAdapterDamaged = 42;

bool EndedBySignal(int status) {
  return status > kSpawnSignalBase && status < kSpawnSignalBase + 128;
}

// The failure of the dearchiver of the upload's own type, after any RAM disk
// retry. Contents that could not be extracted are never passed: every exit
// code rejects the upload with a reason, and only a dearchiver that could
// not be run at all (a status of the executor) is a failed external program
// (-35, logged), a fault of the installation rather than of the upload.
//   - the resource failures of three dearchivers (disk full, out of memory)
//     and the adapters' 41 are logged and reject: "Archive too large to test";
//   - the adapters' 40 rejects: "Encrypted archive"; 42: "Damaged archive";
//   - a dearchiver ended by a signal is logged and rejects: "Archive could
//     not be tested";
//   - any other exit code: the file is damaged or not of its type, "Invalid
//     format".
ResultCode DearchiverFailure(RunContext& ctx, const ArchiverEntry& entry, int exitCode) {
  char message[160];
  if (EndedBySignal(exitCode)) {
    std::snprintf(message, sizeof message, "%s returned %d (ended by signal %d)\n",
                  entry.dearchiver, exitCode, exitCode - kSpawnSignalBase);
    LogAndMailError(ctx, message);
    CallerLogLine(ctx, message);
    return RecordFailure(ctx, "Kestrune> Archive could not be tested");
  }
  if (exitCode > 255) {
    std::snprintf(message, sizeof message, "%s returned %d\n", entry.dearchiver, exitCode);
    LogAndMailError(ctx, message);
    CallerLogLine(ctx, message);
    return kErrorExternalProgram;
  }
  if (exitCode == kAdapterEncrypted) return RecordFailure(ctx, "Kestrune> Encrypted archive");
  if (exitCode == kAdapterDamaged) return RecordFailure(ctx, "Kestrune> Damaged archive");
  const char* what = nullptr;
  if (exitCode == kAdapterNoSpace) what = "disk full";
  if (SameExtension(entry.extension, "RAR")) {
    if (exitCode == 8) what = "out of memory";
    if (exitCode == 5) what = "disk full";
  } else if (SameExtension(entry.extension, "ZIP")) {
    if (exitCode >= 4 && exitCode <= 8) what = "out of memory";
    if (exitCode == 50) what = "disk full";
  } else if (SameExtension(entry.extension, "ARJ")) {
    if (exitCode == 5) what = "write errordisk full";
    if (exitCode == 8) what = "out of memory";
  }
  if (!what) return RecordFailure(ctx, "Kestrune> Invalid format");
  std::snprintf(message, sizeof message, "%s returned %d (%s)\n", entry.dearchiver, exitCode, what);
  LogAndMailError(ctx, message);
  CallerLogLine(ctx, message);
  return RecordFailure(ctx, "Kestrune> Archive too large to test");
}

// Empties the work directory for the next trial: 0, or 1 when it could not
// be emptied and made again.
int EmptyWorkDirectory(const std::string& workDir) {
  if (RemoveTree(workDir) != 0) return 1;
  return dos::MakeDirectory(workDir) == 0 ? 0 : 1;
}

}  // namespace

ResultCode RecognizeAndExtract(RunContext& ctx, std::string& file, std::string& workDir,
                               int* archiverIndex) {
  RunState& st = ctx.state;
  const Configuration& config = ctx.config;

  const std::string extension = UploadExtension(file);

  // The non-archive list.
  for (int i = 0; i < config.ExtensionCount && i < kMaxExtensions; ++i) {
    char pattern[4] = {0, 0, 0, 0};
    std::strncpy(pattern, config.Extension[i], 3);
    for (int k = 0; k < 3 && pattern[k]; ++k)
      if (pattern[k] == '?') pattern[k] = extension[k];
    if (!SameExtension(pattern, extension.c_str())) continue;
    if (extension == "GIF") {
      ShowType(ctx, "GIF", true);
      ResultCode g = CheckGif(ctx, file);
      if (g < 0) return g;
      return g == kResultPass ? kResultGif : kResultFail;
    }
    ShowType(ctx, extension, true);
    return kResultNonArchive;
  }

  const int count = config.ArchiverCount < kMaxArchivers ? config.ArchiverCount : kMaxArchivers;

  // An entry of the upload's own extension.
  bool matched = false;
  for (int i = 0; i < count; ++i) {
    if (SameExtension(config.Archivers[i].extension, extension.c_str())) {
      matched = true;
      if (st.NestingDepth == 0) ShowType(ctx, extension, false);
    }
  }

  // The extraction walk.
  const bool sfxTrial = extension == "EXE" && config.SFX && st.NestingDepth == 0;
  const bool nonstdTrial = config.NONSTD && !matched && st.NestingDepth == 0;
  int extracted = -1;
  const ArchiverEntry* refusing = nullptr;
  int refusal = 0;
  Inventory inventory;
  bool inventoryTaken = false;
  bool treeDiffered = false;
  bool tried = false;
  for (int i = 0; i < count; ++i) {
    const ArchiverEntry& entry = config.Archivers[i];
    bool ownType = matched && SameExtension(entry.extension, extension.c_str());
    if (!ownType && !sfxTrial && !nonstdTrial) continue;
    if (!inventoryTaken) {
      inventoryTaken = true;
      ResultCode r = TakeInventory(ctx, file, &inventory);
      if (r != kResultPass) return r;
      // A rejection, like every other, leaves the logs alone.
      std::string detail;
      if (const char* reason = InventoryRejection(inventory, &detail))
        return RecordFailure(ctx, reason);
    }
    if (tried && !matched && EmptyWorkDirectory(workDir) != 0) return kErrorMakeWorkDirectory;
    tried = true;
    CommandTail parameters = std::string(entry.dearchivecommand) + " " + PathArgument(file) +
                             " " + entry.dearchiveparms + " " + PathArgument(workDir) +
                             dos::kSeparator;
    const ProgramRun run = RunProgram(ctx, entry.dearchiver, parameters);
    if (!run.Ran()) return run.code;
    const int status = run.status;
    std::string difference;
    if (status == 0 && inventory.outcome == InventoryOutcome::kComplete &&
        !TreeMatchesInventory(inventory, workDir, &difference)) {
      if (matched) return RecordFailure(ctx, "Kestrune> Damaged archive");
      treeDiffered = true;
      continue;
    }
    if (status == 0) {
      extracted = i;
      if (st.NestingDepth == 0) {
        ShowType(ctx, entry.extension, false);
        if (PlainTextCaller(ctx)) RemoteSend(ctx, extension);
        if (extension == "EXE") {
          if (RemoteActive(ctx)) RemoteSend(ctx, " (SFX)");
          // Right after the type, on the local screen only.
          ctx.screen.GotoXY(32 + static_cast<int>(std::strlen(entry.extension)), 8);
          ctx.screen.TextColour(ctx.colours.ValueColour);
          ctx.screen.TextBackground(ctx.colours.Background);
          ctx.screen.PutText(" (SFX) ");
        }
      }
      break;
    }
    if (!matched) {
      // A trial that failed: try the next entry. An adapter that knew the
      // file as an archive of its type but could not extract it (a
      // password, no space) is remembered.
      if (!refusing && (status == kAdapterEncrypted || status == kAdapterNoSpace)) {
        refusing = &entry;
        refusal = status;
      }
      continue;
    }

    // The dearchiver of the upload's own type failed.
    if (HasRamDisk(config) && !dos::StartsWithNoCase(workDir, DataPathPrefix(ctx))) {
      RemoveTree(workDir);
      workDir = DataPathWorkDirectory(ctx);
      if (RemoveTree(workDir) != 0 || dos::MakeDirectory(workDir) != 0)
        return kErrorMakeWorkDirectory;
      return RecognizeAndExtract(ctx, file, workDir, archiverIndex);
    }
    return DearchiverFailure(ctx, entry, status);
  }

  // Nothing extracted.
  if (extracted < 0) {
    *archiverIndex = -1;
    ShowType(ctx, " UNKNOWN", true);
    // Contents that could not be tested: not even AnyFile passes them.
    if (refusing) return DearchiverFailure(ctx, *refusing, refusal);
    if (treeDiffered) return RecordFailure(ctx, "Kestrune> Damaged archive");
    if (config.AnyFile) return kResultNonArchive;
    return RecordFailure(ctx, "Kestrune> Invalid format");
  }

  *archiverIndex = extracted;
  return kResultPass;
}

}  // namespace kestrune
