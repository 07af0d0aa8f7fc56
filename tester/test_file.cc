// The per-file pipeline: the work directory, recognition and extraction, and
// the tests and changes in their fixed order.
//
// Choices made on POSIX:
// - A relative DataPath (such as the sample configuration's "WORK") names a
//   prefix inside the tester's own directory, where the sysop keeps the
//   tester's files, not inside the node's current directory.
// - The copy of an accepted non-archive is made by the program itself; a copy
//   that fails is error -11 (the file to test cannot be opened). The copy of
//   a rejected file is a courtesy to the sysop: when it cannot be made (a
//   full work disk), the file is still rejected.
// - RemoveTree removes every entry of a directory, also names that begin with
//   "." (on POSIX those are ordinary hidden names an upload may carry; leaving
//   them would leave the work directory behind). Links are removed, never
//   followed.
#include "tester/test_file.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "tester/embedded.h"
#include "tester/description.h"
#include "tester/modify.h"
#include "tester/recognize.h"
#include "tester/screening.h"
#include "tester/status_screen.h"

namespace fs = std::filesystem;

namespace kestrune {

namespace {

bool IsRelativeDosPath(std::string_view path) {
  if (path.empty()) return true;
  if (path[0] == '/' || path[0] == '\\') return false;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return false;
  return true;
}

// A work directory name is always absolute, so that RemoveTree, which
// refuses names beginning with ".", never meets a relative one.
std::string Absolute(std::string path) {
  if (!path.empty() && path[0] != '/') path = dos::CurrentDirectory() + "/" + path;
  return path;
}

bool HasRamDisk(const Configuration& config) {
  return config.RAMDisk != 0 && config.RAMDisk != ' ';
}

// Removes the contents of an open directory path, depth first. False when
// anything stays.
bool RemoveContents(const fs::path& dir) {
  std::error_code ec;
  // A read-only directory keeps its entries: give the owner write access.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  if (ec) return false;
  bool ok = true;
  for (const fs::path& p : entries) {
    fs::file_status s = fs::symlink_status(p, ec);
    if (ec) {
      ok = false;
      continue;
    }
    // A read-only file needs no change of mode first: on POSIX removing a
    // name takes write access to its directory only, given above. (Changing
    // the mode of every file cost two system calls and an inode write each.)
    if (fs::is_directory(s) && !RemoveContents(p)) ok = false;
    if (!fs::remove(p, ec) || ec) ok = false;
  }
  return ok;
}

void ShowRow8Result(RunContext& ctx, const char* text, bool toCaller) {
  PrintAt(ctx, 70, 8, ctx.colours.ResultColour, ctx.colours.Background, text);
  if (toCaller && PlainTextCaller(ctx)) RemoteSend(ctx, text);
}

ResultCode RemoveWorkDirectory(const std::string& workDir) {
  return RemoveTree(workDir) == 0 ? 0 : -10;
}

}  // namespace

std::string FileDirectoryPart(std::string_view path) {
  std::string dir = dos::DirectoryPart(path);
  if (dir.empty() && path.size() >= 2 && path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(path[0])))
    dir = std::string(path.substr(0, 2));
  return dir;
}

std::string FileNamePart(std::string_view path) {
  return std::string(path.substr(FileDirectoryPart(path).size()));
}

std::string DataPathWorkDirectory(const RunContext& ctx) {
  std::string prefix(ctx.config.DataPath);
  if (!prefix.empty() && (prefix.back() == '\\' || prefix.back() == '/')) prefix.pop_back();
  prefix += ctx.state.NodeText;
  if (IsRelativeDosPath(ctx.config.DataPath)) prefix = ctx.state.ProgramDir + prefix;
  return Absolute(dos::ToHostPath(prefix));
}

std::string DataPathPrefix(const RunContext& ctx) {
  std::string prefix(ctx.config.DataPath);
  if (!prefix.empty() && (prefix.back() == '\\' || prefix.back() == '/')) prefix.pop_back();
  if (IsRelativeDosPath(ctx.config.DataPath)) prefix = ctx.state.ProgramDir + prefix;
  return Absolute(dos::ToHostPath(prefix));
}

std::string FormWorkDirectory(const RunContext& ctx) {
  if (HasRamDisk(ctx.config)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%c:\\KESTW%s", ctx.config.RAMDisk,
                  ctx.state.NodeText.c_str());
    return Absolute(dos::ToHostPath(buffer));
  }
  return DataPathWorkDirectory(ctx);
}

