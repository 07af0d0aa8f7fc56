// The work directory's name and its removal.
//
// Choices made on POSIX:
// - A relative DataPath (such as the sample configuration's "WORK") names a
//   prefix inside the tester's own directory, where the sysop keeps the
//   tester's files, not inside the node's current directory.
// - RemoveTree removes every entry of a directory, also names that begin with
//   "." (on POSIX those are ordinary hidden names an upload may carry; leaving
//   them would leave the work directory behind). Links are removed, never
//   followed. The work directory's path is native and is not translated: a
//   nested one holds names that came with the upload.
#include "tester/work_directory.h"

#include <cctype>
#include <cstdio>

#include "platform/dos_path.h"
#include "platform/work_tree.h"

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

}  // namespace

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
  return dos::RemoveWorkTree(directory) == 0 ? 0 : 1;
}

}  // namespace kestrune
