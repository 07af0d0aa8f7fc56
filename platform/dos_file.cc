// STUB: to be replaced.
#include "platform/dos_file.h"
namespace dos {
int DeleteFile(std::string_view) { return kFileNotFound; }
int RenameFile(std::string_view, std::string_view) { return kFileNotFound; }
int ReplaceFile(std::string_view, std::string_view) { return kFileNotFound; }
int MakeDirectory(std::string_view) { return kPathNotFound; }
int RemoveDirectory(std::string_view) { return kPathNotFound; }
int GetAttributes(std::string_view) { return -1; }
int SetAttributes(std::string_view, uint8_t) { return kFileNotFound; }
bool IsOrdinaryFile(std::string_view) { return false; }
bool IsDirectory(std::string_view) { return false; }
bool EntryExists(std::string_view) { return false; }
long long FileSize(std::string_view) { return -1; }
void ToDosDateTime(time_t, uint16_t* d, uint16_t* t) { *d = 0; *t = 0; }
bool GetFileDateTime(std::string_view, uint16_t*, uint16_t*) { return false; }
int CopyFile(std::string_view, std::string_view) { return kFileNotFound; }
}  // namespace dos
