// Plain file operations on native paths for the host side of the system (the
// bridge, a Linux daemon): no path translation, no DOS rules. Each gives
// false with errno set when it fails, so that the caller can say why.
#ifndef KESTRUNE_PLATFORM_NATIVE_FILE_H_
#define KESTRUNE_PLATFORM_NATIVE_FILE_H_

#include <ctime>
#include <string>
#include <string_view>

namespace dos {

struct NativeStatus {
  long long size = 0;
  time_t mtime = 0;
  unsigned long long id = 0;  // tells a file from a newer one of the same name
  bool directory = false;
};
// The status of what the path names (links followed).
bool GetNativeStatus(const std::string& path, NativeStatus* status);
// Renames `from` to `to`, replacing `to` in one step.
bool RenameNative(const std::string& from, const std::string& to);
bool RemoveNative(const std::string& path);
// Creates the file (mode 0644 less the umask) or opens it, emptied when
// `truncate`, and writes `bytes` at its start.
bool WriteNative(const std::string& path, std::string_view bytes, bool truncate);
// The program may be executed by this process.
bool MayExecute(const std::string& path);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_NATIVE_FILE_H_
