// Embedded archives: archives lying in the top level of the work directory
// are tested through the whole pipeline again, each in a work directory of
// its own inside the current one, down to a bounded path length.
//
// A nested work directory never takes the name of an entry that came with
// the upload (A.ZIQ beside A.ZIP): the last character is stepped on until
// the name is free, so that nothing of the upload is removed before the
// tests that follow have seen it.
//
// An archiver entry with an empty extension (the empty table of a
// configuration without archivers) finds no embedded archives: its pattern
// "*." would take every file without an extension for an archive and fail
// the upload as of invalid format.
#include "tester/embedded.h"

#include <string>

#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "tester/logs.h"
#include "tester/status_screen.h"
#include "tester/test_file.h"

namespace kestrune {

namespace {

// The top work directory as the nesting limit counts it ("C:\KESTRUNE\WORK001").
constexpr size_t kTopWorkDirectoryLength = 19;
constexpr size_t kNestedPathLimit = 47;

// Raises NestingDepth for its life; restores it on every way out.
class DepthGuard {
 public:
  explicit DepthGuard(RunState& st) : st_(st), saved_(st.NestingDepth) { ++st_.NestingDepth; }
  ~DepthGuard() { st_.NestingDepth = saved_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  RunState& st_;
  uint8_t saved_;
};

}  // namespace

std::string NestedWorkDirectory(std::string_view embeddedPath) {
  size_t sep = dos::LastSeparator(embeddedPath);
  size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
  std::string result(embeddedPath.substr(0, nameStart));
  for (char c : embeddedPath.substr(nameStart))
    if (c != ' ') result += c;
  if (result.size() > nameStart) {
    char& last = result.back();
    if (last == 'Z') {
      last = 'A';
    } else if (last == 'z') {
      last = 'a';
    } else {
      last = static_cast<char>(last + 1);
      if (last == '\0') last = '_';  // never a zero byte inside a path
    }
  }
  return result;
}

size_t NestedLength(const RunContext& ctx, std::string_view nestedPath) {
  for (const std::string& top : {FormWorkDirectory(ctx), DataPathWorkDirectory(ctx)}) {
    if (top.empty() || nestedPath.size() < top.size()) continue;
    if (nestedPath.compare(0, top.size(), top) != 0) continue;
    if (nestedPath.size() > top.size() && nestedPath[top.size()] != '/' &&
        nestedPath[top.size()] != '\\')
      continue;
    return kTopWorkDirectoryLength + (nestedPath.size() - top.size());
  }
  return nestedPath.size();
}

ResultCode TestEmbeddedArchives(RunContext& ctx, const std::string& workDir) {
  RunState& st = ctx.state;
  const Configuration& config = ctx.config;
  const ScreenColours& c = ctx.colours;
  const int count = config.ArchiverCount < kMaxArchivers ? config.ArchiverCount : kMaxArchivers;
  for (int i = 0; i < count; ++i) {
    std::string extension(config.Archivers[i].extension);
    if (extension.empty()) continue;
    std::vector<dos::DirEntry> found = dos::FindFiles(dos::JoinPath(workDir, "*." + extension), 0);
    for (const dos::DirEntry& e : found) {
      ResultCode r;
      {
        DepthGuard depth(st);
        std::string file = dos::JoinPath(workDir, e.name);
        // A name with a blank, a tab or an angle bracket cannot stand on a
        // dearchiver's command line (it would split or redirect it), and
        // uploads do carry "My Files.zip". The extracted copy is given a name
        // without them before it is tested; it is the tester's own copy, and
        // the later tests see the same contents under the new name.
        if (e.name.find_first_of(" \t<>") != std::string::npos) {
          std::string safe = e.name;
          for (char& ch : safe)
            if (ch == ' ' || ch == '\t' || ch == '<' || ch == '>') ch = '_';
          std::string renamed = dos::JoinPath(workDir, safe);
          for (int tries = 0; tries < 64 && dos::EntryExists(renamed); ++tries) {
            safe = "_" + safe;
            renamed = dos::JoinPath(workDir, safe);
          }
          if (!dos::EntryExists(renamed) && dos::RenameFile(file, renamed) == dos::kNoError)
            file = renamed;
        }
        std::string nested = NestedWorkDirectory(file);
        // An entry of that name may have come with the upload (A.ZIQ beside
        // A.ZIP): the nested test would remove it, and the tests still to
        // come, the virus scan among them, would never see it. It stays, and
        // the next name in the same way is taken.
        for (int tries = 0; tries < 256 && dos::EntryExists(nested); ++tries)
          nested = NestedWorkDirectory(nested);
        if (NestedLength(ctx, nested) > kNestedPathLimit) return 0;
        if (dos::EntryExists(nested)) {
          LogError(ctx, "No free name for the work directory of " + file + "\n");
          return -9;
        }
        PrintAt(ctx, 30, 9, 0, c.Background, std::string(12, ' '));
        PrintAt(ctx, 70, 9, 0, c.Background, std::string(3, ' '));
        PrintAt(ctx, 5, 9, c.LabelColour, c.Background, "Testing embedded archive");
        PrintAt(ctx, 30, 9, c.ValueColour, c.Background, e.name);
        if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\nTesting embedded archive " + e.name + "  ");
        r = TestFile(ctx, file, nested);
      }
      const char* verdict = r == 1 ? " FAILED" : " OK";
      PrintAt(ctx, 70, 9, c.ResultColour, c.Background, verdict);
      if (PlainTextCaller(ctx)) RemoteSend(ctx, verdict);
      if (r == 1 || r < 0) return r;
    }
  }
  return 0;
}

}  // namespace kestrune
