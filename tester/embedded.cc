// Embedded archives: archives lying in the top level of the work directory
// are tested through the whole pipeline again, each in a work directory of
// its own inside the current one, down to a bounded path length.
//
// A nested work directory never takes the name of an entry that came with
// the upload (A.ZIQ beside A.ZIP): the last character is stepped on until
// the name is free, so that nothing of the upload is removed before the
// tests that follow have seen it.
//
// Names in the work directory are what the upload held: they are used as
// they stand, never translated (a backslash is part of a name, NUL is a
// file), and an embedded archive whose name a command line or the file
// services could take for something else is tested under a plain name.
//
// The nesting limit counts levels: a long name at the top level never ends
// the testing of the archives after it.
//
// An archiver entry with an empty extension (the empty table of a
// configuration without archivers) finds no embedded archives: its pattern
// "*." would take every file without an extension for an archive and fail
// the upload as of invalid format.
#include "tester/embedded.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/work_tree.h"
#include "tester/logs.h"
#include "tester/pipeline.h"
#include "tester/status_screen.h"

namespace kestrune {

namespace {

// The nesting limit counts a nested work directory as its DOS form would be:
// the top work directory as "C:\KESTRUNE\WORK001" and each level as a
// backslash and an 8.3 name, whatever the native names.
constexpr size_t kTopWorkDirectoryLength = 19;
constexpr size_t kNestedLevelLength = 13;
constexpr size_t kNestedPathLimit = 47;

// The longest name an embedded archive or a nested work directory is given
// (an 8.3 name): the paths of a nested test stand twice on a dearchiver's
// command line, whose length is bounded.
constexpr size_t kShortName = 12;

bool ShortPlainName(std::string_view name) {
  return name.size() <= kShortName && dos::IsPlainName(name);
}

// The 8.3 name of a file of `directory` that no entry has, in any letter
// case: "EMB00000.<ext>", "EMB00001.<ext>" ... (there are never as many
// entries as names).
std::string NumberedName(const std::string& directory, const char* stem, std::string_view ext) {
  std::string e;
  for (char ch : ext)
    if (e.size() < 3 && std::isalnum(static_cast<unsigned char>(ch))) e += ch;
  const int digits = 8 - static_cast<int>(std::strlen(stem));
  for (unsigned long n = 0;; ++n) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%0*lu%s%s", stem, digits, n, e.empty() ? "" : ".",
                  e.c_str());
    if (!dos::WorkNameTaken(directory, name)) return name;
  }
}

// The name under which an embedded archive is tested: its own when that is
// plain (work_tree.h) and no longer than an 8.3 name; else the extracted
// copy is renamed, so that nothing downstream -- a dearchiver's command
// line, the file services -- ever sees a backslash, a blank or a device name
// from the upload, and a long name never makes a command line too long. The
// tests that follow see the same contents under the new name. "" when the
// copy cannot be renamed.
std::string PlainCopyName(const std::string& workDir, const std::string& name) {
  if (ShortPlainName(name)) return name;
  // "My Files.zip" becomes "My_Files.zip" when that name is free.
  std::string safe = name;
  for (char& ch : safe) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u <= ' ' || u >= 0x7F || std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos)
      ch = '_';
  }
  if (!dos::IsPlainName(safe)) safe = "_" + safe;
  if (!ShortPlainName(safe) || dos::WorkNameTaken(workDir, safe)) {
    size_t dot = name.rfind('.');
    safe = NumberedName(workDir, "EMB", dot == std::string::npos ? "" : name.substr(dot + 1));
  }
  return dos::RenameWorkEntry(workDir, name, safe) == dos::kNoError ? safe : std::string();
}

