// The inventory of one archive as an independent reader sees it: every
// entry's name, type, size and encryption, and whether the whole list could
// be read. The tester compares what a dearchiver extracted with it.
//
// The listing is written as lines of text, one per entry and a last one
// for the outcome:
//
//   ENTRY <type> <size> <encrypted> <name>
//   END complete | END unknown | END encrypted | END repeated | END limit
//   END error <text>
//
// <type> is file, dir, link or other; <size> a decimal byte count, or "-"
// when the archive does not say; <encrypted> 1 or 0. <name> is the entry's
// name exactly as the archive holds it, each byte outside '!' to '~' and
// every '%' written as %XX (two upper-case hexadecimal digits), so that any
// byte survives. "unknown" says that no reader knew the format (nothing was
// listed); "encrypted" that the list of names itself needs a password;
// "repeated" that an entry of a name already listed came again (the listing
// stops there: a damaged archive can repeat one entry without end);
// "limit" that kMaxEntries entries were listed and the listing stopped.
#ifndef KESTRUNE_INVENTORY_LIST_ARCHIVE_H_
#define KESTRUNE_INVENTORY_LIST_ARCHIVE_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace kestrune::inventory {

inline constexpr long kMaxEntries = 100000;

// The name with the escapes of the listing.
std::string EscapeName(std::string_view name);

// Writes the listing of the archive at `path` to `out`. libarchive reads it
// first (every format it has but mtree, which is a text naming files on the
// reading machine); an archive it does not know is listed by 7-Zip as ARJ (libarchive
// has no ARJ reader). False when `out` could not be written.
bool ListArchive(const char* path, std::FILE* out);

}  // namespace kestrune::inventory

#endif  // KESTRUNE_INVENTORY_LIST_ARCHIVE_H_
