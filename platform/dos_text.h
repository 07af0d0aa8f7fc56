// DOS text files: CR LF on disk is LF in memory, and a Ctrl-Z byte ends a file
// being read. A lone CR (one not followed by LF) is kept. Writing turns every
// LF into CR LF (a CR already before it is not looked at: "\r\n" is written
// as CR CR LF, as DOS text mode does).
// Paths are translated with ToHostPath.
#ifndef KESTRUNE_PLATFORM_DOS_TEXT_H_
#define KESTRUNE_PLATFORM_DOS_TEXT_H_

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace dos {

// How a file is shared with other processes while open. Recorded for the
// reader of the code; where exclusion matters the layer uses real locks.
enum class Share { DenyNone, DenyWrite, DenyReadWrite };

class TextReader {
 public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens for reading. noFollow: fail when the last component is a link.
  // A directory fails; a FIFO does not block the open.
  bool Open(std::string_view path, Share share = Share::DenyWrite,
            bool noFollow = false);
  bool IsOpen() const { return file_ != nullptr; }
  void Close();

  // Exactly C's fgets with a buffer of n+1: reads at most n characters,
  // stopping after a LF (which is kept). Returns false when nothing could be
  // read (end of file, Ctrl-Z, or an error); *line is then empty. n == 0
  // reads nothing and returns false (never an endless run of empty lines).
  // Once Ctrl-Z is met every later read gives nothing until Rewind.
  bool ReadLine(std::string* line, size_t n);
  // Reads the next character after translation, or -1 at the end.
  int GetChar();
  // Reads everything that is left.
  std::string ReadAll();
  // Back to the start of the file.
  void Rewind();
  // True after a read met the end of the file (or Ctrl-Z).
  bool AtEnd() const { return atEnd_; }

 private:
  std::FILE* file_ = nullptr;
  bool atEnd_ = false;
};

enum class WriteMode {
  Create,           // create or empty
  Append,           // create when missing, write at the end
  CreateExclusive,  // fail when the file exists
};

class TextWriter {
 public:
  TextWriter() = default;
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Fails (false) for a read-only file, as DOS does (error 5 in *dosError).
  // Other errors: a directory or a link as the last component 5 (a writer
  // never writes through a link, so a link planted in a work directory
  // cannot redirect a write; the DOS devices are exempt), CreateExclusive on
  // an existing entry 80, a missing directory 3, else DosErrorFromErrno.
  // New files get mode 0666 less the umask.
  bool Open(std::string_view path, WriteMode mode,
            Share share = Share::DenyReadWrite, DosError* dosError = nullptr);
  bool IsOpen() const { return file_ != nullptr; }
  // Writes the text, each LF as CR LF. False when the write failed; writes
  // are buffered, so a failure may only show at Close.
  bool Write(std::string_view text);
  // Writes bytes unchanged.
  bool WriteRaw(std::string_view bytes);
  // Hands what was written so far to the system; false on a failure.
  bool Flush();
  // Flushes and closes; false when anything written was not stored.
  bool Close();

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// Whole-file helpers. ReadTextFile gives everything up to Ctrl-Z, CR LF as
// LF; WriteTextFile creates or empties the file (read-only refused).
bool ReadTextFile(std::string_view path, std::string* text);
bool WriteTextFile(std::string_view path, std::string_view text);

// Appends bytes (unchanged: give them CR LF) to a shared log with one write
// on a descriptor opened with O_APPEND, so that lines of several nodes never
// interleave within a line. The file is created when missing; a read-only
// file or a link is refused (false).
bool AppendShared(std::string_view path, std::string_view bytes);

// Writes `text` (DOS text) to a temporary file beside `path` (a hidden name
// ".NAME.~pid.n" in the same directory), flushes it to disk and replaces
// `path` with it in one atomic rename. The new file keeps the old one's mode
// bits. False, and `path` untouched (the temporary removed), on failure; a
// read-only `path` or a directory is refused. A character device (NUL, CON,
// a COM port) is written to directly and never replaced; a FIFO, socket or
// block device is refused. A link is followed: its final target is
// replaced (the temporary file lies beside it) and the link stays.
bool ReplaceTextFile(std::string_view path, std::string_view text);
// The same with `bytes` written as they stand (no DOS text conversion).
bool ReplaceFileBytes(std::string_view path, std::string_view bytes);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_DOS_TEXT_H_
