// STUB: to be replaced.
#include "platform/binary_file.h"
namespace dos {
BinaryFile::~BinaryFile() { Close(); }
bool BinaryFile::Open(std::string_view, Mode) { return false; }
void BinaryFile::Close() {}
size_t BinaryFile::Read(void*, size_t) { return 0; }
bool BinaryFile::Write(const void*, size_t) { return false; }
bool BinaryFile::Seek(long long) { return false; }
long long BinaryFile::Tell() const { return pos_; }
long long BinaryFile::Size() const { return -1; }
bool BinaryFile::LockRegion(long long, long long) { return false; }
void BinaryFile::UnlockRegion(long long, long long) {}
}  // namespace dos
