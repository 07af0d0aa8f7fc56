// Paths between the DOS programs and the POSIX host.
//
// Inside the programs paths are native ('/' separates components). DOS-form
// paths that come from outside (command line, host files, configuration, list
// files, environment) pass through ToHostPath before use:
//   - "X:" becomes the directory named by KESTRUNE_DRIVE_X (either case of X;
//     the variable is looked up with the letter in upper case, then in lower
//     case); "X:\A" and "X:A" both mean A in that directory; with no such
//     variable the path names nothing: it maps below /dev/null (as
//     "/dev/null/unmapped-drive-X/..."), where nothing can exist or be
//     created, so opening fails as for a missing path;
//   - '\' becomes '/';
//   - the devices NUL, CON and COM1..COM4 (any case, any directory, any
//     extension) become /dev/null, /dev/tty and the serial mapping -- unless
//     an entry of that name (in any case) exists on the host: a native
//     directory, say an extracted upload, may hold a file "con" or
//     "COM1.TXT"; it stays that file and never becomes the terminal or the
//     serial port;
//   - a component that does not exist under its exact name is matched without
//     regard to case against its directory's entries: the exact name wins,
//     then the first case-blind match in sorted (byte) order; below a
//     component that matches nothing the rest is kept as given;
//   - separators, "." and ".." are kept as given; a native path whose
//     components exist passes unchanged.
// Every file function of this layer translates its path argument itself, so
// callers may hand it DOS or native paths alike.
#ifndef KESTRUNE_PLATFORM_DOS_PATH_H_
#define KESTRUNE_PLATFORM_DOS_PATH_H_

#include <string>
#include <string_view>
#include <vector>

namespace dos {

inline constexpr char kSeparator = '/';

// The translation described above. Idempotent.
std::string ToHostPath(std::string_view path);

// Whether the directory `dir` (a native path) holds an entry that equals
// one of `names` without regard to case, compared as the translation's
// case-blind match compares: 1 yes, 0 no, -1 when it cannot be listed. With
// 0 the translation of dir/NAME, for each of the names, finds nothing there
// (neither the exact name nor a case-blind match), which one reading of the
// directory tells instead of one per name.
int DirectoryHoldsAnyOf(const std::string& dir, const std::vector<std::string>& names);

// The names of the entries of the directory `dir` (a native path), without
// "." and "..", each followed by a NUL, in one string: one reading answers,
// for any number of names (ListingHolds), what DirectoryHoldsAnyOf answers
// for each. False when it cannot be listed.
bool ReadDirectoryListing(const std::string& dir, std::string* listing);
// Whether a listing of ReadDirectoryListing holds `name` without regard to
// case, compared as the translation's case-blind match compares.
bool ListingHolds(std::string_view listing, std::string_view name);

// The identity of the directory `dir` (a native path, links followed): the
// same text for two names of one directory, "" when it is no directory that
// can be looked at. It holds the time of the directory's last change, so
// that it changes whenever an entry is added, removed or renamed: what a
// reading of the directory found holds for as long as its identity does.
// A directory changed in the last two seconds has none ("") either: the
// file system's coarse times may not show its next change.
std::string DirectoryIdentity(const std::string& dir);

// Position of the last '/' or '\', or std::string_view::npos.
size_t LastSeparator(std::string_view path);

// dir + separator + name; no separator is added when dir is empty or already
// ends in '/', '\' or ':'.
std::string JoinPath(std::string_view dir, std::string_view name);

// The name after the last separator (all of it when there is none).
std::string BaseName(std::string_view path);

// Everything up to and including the last separator ("" when none).
std::string DirectoryPart(std::string_view path);

// The directory of the running executable, or KESTRUNE_HOME when set (itself
// translated with ToHostPath); always ends in '/'. argv0 is the program's
// argv[0] (used when /proc is unavailable; without a '/' in it the current
// directory is taken).
std::string ProgramDir(const char* argv0);

// The directory of the running executable whatever KESTRUNE_HOME says (the
// programs' adapters are installed beside them); always ends in '/'.
std::string ExecutableDir(const char* argv0);

// The host device for COM n: KESTRUNE_COM<n>, else /dev/ttyS<n-1>.
std::string ComDevicePath(int n);

// Whether the last component of a DOS name is one of the devices above
// (NUL, CON, COM1..COM4, any case, with any extension); sets *hostDevice when
// it is. A test of the name only: it does not look at the disk.
bool IsDosDevice(std::string_view path, std::string* hostDevice = nullptr);

// Current directory as a native path, ending without a separator (except the
// root "/").
std::string CurrentDirectory();

// A native path (normally the current directory) in the form the host uses:
// its DOS form "X:\..." when it lies under a mapped drive (KESTRUNE_DRIVE_X;
// compared both as written and with links resolved; the drive with the
// longest matching directory wins, at equal length the first letter), else
// the native path unchanged. A drive's own directory gives "X:\".
std::string HostFormOf(std::string_view nativePath);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_DOS_PATH_H_
