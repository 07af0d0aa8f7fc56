// The executor on POSIX: DOS program resolution, interpreter record,
// redirections and statuses around a child started without a shell. See
// executor.h for the rules.
#include "shared/executor.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dos_path.h"
#include "platform/process.h"
#include "platform/text.h"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr size_t kInterpreterParamsMax = 79;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }


bool HasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Whether drive letter X is mapped (KESTRUNE_DRIVE_X, either case).
bool DriveIsMapped(char letter) {
  for (char c : {static_cast<char>(letter & ~0x20), static_cast<char>(letter | 0x20)}) {
    std::string variable = "KESTRUNE_DRIVE_";
    variable += c;
    const char* value = std::getenv(variable.c_str());
    if (value && *value) return true;
  }
  return false;
}

// The file name part: after the last separator, or after a drive prefix.
std::string_view FileNamePart(std::string_view name) {
  size_t sep = dos::LastSeparator(name);
  if (sep != std::string_view::npos) return name.substr(sep + 1);
  if (HasDrive(name)) return name.substr(2);
  return name;
}

// The extension of a file name including its dot; "" when none. A leading
// dot (".profile") is no extension.
std::string_view ExtensionOf(std::string_view fileName) {
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return fileName.substr(dot);
}

// Native absolute form of a name, through the path translation.
std::string HostAbsolute(std::string_view name) {
  std::string host = dos::ToHostPath(name);
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(host), ec);
  if (ec) return host;
  return p.lexically_normal().string();
}

// Exists and is not a directory (links followed), as DOS finds a file.
bool FileExists(const std::string& nativePath) {
  std::error_code ec;
  fs::file_status st = fs::status(nativePath, ec);
  if (ec || !fs::exists(st)) return false;
  return !fs::is_directory(st);
}

// The tests of one place: the exact executable, the batch file, a program
// with an extension, the three DOS extensions. 0 and the path, or NotFound.
uint16_t TryPlace(std::string_view name, std::string* path, bool* isBatch) {
  std::string_view ext = ExtensionOf(FileNamePart(name));
  std::string host = HostAbsolute(name);
  if (dos::IsExecutableFile(host)) {
    *path = host;
    *isBatch = false;
    return 0;
  }
  if (!ext.empty()) {
    if (!FileExists(host)) return kSpawnNotFound;
    *path = host;
    *isBatch = dos::EqualsNoCase(ext, ".bat");
    return 0;
  }
  static const char* const kExtensions[] = {".COM", ".com", ".EXE", ".exe", ".BAT", ".bat"};
  for (const char* e : kExtensions) {
    std::string withExt = std::string(name) + e;
    std::string h = HostAbsolute(withExt);
    if (FileExists(h)) {
      *path = h;
      *isBatch = dos::EqualsNoCase(e, ".bat");
      return 0;
    }
  }
  return kSpawnNotFound;
}

// Whether a directory of PATH may hold `name` (and, with `withExtensions`,
// the name with one of the DOS extensions) as the path translation finds
// it. False only when the directory could be listed and none of its entries
// is one of those names in any case: then every probe there fails, and the
// directory is passed over after one reading instead of a reading per name
// tried. A device name (NUL, CON, COMn) is never passed over: the
// translation makes it the device. `id` is the directory's identity ("" when
// unknown); with `readings`, the listing that an earlier reading of the
// unchanged directory made is used again, for this name or any other.
bool MayHoldProgram(const std::string& dir, std::string_view name, bool withExtensions,
                    const std::string& id, std::vector<PathReading>* readings) {
  if (dos::IsDosDevice(name) || dos::IsDosDevice(dir)) return true;
  const std::string hostDir = dos::ToHostPath(dir);
  // The exact name there: the probes find it without a reading of the
  // directory (which may be large).
  std::error_code ec;
  if (fs::exists(fs::path(hostDir) / std::string(name), ec) || ec) return true;
  std::vector<std::string> names = {std::string(name)};
  if (withExtensions)
    for (const char* e : {".COM", ".EXE", ".BAT"}) names.push_back(std::string(name) + e);
  if (!readings || id.empty()) return dos::DirectoryHoldsAnyOf(hostDir, names) != 0;
  const PathReading* reading = nullptr;
  for (const PathReading& r : *readings)
    if (r.directory == id) reading = &r;
  if (!reading) {
    PathReading r;
    r.directory = id;
    r.listed = dos::ReadDirectoryListing(hostDir, &r.listing);
    readings->push_back(std::move(r));
    reading = &readings->back();
  }
  if (!reading->listed) return true;
  for (const std::string& n : names)
    if (dos::ListingHolds(reading->listing, n)) return true;
  return false;
}

