// kestrune-inventory: lists one archive for the tester (see
// inventory/list_archive.h for the lines it writes).
//
//   kestrune-inventory ARCHIVE
//
// Exit code 0 when the listing was written (whatever it says), 2 for a
// wrong command line, 1 when standard output could not be written.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "inventory/list_archive.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: kestrune-inventory ARCHIVE\n");
    return 2;
  }
  // Names stored as Unicode (7Z, RAR, ZIP's UTF-8 flag) or in a DOS code
  // page are read into UTF-8; in the C locale libarchive cannot convert
  // them at all. Names stored as bytes stay those bytes.
  if (!std::setlocale(LC_ALL, "C.UTF-8")) std::setlocale(LC_ALL, "C.utf8");
  return kestrune::inventory::ListArchive(argv[1], stdout) ? 0 : 1;
}
