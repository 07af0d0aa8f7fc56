// STUB: to be replaced.
#include "platform/keyboard.h"
namespace dos {
void KeyDecoder::Feed(std::string_view) {}
void KeyDecoder::Flush() {}
int KeyDecoder::Next() { return -1; }
void KeyDecoder::Decode(bool) {}
bool Keyboard::Open(int) { return false; }
void Keyboard::Close() {}
Keyboard::~Keyboard() {}
int Keyboard::ReadKey() { return -1; }
bool Keyboard::KeyPressed() { return false; }
void Keyboard::Drain() {}
bool Keyboard::Fill(int) { return false; }
}  // namespace dos
