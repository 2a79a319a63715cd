// Line output: to the console and to the alternate file.
//
// A line is written as the line break (the single byte 10) followed by its
// text, exactly as it stands; an empty line is the line break alone. Lines go
// to the console while console output is on, and to the alternate file while
// the alternate output is on and a file is set. Writes are buffered and the
// file is flushed when the alternate output is switched off or the file is
// closed; a failed write is an Error naming the file.
#ifndef ATLASRUN_PLATFORM_TEXT_OUTPUT_H_
#define ATLASRUN_PLATFORM_TEXT_OUTPUT_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class Console;

class TextOutput {
 public:
  explicit TextOutput(Console& console);
  ~TextOutput();
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  void SetConsole(bool on) { console_on_ = on; }
  // Closes the current alternate file; a non-empty name then creates that
  // file anew (".txt" added to a name without extension). The empty name
  // also switches the alternate output off.
  void SetAlternateFile(const std::string& name);
  // Switching off flushes the file.
  void SetAlternate(bool on);

  void Line(std::string_view text);
  void EmptyLine();

  // Closes the alternate file, if any.
  void Close();

 private:
  void WriteAlternate(std::string_view bytes);
  void FlushAlternate();

  Console& console_;
  bool console_on_ = true;
  bool alternate_on_ = false;
  std::string path_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
};

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_TEXT_OUTPUT_H_
