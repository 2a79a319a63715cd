#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

namespace {

constexpr char kEnter = 13;
constexpr char kLineFeed = 10;
constexpr char kEscape = 27;

// How long the bytes after an Escape may take to arrive and still count as
// one key's escape sequence (an arrow key sends ESC [ A at once).
constexpr int kEscapeSequenceMillis = 50;

// The terminal modes in force before ReadField switched to raw mode, and the
// descriptor they belong to (-1 when nothing is to be restored). Kept in
// statics so that a signal handler can restore them.
struct termios saved_modes;
volatile std::sig_atomic_t raw_fd = -1;

// Reads one byte; false at end of input or on a read error.
bool ReadByte(int fd, char* byte) {
  for (;;) {
    ssize_t n = read(fd, byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Reads one byte if it arrives within the escape-sequence delay.
bool ReadByteSoon(int fd, char* byte) {
  struct pollfd p = {fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, kEscapeSequenceMillis);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && ReadByte(fd, byte);
}

// After an Escape: true when the Escape key was pressed alone, false when
// further bytes followed at once (an arrow, function or Alt key), which are
// consumed up to the end of their sequence: ESC [ parameters final-byte,
// ESC [ [ letter (function keys of the Linux console), ESC O letter, or ESC
// and one byte.
bool EscapeAlone(int fd) {
  char next;
  if (!ReadByteSoon(fd, &next)) return true;
  if (next == '[') {
    char c;
    bool first = true;
    while (ReadByteSoon(fd, &c)) {
      if (first && c == '[') {
        ReadByteSoon(fd, &c);
        break;
      }
      first = false;
      if (c >= 0x40 && c <= 0x7e) break;  // the final byte
    }
  } else if (next == 'O') {
    char c;
    ReadByteSoon(fd, &c);
  }
  return false;
}

// Puts terminal `fd` in raw mode (no line editing, no echo, one byte at a
// time); signals stay on, so an interrupt still reaches its handler.
void EnterRawMode(int fd) {
  struct termios modes;
  if (tcgetattr(fd, &modes) != 0) return;
  saved_modes = modes;
  raw_fd = fd;
  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &modes);
}

// Reads the key of a one-character field on a terminal: Enter, a lone
// Escape and end of input keep `shown`; escape sequences of other keys are
// passed over; any other byte is the answer.
char ReadTerminalKey(int fd, char shown) {
  EnterRawMode(fd);
  char answer = shown;
  char key;
  while (ReadByte(fd, &key)) {
    if (key == kEscape && !EscapeAlone(fd)) continue;
    if (key != kEnter && key != kLineFeed && key != kEscape) answer = key;
    break;
  }
  Console::RestoreTerminal();
  return answer;
}

// Reads exactly one byte of non-terminal input: Enter, Escape and end of
// input keep `shown`; any other byte is the answer.
char ReadPlainKey(int fd, char shown) {
  char key;
  if (!ReadByte(fd, &key)) return shown;
  if (key == kEnter || key == kLineFeed || key == kEscape) return shown;
  return key;
}

}  // namespace

Console::Console(int in_fd, std::FILE* out, bool terminal)
    : in_fd_(in_fd), out_(out), terminal_(terminal) {}

Console& Console::Standard() {
  static Console console(STDIN_FILENO, stdout, isatty(STDOUT_FILENO) == 1);
  return console;
}

void Console::Clear() {
  if (terminal_) std::fputs("\x1b[2J\x1b[H", out_);
}

void Console::Write(std::string_view text) {
  // Flushed at once: a progress line is worth seeing while its window runs.
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
  if (!text.empty()) at_line_start_ = text.back() == '\n';
}

void Console::WriteAt(int row, int column, std::string_view text) {
  if (terminal_) {
    std::fprintf(out_, "\x1b[%d;%dH", row + 1, column + 1);
  } else {
    std::fputc('\n', out_);
  }
  Write(text);
}

char Console::ReadField(int row, int column, char shown) {
  if (terminal_) {
    // The field in reverse video, the cursor left on it.
    std::fprintf(out_, "\x1b[%d;%dH\x1b[7m%c\x1b[0m\x1b[%d;%dH", row + 1,
                 column + 1, shown, row + 1, column + 1);
  }
  std::fflush(out_);
  char answer = isatty(in_fd_) == 1 ? ReadTerminalKey(in_fd_, shown)
                                    : ReadPlainKey(in_fd_, shown);
  if (terminal_) {
    std::fprintf(out_, "\x1b[%d;%dH%c", row + 1, column + 1, answer);
  } else {
    std::fprintf(out_, " %c", answer);
  }
  std::fflush(out_);
  at_line_start_ = false;
  return answer;
}

void Console::Finish() {
  std::fputc('\n', out_);
  std::fflush(out_);
  at_line_start_ = true;
}

void Console::EndLine() {
  if (!terminal_ || at_line_start_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  at_line_start_ = true;
}

void Console::RestoreTerminal() {
  int fd = raw_fd;
  if (fd < 0) return;
  raw_fd = -1;
  tcsetattr(fd, TCSANOW, &saved_modes);
}

bool OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The descriptors below `fd` are open, so `fd` is the lowest free one,
    // the one open takes.
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) {
      std::fprintf(stderr, "atlasrun: error: cannot open /dev/null: %s\n",
                   std::strerror(errno));
      return false;
    }
  }
  return true;
}

}  // namespace platform
