/*
 * Sends each line straight to the console, and to the alternate file through a memory buffer. The
 * buffer is written out once it passes 1 MiB, when the alternate output is switched off, or on
 * Close. SetAlternateFile closes any previous file before opening the next, so at most one file is
 * open.
 */
#include "platform/text_output.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/error.h"

namespace platform {

namespace {

// The alternate file's buffer is passed to the file beyond this size.
constexpr size_t kBufferLimit = 1 << 20;

std::string WriteError(const std::string& path, int error) {
  return "cannot write file " + path + ": " + std::strerror(error);
}

}  // namespace

TextOutput::TextOutput(Console& console) : console_(console) {}

TextOutput::~TextOutput() {
  try {
    Close();
  } catch (const Error&) {
    // A destructor cannot report; Close() is called explicitly where the
    // outcome matters.
  }
}

void TextOutput::SetAlternateFile(const std::string& name) {
  // If closing the old file fails, the Error leaves before the new name is opened, and
  // alternate_on_ keeps its value.
  Close();
  if (name.empty()) {
    alternate_on_ = false;
    return;
  }
  std::string path = name;
  // Only a dot after the last slash counts as an extension: "out/list" and "a.b/list" both get
  // ".txt", "list.csv" does not.
  const size_t base = path.rfind('/');
  if (path.find('.', base == std::string::npos ? 0 : base + 1) ==
      std::string::npos) {
    path += ".txt";
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    throw Error("cannot create file " + path + ": " + std::strerror(errno));
  }
  path_ = path;
}

void TextOutput::SetAlternate(bool on) {
  alternate_on_ = on;
  if (!on) FlushAlternate();
}

void TextOutput::Line(std::string_view text) {
  if (console_on_) {
    std::string line = "\n";
    line.append(text);
    console_.Write(line);
  }
  if (alternate_on_ && file_ != nullptr) {
    WriteAlternate("\n");
    WriteAlternate(text);
  }
}

void TextOutput::EmptyLine() { Line(""); }

void TextOutput::Close() {
  if (file_ == nullptr) return;
  int error = 0;
  // Every step is attempted even after one fails, so the file is always released and file_ reset;
  // only the first errno is reported.
  if (!buffer_.empty() &&
      std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
    error = errno;
  }
  buffer_.clear();
  if (std::fflush(file_) != 0 && error == 0) error = errno;
  if (std::fclose(file_) != 0 && error == 0) error = errno;
  file_ = nullptr;
  std::string path = std::move(path_);
  path_.clear();
  if (error != 0) throw Error(WriteError(path, error));
}

void TextOutput::WriteAlternate(std::string_view bytes) {
  buffer_.append(bytes);
  // Smaller buffers wait for later writes; once over the limit the whole buffer goes out in one
  // fwrite.
  if (buffer_.size() <= kBufferLimit) return;
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
    int error = errno;
    buffer_.clear();
    throw Error(WriteError(path_, error));
  }
  buffer_.clear();
}

void TextOutput::FlushAlternate() {
  if (file_ == nullptr) return;
  bool written =
      std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
  buffer_.clear();
  if (!written || std::fflush(file_) != 0)
    throw Error(WriteError(path_, errno));
}

}  // namespace platform
