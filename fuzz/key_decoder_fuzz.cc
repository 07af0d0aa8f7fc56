// The terminal key decoder: the bytes a caller's terminal sends, in pieces.
//
// The input is fed twice: whole, and in pieces whose lengths come from the
// input itself, with no quiet time in between. The decoder keeps a sequence
// that is cut by a read until its rest comes, so both must give the same
// keys. Each key is a DOS code, an extended key a 0 and then its scan code.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/keyboard.h"

namespace {

using fuzz_support::Require;

// Every code waiting, checking the shape of each.
void TakeKeys(dos::KeyDecoder& decoder, std::vector<int>* keys) {
  while (decoder.HasKey()) {
    int code = decoder.Next();
    Require(code >= 0 && code <= 255);
    keys->push_back(code);
    if (code == 0) {
      // The scan code is there with the 0 that announces it.
      Require(decoder.HasKey());
      int scan = decoder.Next();
      Require(scan > 0 && scan <= 255);
      keys->push_back(scan);
    }
  }
  Require(decoder.Next() == -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::vector<int> whole;
  dos::KeyDecoder one;
  one.Feed(bytes);
  TakeKeys(one, &whole);
  one.Flush();
  Require(!one.Pending());
  TakeKeys(one, &whole);

  std::vector<int> pieces;
  dos::KeyDecoder two;
  size_t pos = 0;
  for (size_t i = 0; pos < size; ++i) {
    size_t length = 1 + data[i % size] % 7;
    if (length > size - pos) length = size - pos;
    two.Feed(bytes.substr(pos, length));
    pos += length;
    TakeKeys(two, &pieces);
  }
  two.Flush();
  TakeKeys(two, &pieces);
  Require(pieces == whole);

  // A flush after every byte: each ESC stands alone, and nothing is left over.
  dos::KeyDecoder three;
  std::vector<int> flushed;
  for (size_t i = 0; i < size; ++i) {
    three.Feed(bytes.substr(i, 1));
    three.Flush();
    Require(!three.Pending());
    TakeKeys(three, &flushed);
  }
  return 0;
}
