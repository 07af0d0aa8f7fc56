// Offline and refresh posting, and the rewrite after a conversion to ZIP.
#ifndef KESTRUNE_TESTER_POSTING_H_
#define KESTRUNE_TESTER_POSTING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "tester/mail.h"
#include "tester/run_context.h"

namespace kestrune {

// Why a file was not posted, or its listing lines not written.
enum class PostingError : int8_t {
  kNone = 0,
  kFileMissing = -1,       // a search for the file finds nothing
  kDescriptionFile = -2,   // the description file cannot be read, written or rewritten
  kHostDataFile = -3,      // PCBOARD.DAT (ConferenceError)
  kConferenceFile = -4,    // the conference record file (ConferenceError)
  kCopy = -5,              // the copy into the upload directory failed, or the
                           // conference record names no upload directory
  kListingFile = -6,       // the listing file cannot be opened or written, or
                           // the conference record names none
};
// The result code of a posting: kResultPass for kNone, else
// kErrorPostingFailed.
ResultCode PostingResultCode(PostingError error);
// The result code of a posting run whose conference record cannot be read:
// kErrorHostDataFile for PCBOARD.DAT, kErrorPostingFailed for the record
// file; kResultPass for kNone.
ResultCode ConferenceResultCode(ConferenceError error);

// "NAME.EXT     SIZE  MM-DD-YY  " (33 columns) for a file found by search;
// wider for a name of more than 13 characters or a size of more than 8
// digits; a name of 13 or more keeps one blank before the size.
std::string ListingHead(const std::string& name, uint32_t size, uint16_t dosDate);
// The length of the head of a first listing line: the columns up to the two
// blanks after the date, 33 for the host's layout, more for a widened head.
size_t ListingHeadLength(const std::string& line);

// The placeholder listing line of an OFFLINE or REFRESH file: kNone,
// kFileMissing or kDescriptionFile.
PostingError WriteOfflineLine(RunContext& ctx, const std::string& file,
                              const std::string& descFile);
PostingError PostUpload(RunContext& ctx, const std::string& file, const std::string& descFile,
                        PostingKind kind);
PostingError WriteListing(RunContext& ctx, const std::string& file, const std::string& text,
                          const std::string& descFile, PostingKind kind);
// The files a REFRESH run processes: those in the main conference's public
// upload directory that its listing file does not list yet.
// The listings of a REFRESH run are both listings: a file that failed went
// to the private one and is not tested again.
std::vector<std::string> RefreshFileList(RunContext& ctx, ConferenceError* error);

// The posting lock of the main conference, held while a posting run chooses,
// tests and posts one file, so that two runs never post one file twice: a
// lock far beyond the end of the public listing file (which does not stand
// in the way of appends to it). True without a lock when there is no
// conference record or it names no public listing; false when it cannot be
// taken.
bool LockPosting(RunContext& ctx, dos::FileLock* lock);
// Whether the public or the private listing lists the file's name.
bool IsListed(RunContext& ctx, const std::string& file);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_POSTING_H_
