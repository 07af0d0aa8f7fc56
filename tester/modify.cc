// Changes to accepted archives: the comment, an added file, removed files and
// the conversion to ZIP. The tester never writes archive data itself; every
// change is a run of the archiver of the archive's own archiver entry.
//
// Choices made on POSIX and for safety:
// - Paths handed to an archiver are native and always begin with a directory
//   ("./NAME.ZIP" for a relative name), so that a file name is never read as
//   an option; each is one argument, blanks and all.
// - The comment file glued to addcommentparms passes through the DOS path
//   translation, so that a CommentFile of NUL reaches an archiver that takes
//   the name after its option ("-zNUL") as the null device, just as it does
//   when the name is a redirection ("-z <NUL").
// - In the conversion's second step the all-files pattern of the work
//   directory is "*", the form POSIX archivers understand.
// - A change never costs the upload its test. While a change of the upload
//   runs, the archiver works on a copy of it in a directory beside the work
//   directory (the work directory's name with ".KEEP"), where a second copy
//   keeps the upload as it was; afterwards the archive's own dearchiver must
//   extract at least one file from the changed copy there, which then
//   replaces the upload. A change whose archiver failed, or that left the
//   archive missing or empty, is logged and the pipeline goes on testing the
//   upload as it was (a failed change used to be error -35, which let the
//   upload through untested); an upload that changed meanwhile all the same
//   is put back from the kept copy. A copy that cannot be made leaves the
//   archive unchanged. Inside an embedded test the comment step changes
//   only the extracted copy of the inner archive, which the tests after it
//   do not need; a failure there is logged and the test goes on.
// - DELETE.PCB never removes the last file of an archive: a name whose
//   matches would leave no file in the extracted tree is logged and skipped,
//   and a name whose files an earlier line removed is not run again.
// - No archiver is handed the upload itself, so that a confined archiver
//   writes only in the work tree: a change works on a copy in the keep
//   directory that replaces the upload afterwards in one rename (copied
//   beside it first from another file system), and a conversion makes the
//   new ZIP archive there and moves it beside the upload.
// - Conversion to ZIP is skipped, with a line in the own log, when no ZIP
//   archiver is configured or when a file already stands under the new name;
//   the archive is then tested as its own type.
// - A conversion whose archiver fails, or leaves no archive holding files
//   under the new path, is logged and undone: the half-made new archive is
//   removed (the new path named nothing before the conversion), the source
//   archive stays, and the upload is tested as its own type. The source is
//   deleted only once the new archive is there.
#include "tester/modify.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/binary_file.h"
#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/profile.h"
#include "tester/contents.h"
#include "tester/logs.h"
#include "tester/record_failure.h"
#include "tester/run_program.h"
#include "tester/status_screen.h"
#include "tester/upload_path.h"
#include "tester/work_directory.h"