// The identity of `dir` of PATH ("" for a device name or a directory that
// cannot be looked at), and whether a search met it before under this or
// another name (/bin and /usr/bin, say): every probe there would give what
// it gave the first time.
bool MetBefore(const std::string& dir, std::vector<std::string>* met, std::string* id) {
  id->clear();
  if (dos::IsDosDevice(dir)) return false;
  *id = dos::DirectoryIdentity(dos::ToHostPath(dir));
  if (id->empty()) return false;
  if (std::find(met->begin(), met->end(), *id) != met->end()) return true;
  met->push_back(*id);
  return false;
}

// The directories of PATH: split at ':', leading blanks skipped, empty
// elements passed over.
std::vector<std::string> PathDirectories() {
  std::vector<std::string> dirs;
  const char* value = std::getenv("PATH");
  if (!value) return dirs;
  std::string_view rest(value);
  while (true) {
    size_t colon = rest.find(':');
    std::string_view element = rest.substr(0, colon);
    while (!element.empty() && IsBlank(element.front())) element.remove_prefix(1);
    if (!element.empty()) dirs.emplace_back(element);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

}  // namespace

bool IsNameTerminator(char c) {
  switch (c) {
    case ';': case ',': case '=': case '+': case '"': case '[': case ']':
    case '|': case '<': case '>': case ' ': case '\t': case '\0':
      return true;
    default:
      return false;
  }
}

namespace {

// The redirection reader over text whose character i is ordinary when
// marked(i) says so. *tailEnd is where the tail ends.
template <class Marked>
Redirections ParseMarked(std::string_view commandTail, Marked marked, size_t* tailEnd) {
  Redirections r;
  const size_t n = commandTail.size();
  size_t first = 0;
  while (first < n && ((commandTail[first] != '<' && commandTail[first] != '>') || marked(first)))
    ++first;
  *tailEnd = first;
  r.tail = std::string(commandTail.substr(0, first));
  if (first == n) return r;
  size_t i = first;
  auto blank = [&](size_t k) { return IsBlank(commandTail[k]) && !marked(k); };
  while (true) {
    while (i < n && blank(i)) ++i;
    if (i >= n) break;
    char op = commandTail[i];
    if ((op != '<' && op != '>') || marked(i)) break;  // the rest is dropped
    ++i;
    std::string* target;
    std::string prefix;
    if (op == '<') {
      target = &r.input;
    } else {
      target = &r.output;
      if (i < n && commandTail[i] == '&' && !marked(i)) {
        target = &r.error;
        ++i;
      }
      if (i < n && commandTail[i] == '>' && !marked(i)) {
        prefix = ">";
        ++i;
      }
    }
    while (i < n && blank(i)) ++i;
    size_t start = i;
    while (i < n && (marked(i) || !IsNameTerminator(commandTail[i]))) ++i;
    if (i == start || !target->empty()) {
      r.syntaxError = true;
      break;
    }
    *target = prefix + std::string(commandTail.substr(start, i - start));
  }
  return r;
}

template <class Marked>
std::vector<std::string> SplitMarked(std::string_view tail, Marked marked) {
  std::vector<std::string> args;
  auto blank = [&](size_t k) { return IsBlank(tail[k]) && !marked(k); };
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && blank(i)) ++i;
    size_t start = i;
    while (i < tail.size() && !blank(i)) ++i;
    if (i > start) args.emplace_back(tail.substr(start, i - start));
  }
  return args;
}

}  // namespace

CommandTail CommandTail::OneArgument(std::string_view text) {
  CommandTail t(text);
  t.whole_.assign(text.size(), true);
  return t;
}

