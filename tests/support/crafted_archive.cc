#include "tests/support/crafted_archive.h"

#include <cstdint>

#include "tests/support/archive_bytes.h"

namespace testing_support {

namespace {

constexpr uint32_t kDosTimeDate = 0x5A216000;  // a day in 2025

// One ARJ header: the marker, the basic header's size, the basic header
// (fixed part of 30 bytes, name, comment), its CRC, no extended header.
std::string ArjHeader(uint8_t fileType, uint32_t size, uint32_t crc, const std::string& name) {
  std::string basic;
  Put8(basic, 30);  // size of the fixed part
  Put8(basic, 11);  // archiver version
  Put8(basic, 1);   // version needed
  Put8(basic, 0);   // made on MS-DOS
  Put8(basic, 0);   // flags
  Put8(basic, 0);   // method: stored (main header: security version)
  Put8(basic, fileType);
  Put8(basic, 0);
  Put32(basic, kDosTimeDate);
  Put32(basic, size);  // compressed (main header: modified)
  Put32(basic, size);  // original (main header: archive size)
  Put32(basic, crc);   // (main header: security envelope)
  Put16(basic, 0);     // where the name part begins
  Put16(basic, fileType == 3 ? 0x10 : 0x20);  // attributes
  Put16(basic, 0);     // chapters
  basic += name;
  basic += '\0';
  basic += '\0';  // no comment
  std::string out;
  Put8(out, 0x60);
  Put8(out, 0xEA);
  Put16(out, static_cast<uint32_t>(basic.size()));
  out += basic;
  Put32(out, Crc32(basic));
  Put16(out, 0);
  return out;
}

}  // namespace

std::string ArjBytes(const std::vector<CraftedEntry>& entries) {
  std::string out = ArjHeader(2, 0, 0, "CRAFTED.ARJ");
  for (const CraftedEntry& e : entries) {
    out += ArjHeader(e.directory ? 3 : 0, static_cast<uint32_t>(e.data.size()), Crc32(e.data),
                     e.name);
    out += e.data;
  }
  Put8(out, 0x60);
  Put8(out, 0xEA);
  Put16(out, 0);
  return out;
}

std::string LzhLevel0Bytes(const std::vector<CraftedEntry>& entries) {
  std::string out;
  for (const CraftedEntry& e : entries) {
    std::string body = e.directory ? "-lhd-" : "-lh0-";
    Put32(body, static_cast<uint32_t>(e.data.size()));
    Put32(body, static_cast<uint32_t>(e.data.size()));
    Put32(body, kDosTimeDate);
    Put8(body, e.directory ? 0x10 : 0x20);
    Put8(body, 0);  // level 0
    Put8(body, static_cast<uint32_t>(e.name.size()));
    body += e.name;
    Put16(body, Crc16(e.data));
    if (e.unixMode != 0) {
      Put8(body, 'U');
      Put8(body, 0);
      Put32(body, 0x5F000000);  // the time, in seconds since 1970
      Put16(body, e.unixMode);
      Put16(body, 0);  // owner
      Put16(body, 0);  // group
    }
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    Put8(out, static_cast<uint32_t>(body.size()));
    Put8(out, sum);
    out += body;
    out += e.data;
  }
  out += '\0';
  return out;
}

std::string DosZipBytes(const std::vector<CraftedEntry>& entries, size_t padding) {
  std::string out, central;
  std::string extra;
  if (padding > 0) {
    Put16(extra, 0xD935);  // the alignment field's id
    Put16(extra, static_cast<uint32_t>(padding));
    extra += std::string(padding, '\0');
  }
  for (const CraftedEntry& e : entries) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = Crc32(e.data);
    const uint32_t size = static_cast<uint32_t>(e.data.size());
    Put32(out, 0x04034b50);
    Put16(out, 10);
    Put16(out, 0);
    Put16(out, 0);  // stored
    Put32(out, kDosTimeDate);
    Put32(out, crc);
    Put32(out, size);
    Put32(out, size);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, static_cast<uint32_t>(extra.size()));
    out += e.name + extra + e.data;

    Put32(central, 0x02014b50);
    Put16(central, 20);  // made by MS-DOS (FAT), version 2.0
    Put16(central, 10);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, kDosTimeDate);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(e.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.directory ? (e.dosAttributes | 0x10u) : e.dosAttributes);
    Put32(central, offset);
    central += e.name;
  }
  PutZipDirectory(out, central, entries.size());
  return out;
}

}  // namespace testing_support