namespace kestrune {

namespace {

constexpr int kModifyRow = 14;
constexpr int kCommentRow = 12;
constexpr int kConvertRow = 8;
constexpr int kVerdictColumn = 70;

// A program field without trailing line ends and blanks.
std::string ProgramName(const char* field) {
  std::string name(field);
  TrimLineEnd(name);
  return name;
}

const ArchiverEntry* EntryAt(const RunContext& ctx, int index) {
  int count = ctx.config.ArchiverCount < kMaxArchivers ? ctx.config.ArchiverCount : kMaxArchivers;
  if (index < 0 || index >= count) return nullptr;
  return &ctx.config.Archivers[index];
}

void LogReturned(RunContext& ctx, const std::string& program, int status) {
  char message[128];
  std::snprintf(message, sizeof message, "%s returned %d\n", program.c_str(), status);
  LogAndMailError(ctx, message);
  CallerLogLine(ctx, message);
}

void Label(RunContext& ctx, int column, int row, std::string_view text) {
  PrintAt(ctx, column, row, ctx.colours.LabelColour, ctx.colours.Background, text);
}

void Value(RunContext& ctx, int column, int row, std::string_view text) {
  PrintAt(ctx, column, row, ctx.colours.ValueColour, ctx.colours.Background, text);
}

void Verdict(RunContext& ctx, int row, std::string_view text) {
  PrintAt(ctx, kVerdictColumn, row, ctx.colours.ResultColour, ctx.colours.Background, text);
}

// Row 14 cleared for the add and remove steps.
void ClearModifyRow(RunContext& ctx) {
  Label(ctx, 5, kModifyRow, std::string(35, ' '));
  Label(ctx, kVerdictColumn, kModifyRow, std::string(3, ' '));
}

__attribute__((format(printf, 2, 3))) void LogBoth(RunContext& ctx, const char* format, ...) {
  char message[600];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  LogAndMailError(ctx, message);
  CallerLogLine(ctx, message);
}

// The directory beside the work directory where a change keeps the archive
// as it was and tries the changed one; it belongs to this run as the work
// directory does.
std::string KeepDirectory(const std::string& workDir) { return workDir + ".KEEP"; }

// Extracts an archive with an entry's dearchiver, as recognition does.
ProgramRun RunDearchiver(RunContext& ctx, const ArchiverEntry& entry, const std::string& archive,
                         const std::string& dir) {
  CommandTail parameters = std::string(entry.dearchivecommand) + " " + PathArgument(archive) +
                           " " + entry.dearchiveparms + " " + PathArgument(dir) +
                           dos::kSeparator;
  return RunProgram(ctx, ProgramName(entry.dearchiver), parameters);
}

// Whether the archive is there and its dearchiver extracts at least one file
// from it (into `dir`, removed again).
bool HoldsFiles(RunContext& ctx, const ArchiverEntry& entry, const std::string& archive,
                const std::string& dir) {
  if (!dos::IsOrdinaryFile(archive) || dos::FileSize(archive) <= 0) return false;
  if (RemoveTree(dir) != 0 || dos::MakeDirectory(dir) != 0) return false;
  bool holds = RunDearchiver(ctx, entry, archive, dir).Succeeded() && CountContentsFiles(dir) > 0;
  RemoveTree(dir);
  return holds;
}

// Whether two ordinary files hold the same bytes.
bool SameContents(const std::string& a, const std::string& b) {
  dos::BinaryFile fa, fb;
  if (!fa.Open(a, dos::BinaryFile::Mode::Read) || !fb.Open(b, dos::BinaryFile::Mode::Read))
    return false;
  if (fa.Size() != fb.Size()) return false;
  std::vector<char> ba(65536), bb(65536);
  for (;;) {
    size_t na = fa.Read(ba.data(), ba.size());
    size_t nb = fb.Read(bb.data(), bb.size());
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
    if (na == 0) return true;
  }
}

// Where a change of the archive is made. The upload itself is never handed
// to an archiver: the change works on a copy under the upload's own name (an
// archiver may go by the extension) in the keep directory, which lies in the
// work tree; inside an embedded test the archive is the extracted copy
// itself, already in the work tree.
std::string ChangeTarget(const RunContext& ctx, const std::string& workDir,
                         const std::string& archive) {
  if (ctx.state.NestingDepth != 0) return archive;
  return dos::JoinPath(dos::JoinPath(KeepDirectory(workDir), "EDIT"),
                       dos::BaseName(dos::ToHostPath(archive)));
}

// Puts the changed copy in the upload's place in one atomic rename (the
// upload keeps its permissions); from another file system (a RAM disk) the
// copy is first copied beside the upload. False, the upload as it was,
// when neither can be made.
bool PutInPlace(const std::string& changed, const std::string& archive) {
  const dos::DosError e = dos::ReplaceFile(changed, archive);
  if (e == dos::kNoError) return true;
  if (e != dos::kNotSameDevice) return false;
  const std::string beside = dos::ToHostPath(archive) + ".~" + std::to_string(dos::ProcessId());
  if (dos::CopyFile(changed, beside) == dos::kNoError &&
      dos::ReplaceFile(beside, archive) == dos::kNoError)
    return true;
  (void)dos::DeleteFile(beside);  // best effort; the upload stands as it was
  return false;
}

// Runs one archiver command of a pipeline step on the archive, whose
// parameters name ChangeTarget. The runner's negative codes come back
// unchanged (nothing ran); otherwise the result is 0 and *stands tells
// whether the change was made (" OK" on the row). For the upload the copy
// to change and a copy of the upload as it was wait in the keep directory;
// a change that failed or left the copy missing or empty is logged and the
// upload stays as it was. The changed copy then replaces the upload; an
// upload that is no longer what it was afterwards is put back from its copy,
// and one that cannot be put back fails (1), since what the host would list
// is no longer what was tested.
ResultCode RunChange(RunContext& ctx, const ArchiverEntry& entry, const std::string& archive,
                     const std::string& workDir, const std::string& program,
                     const CommandTail& parameters, int row, bool* stands) {
  *stands = false;
  // Inside an embedded test the archive is a copy in the parent's work
  // directory: nothing is kept there (a name beside it may be the upload's).
  const bool upload = ctx.state.NestingDepth == 0;
  const std::string keep = KeepDirectory(workDir);
  const std::string copy = dos::JoinPath(keep, "ARCHIVE");
  const std::string target = ChangeTarget(ctx, workDir, archive);
  if (upload) {
    if (RemoveTree(keep) != 0 || dos::MakeDirectory(keep) != 0 ||
        dos::CopyFile(archive, copy) != 0 ||
        dos::MakeDirectory(dos::DirectoryPart(target)) != 0 ||
        dos::CopyFile(archive, target) != 0) {
      LogBoth(ctx, "Cannot keep a copy of %s in %s: the archive is not changed\n",
              ArgumentPath(archive).c_str(), keep.c_str());
      RemoveTree(keep);
      return kResultPass;
    }
  }
  const ProgramRun run = RunProgram(ctx, program, parameters);
  if (!run.Ran()) {
    if (upload) RemoveTree(keep);
    return run.code;
  }
  bool made = run.status == 0;
  if (!made) LogReturned(ctx, program, run.status);
  if (made && upload && !HoldsFiles(ctx, entry, target, dos::JoinPath(keep, "CHECK"))) {
    made = false;
    LogBoth(ctx, "%s left %s missing or empty\n", program.c_str(), ArgumentPath(archive).c_str());
  }
  if (made && upload && !PutInPlace(target, archive)) {
    made = false;
    LogBoth(ctx, "Cannot put the changed copy of %s in its place\n", ArgumentPath(archive).c_str());
  }
  if (made) {
    Verdict(ctx, row, " OK");
    *stands = true;
  } else if (upload) {
    // The upload is normally untouched here; whatever else changed it is
    // undone from the copy.
    if (!SameContents(copy, archive) && dos::CopyFile(copy, archive) != 0) {
      // The upload is gone or broken: it is not passed, and its copy stays
      // where it is for the sysop (no later change of this run clears it).
      LogBoth(ctx, "Cannot put %s back; it is kept as %s\n", ArgumentPath(archive).c_str(), copy.c_str());
      return RecordFailure(ctx, "Kestrune> Upload damaged by an archive change");
    }
    LogBoth(ctx, "%s is kept as it was and tested so\n", ArgumentPath(archive).c_str());
  }
  if (upload) RemoveTree(keep);
  return kResultPass;
}

// The names of the ordinary files at the top level of the work directory,
// as they stand there (no link followed, no name translated).
std::vector<std::string> TopLevelFiles(const std::string& workDir) {
  std::vector<std::string> names;
  for (const dos::DirEntry& e : dos::FindWorkFiles(workDir, "*", 0)) names.push_back(e.name);
  return names;
}

// The file path with the extension of its file name replaced by ".ZIP".
std::string ZipName(const std::string& file) {
  size_t sep = dos::LastSeparator(file);
  size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
  size_t dot = file.rfind('.');
  std::string base = (dot != std::string::npos && dot >= nameStart) ? file.substr(0, dot) : file;
  return base + ".ZIP";
}

int FindZipEntry(const Configuration& config) {
  for (int i = 0; i < config.ArchiverCount && i < kMaxArchivers; ++i)
    if (SameExtension(config.Archivers[i].extension, "ZIP")) return i;
  return -1;
}

}  // namespace

ResultCode ReplaceComment(RunContext& ctx, int archiverIndex, const std::string& workDir,
                          const std::string& archive) {
  const Configuration& config = ctx.config;
  if (!config.Comment) return kResultPass;
  const ArchiverEntry* entry = EntryAt(ctx, archiverIndex);
  if (!entry || (entry->addcommentcommand[0] == '\0' && entry->addcommentparms[0] == '\0'))
    return kResultPass;

  Label(ctx, 5, kCommentRow, "Replacing archive comment");
  if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\nReplacing archive comment");

  // The comment file is glued to the parameters: "-z <" makes it standard
  // input, "-z" hands its name to the archiver. NUL clears the comment.
  std::string commentFile = config.CommentFile;
  std::string comment = dos::StartsWithNoCase(commentFile, "NUL")
                            ? dos::ToHostPath(commentFile)
                            : dos::ToHostPath(ctx.state.ProgramDir + commentFile);
  CommandTail parameters = std::string(" ") + entry->addcommentcommand + " " +
                           PathArgument(ChangeTarget(ctx, workDir, archive)) + " " +
                           entry->addcommentparms +
                           CommandTail::OneArgument(comment);
  bool stands = false;
  return RunChange(ctx, *entry, archive, workDir, ProgramName(entry->archiver), parameters,
                   kCommentRow, &stands);
}

ResultCode AddConfiguredFile(RunContext& ctx, int archiverIndex, const std::string& workDir,
                             const std::string& archive) {
  const Configuration& config = ctx.config;
  if (!config.AddFile || ctx.state.NestingDepth != 0) return kResultPass;
  const ArchiverEntry* entry = EntryAt(ctx, archiverIndex);
  if (!entry) return kResultPass;
  const std::string addName = config.AddFileFile;
  if (addName.empty()) return kResultPass;
  const std::string addPath = dos::ToHostPath(ctx.state.ProgramDir + addName);
  if (!dos::IsOrdinaryFile(addPath)) return kResultPass;
  // The archive already holds a file of that name at its top level.
  const uint8_t any = dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory;
  for (const dos::DirEntry& e : dos::FindWorkFiles(workDir, "*", any))
    if (dos::EqualsNoCase(e.name, addName)) return kResultPass;

  ClearModifyRow(ctx);
  Label(ctx, 5, kModifyRow, "Adding");
  Value(ctx, 12, kModifyRow, addName);
  Label(ctx, 13 + static_cast<int>(addName.size()), kModifyRow, "to archive");
  if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\nAdding " + addName + " to archive");

  CommandTail parameters = std::string(" ") + entry->archivecommand + " " +
                           PathArgument(ChangeTarget(ctx, workDir, archive)) + " " +
                           entry->archiveparms + " " + PathArgument(addPath);
  bool stands = false;
  return RunChange(ctx, *entry, archive, workDir, ProgramName(entry->archiver), parameters,
                   kModifyRow, &stands);
}

ResultCode RemoveListedFiles(RunContext& ctx, int archiverIndex, const std::string& workDir,
                             const std::string& archive) {
  if (!ctx.config.DeleteFiles || ctx.state.NestingDepth != 0) return kResultPass;
  dos::TextReader list;
  if (!list.Open(ctx.state.ProgramDir + "DELETE.PCB", dos::Share::DenyWrite)) return kErrorDeletionListFile;
  const ArchiverEntry* entry = EntryAt(ctx, archiverIndex);
  if (!entry) return kResultPass;

  const std::vector<std::string> files = TopLevelFiles(workDir);
  // What the archive still holds: the files of the extracted tree less those
  // removed so far (a file the count misses only makes it more careful).
  uint32_t remaining = CountContentsFiles(workDir);
  std::vector<bool> removed(files.size(), false);
  const std::string program = ProgramName(entry->archiver);
  std::string line;
  while (list.ReadLine(&line, 79)) {
    TrimLineEnd(line);
    if (line.empty() || line[0] == ';') continue;
    std::string name = line.substr(0, 13);
    TrimLineEnd(name);
    std::vector<size_t> matches;
    for (size_t i = 0; i < files.size(); ++i)
      if (!removed[i] && dos::WildcardMatch(name, files[i])) matches.push_back(i);
    if (matches.empty()) continue;
    if (matches.size() >= remaining) {
      LogBoth(ctx, "%s is not removed from %s: it would leave the archive without files\n",
              name.c_str(), ArgumentPath(archive).c_str());
      continue;
    }

    ClearModifyRow(ctx);
    Label(ctx, 5, kModifyRow, "Removing");
    Value(ctx, 14, kModifyRow, name);
    Label(ctx, 15 + static_cast<int>(name.size()), kModifyRow, "from archive");
    if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\nRemoving " + name + " from archive");

    CommandTail parameters = std::string(" ") + entry->deletefilecommand + " " +
                             PathArgument(ChangeTarget(ctx, workDir, archive)) + " " +
                             entry->deletefileparms + " " + name;
    bool stands = false;
    ResultCode r = RunChange(ctx, *entry, archive, workDir, program, parameters, kModifyRow,
                             &stands);
    if (r != kResultPass || !stands) return r;  // a failed removal ends the list
    for (size_t i : matches) removed[i] = true;
    remaining -= static_cast<uint32_t>(matches.size());
  }
  return kResultPass;
}

ResultCode ConvertArchive(RunContext& ctx, const std::string& archive,
                          const std::string& workDir, int extractingIndex,
                          const std::string& newPath, int* zipIndex) {
  RunState& st = ctx.state;
  const Configuration& config = ctx.config;

  Label(ctx, 5, kConvertRow, "Converting ");
  Value(ctx, 16, kConvertRow, st.CurrentFileName);
  Label(ctx, 16 + static_cast<int>(st.CurrentFileName.size()), kConvertRow, " to ZIP       ");

  // The source entry is the last one of the extracting entry's extension,
  // the ZIP entry the last one for ZIP.
  const ArchiverEntry* extracting = EntryAt(ctx, extractingIndex);
  int count = config.ArchiverCount < kMaxArchivers ? config.ArchiverCount : kMaxArchivers;
  int sourceIndex = -1, zip = -1;
  for (int i = 0; i < count; ++i) {
    if (extracting && SameExtension(config.Archivers[i].extension, extracting->extension))
      sourceIndex = i;
    if (SameExtension(config.Archivers[i].extension, "ZIP")) zip = i;
  }
  if (sourceIndex < 0 || zip < 0) {
    // Not reached from ConvertToZip, which converts only with a ZIP entry.
    Verdict(ctx, kConvertRow, " FAILED");
    LogAndMailError(ctx, "Cannot convert to ZIP: no ZIP archiver is configured\n");
    return kErrorExternalProgram;
  }
  const ArchiverEntry& source = config.Archivers[sourceIndex];
  const ArchiverEntry& target = config.Archivers[zip];

  // Step 1: extract again with the source entry. A failure leaves the
  // upload unconverted, to be tested as its own type.
  std::string dearchiver = ProgramName(source.dearchiver);
  const ProgramRun extracted = RunDearchiver(ctx, source, archive, workDir);
  if (!extracted.Ran()) return extracted.code;
  if (extracted.status != 0) {
    Verdict(ctx, kConvertRow, " FAILED");
    LogReturned(ctx, dearchiver, extracted.status);
    return kResultPass;
  }

  // Step 2: the ZIP archive from everything in the work directory; it must
  // hold files, as the ZIP entry's dearchiver extracts them. It is made in
  // the keep directory (in the work tree, but not in the directory being
  // archived) and moved beside the upload once it does.
  const bool existedBefore = dos::EntryExists(newPath);
  std::string archiver = ProgramName(target.archiver);
  const std::string keep = KeepDirectory(workDir);
  const std::string built =
      dos::JoinPath(dos::JoinPath(keep, "NEW"), dos::BaseName(dos::ToHostPath(newPath)));
  if (RemoveTree(keep) != 0 || dos::MakeDirectory(keep) != 0 ||
      dos::MakeDirectory(dos::DirectoryPart(built)) != 0) {
    Verdict(ctx, kConvertRow, " FAILED");
    LogBoth(ctx, "Cannot convert %s to ZIP: %s cannot be made\n", ArgumentPath(archive).c_str(),
            keep.c_str());
    RemoveTree(keep);
    return kResultPass;
  }
  CommandTail parameters = std::string(target.archivecommand) + " " + PathArgument(built) +
                           " " + target.archiveparms + " " +
                           PathArgument(dos::JoinPath(ArgumentPath(workDir), "*"));
  const ProgramRun archived = RunProgram(ctx, archiver, parameters);
  if (!archived.Ran()) {
    RemoveTree(keep);
    // Where programs run unconfined one may have written under the new
    // name itself.
    if (!existedBefore) (void)dos::DeleteFile(newPath);  // best effort; the upload is kept
    return archived.code;
  }
  bool made = archived.status == 0 && dos::IsOrdinaryFile(built) &&
              HoldsFiles(ctx, target, built, dos::JoinPath(keep, "CHECK"));
  bool moved = false;
  if (made) {
    const dos::DosError e = dos::RenameFile(built, newPath);
    moved = e == dos::kNoError ||
            (e == dos::kNotSameDevice && dos::CopyFile(built, newPath) == dos::kNoError);
    // What was checked must be what now stands there: an ordinary file, not
    // a link that a program left running swapped in.
    moved = moved && dos::IsOrdinaryFile(newPath);
  }
  RemoveTree(keep);
  if (!moved) {
    Verdict(ctx, kConvertRow, " FAILED");
    if (archived.status != 0)
      LogReturned(ctx, archiver, archived.status);
    else if (made)
      LogBoth(ctx, "Cannot move the new archive to %s\n", ArgumentPath(newPath).c_str());
    else
      LogBoth(ctx, "%s made no archive holding files under %s\n", archiver.c_str(),
              ArgumentPath(newPath).c_str());
    if (!existedBefore) (void)dos::DeleteFile(newPath);  // best effort; the upload is kept
    return kResultPass;
  }

  // Step 3: the new archive stands; the source goes.
  Verdict(ctx, kConvertRow, " OK");
  if (PlainTextCaller(ctx)) RemoteSend(ctx, " OK");
  if (dos::DeleteFile(archive) != 0) {
    char message[400];
    std::snprintf(message, sizeof message, "Cannot delete %s after its conversion to ZIP\n",
                  ArgumentPath(archive).c_str());
    LogAndMailError(ctx, message);
  }
  *zipIndex = zip;
  return kResultPass;
}

ResultCode ConvertToZip(RunContext& ctx, std::string& file, const std::string& workDir,
                        int* archiverIndex) {
  RunState& st = ctx.state;
  if (st.NestingDepth != 0 || !ctx.config.ConvertToZip || UploadExtension(file) == "ZIP")
    return kResultPass;
  std::string newPath = ZipName(file);
  char message[400];
  if (FindZipEntry(ctx.config) < 0) {
    std::snprintf(message, sizeof message,
                  "%s not converted to ZIP: no ZIP archiver is configured\n",
                  st.CurrentFileName.c_str());
    LogAndMailError(ctx, message);
    return kResultPass;
  }
  if (dos::EntryExists(newPath)) {
    std::snprintf(message, sizeof message, "%s not converted to ZIP: %s already exists\n",
                  st.CurrentFileName.c_str(), newPath.c_str());
    LogAndMailError(ctx, message);
    return kResultPass;
  }
  int zipIndex = -1;
  ResultCode r = ConvertArchive(ctx, file, workDir, *archiverIndex, newPath, &zipIndex);
  if (r != kResultPass || zipIndex < 0) return r;  // not converted: tested as its own type
  file = newPath;
  if (zipIndex >= 0) *archiverIndex = zipIndex;
  if ((st.RunMode == ModeUploadAnsi || st.RunMode == ModeUploadText ||
       st.RunMode == ModeUploadQuiet) &&
      st.PostingMode == PostingModeValue::kNone)
    st.PostingMode = PostingModeValue::kConverted;
  st.CurrentFileName = dos::UpperCase(FileNamePart(newPath));
  return kResultPass;
}


}  // namespace kestrune