CommandTail& CommandTail::operator+=(const CommandTail& more) {
  text_ += more.text_;
  whole_.insert(whole_.end(), more.whole_.begin(), more.whole_.end());
  return *this;
}

CommandTail& CommandTail::operator+=(char c) {
  text_ += c;
  whole_.push_back(false);
  return *this;
}

CommandTail CommandTail::Prefix(size_t n) const {
  CommandTail t;
  n = std::min(n, text_.size());
  t.text_ = text_.substr(0, n);
  t.whole_.assign(whole_.begin(), whole_.begin() + static_cast<std::ptrdiff_t>(n));
  return t;
}

Redirections ParseRedirections(std::string_view commandTail) {
  size_t end = 0;
  return ParseMarked(commandTail, [](size_t) { return false; }, &end);
}

Redirections ParseRedirections(const CommandTail& commandTail, CommandTail* tail) {
  size_t end = 0;
  Redirections r =
      ParseMarked(commandTail.Text(), [&](size_t i) { return commandTail.Marked(i); }, &end);
  if (tail) *tail = commandTail.Prefix(end);
  return r;
}

std::vector<std::string> SplitArguments(std::string_view tail) {
  return SplitMarked(tail, [](size_t) { return false; });
}

std::vector<std::string> SplitCommandTail(const CommandTail& tail) {
  return SplitMarked(tail.Text(), [&](size_t i) { return tail.Marked(i); });
}

uint16_t Executor::ResolveProgram(std::string_view name, std::string* path, bool* isBatch) const {
  std::string localPath;
  bool localBatch = false;
  if (!path) path = &localPath;
  if (!isBatch) isBatch = &localBatch;
  path->clear();
  *isBatch = false;
  if (name.size() >= 2 && name[1] == ':') {
    // A drive: a letter, and one that is mapped to a directory.
    if (!HasDrive(name)) return kSpawnDriveNotLetter;
    if (!DriveIsMapped(name[0])) return kSpawnInvalidDrive;
  }
  if (name.find_first_of("*?") != std::string_view::npos) return kSpawnInvalidName;
  std::string_view fileName = FileNamePart(name);
  if (fileName.empty() || fileName == "." || fileName == "..") return kSpawnInvalidName;

  bool bare = dos::LastSeparator(name) == std::string_view::npos && !HasDrive(name);
  const bool withExtensions = ExtensionOf(fileName).empty();
  // A bare name is first looked for in the current directory; one reading
  // of it tells when none of the names tried is there.
  if ((!bare || MayHoldProgram(".", name, withExtensions, {}, nullptr)) &&
      TryPlace(name, path, isBatch) == 0)
    return 0;
  if (bare) {
    std::vector<std::string> met;
    std::string id;
    for (const std::string& dir : PathDirectories()) {
      if (MetBefore(dir, &met, &id) || !MayHoldProgram(dir, name, withExtensions, id, &readings_))
        continue;
      if (TryPlace(dos::JoinPath(dir, name), path, isBatch) == 0) return 0;
    }
  }
  path->clear();
  *isBatch = false;
  return kSpawnNotFound;
}

void Executor::SetFallbackInterpreter(std::string_view name) {
  fallbackInterpreter_ = std::string(name);
  interpreterChecked_ = false;
  interpreterPath_.clear();
  interpreterParams_.clear();
}

void Executor::FindInterpreter() {
  interpreterChecked_ = true;
  interpreterPath_.clear();
  interpreterParams_.clear();
  std::string path;
  bool isBatch = false;
  if (const char* comspec = std::getenv("COMSPEC")) {
    std::string_view text(comspec);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    size_t end = 0;
    while (end < text.size() && !IsNameTerminator(text[end])) ++end;
    std::string_view name = text.substr(0, end);
    std::string_view rest = text.substr(end);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (!name.empty() && ResolveProgram(name, &path, &isBatch) == 0 && !isBatch) {
      interpreterPath_ = path;
      if (!rest.empty()) {
        interpreterParams_ = std::string(rest.substr(0, kInterpreterParamsMax));
        interpreterParams_ += ' ';
      }
      return;
    }
  }
  if (!fallbackInterpreter_.empty() &&
      ResolveProgram(fallbackInterpreter_, &path, &isBatch) == 0 && !isBatch) {
    interpreterPath_ = path;
  }
}

