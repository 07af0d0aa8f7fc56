// The console's ANSI.SYS interpreter: what a DOS program writes to standard
// output, into the grid; see console.h.
#include "platform/console.h"

#include <algorithm>
#include <string>

namespace dos {
namespace {

// ANSI colour order (red first) to PC colour order (blue first) and back:
// the mapping swaps 1 and 4, 3 and 6.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void Console::WriteRaw(std::string_view bytes) {
  constexpr size_t kMaxParams = 64;
  for (unsigned char c : bytes) {
    if (ansi_state_ == AnsiState::kEscape) {
      if (c == '[') {
        ansi_state_ = AnsiState::kParameters;
        ansi_buffer_.clear();
        continue;
      }
      ansi_state_ = AnsiState::kText;
      if (c == 27) {  // ESC ESC: the second may start a sequence
        ansi_state_ = AnsiState::kEscape;
        continue;
      }
      if (c == ']') {  // an operating system command, up to BEL or ESC
        ansi_state_ = AnsiState::kOperatingCommand;
        ansi_buffer_.clear();
        continue;
      }
      if (c >= 0x20 && c <= 0x2F) {  // ESC ( B and the like
        ansi_state_ = AnsiState::kIntermediate;
        continue;
      }
      if (c >= 0x30 && c <= 0x7E) continue;  // ESC 7, ESC c ...: not ours
      // ESC before a control byte: the ESC is dropped, the byte acts.
    } else if (ansi_state_ == AnsiState::kIntermediate) {
      if (c >= 0x20 && c <= 0x2F) continue;
      ansi_state_ = AnsiState::kText;
      if (c >= 0x30 && c <= 0x7E) continue;
      if (c == 27) {
        ansi_state_ = AnsiState::kEscape;
        continue;
      }
    } else if (ansi_state_ == AnsiState::kOperatingCommand) {
      if (c == 7 || ansi_buffer_.size() >= 256) {
        ansi_state_ = AnsiState::kText;
        ansi_buffer_.clear();
        continue;
      }
      if (c == 27) {
        ansi_state_ = AnsiState::kEscape;
        ansi_buffer_.clear();
        continue;
      }
      ansi_buffer_.push_back('.');
      continue;
    } else if (ansi_state_ == AnsiState::kParameters) {
      if (c >= 0x40 && c <= 0x7E) {
        ansi_state_ = AnsiState::kText;
        AnsiSequence(static_cast<char>(c), ansi_buffer_);
        ansi_buffer_.clear();
        continue;
      }
      if (c >= 0x20 && c <= 0x3F) {
        // An overlong parameter list is marked so that the whole sequence is
        // skipped when its final byte comes.
        if (ansi_buffer_.size() < kMaxParams)
          ansi_buffer_.push_back(static_cast<char>(c));
        else
          ansi_buffer_.back() = '!';
        continue;
      }
      // A control byte inside a sequence: the sequence is abandoned; an ESC
      // starts a new one.
      ansi_state_ = c == 27 ? AnsiState::kEscape : AnsiState::kText;
      ansi_buffer_.clear();
      if (c == 27 || c >= 0x20) continue;
    }
    switch (c) {
      case 27:
        ansi_state_ = AnsiState::kEscape;
        break;
      case '\n':
        // DOS text-mode output: the line feed reaches the screen as CR LF.
        cx_ = win_left_;
        LineFeed();
        break;
      case '\t': {
        ClampToWindow();
        if (wrap_pending_) {
          cx_ = win_left_;
          LineFeed();
        }
        int next = ((cx_ - 1) / 8 + 1) * 8 + 1;
        while (cx_ < next) {
          PutChar(' ');
          if (wrap_pending_) break;
        }
        break;
      }
      default:
        PutChar(c);
        break;
    }
  }
}

void Console::AnsiSequence(char final, const std::string& params) {
  // Private sequences (ESC [ ? 7 h, ESC [ = 3 h ...) are not ours.
  if (!params.empty() && (params[0] == '?' || params[0] == '=' || params[0] == '>' ||
                          params[0] == '<'))
    return;
  std::vector<int> n;
  {
    int value = -1;
    for (char ch : params) {
      if (ch >= '0' && ch <= '9') {
        if (value < 0) value = 0;
        if (value < 10000) value = value * 10 + (ch - '0');
      } else if (ch == ';') {
        n.push_back(value);
        value = -1;
      } else {
        return;  // intermediate bytes: not a sequence we know
      }
    }
    n.push_back(value);
  }
  auto arg = [&](size_t i, int def) {
    return i < n.size() && n[i] > 0 ? n[i] : def;
  };
  ClampToWindow();
  switch (final) {
    case 'H':
    case 'f':
      cy_ = std::clamp(arg(0, 1), win_top_, win_bottom_);
      cx_ = std::clamp(arg(1, 1), win_left_, win_right_);
      wrap_pending_ = false;
      break;
    case 'A':
      cy_ = std::max(win_top_, cy_ - arg(0, 1));
      wrap_pending_ = false;
      break;
    case 'B':
      cy_ = std::min(win_bottom_, cy_ + arg(0, 1));
      wrap_pending_ = false;
      break;
    case 'C':
      cx_ = std::min(win_right_, cx_ + arg(0, 1));
      wrap_pending_ = false;
      break;
    case 'D':
      cx_ = std::max(win_left_, cx_ - arg(0, 1));
      wrap_pending_ = false;
      break;
    case 's':
      saved_x_ = cx_;
      saved_y_ = cy_;
      break;
    case 'u':
      cx_ = saved_x_;
      cy_ = saved_y_;
      wrap_pending_ = false;
      ClampToWindow();
      break;
    case 'J': {
      const int mode = n.empty() || n[0] < 0 ? 0 : n[0];
      if (mode == 2) {
        ClrScr();
      } else if (mode == 0) {
        ClearCells(cx_, cy_, win_right_, cy_);
        ClearCells(win_left_, cy_ + 1, win_right_, win_bottom_);
      } else if (mode == 1) {
        ClearCells(win_left_, win_top_, win_right_, cy_ - 1);
        ClearCells(win_left_, cy_, cx_, cy_);
      }
      break;
    }
    case 'K': {
      const int mode = n.empty() || n[0] < 0 ? 0 : n[0];
      if (mode == 0)
        ClearCells(cx_, cy_, win_right_, cy_);
      else if (mode == 1)
        ClearCells(win_left_, cy_, cx_, cy_);
      else if (mode == 2)
        ClearCells(win_left_, cy_, win_right_, cy_);
      break;
    }
    case 'm':
      for (int v : n) {
        if (v < 0) v = 0;
        int fg = attr_ & 0x0F, bg = attr_ >> 4;
        if (v == 0) {
          fg = 7;
          bg = 0;
        } else if (v == 1) {
          fg |= 8;
        } else if (v == 22) {
          fg &= 7;
        } else if (v == 5 || v == 6) {
          bg |= 8;
        } else if (v == 25) {
          bg &= 7;
        } else if (v == 7) {
          fg = ((attr_ >> 4) & 7) | (fg & 8);
          bg = (attr_ & 7) | (bg & 8);
        } else if (v == 8) {
          fg = bg & 7;
        } else if (v >= 30 && v <= 37) {
          fg = (fg & 8) | kAnsiToPc[v - 30];
        } else if (v == 39) {
          fg = (fg & 8) | 7;
        } else if (v >= 40 && v <= 47) {
          bg = (bg & 8) | kAnsiToPc[v - 40];
        } else if (v == 49) {
          bg &= 8;
        } else if (v >= 90 && v <= 97) {
          fg = 8 | kAnsiToPc[v - 90];
        } else if (v >= 100 && v <= 107) {
          bg = 8 | kAnsiToPc[v - 100];
        }
        attr_ = static_cast<uint8_t>((bg << 4) | fg);
      }
      break;
    default:
      break;  // unknown: ignored
  }
}

}  // namespace dos
