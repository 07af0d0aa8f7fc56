// The bytes archive headers are made of, for the builders that write archives
// byte by byte: little-endian fields and the two checksums the formats use.
#ifndef KESTRUNE_TESTS_SUPPORT_ARCHIVE_BYTES_H_
#define KESTRUNE_TESTS_SUPPORT_ARCHIVE_BYTES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// CRC-32 as ZIP and ARJ compute it (polynomial 0xEDB88320).
uint32_t Crc32(std::string_view data);
// CRC-16 as LZH computes it (polynomial 0xA001).
uint16_t Crc16(std::string_view data);

// Appends v as 1, 2 or 4 little-endian bytes.
void Put8(std::string& out, uint32_t v);
void Put16(std::string& out, uint32_t v);
void Put32(std::string& out, uint32_t v);

// Appends a ZIP's central directory (`central`, the records of `entries`
// entries) and the end-of-central-directory record after it, without a
// comment.
void PutZipDirectory(std::string& out, const std::string& central, size_t entries);

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_ARCHIVE_BYTES_H_