uint16_t Executor::Spawn(std::string_view program, const CommandTail& parameters,
                         const SpawnOptions& options) {
  // The record is looked up while it is still empty: once an interpreter is
  // found it is kept for the life of the process.
  if (!interpreterChecked_ || interpreterPath_.empty()) FindInterpreter();

  std::string path;
  bool isBatch = false;
  uint16_t status = ResolveProgram(program, &path, &isBatch);
  if (status != 0) return status;

  // A batch file needs the interpreter before its command tail is looked at
  // for redirections.
  if (isBatch && interpreterPath_.empty()) return kSpawnNoInterpreter;

  CommandTail tail;
  Redirections redir = ParseRedirections(parameters, &tail);
  if (redir.syntaxError) return kSpawnRedirectSyntax;

  dos::ChildProgram child;
  if (isBatch) {
    child.path = interpreterPath_;
    child.args = SplitArguments(interpreterParams_);
    child.args.push_back(path);
  } else {
    child.path = path;
  }
  for (std::string& a : SplitCommandTail(tail)) child.args.push_back(std::move(a));

  // Open the redirection files; the child gets them in place of 0, 1, 2.
  dos::UniqueFd opened[3];
  const std::string* names[3] = {&redir.input, &redir.output, &redir.error};
  for (int i = 0; i < 3; ++i) {
    if (names[i]->empty()) continue;
    std::string_view name = *names[i];
    dos::RedirectMode mode = i == 0 ? dos::RedirectMode::Input : dos::RedirectMode::Output;
    if (i > 0 && name.front() == '>') {
      mode = dos::RedirectMode::Append;
      name.remove_prefix(1);
    }
    // A device (NUL, CON, COMn) is opened as it is; any other name must not
    // end in a symbolic link.
    std::string host = dos::ToHostPath(name);
    std::string device;
    bool isDevice = dos::IsDosDevice(name, &device) && host == device;
    dos::DosError dosError = dos::kNoError;
    opened[i] = dos::OpenRedirection(host, mode, isDevice, &dosError);
    if (!opened[i].valid()) return static_cast<uint16_t>(kSpawnRedirectOpenBase + (dosError & 0xFF));
  }
  child.stdinFd = opened[0].get();
  child.stdoutFd = opened[1].get();
  child.stderrFd = opened[2].get();
  child.detached = options.detached;
  child.output = options.output;
  child.timeLimitSeconds = options.timeLimitSeconds > 0 ? options.timeLimitSeconds : 0;
  child.deadlineMillis = options.deadlineMillis;
  child.confinement = options.confined ? &options.writable : nullptr;
  child.environment = options.environment;

  dos::DosError startError = dos::kGeneralFailure;
  int rc = dos::RunAndWait(child, &startError);
  if (rc == dos::kChildTimedOut) return kSpawnTimeLimit;
  if (rc == dos::kChildStopped) return kSpawnStopped;
  if (rc < 0) return static_cast<uint16_t>(kSpawnLoadFailedBase + static_cast<int>(startError));
  return static_cast<uint16_t>(rc);
}

namespace {

// FindOnPath, with `readings` of PATH directories kept when given (the
// executor's own search uses the same readings).
std::string FindFile(std::string_view name, std::vector<PathReading>* readings) {
  if (name.empty() || FileNamePart(name).empty()) return {};
  std::string host = HostAbsolute(name);
  if (FileExists(host)) return host;
  bool bare = dos::LastSeparator(name) == std::string_view::npos && !HasDrive(name);
  if (!bare) return {};
  std::vector<std::string> met;
  std::string id;
  for (const std::string& dir : PathDirectories()) {
    if (MetBefore(dir, &met, &id) || !MayHoldProgram(dir, name, false, id, readings))
      continue;
    std::string h = HostAbsolute(dos::JoinPath(dir, name));
    if (FileExists(h)) return h;
  }
  return {};
}

}  // namespace

std::string FindOnPath(std::string_view name) { return FindFile(name, nullptr); }

std::string Executor::FindOnPath(std::string_view name) const {
  return FindFile(name, &readings_);
}

}  // namespace kestrune
