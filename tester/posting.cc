// Offline and refresh posting: the placeholder description, the description
// read back and rewritten with the file's final name, size and date, the copy
// into the host's upload directory and the lines of the host's listing file.
//
// Choices made on POSIX and for safety:
// - The description file is rewritten through a temporary file and one atomic
//   rename (ReplaceTextFile): a failure half-way never leaves it empty or
//   short, and another node reading it always finds a whole file.
// - The COPY into the upload directory is done by the program itself. In a
//   REFRESH run the file already lies in the public upload directory: a copy
//   onto itself is skipped.
// - A file that cannot be opened or written is never written through.
//   WriteOfflineLine then returns kDescriptionFile. WriteListing returns
//   kDescriptionFile when the description file cannot be rewritten (tried
//   first, before anything is copied), kListingFile when the listing file
//   cannot be opened or written (or the conference record names none) and
//   kCopy when the copy fails (or the record names no upload directory);
//   the cause goes to the own log. A copied file
//   thus gets its listing lines, and no listing line names a file that was
//   not copied.
// - A REFRESH run looks only at ordinary files of the public upload
//   directory; a listing file that does not exist yet lists nothing.
// - The read-back takes each description line as a whole: the 33 columns of
//   the head or of the continuation prefix are skipped (a shorter line gives
//   an empty text), the rest is cut to 45 characters.
// - Sizes are shown in full; a size of more than eight digits widens its
//   column, as does a name of more than 13 characters; a name of 13 or more
//   keeps one blank before a size of 8 digits or more. Wherever a first line is read back, its head ends two blanks
//   after the date (ListingHeadLength), so that no part of a widened head is
//   taken for description text.
// - Listing entries are appended in one write under the listing's lock, and
//   a write that fails (a full disk) leaves the listing at its old length;
//   a listing the sysop linked is written where the link leads.
// - REFRESH looks up both listings: a file that failed is in the private
//   one and is neither tested nor posted again.
#include "tester/posting.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/text.h"
#include "shared/profile.h"
#include "tester/logs.h"
#include "tester/mail.h"
#include "tester/upload_path.h"

