// STUB: to be replaced.
#include "platform/dos_text.h"
namespace dos {
TextReader::~TextReader() { Close(); }
bool TextReader::Open(std::string_view, Share, bool) { return false; }
void TextReader::Close() {}
bool TextReader::ReadLine(std::string*, size_t) { return false; }
int TextReader::GetChar() { return -1; }
std::string TextReader::ReadAll() { return {}; }
void TextReader::Rewind() {}
TextWriter::~TextWriter() { Close(); }
bool TextWriter::Open(std::string_view, WriteMode, Share, int*) { return false; }
bool TextWriter::Write(std::string_view) { return false; }
bool TextWriter::WriteRaw(std::string_view) { return false; }
bool TextWriter::Close() { return false; }
bool ReadTextFile(std::string_view, std::string*) { return false; }
bool WriteTextFile(std::string_view, std::string_view) { return false; }
bool AppendShared(std::string_view, std::string_view) { return false; }
bool ReplaceTextFile(std::string_view, std::string_view) { return false; }
}  // namespace dos
