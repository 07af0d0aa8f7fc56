#include "tests/support/hostile_archives.h"

#include <stdexcept>

#include "tests/support/archive_bytes.h"

namespace testing_support {

namespace {

uint32_t Get16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s.at(at)) | (static_cast<unsigned char>(s.at(at + 1)) << 8);
}
uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | (Get16(s, at + 2) << 16); }

void Set32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The end-of-central-directory record of a ZIP without a comment.
constexpr size_t kEndRecord = 22;

}  // namespace

std::string ArjRenamed(std::string arj, const std::string& from, const std::string& to) {
  if (from.size() != to.size()) throw std::runtime_error("ArjRenamed: names of unequal length");
  // Each header: 0x60 0xEA, the basic header's size, the basic header, its
  // CRC-32, then extended headers (size, data, CRC-32) up to a size of 0.
  // The first header is the archive's own; a file header is followed by the
  // entry's compressed data, whose size the basic header holds at 12.
  size_t at = 0;
  bool first = true;
  while (at + 4 <= arj.size()) {
    if (static_cast<unsigned char>(arj[at]) != 0x60 || static_cast<unsigned char>(arj[at + 1]) != 0xEA)
      throw std::runtime_error("ArjRenamed: no header at " + std::to_string(at));
    const size_t size = Get16(arj, at + 2);
    if (size == 0) break;  // the end of the archive
    const size_t basic = at + 4;
    size_t next = basic + size + 4;
    for (size_t ext = Get16(arj, next); ext != 0; ext = Get16(arj, next)) next += 2 + ext + 4;
    next += 2;
    if (!first) {
      // The name follows the fixed part, whose size is the header's first byte.
      const size_t name = basic + static_cast<unsigned char>(arj[basic]);
      if (arj.compare(name, from.size() + 1, std::string(from.c_str(), from.size() + 1)) == 0) {
        arj.replace(name, to.size(), to);
        Set32(arj, basic + size, Crc32(std::string_view(arj).substr(basic, size)));
        return arj;
      }
      next += Get32(arj, basic + 12);
    }
    first = false;
    at = next;
  }
  throw std::runtime_error("ArjRenamed: no entry named " + from);
}

std::string LzhLevel2Bytes(const std::vector<LzhLevel2Entry>& entries) {
  std::string out;
  for (const LzhLevel2Entry& e : entries) {
    // Extended headers: type, data, then the size of the next one (0 after
    // the last); each size counts type, data and its own two bytes.
    struct Extended {
      char type;
      std::string data;
    };
    std::vector<Extended> extended = {{0x00, std::string(2, '\0')}};  // the header CRC
    extended.push_back({0x01, e.fileName});
    if (!e.directory.empty()) {
      std::string dir = e.directory;
      for (char& c : dir)
        if (c == '/') c = static_cast<char>(0xFF);
      extended.push_back({0x02, dir});
    }
    std::string tail;
    for (size_t i = 0; i < extended.size(); ++i) {
      tail += extended[i].type;
      tail += extended[i].data;
      Put16(tail, i + 1 < extended.size() ? 3 + extended[i + 1].data.size() : 0);
    }
    std::string h;
    Put16(h, 26 + tail.size());  // the whole header
    h += e.method.substr(0, 5);
    Put32(h, e.data.size());     // compressed: stored
    Put32(h, e.data.size());
    Put32(h, 1700000000);        // modified, Unix time
    h += static_cast<char>(0x20);
    h += static_cast<char>(2);   // level
    Put16(h, Crc16(e.data));
    h += 'U';
    Put16(h, 3 + extended[0].data.size());
    h += tail;
    const uint16_t crc = Crc16(h);
    h[27] = static_cast<char>(crc & 0xFF);
    h[28] = static_cast<char>(crc >> 8);
    out += h;
    out += e.data;
  }
  out += '\0';
  return out;
}

std::string ZipWithUnlistedEntry(const std::string& zip, const std::string& hidden) {
  auto centralOffset = [](const std::string& z) {
    if (z.size() < kEndRecord || Get32(z, z.size() - kEndRecord) != 0x06054b50)
      throw std::runtime_error("ZipWithUnlistedEntry: no end record without a comment");
    return static_cast<size_t>(Get32(z, z.size() - kEndRecord + 16));
  };
  const size_t listed = centralOffset(zip);
  const std::string local = hidden.substr(0, centralOffset(hidden));
  std::string out = zip.substr(0, listed) + local + zip.substr(listed);
  Set32(out, out.size() - kEndRecord + 16, static_cast<uint32_t>(listed + local.size()));
  return out;
}

}  // namespace testing_support
