// Changes to accepted archives: the comment, an added file, removed files and
// the conversion to ZIP. The tester never writes archive data itself; every
// change is a run of the archiver of the archive's own archiver entry.
//
// Choices made on POSIX and for safety:
// - Paths handed to an archiver are native and always begin with a directory
//   ("./NAME.ZIP" for a relative name), so that a file name is never read as
//   an option.
// - The comment file glued to addcommentparms passes through the DOS path
//   translation, so that a CommentFile of NUL reaches an archiver that takes
//   the name after its option ("-zNUL") as the null device, just as it does
//   when the name is a redirection ("-z <NUL").
// - In the conversion's second step the all-files pattern of the work
//   directory is "*", the form POSIX archivers understand.
// - A conversion whose archiver exits with 0 but leaves no archive under the
//   new path is a failure: the source archive is never deleted unless the
//   new one is there. A half-made new archive left by a failing archiver is
//   removed (the new path named nothing before the conversion).
#include "tester/modify.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "shared/text_compare.h"
#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "shared/profile.h"
#include "tester/logs.h"
#include "tester/recognize.h"
#include "tester/run_program.h"
#include "tester/status_screen.h"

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
  LogError(ctx, message);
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

// Runs one archiver command of a pipeline step: 0 on exit code 0 (" OK" on
// the row), the runner's negative codes unchanged, -35 for any other status.
ResultCode RunStep(RunContext& ctx, const std::string& program, const std::string& parameters,
                   int row) {
  int status = RunProgram(ctx, program, parameters);
  if (status < 0) return static_cast<ResultCode>(status);
  if (status != 0) {
    LogReturned(ctx, program, status);
    return -35;
  }
  Verdict(ctx, row, " OK");
  return 0;
}

// The names of the ordinary files at the top level of the work directory,
// as they stand there (no link followed, no name translated).
std::vector<std::string> TopLevelFiles(const std::string& workDir) {
  std::vector<std::string> names;
  for (const dos::DirEntry& e : dos::FindWorkFiles(workDir, "*", 0)) names.push_back(e.name);
  return names;
}

}  // namespace

ResultCode ReplaceComment(RunContext& ctx, int archiverIndex, const std::string& archive) {
  const Configuration& config = ctx.config;
  if (!config.Comment) return 0;
  const ArchiverEntry* entry = EntryAt(ctx, archiverIndex);
  if (!entry || (entry->addcommentcommand[0] == '\0' && entry->addcommentparms[0] == '\0'))
    return 0;

  Label(ctx, 5, kCommentRow, "Replacing archive comment");
  if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\nReplacing archive comment");

  // The comment file is glued to the parameters: "-z <" makes it standard
  // input, "-z" hands its name to the archiver. NUL clears the comment.
  std::string commentFile = config.CommentFile;
  std::string comment = StartsWithNoCase(commentFile, "NUL")
                            ? dos::ToHostPath(commentFile)
                            : dos::ToHostPath(ctx.state.ProgramDir + commentFile);
  std::string parameters = std::string(" ") + entry->addcommentcommand + " " +
                           ArgumentPath(archive) + " " + entry->addcommentparms + comment;
  return RunStep(ctx, ProgramName(entry->archiver), parameters, kCommentRow);
}

ResultCode AddConfiguredFile(RunContext& ctx, int archiverIndex, const std::string& workDir,
                             const std::string& archive) {
  const Configuration& config = ctx.config;
  if (!config.AddFile || ctx.state.NestingDepth != 0) return 0;
  const ArchiverEntry* entry = EntryAt(ctx, archiverIndex);
  if (!entry) return 0;
  const std::string addName = config.AddFileFile;
  if (addName.empty()) return 0;
  const std::string addPath = dos::ToHostPath(ctx.state.ProgramDir + addName);
  if (!dos::IsOrdinaryFile(addPath)) return 0;
  // The archive already holds a file of that name at its top level.
  const uint8_t any = dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory;
  for (const dos::DirEntry& e : dos::FindWorkFiles(workDir, "*", any))
    if (EqualsNoCase(e.name, addName)) return 0;

  ClearModifyRow(ctx);
  Label(ctx, 5, kModifyRow, "Adding");
  Value(ctx, 12, kModifyRow, addName);
  Label(ctx, 13 + static_cast<int>(addName.size()), kModifyRow, "to archive");
  if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\nAdding " + addName + " to archive");

  std::string parameters = std::string(" ") + entry->archivecommand + " " +
                           ArgumentPath(archive) + " " + entry->archiveparms + " " + addPath;
  return RunStep(ctx, ProgramName(entry->archiver), parameters, kModifyRow);
}