namespace kestrune {

namespace {

constexpr size_t kHeadWidth = 33;
constexpr size_t kTextWidth = 45;
constexpr const char* kOfflineText = "Kestrune offline upload (no FILE_ID.DIZ)";

// Offsets of the main conference record's upload fields.
constexpr size_t kPublicListing = 156;
constexpr size_t kPublicDirectory = 185;
constexpr size_t kPrivateListing = 212;
constexpr size_t kPrivateDirectory = 241;
constexpr size_t kRecordLength = 267;

// A zero-terminated text of the record, ending at the next field at the
// latest, with trailing blanks removed.
std::string RecordField(const std::string& record, size_t offset, size_t end) {
  if (record.size() < end) return {};
  const char* field = record.data() + offset;
  std::string text(field, strnlen(field, end - offset));
  TrimLineEnd(text);
  return text;
}

struct UploadPlaces {
  std::string publicListing, publicDirectory, privateListing, privateDirectory;
};

// The upload fields of the main conference; false with *error saying why.
bool ReadUploadPlaces(UploadPlaces* places, ConferenceError* error) {
  std::string record;
  if (!ReadMainConferenceRecord(&record, error)) return false;
  places->publicListing = RecordField(record, kPublicListing, kPublicDirectory);
  places->publicDirectory = RecordField(record, kPublicDirectory, kPrivateListing);
  places->privateListing = RecordField(record, kPrivateListing, kPrivateDirectory);
  places->privateDirectory = RecordField(record, kPrivateDirectory, kRecordLength);
  return true;
}

// The first match of a directory search for the file, or false.
bool FindFile(const std::string& file, dos::DirEntry* found) {
  std::vector<dos::DirEntry> matches = dos::FindFiles(file, 0);
  if (matches.empty()) return false;
  *found = matches.front();
  return true;
}

// The listing lines of a file: the head with the first line of text, then
// one continuation line per further line. Each line ends in a line feed.
std::string ListingLines(const std::string& head, const std::string& text) {
  std::string out;
  size_t pos = 0;
  bool first = true;
  while (first || pos < text.size()) {
    std::string line = first ? head : kContinuationPrefix;
    first = false;
    size_t n = 0;
    while (pos < text.size() && text[pos] != '\n' && n < kTextWidth) {
      line += text[pos++];
      ++n;
    }
    out += line;
    out += '\n';
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return out;
}

__attribute__((format(printf, 2, 3))) void LogText(RunContext& ctx, const char* format, ...) {
  char message[600];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  LogAndMailError(ctx, message);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(dos::ToHostPath(a), dos::ToHostPath(b), ec) && !ec;
}

// Whether a listing line lists the name: its first 13 columns, trimmed,
// equal the name without regard to case (a longer name, whose column is
// wider, must stand whole at the start of the line, followed by a blank).
bool ListsName(const std::string& line, const std::string& upperName) {
  if (upperName.size() <= 13) {
    std::string column = line.substr(0, 13);
    TrimLineEnd(column);
    return dos::UpperCase(column) == upperName;
  }
  if (line.size() < upperName.size()) return false;
  if (line.size() > upperName.size() && line[upperName.size()] != ' ') return false;
  return dos::UpperCase(line.substr(0, upperName.size())) == upperName;
}

}  // namespace

ResultCode PostingResultCode(PostingError error) {
  return error == PostingError::kNone ? kResultPass : kErrorPostingFailed;
}

ResultCode ConferenceResultCode(ConferenceError error) {
  switch (error) {
    case ConferenceError::kNone: return kResultPass;
    case ConferenceError::kHostDataFile: return kErrorHostDataFile;
    case ConferenceError::kRecordFile: break;
  }
  return kErrorPostingFailed;
}

std::string ListingHead(const std::string& name, uint32_t size, uint16_t dosDate) {
  int day = dosDate & 0x1F;
  int month = (dosDate >> 5) & 0x0F;
  int year = (1980 + (dosDate >> 9)) % 100;
  char tail[64];
  std::snprintf(tail, sizeof tail, "%8lu  %02d-%02d-%02d  ", static_cast<unsigned long>(size),
                month, day, year);
  std::string head = name;
  if (head.size() < 13) head.resize(13, ' ');
  // A name that fills its column keeps a blank before a size that fills its.
  if (name.size() >= 13 && tail[0] != ' ') head += ' ';
  return head + tail;
}

size_t ListingHeadLength(const std::string& line) {
  auto digit = [&](size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
  // The date "MM-DD-YY" of the host's layout stands at column 24; a widened
  // head moves it to the right, behind a digit of the size and two blanks.
  // Before it: the name, blanks, the size's digits.
  auto nameAndSize = [&](size_t end) {
    size_t i = 0;
    while (i < end && line[i] != ' ') ++i;
    if (i == 0 || i == end) return false;
    while (i < end && line[i] == ' ') ++i;
    if (i == end) return false;
    while (i < end && digit(i)) ++i;
    return i == end;
  };
  for (size_t d = 23; d + 8 <= line.size(); ++d) {
    if (line[d - 1] != ' ' || line[d - 2] != ' ' || !nameAndSize(d - 2)) continue;
    if (!digit(d) || !digit(d + 1) || line[d + 2] != '-' || !digit(d + 3) || !digit(d + 4) ||
        line[d + 5] != '-' || !digit(d + 6) || !digit(d + 7))
      continue;
    if (d == 23) break;
    return d + 10;
  }
  return kHeadWidth;
}

PostingError WriteOfflineLine(RunContext&, const std::string& file, const std::string& descFile) {
  dos::DirEntry found;
  if (!FindFile(file, &found)) return PostingError::kFileMissing;
  std::string line = ListingHead(found.name, found.size, found.date) + kOfflineText + "\n";
  dos::TextWriter out;
  if (!out.Open(descFile, dos::WriteMode::Create, dos::Share::DenyReadWrite))
    return PostingError::kDescriptionFile;
  bool written = out.Write(line);
  if (!out.Close() || !written) return PostingError::kDescriptionFile;
  return PostingError::kNone;
}

PostingError PostUpload(RunContext& ctx, const std::string& file, const std::string& descFile,
                        PostingKind kind) {
  dos::TextReader in;
  if (!in.Open(descFile, dos::Share::DenyWrite)) return PostingError::kDescriptionFile;
  std::string text;
  std::string piece;
  bool first = true;
  while (in.ReadLine(&piece, 78)) {
    // One whole line, however long.
    std::string line = piece;
    while (line.back() != '\n' && in.ReadLine(&piece, 78)) line += piece;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const size_t head = first ? ListingHeadLength(line) : kHeadWidth;
    first = false;
    std::string rest = line.size() > head ? line.substr(head) : std::string();
    if (rest.size() > kTextWidth) rest.resize(kTextWidth);
    text += rest;
    text += '\n';
  }
  in.Close();
  return WriteListing(ctx, file, text, descFile, kind);
}

PostingError WriteListing(RunContext& ctx, const std::string& file, const std::string& text,
                          const std::string& descFile, PostingKind kind) {
  const bool posted = kind == PostingKind::kOfflinePassed || kind == PostingKind::kOfflineFailed;
  const bool toPublic = kind == PostingKind::kOfflinePassed;

  ConferenceError error = ConferenceError::kNone;
  UploadPlaces places;
  if (!ReadUploadPlaces(&places, &error))
    return error == ConferenceError::kHostDataFile ? PostingError::kHostDataFile
                                                   : PostingError::kConferenceFile;

  dos::DirEntry found;
  if (!FindFile(file, &found)) return PostingError::kFileMissing;
  const std::string lines = ListingLines(ListingHead(found.name, found.size, found.date), text);
  // The copy's name is the file's own, as the search found it: the path may
  // be a pattern of one match ("C:\UPLOAD\F*.ZIP") or name a drive without a
  // separator ("D:FOO.ZIP"), and neither may become a name in the upload
  // directory.
  const std::string name = dos::UpperCase(found.name);

  if (!dos::ReplaceTextFile(descFile, lines)) {
    LogText(ctx, "Cannot rewrite description file %s\n", descFile.c_str());
    return PostingError::kDescriptionFile;
  }
  if (!posted) return PostingError::kNone;

  const std::string& directory = toPublic ? places.publicDirectory : places.privateDirectory;
  const std::string& listing = toPublic ? places.publicListing : places.privateListing;
  if (directory.empty()) {
    LogText(ctx, "The conference record names no %s upload directory\n",
            toPublic ? "public" : "private");
    return PostingError::kCopy;
  }
  if (listing.empty()) {
    LogText(ctx, "The conference record names no %s listing file\n",
            toPublic ? "public" : "private");
    return PostingError::kListingFile;
  }
  std::string destination = directory;
  if (destination.back() != '\\' && destination.back() != '/')
    destination += '\\';
  destination = dos::ToHostPath(destination + name);

  // The listing must take lines before anything is copied.
  const std::string listingFile = dos::FollowLinks(listing);
  dos::TextWriter out;
  if (!out.Open(listingFile, dos::WriteMode::Append,
                toPublic ? dos::Share::DenyReadWrite : dos::Share::DenyWrite)) {
    LogText(ctx, "Cannot open listing file %s\n", listing.c_str());
    return PostingError::kListingFile;
  }
  out.Close();
  // The file's path is the one the search found (the entry may be a pattern).
  const std::string source = FileDirectoryPart(file) + found.name;
  if (!SameFile(source, destination)) {
    int error = dos::CopyFile(source, destination);
    if (error != 0) {
      LogText(ctx, "Cannot copy %s to %s\n", source.c_str(), destination.c_str());
      return PostingError::kCopy;
    }
  }
  std::string entry;
  for (char c : lines) {
    if (c == '\n') entry += '\r';
    entry += c;
  }
  if (dos::AppendToTextFile(listingFile, entry) != dos::kNoError) {
    LogText(ctx, "Cannot write to listing file %s\n", listing.c_str());
    return PostingError::kListingFile;
  }
  return PostingError::kNone;
}

namespace {

// The lines of a listing file; none when it does not exist yet.
std::vector<std::string> ListingLinesOf(const std::string& listing) {
  std::vector<std::string> lines;
  if (listing.empty()) return lines;
  dos::TextReader in;
  if (!in.Open(dos::ToHostPath(listing), dos::Share::DenyWrite)) return lines;
  std::string piece, line;
  while (in.ReadLine(&piece, 79)) {
    line += piece;
    if (line.back() != '\n') continue;
    line.pop_back();
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool AnyListsName(const std::vector<std::string>& lines, const std::string& upperName) {
  for (const std::string& l : lines) {
    if (ListsName(l, upperName)) return true;
  }
  return false;
}

// The posting lock's byte, above every region an append locks.
constexpr long long kPostingLockOffset = dos::kAppendLockEnd;
// How long a posting run waits for another one to post its file.
constexpr int kPostingLockMillis = 30 * 60 * 1000;

}  // namespace

std::vector<std::string> RefreshFileList(RunContext&, ConferenceError* error) {
  *error = ConferenceError::kNone;
  UploadPlaces places;
  if (!ReadUploadPlaces(&places, error)) return {};
  // Without a public upload directory there is nothing to refresh (and the
  // node's own directory is never searched in its place).
  if (places.publicDirectory.empty()) return {};
  const std::string directory = dos::ToHostPath(places.publicDirectory);

  // The names the listings hold. A listing that does not exist yet lists
  // nothing.
  std::vector<std::string> lines = ListingLinesOf(places.publicListing);
  std::vector<std::string> privateLines = ListingLinesOf(places.privateListing);
  lines.insert(lines.end(), privateLines.begin(), privateLines.end());

  std::vector<std::string> files;
  for (const dos::DirEntry& e : dos::FindFiles(dos::JoinPath(directory, "*"), 0)) {
    if (!AnyListsName(lines, dos::UpperCase(e.name))) files.push_back(dos::JoinPath(directory, e.name));
  }
  return files;
}

bool LockPosting(RunContext&, dos::FileLock* lock) {
  UploadPlaces places;
  ConferenceError error = ConferenceError::kNone;
  // Without the conference record there is nothing to post into (posting
  // reports it).
  if (!ReadUploadPlaces(&places, &error)) return true;
  if (places.publicListing.empty()) return true;
  return lock->LockRegion(places.publicListing, kPostingLockOffset, 1, kPostingLockMillis);
}

bool IsListed(RunContext&, const std::string& file) {
  UploadPlaces places;
  ConferenceError error = ConferenceError::kNone;
  if (!ReadUploadPlaces(&places, &error)) return false;
  const std::string name = dos::UpperCase(FileNamePart(file));
  return AnyListsName(ListingLinesOf(places.publicListing), name) ||
         AnyListsName(ListingLinesOf(places.privateListing), name);
}

}  // namespace kestrune
