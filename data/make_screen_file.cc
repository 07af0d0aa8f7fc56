// Builds the background screen file KESTRUNE.SCR from its readable source.
//
//   make-screen-file SOURCE.txt KESTRUNE.SCR
//
// The source (see data/kestrune_screen.txt) has a header of "Name=value"
// lines giving the four colours, then the line "[screen]", then one line per
// screen row in UTF-8 with {fg,bg} colour switches. The output is the
// header the tester reads (four 16-bit little-endian colours and the 16-bit
// length N), then the screen text in CP437 with ANSI sequences and CR LF
// line ends. N counts the text as the tester reads it back as DOS text: each
// CR LF pair counts as one byte.
//
// Every row starts with an explicit cursor position, so the picture comes
// out the same on a terminal that wraps at once after the 80th column (as a
// PC does) and on one that waits for the next character (as a VT does); the
// last row has no line end, so even a 24-row terminal does not scroll.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kColumns = 80;
constexpr int kMaxRows = 24;

// Unicode of the CP437 bytes 128 to 255.
constexpr uint16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The PC colour's number in the ANSI order (red first).
int AnsiIndex(int pc) {
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[pc & 7];
}

struct Failure {
  int line;
  std::string message;
};

int ToCp437(uint32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return -1;
}

// One UTF-8 character from text at i (advanced); -1 when malformed.
int64_t NextCodePoint(const std::string& text, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(text[i++]);
  if (c < 0x80) return c;
  int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len == 0) return -1;
  uint32_t cp = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return cp;
}

std::string Sgr(int fg, int bg) {
  std::string s = "\x1b[0;" + std::to_string(30 + AnsiIndex(fg));
  if (fg > 7) s += ";1";
  s += ";" + std::to_string(40 + AnsiIndex(bg)) + "m";
  return s;
}

bool ParseNumber(const std::string& text, int low, int high, int* out) {
  if (text.empty() || text.size() > 3) return false;
  int v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + (ch - '0');
  }
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Builds the file's bytes from the source text.
bool Build(const std::string& source, std::string* out, Failure* failure) {
  std::istringstream in(source);
  std::string line;
  int lineNo = 0;
  std::map<std::string, int> colours;
  bool inScreen = false;
  std::vector<std::string> rows;
  std::vector<int> rowLines;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inScreen) {
      const std::string t = Trim(line);
      if (t.empty() || t[0] == '#') continue;
      if (t == "[screen]") {
        inScreen = true;
        continue;
      }
      const size_t eq = t.find('=');
      int value = 0;
      const std::string name = eq == std::string::npos ? t : Trim(t.substr(0, eq));
      if (eq == std::string::npos || !ParseNumber(Trim(t.substr(eq + 1)), 0, 15, &value) ||
          (name != "Background" && name != "LabelColour" && name != "ValueColour" &&
           name != "ResultColour")) {
        *failure = {lineNo, "expected Background, LabelColour, ValueColour or ResultColour = 0..15"};
        return false;
      }
      colours[name] = value;
      continue;
    }
    rows.push_back(line);
    rowLines.push_back(lineNo);
  }
  for (const char* name : {"Background", "LabelColour", "ValueColour", "ResultColour"}) {
    if (!colours.count(name)) {
      *failure = {lineNo, std::string("missing ") + name};
      return false;
    }
  }
  if (!inScreen) {
    *failure = {lineNo, "missing [screen]"};
    return false;
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  if (rows.empty() || rows.size() > kMaxRows) {
    *failure = {lineNo, "the screen needs 1 to 24 rows"};
    return false;
  }

  std::string text = "\x1b[0m";
  int fg = 7, bg = 0;
  int shownFg = 7, shownBg = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string& src = rows[r];
    text += "\x1b[" + std::to_string(r + 1) + ";1H";
    int column = 0;
    auto put = [&](int byte) {
      if (fg != shownFg || bg != shownBg) {
        text += Sgr(fg, bg);
        shownFg = fg;
        shownBg = bg;
      }
      text.push_back(static_cast<char>(byte));
      ++column;
    };
    size_t i = 0;
    while (i < src.size()) {
      if (src[i] == '{' && i + 1 < src.size() && src[i + 1] == '{') {
        put('{');
        i += 2;
        continue;
      }
      if (src[i] == '{') {
        const size_t close = src.find('}', i);
        const size_t comma = src.find(',', i);
        int f = 0, b = 0;
        if (close == std::string::npos || comma == std::string::npos || comma > close ||
            !ParseNumber(src.substr(i + 1, comma - i - 1), 0, 15, &f) ||
            !ParseNumber(src.substr(comma + 1, close - comma - 1), 0, 7, &b)) {
          *failure = {rowLines[r], "bad colour switch (expected {fg,bg}, fg 0..15, bg 0..7)"};
          return false;
        }
        fg = f;
        bg = b;
        i = close + 1;
        continue;
      }
      const int64_t cp = NextCodePoint(src, i);
      const int byte = cp < 0 ? -1 : ToCp437(static_cast<uint32_t>(cp));
      if (byte < 0) {
        *failure = {rowLines[r], "a character that CP437 does not have (or bad UTF-8)"};
        return false;
      }
      put(byte);
    }
    if (column > kColumns) {
      *failure = {rowLines[r], "row wider than 80 columns"};
      return false;
    }
    while (column < kColumns) put(' ');
    if (r + 1 < rows.size()) text += "\r\n";
  }
  text += "\x1b[0m";

  // The length as the tester reads the text back: a CR LF pair is one byte.
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    ++n;
  }
  if (n > 0xFFFF) {
    *failure = {lineNo, "screen text longer than 65535 bytes"};
    return false;
  }
  auto word = [&](int v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  out->clear();
  word(colours["Background"]);
  word(colours["LabelColour"]);
  word(colours["ValueColour"]);
  word(colours["ResultColour"]);
  word(static_cast<int>(n));
  *out += text;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-screen-file SOURCE.txt KESTRUNE.SCR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "make-screen-file: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string bytes;
  Failure failure{0, ""};
  if (!Build(buffer.str(), &bytes, &failure)) {
    std::fprintf(stderr, "%s:%d: %s\n", argv[1], failure.line, failure.message.c_str());
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::fprintf(stderr, "make-screen-file: cannot write %s\n", argv[2]);
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "make-screen-file: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