ResultCode RemoveListedFiles(RunContext& ctx, int archiverIndex, const std::string& workDir,
                             const std::string& archive) {
  if (!ctx.config.DeleteFiles || ctx.state.NestingDepth != 0) return 0;
  dos::TextReader list;
  if (!list.Open(ctx.state.ProgramDir + "DELETE.PCB", dos::Share::DenyWrite)) return -37;
  const ArchiverEntry* entry = EntryAt(ctx, archiverIndex);
  if (!entry) return 0;

  const std::vector<std::string> files = TopLevelFiles(workDir);
  const std::string program = ProgramName(entry->archiver);
  std::string line;
  while (list.ReadLine(&line, 79)) {
    TrimLineEnd(line);
    if (line.empty() || line[0] == ';') continue;
    std::string name = line.substr(0, 13);
    TrimLineEnd(name);
    bool matched = false;
    for (const std::string& f : files) {
      if (dos::WildcardMatch(name, f)) {
        matched = true;
        break;
      }
    }
    if (!matched) continue;

    ClearModifyRow(ctx);
    Label(ctx, 5, kModifyRow, "Removing");
    Value(ctx, 14, kModifyRow, name);
    Label(ctx, 15 + static_cast<int>(name.size()), kModifyRow, "from archive");
    if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\nRemoving " + name + " from archive");

    std::string parameters = std::string(" ") + entry->deletefilecommand + " " +
                             ArgumentPath(archive) + " " + entry->deletefileparms + " " + name;
    ResultCode r = RunStep(ctx, program, parameters, kModifyRow);
    if (r != 0) return r;
  }
  return 0;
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
    // Not reached from recognition, which converts only with a ZIP entry.
    Verdict(ctx, kConvertRow, " FAILED");
    LogError(ctx, "Cannot convert to ZIP: no ZIP archiver is configured\n");
    return -35;
  }
  const ArchiverEntry& source = config.Archivers[sourceIndex];
  const ArchiverEntry& target = config.Archivers[zip];

  // Step 1: extract again with the source entry.
  std::string dearchiver = ProgramName(source.dearchiver);
  std::string parameters = std::string(source.dearchivecommand) + " " + ArgumentPath(archive) +
                           " " + source.dearchiveparms + " " + ArgumentPath(workDir) +
                           dos::kSeparator;
  int status = RunProgram(ctx, dearchiver, parameters);
  if (status < 0) return static_cast<ResultCode>(status);
  if (status != 0) {
    Verdict(ctx, kConvertRow, " FAILED");
    LogReturned(ctx, dearchiver, status);
    return -35;
  }

  // Step 2: the ZIP archive from everything in the work directory.
  const bool existedBefore = dos::EntryExists(newPath);
  std::string archiver = ProgramName(target.archiver);
  parameters = std::string(target.archivecommand) + " " + ArgumentPath(newPath) + " " +
               target.archiveparms + " " + dos::JoinPath(ArgumentPath(workDir), "*");
  status = RunProgram(ctx, archiver, parameters);
  if (status < 0) return static_cast<ResultCode>(status);
  if (status != 0 || !dos::IsOrdinaryFile(newPath)) {
    Verdict(ctx, kConvertRow, " FAILED");
    if (status != 0) {
      LogReturned(ctx, archiver, status);
    } else {
      char message[400];
      std::snprintf(message, sizeof message, "%s made no archive %s\n", archiver.c_str(),
                    ArgumentPath(newPath).c_str());
      LogError(ctx, message);
      CallerLogLine(ctx, message);
    }
    if (!existedBefore) dos::DeleteFile(newPath);
    return -35;
  }

  // Step 3: the new archive stands; the source goes.
  Verdict(ctx, kConvertRow, " OK");
  if (PlainTextCaller(ctx)) RemoteSend(ctx, " OK");
  if (dos::DeleteFile(archive) != 0) {
    char message[400];
    std::snprintf(message, sizeof message, "Cannot delete %s after its conversion to ZIP\n",
                  ArgumentPath(archive).c_str());
    LogError(ctx, message);
  }
  *zipIndex = zip;
  return 0;
}

}  // namespace kestrune
