// The parts of an upload's path as the host gives it: its directory, its
// file name and its extension.
#ifndef KESTRUNE_TESTER_UPLOAD_PATH_H_
#define KESTRUNE_TESTER_UPLOAD_PATH_H_

#include <string>
#include <string_view>

namespace kestrune {

// The parts of a file path as the host may give it: the directory up to and
// including the last separator, or the drive ("D:") of a path that has only
// that ("" when neither); and the file name after them ("D:FOO.ZIP" gives
// "D:" and "FOO.ZIP").
std::string FileDirectoryPart(std::string_view path);
std::string FileNamePart(std::string_view path);

// Three characters, upper case, blank-padded, from the last four of the path.
std::string UploadExtension(std::string_view path);

// Whether two archive extensions are the same: three characters without
// regard to case, a text shorter than three counting as padded with blanks
// (configuration values lose their trailing blanks, so an entry "7Z" must
// match the upload extension "7Z ").
bool SameExtension(const char* a, const char* b);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_UPLOAD_PATH_H_
