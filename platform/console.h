// The console: the screen of the start-up dialogue and the progress lines.
//
// On a terminal it clears the screen, places text with cursor control and
// reads the one-character input field in raw mode, restoring the terminal on
// every exit (normal, error or signal). When standard output is not a
// terminal it writes plain lines and no escape codes. When standard input is
// not a terminal the field reads one byte.
#ifndef ATLASRUN_PLATFORM_CONSOLE_H_
#define ATLASRUN_PLATFORM_CONSOLE_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class Console {
 public:
  // A console on the given descriptors (standard input and output by
  // default); `terminal` decides whether cursor control is used.
  Console(int in_fd, std::FILE* out, bool terminal);
  // The console of this process: standard input and output, terminal when
  // standard output is one.
  static Console& Standard();

  // Clears the screen and puts the cursor at row 0, column 0.
  void Clear();
  // Writes `text` at the cursor (a line is written as LF, then its text).
  void Write(std::string_view text);
  // Writes `text` at `row`, `column` (0-based); in plain mode as a new line.
  void WriteAt(int row, int column, std::string_view text);
  // Shows `shown` in a one-character field at `row`, `column` and reads it:
  // Enter (13 or 10) and Escape keep `shown`, end of input keeps it, any
  // other key replaces it and ends the input. In plain mode the answer is
  // echoed after the prompt.
  char ReadField(int row, int column, char shown);
  // Ends the console's output with a line break and flushes it.
  void Finish();
  // On a terminal, ends the line the cursor stands in, if it holds text, so
  // that a message written next starts on a line of its own.
  void EndLine();

  // Restores the terminal modes changed by ReadField; safe to call from a
  // signal handler and more than once.
  static void RestoreTerminal();

 private:
  int in_fd_;
  std::FILE* out_;
  bool terminal_;
  bool at_line_start_ = true;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (a job
// started by a scheduler or a daemon may find them so), so that no file the
// process opens later takes one of them and receives what is meant for the
// screen. Call first in main. Returns false, with the reason on standard
// error where that is open, when /dev/null cannot be opened.
bool OpenClosedStandardDescriptors();

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_CONSOLE_H_
