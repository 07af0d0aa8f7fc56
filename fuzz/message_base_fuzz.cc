// WriteMessage on a message base whose header, index and messages are fuzzed:
// it must not crash, a base it refuses must be left byte for byte as it was,
// and a base it writes keeps what is not the new message's: the host's part
// of the first block (bytes 16 to 127), the messages before the new one and
// the index records before the new one.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "tester/mail.h"

namespace {

int32_t Int32At(const std::string& s, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  auto [base, index] = SplitBinary(data, size);
  std::string msg = ScratchDir() + "/MSGS";
  std::string idx = ScratchDir() + "/MSGS.IDX";
  WriteBytes(msg, base);
  WriteBytes(idx, index);
  const kestrune::MailResult result =
      kestrune::WriteMessage(msg, idx, "A body\nof two lines", "SYSOP");
  std::string msgAfter = ReadBytes(msg), idxAfter = ReadBytes(idx);
  if (result != kestrune::MailResult::kDelivered) {
    if (msgAfter != base || idxAfter != index) __builtin_trap();
    return 0;
  }
  // Written: the new index record is the last one written; its offset names
  // the new header, which carries the new highest number.
  if (msgAfter.size() < 128 || base.size() < 128) __builtin_trap();
  if (msgAfter.compare(16, 112, base, 16, 112) != 0) __builtin_trap();
  double highest = kestrune::MbfToReal(reinterpret_cast<const uint8_t*>(msgAfter.data()));
  double lowest = kestrune::MbfToReal(reinterpret_cast<const uint8_t*>(msgAfter.data() + 4));
  size_t record = static_cast<size_t>((highest - lowest) * 64);
  if (record + 64 > idxAfter.size()) __builtin_trap();
  if (idxAfter.compare(0, record, index, 0, record) != 0) __builtin_trap();
  int32_t offset = Int32At(idxAfter, record);
  if (offset < 128 || static_cast<size_t>(offset) + 256 > msgAfter.size()) __builtin_trap();
  if (Int32At(idxAfter, record + 4) != static_cast<int32_t>(highest)) __builtin_trap();
  if (kestrune::MbfToReal(reinterpret_cast<const uint8_t*>(msgAfter.data() + offset + 1)) !=
      highest)
    __builtin_trap();
  if (msgAfter.compare(16, offset - 16, base, 16, offset - 16) != 0) __builtin_trap();
  return 0;
}
