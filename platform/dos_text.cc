// DOS text files; see dos_text.h.
#include "platform/dos_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace dos {
namespace {

// Converts text between its DOS form on disk and LF lines in memory, and guards how files are
// opened for writing. Reads pass through GetChar, so ReadLine and ReadAll share its CR LF and
// Ctrl-Z rules and the end flag it sets. TextWriter and AppendShared open through OpenForWriting,
// which refuses read-only files and links; ReplaceTextFile does its own checks and swaps in a
// finished temporary file. TextWriter buffers its output, so a caller knows the text was handed
// over only once Close has returned true.
constexpr int kCtrlZ = 26;

void SetError(DosError* dosError, DosError value) {
  if (dosError) *dosError = value;
}

std::string ToDosText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Opens `host` for writing with DOS read-only semantics: the descriptor, or
// none and *dosError on failure. A link as the last component is refused
// unless the name was a DOS device.
UniqueFd OpenForWriting(std::string_view path, int flags, DosError* dosError) {
  std::string device;
  bool isDevice = false;
  std::string host = ToHostPath(path);
  if (IsDosDevice(path, &device) && host == device) isDevice = true;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0) {
    if ((flags & O_EXCL) != 0) {
      SetError(dosError, kFileExists);
      return UniqueFd();
    }
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) ||
        (S_ISLNK(st.st_mode) && !isDevice)) {
      SetError(dosError, kAccessDenied);
      return UniqueFd();
    }
  }
  if (!isDevice) flags |= O_NOFOLLOW;
  UniqueFd fd(open(host.c_str(), flags | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    int err = errno;
    if (err == ENOENT)
      SetError(dosError, kPathNotFound);  // with O_CREAT only a missing directory
    else if (err == ELOOP)
      SetError(dosError, kAccessDenied);
    else
      SetError(dosError, DosErrorFromErrno(err));
    return fd;
  }
  SetError(dosError, kNoError);
  return fd;
}

}  // namespace

// ---------------------------------------------------------------- TextReader

TextReader::~TextReader() { Close(); }

bool TextReader::Open(std::string_view path, Share /*share*/, bool noFollow) {
  Close();
  std::string host = ToHostPath(path);
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;  // a FIFO must not hang the open
  if (noFollow) flags |= O_NOFOLLOW;
  UniqueFd fd(open(host.c_str(), flags));
  if (!fd.valid()) return false;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  file_ = fdopen(fd.get(), "rb");
  if (!file_) return false;
  (void)fd.Release();  // the stream closes it now
  atEnd_ = false;
  return true;
}

void TextReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  atEnd_ = false;
}

// Bytes come back as 0 to 255, so byte 0xFF stays distinct from the -1 that marks the end.
int TextReader::GetChar() {
  if (!file_ || atEnd_) return -1;
  int c = getc_unlocked(file_);
  if (c == EOF || c == kCtrlZ) {
    atEnd_ = true;
    return -1;
  }
  if (c == '\r') {
    // Looks one byte ahead and puts it back unless it is LF. CR CR LF therefore gives CR, then LF
    // on the next call, and a Ctrl-Z after a lone CR still ends the file.
    int next = getc_unlocked(file_);
    if (next == '\n') return '\n';
    if (next != EOF) ungetc(next, file_);  // a lone CR stays
  }
  return c;
}