// The nested work directory's name for the embedded archive `name` (plain)
// of `workDir`: FILE.ZIP gives FILE.ZIQ. An entry of that name may have come
// with the upload (A.ZIQ beside A.ZIP): the nested test would remove it, and
// the tests still to come, the virus scan among them, would never see it. It
// stays, and the next name in the same way is taken, and after those a
// numbered one, so that a nested work directory never fails for want of a
// name.
std::string NestedName(const std::string& workDir, const std::string& name) {
  std::string nested = NestedWorkDirectory(name);
  for (int tries = 0; tries < 26; ++tries) {
    if (ShortPlainName(nested) && !dos::WorkNameTaken(workDir, nested)) return nested;
    nested = NestedWorkDirectory(nested);
  }
  return NumberedName(workDir, "KW", "DIR");
}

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

size_t NestedLength(int level) {
  return kTopWorkDirectoryLength + kNestedLevelLength * static_cast<size_t>(level);
}

ResultCode TestEmbeddedArchives(RunContext& ctx, const std::string& workDir) {
  RunState& st = ctx.state;
  const Configuration& config = ctx.config;
  const ScreenColours& c = ctx.colours;
  const int count = config.ArchiverCount < kMaxArchivers ? config.ArchiverCount : kMaxArchivers;
  for (int i = 0; i < count; ++i) {
    std::string extension(config.Archivers[i].extension);
    if (extension.empty()) continue;
    std::vector<dos::DirEntry> found = dos::FindWorkFiles(workDir, "*." + extension, 0);
    for (const dos::DirEntry& e : found) {
      ResultCode r;
      std::string nestedPath;
      {
        DepthGuard depth(st);
        // Archives of archives multiply: past EmbeddedLimit (0: none) in
        // all the upload holds, the test would take too long.
        if (config.EmbeddedLimit > 0 && ++st.EmbeddedTested > config.EmbeddedLimit) {
          LogAndMailError(ctx, "The upload holds more than " +
                                   std::to_string(config.EmbeddedLimit) + " embedded archives\n");
          return kErrorTooManyArchives;
        }
        // An archive that lies deeper than testing goes is not tested: the
        // upload is not let through.
        if (NestedLength(st.NestingDepth) > kNestedPathLimit) {
          LogAndMailError(ctx, "Embedded archive " + dos::JoinPath(workDir, e.name) +
                                   " lies deeper than archives are tested\n");
          return kErrorNestedTooDeep;
        }
        std::string name = PlainCopyName(workDir, e.name);
        if (name.empty()) {
          LogAndMailError(ctx, "No name to test " + dos::JoinPath(workDir, e.name) + " under\n");
          return kErrorMakeWorkDirectory;
        }
        std::string file = dos::JoinPath(workDir, name);
        std::string nested = dos::JoinPath(workDir, NestedName(workDir, name));
        nestedPath = nested;
        PrintAt(ctx, 30, 9, 0, c.Background, std::string(12, ' '));
        PrintAt(ctx, 70, 9, 0, c.Background, std::string(3, ' '));
        PrintAt(ctx, 5, 9, c.LabelColour, c.Background, "Testing embedded archive");
        // The name as the upload holds it (its control characters, which
        // could drive the caller's terminal, shown as "?"), on the screen in
        // the 12 columns it has.
        std::string shown = e.name;
        for (char& ch : shown)
          if (static_cast<unsigned char>(ch) < ' ' || ch == '\x7f') ch = '?';
        PrintAt(ctx, 30, 9, c.ValueColour, c.Background, shown.substr(0, kShortName));
        if (PlainTextCaller(ctx)) RemoteSend(ctx, "\r\nTesting embedded archive " + shown + "  ");
        r = TestFile(ctx, file, nested);
      }
      const char* verdict = r == kResultFail ? " FAILED" : " OK";
      PrintAt(ctx, 70, 9, c.ResultColour, c.Background, verdict);
      if (PlainTextCaller(ctx)) RemoteSend(ctx, verdict);
      // The nested tests all ran; the outer work directory's removal
      // takes what stayed of the nested one.
      if (r == kErrorRemoveWorkDirectory) {
        LogAndMailError(ctx, "Cannot remove " + nestedPath + "\n");
        continue;
      }
      if (r == kResultFail || r < 0) return r;
    }
  }
  return kResultPass;
}

}  // namespace kestrune
