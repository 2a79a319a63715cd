#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Everything written to `file` so far.
std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  int c;
  while ((c = std::fgetc(file)) != EOF) text.push_back(static_cast<char>(c));
  return text;
}

// A console writing to a temporary file and reading from a pipe that holds
// the given input, closed after it (so end of input follows).
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    ASSERT_EQ(pipe(pipe_), 0);
  }
  void TearDown() override {
    std::fclose(out_);
    close(pipe_[0]);
    if (pipe_[1] >= 0) close(pipe_[1]);
  }
  void Input(const std::string& bytes, bool then_end = true) {
    ASSERT_EQ(write(pipe_[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    if (then_end) {
      close(pipe_[1]);
      pipe_[1] = -1;
    }
  }
  std::string Output() { return Contents(out_); }
  // A new output file and input pipe, for the next case of a table.
  void Reset() {
    TearDown();
    SetUp();
  }

  std::FILE* out_ = nullptr;
  int pipe_[2] = {-1, -1};
};

struct KeyCase {
  const char* name;
  std::string input;
  char answer;
};

TEST_F(ConsoleTest, PlainFieldKeys) {
  const KeyCase cases[] = {
      {"carriage return", "\r", '5'},
      {"line feed", "\n", '5'},
      {"escape", "\x1b", '5'},
      {"end of input", "", '5'},
      {"digit", "7", '7'},
      {"letter", "x", 'x'},
      {"blank", " ", ' '},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Input(c.input);
    Console console(pipe_[0], out_, false);
    EXPECT_EQ(console.ReadField(15, 51, '5'), c.answer);
    EXPECT_EQ(Output(), std::string(" ") + c.answer);
  }
}

TEST_F(ConsoleTest, PlainFieldReadsExactlyOneByte) {
  Console console(pipe_[0], out_, false);
  char rest[8];
  Input("79", false);
  EXPECT_EQ(console.ReadField(0, 0, '5'), '7');
  EXPECT_EQ(read(pipe_[0], rest, sizeof rest), 1);
  // Input that is no terminal has no escape sequences: the byte 27 alone
  // is the Escape key, and what follows it stays unread.
  Input("\x1b[A");
  EXPECT_EQ(console.ReadField(0, 0, '3'), '3');
  EXPECT_EQ(read(pipe_[0], rest, sizeof rest), 2);
}

TEST_F(ConsoleTest, PlainDialogueHasNoEscapeCodes) {
  Input("3");
  Console console(pipe_[0], out_, false);
  console.Clear();
  console.Write("\nbanner");
  console.WriteAt(15, 2, " How many?");
  char answer = console.ReadField(15, 51, '5');
  console.Write("\nCurrently processing");
  console.Finish();
  EXPECT_EQ(answer, '3');
  EXPECT_EQ(Output(), "\nbanner\n How many? 3\nCurrently processing\n");
}

TEST_F(ConsoleTest, TerminalOutputUsesCursorControl) {
  Input("8");
  Console console(pipe_[0], out_, true);
  console.Clear();
  console.WriteAt(15, 2, "Q?");
  console.Write("\nline");
  EXPECT_EQ(console.ReadField(15, 51, '5'), '8');
  std::string out = Output();
  EXPECT_EQ(out.rfind("\x1b[2J\x1b[H\x1b[16;3HQ?\nline", 0), 0u) << out;
  EXPECT_NE(out.find("\x1b[16;52H\x1b[7m5\x1b[0m"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 9), "\x1b[16;52H8");
}

TEST_F(ConsoleTest, OutputIsFlushedBeforeTheKeyIsRead) {
  int shown[2];
  ASSERT_EQ(pipe(shown), 0);
  std::FILE* screen = fdopen(shown[1], "w");  // fully buffered
  ASSERT_NE(screen, nullptr);
  Console console(pipe_[0], screen, false);
  console.WriteAt(15, 2, "Q?");
  auto answer = std::async(std::launch::async,
                           [&] { return console.ReadField(15, 51, '5'); });

  // The prompt must reach the screen while the console waits for the key.
  std::string seen;
  struct pollfd p = {shown[0], POLLIN, 0};
  while (seen.size() < 3 && poll(&p, 1, 10000) == 1) {
    char buffer[16];
    ssize_t n = read(shown[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
  Input("4");
  EXPECT_EQ(answer.get(), '4');
  EXPECT_EQ(seen, "\nQ?");
  std::fclose(screen);
  close(shown[0]);
}

// A pseudo-terminal: the console reads the terminal side, the test types on
// the other.
class TerminalInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      GTEST_SKIP() << "no pseudo-terminal available";
    }
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal_, 0);
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
  }
  void TearDown() override {
    if (out_ != nullptr) std::fclose(out_);
    if (terminal_ >= 0) close(terminal_);
    if (master_ >= 0) close(master_);
  }

  tcflag_t LocalModes() {
    struct termios modes;
    EXPECT_EQ(tcgetattr(terminal_, &modes), 0);
    return modes.c_lflag;
  }

  // Starts reading the field, waits until the terminal is in raw mode, then
  // types `keys` and returns the answer. Types "9" if no answer comes.
  char ReadWithKeys(const std::string& keys) {
    Console console(terminal_, out_, false);
    auto answer = std::async(std::launch::async,
                             [&] { return console.ReadField(15, 51, '5'); });
    for (int i = 0; i < 10000 && (LocalModes() & ICANON) != 0; ++i) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(LocalModes() & (ICANON | ECHO), 0u) << "not in raw mode";
    EXPECT_EQ(write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
    if (answer.wait_for(seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "still waiting for a key";
      EXPECT_EQ(write(master_, "9", 1), 1);
    }
    return answer.get();
  }

  int master_ = -1;
  int terminal_ = -1;
  std::FILE* out_ = nullptr;
};

TEST_F(TerminalInputTest, KeysInRawMode) {
  const KeyCase cases[] = {
      {"enter", "\r", '5'},
      {"escape alone", "\x1b", '5'},
      {"digit", "7", '7'},
      {"arrows and a function key passed over", "\x1b[A\x1bOB\x1b[15~7", '7'},
      {"arrow, then enter", "\x1b[D\r", '5'},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadWithKeys(c.input), c.answer);
    EXPECT_EQ(LocalModes() & (ICANON | ECHO), tcflag_t{ICANON | ECHO})
        << "terminal modes not restored";
  }
}

TEST_F(TerminalInputTest, RestoreTerminalActsOnlyOnce) {
  EXPECT_EQ(ReadWithKeys("2"), '2');
  struct termios modes;
  ASSERT_EQ(tcgetattr(terminal_, &modes), 0);
  modes.c_lflag &= static_cast<tcflag_t>(~ECHO);
  ASSERT_EQ(tcsetattr(terminal_, TCSANOW, &modes), 0);
  // Already restored: a second restore must not bring back stale modes.
  Console::RestoreTerminal();
  EXPECT_EQ(LocalModes() & ECHO, 0u);
}

}  // namespace
}  // namespace platform