// The limit counts translated characters: from "ab" CR LF, n = 3 gives "ab\n", while n = 2 gives
// "ab" and leaves "\n" for the next call.
bool TextReader::ReadLine(std::string* line, size_t n) {
  line->clear();
  if (n == 0) return false;  // fgets with a one-byte buffer reads nothing
  while (line->size() < n) {
    int c = GetChar();
    if (c < 0) break;
    *line += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !line->empty();
}

std::string TextReader::ReadAll() {
  std::string all;
  for (int c = GetChar(); c >= 0; c = GetChar()) all += static_cast<char>(c);
  return all;
}

void TextReader::Rewind() {
  if (!file_) return;
  std::rewind(file_);
  // std::rewind resets only the stream; without this line reads would go on returning -1.
  atEnd_ = false;
}

// ---------------------------------------------------------------- TextWriter

TextWriter::~TextWriter() { Close(); }

bool TextWriter::Open(std::string_view path, WriteMode mode, Share /*share*/,
                      DosError* dosError) {
  Close();
  int flags = O_WRONLY | O_CREAT;
  switch (mode) {
    case WriteMode::Create:
      flags |= O_TRUNC;
      break;
    case WriteMode::Append:
      flags |= O_APPEND;
      break;
    case WriteMode::CreateExclusive:
      flags |= O_EXCL;
      break;
  }
  UniqueFd fd = OpenForWriting(path, flags, dosError);
  if (!fd.valid()) return false;
  file_ = fdopen(fd.get(), mode == WriteMode::Append ? "ab" : "wb");
  if (!file_) {
    SetError(dosError, DosErrorFromErrno(errno));
    return false;
  }
  (void)fd.Release();  // the stream closes it now
  failed_ = false;
  return true;
}

bool TextWriter::Write(std::string_view text) {
  if (!file_) return false;
  std::string bytes = ToDosText(text);
  return WriteRaw(bytes);
}

bool TextWriter::WriteRaw(std::string_view bytes) {
  if (!file_) return false;
  if (bytes.empty()) return !failed_;
  // A failure sticks until the file is closed, so a later successful write cannot hide lost bytes.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
  return !failed_;
}

bool TextWriter::Flush() {
  if (!file_) return false;
  if (std::fflush(file_) != 0) failed_ = true;
  return !failed_;
}

// Every step runs even after a failure, so the stream is released in any case. A second call
// returns false because nothing is open.
bool TextWriter::Close() {
  if (!file_) return false;
  bool ok = !failed_;
  if (std::fflush(file_) != 0) ok = false;
  if (std::ferror(file_)) ok = false;
  if (std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  failed_ = false;
  return ok;
}

// ------------------------------------------------------------ whole files

bool ReadTextFile(std::string_view path, std::string* text) {
  TextReader reader;
  text->clear();
  if (!reader.Open(path)) return false;
  *text = reader.ReadAll();
  return true;
}

bool WriteTextFile(std::string_view path, std::string_view text) {
  TextWriter writer;
  if (!writer.Open(path, WriteMode::Create)) return false;
  bool ok = writer.Write(text);
  // Close stands first so that it runs even when Write failed, and its result counts.
  return writer.Close() && ok;
}

bool AppendShared(std::string_view path, std::string_view bytes) {
  UniqueFd fd = OpenForWriting(path, O_WRONLY | O_CREAT | O_APPEND, nullptr);
  if (!fd.valid()) return false;
  bool ok = WriteAll(fd.get(), bytes);  // one write; more only after a short one
  if (!fd.Close()) ok = false;
  return ok;
}

bool ReplaceTextFile(std::string_view path, std::string_view text) {
  return ReplaceFileBytes(path, ToDosText(text));
}

bool ReplaceFileBytes(std::string_view path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  // A host file the sysop linked stays a link: its target is replaced.
  std::string host = FollowLinks(path);
  struct stat old;
  bool existed = lstat(host.c_str(), &old) == 0;
  if (existed && (S_ISDIR(old.st_mode) ||
                  (S_ISREG(old.st_mode) && (old.st_mode & S_IWUSR) == 0)))
    return false;  // read-only or a directory: left untouched
  if (existed && S_ISCHR(old.st_mode)) {
    // A device (NUL, CON, a COM port) is written to, as DOS writes to it: a
    // file renamed over it would take the device's place for the whole
    // system.
    UniqueFd fd(open(host.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return false;
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    bool ok = WriteAll(fd.get(), bytes);
    if (!fd.Close()) ok = false;
    return ok;
  }
  if (existed && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
    return false;  // a FIFO, a socket, a block device: nothing to replace
  std::string dir = DirectoryPart(host);
  std::string base = BaseName(host);
  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    temp = dir + "." + base + ".~" + std::to_string(getpid()) + "." +
           std::to_string(counter.fetch_add(1));
    fd.Reset(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid() && errno != EEXIST) return false;
  }
  if (!fd.valid()) return false;
  bool ok = WriteAll(fd.get(), bytes);
  if (ok && existed && S_ISREG(old.st_mode)) fchmod(fd.get(), old.st_mode & 07777);
  if (ok && fsync(fd.get()) != 0) ok = false;
  if (!fd.Close()) ok = false;
  if (ok && rename(temp.c_str(), host.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace dos
