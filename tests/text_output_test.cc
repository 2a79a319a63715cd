/*
 * Checks TextOutput, which writes lines to a console and, while alternate output is on and a file
 * is set, to that file. Each line goes out as a line feed followed by its text. A name without an
 * extension gets ".txt", and setting a file empties it. Turning alternate output off flushes the
 * file, and setting another name or Close closes it. Failures to create or write name the file.
 * Each test runs in its own scratch directory, with the console writing to a temporary file that
 * Screen reads back.
 */
#include "platform/text_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/console.h"
#include "platform/error.h"
#include "tests/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Reads a whole file; a file that cannot be opened reads as "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs in a fresh temporary directory, with a plain console that writes to a
// temporary file.
class TextOutputTest : public ::testing::Test {
 protected:
  testing_support::ScratchDir scratch_;

  void SetUp() override {
    // tmpfile opens for both update and reading, which lets Screen rewind and read back what the
    // console wrote.
    screen_ = std::tmpfile();
    ASSERT_NE(screen_, nullptr);
    console_ = std::make_unique<Console>(-1, screen_, false);
  }
  void TearDown() override {
    std::fclose(screen_);
  }
  // Flushes and rewinds first, so each call returns everything written so far, not only what is
  // new.
  std::string Screen() {
    std::fflush(screen_);
    std::rewind(screen_);
    std::string text;
    int c;
    while ((c = std::fgetc(screen_)) != EOF)
      text.push_back(static_cast<char>(c));
    return text;
  }

  std::FILE* screen_ = nullptr;
  std::unique_ptr<Console> console_;
};

// Because the line feed comes before each line, the file starts with "\n" and has none at its end.
TEST_F(TextOutputTest, EachLineIsPrecededByLineFeed) {
  TextOutput out(*console_);
  out.SetAlternateFile("lines");
  out.SetAlternate(true);
  out.Line("header");
  out.EmptyLine();
  out.Line(" padded  ");
  out.SetAlternate(false);  // flushes: the file is complete while still open
  const std::string expected = "\nheader\n\n padded  ";
  EXPECT_EQ(ReadFile("lines.txt"), expected);
  EXPECT_EQ(Screen(), expected);
  out.Close();
  EXPECT_EQ(ReadFile("lines.txt"), expected);
}

// With the console off, lines still reach the file; only the screen misses them.
TEST_F(TextOutputTest, ConsoleOffWritesOnlyTheFile) {
  TextOutput out(*console_);
  out.SetConsole(false);
  out.SetAlternateFile("quiet.txt");
  out.SetAlternate(true);
  out.Line("hidden");
  out.SetConsole(true);
  out.Line("shown");
  out.Close();
  EXPECT_EQ(Screen(), "\nshown");
  EXPECT_EQ(ReadFile("quiet.txt"), "\nhidden\nshown");
}

// Lines are written only while alternate output is on and a file is set. A line with no file set
// and lines with alternate output off are both dropped.
TEST_F(TextOutputTest, LinesWhileAlternateIsOffAreNotWritten) {
  TextOutput out(*console_);
  out.SetConsole(false);
  out.SetAlternate(true);
  out.Line("no file set yet");
  out.SetAlternate(false);
  out.SetAlternateFile("gaps");
  out.Line("before");
  out.SetAlternate(true);
  out.Line("during");
  out.SetAlternate(false);
  out.Line("after");
  out.Close();
  EXPECT_EQ(ReadFile("gaps.txt"), "\nduring");
}

TEST_F(TextOutputTest, FileNamesAndReplacement) {
  { std::ofstream("old.txt") << "old content"; }
  TextOutput out(*console_);
  out.SetConsole(false);
  // Setting the file empties it, so "old content" is gone.
  out.SetAlternateFile("old");  // ".txt" added; the file is emptied
  out.SetAlternate(true);
  out.Line("first");
  // Setting another file closes the first with its lines; the alternate
  // output stays on.
  out.SetAlternateFile("net.dat");
  EXPECT_EQ(ReadFile("old.txt"), "\nfirst");
  out.Line("second");
  out.Close();
  EXPECT_EQ(ReadFile("net.dat"), "\nsecond");
  EXPECT_FALSE(fs::exists("net.dat.txt"));

  // The empty name closes the file and switches the alternate output off.
  out.SetAlternateFile("again");
  // The empty name switches alternate output off, so "lost" written after "again" is set anew
  // never reaches the file.
  out.SetAlternateFile("");
  out.SetAlternateFile("again");
  out.Line("lost");
  out.Close();
  EXPECT_EQ(ReadFile("again.txt"), "");
}

// Only the file's own name decides whether it has an extension.
TEST_F(TextOutputTest, NameWithoutExtensionInADottedDirectoryGetsTxt) {
  // The dot in "out.d" is ignored; "list" has no extension of its own, so ".txt" is added.
  fs::create_directory("out.d");
  TextOutput out(*console_);
  out.SetConsole(false);
  out.SetAlternateFile("out.d/list");
  out.SetAlternate(true);
  out.Line("x");
  out.Close();
  EXPECT_EQ(ReadFile("out.d/list.txt"), "\nx");
  EXPECT_FALSE(fs::exists("out.d/list"));
}

TEST_F(TextOutputTest, LargeOutputArrivesWhole) {
  TextOutput out(*console_);
  out.SetConsole(false);
  out.SetAlternateFile("big");
  out.SetAlternate(true);
  const std::string line(99, 'x');
  for (int i = 0; i < 30000; ++i) out.Line(line);
  out.Close();
  // Each line is 99 characters plus its line feed: 30000 × 100 = 3,000,000 bytes.
  EXPECT_EQ(fs::file_size("big.txt"), 30000u * 100u);
}

TEST_F(TextOutputTest, FailuresNameTheFile) {
  TextOutput out(*console_);
  try {
    // The message gives the name with ".txt" added.
    out.SetAlternateFile("no_such_dir/net");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "cannot create file no_such_dir/net.txt: ", 0),
              0u)
        << e.what();
  }

  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // On Linux, /dev/full opens but every write fails for lack of space, so the failure shows up
  // when SetAlternate(false) flushes. "full.txt" already has an extension and keeps its name.
  fs::create_symlink("/dev/full", "full.txt");
  out.SetConsole(false);
  out.SetAlternateFile("full.txt");
  out.SetAlternate(true);
  out.Line("does not fit");
  try {
    out.SetAlternate(false);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write file full.txt"),
              std::string::npos)
        << e.what();
  }
}

// Leaves a line pending on a file that cannot be written. The test passes only if the destructor
// does not throw, since a throw there would terminate the program.
TEST_F(TextOutputTest, DestructorSwallowsWriteErrors) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", "full.txt");
  TextOutput out(*console_);
  out.SetConsole(false);
  out.SetAlternateFile("full.txt");
  out.SetAlternate(true);
  out.Line("pending when the output is destroyed");
}

}  // namespace
}  // namespace platform