int RemoveTree(std::string_view directory) {
  if (directory.empty() || directory[0] == '.' || directory[0] == '\n') return 1;
  fs::path dir(dos::ToHostPath(directory));
  std::error_code ec;
  fs::file_status s = fs::symlink_status(dir, ec);
  if (!fs::exists(s)) return 0;  // nothing there: the directory is gone
  if (!fs::is_directory(s)) {
    // An entry of the name that is no directory (a file, a link): remove it.
    fs::remove(dir, ec);
    return ec ? 1 : 0;
  }
  RemoveContents(dir);
  fs::remove(dir, ec);
  if (ec) return 1;
  return fs::exists(fs::symlink_status(dir, ec)) ? 1 : 0;
}

ResultCode TestFile(RunContext& ctx, std::string& file, std::string& workDir) {
  RunState& st = ctx.state;
  const ScreenColours& c = ctx.colours;

  // An empty work directory.
  if (dos::EntryExists(workDir) && RemoveTree(workDir) != 0) return -10;
  if (dos::MakeDirectory(workDir) != 0) return -9;

  // The type row of the status screen.
  if (st.NestingDepth == 0) {
    PrintAt(ctx, 5, 8, c.LabelColour, c.Background, std::string(37, ' '));
    PrintAt(ctx, 70, 8, c.LabelColour, c.Background, std::string(7, ' '));
    std::string label = "Verify " + st.CurrentFileName + " type: ";
    PrintAt(ctx, 5, 8, c.LabelColour, c.Background, label);
    if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\n" + label);
  }

  // What the file is.
  int archiverIndex = -1;
  ResultCode r = RecognizeAndExtract(ctx, file, workDir, &archiverIndex);

  // Not an extracted archive.
  if (r != 0) {
    // A rejected file stays rejected: its copy is only kept for the sysop,
    // and a copy that cannot be made (a full work disk) changes nothing.
    const bool rejected = r == 1 && !st.AttachRun;
    if (RemoveTree(workDir) != 0) return r < 0 || rejected ? r : -10;
    if (r > 0) {
      if (dos::MakeDirectory(workDir) != 0) return rejected ? r : -9;
      if (dos::CopyFile(file, dos::JoinPath(workDir, FileNamePart(file))) != 0) {
        RemoveTree(workDir);
        return rejected ? r : -11;
      }
      if (st.AttachRun) r = 2;
    }
    if (r == 2 || r == 3) {
      ShowRow8Result(ctx, " OK", true);
      ResultCode v = ScanForViruses(ctx, workDir);
      if (v == 0) v = CheckDuplicates(ctx, workDir, file);
      ResultCode removed = RemoveWorkDirectory(workDir);
      if (v != 0) return v;
      return removed != 0 ? removed : r;
    }
    // A failed file's copy stays in the work directory until the next run.
    ShowRow8Result(ctx, " FAILED", false);
    return r;
  }

  // An extracted archive: the tests and changes in their fixed order.
  //
  // An ATTACH run does not hold a failing embedded archive (step 5) or
  // description test (step 6) against the attachment. It does not skip the
  // checks after them either: ending the sequence there would let an
  // attachment with an old or undescribed archive through without a virus
  // scan, so the remaining steps still run and decide. A virus that the
  // nested test of an embedded archive found (its notice stands in
  // FailureReason) fails an attachment as it fails every other run.
  ShowRow8Result(ctx, " OK", true);
  ResultCode v = 0;
  for (int step = 1; step <= 9; ++step) {
    switch (step) {
      case 1: v = CheckKeywords(ctx); break;
      case 2: v = ReplaceComment(ctx, archiverIndex, file); break;
      case 3: v = AddConfiguredFile(ctx, archiverIndex, workDir, file); break;
      case 4: v = RemoveListedFiles(ctx, archiverIndex, workDir, file); break;
      case 5: v = TestEmbeddedArchives(ctx, workDir); break;
      case 6: v = ImportDescription(ctx, workDir); break;
      case 7: v = ScanForViruses(ctx, workDir); break;
      case 8: v = CheckTrashcan(ctx); break;
      case 9: v = CheckDuplicates(ctx, workDir, file); break;
    }
    if (v == 1 && st.AttachRun && (step == 5 || step == 6)) {
      if (step == 5 && !st.FailureReason.empty()) break;
      v = 0;
      continue;
    }
    if (v != 0) break;
  }
  ResultCode removed = RemoveWorkDirectory(workDir);
  if (v != 0) return v;
  return removed;
}

}  // namespace kestrune
