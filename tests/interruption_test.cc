// Whole runs that do not end as planned: interrupted by a signal at any
// moment, killed outright, started twice in one directory. Every file a run
// leaves is whole or absent, a second run changes nothing, and what a
// killed run leaves behind the next run clears away.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dbf_file.h"
#include "platform/table.h"
#include "tests/program_runner.h"
#include "tests/scratch_dir.h"
#include "tests/test_helpers.h"
#include "tools/input_layouts.h"
#include "tools/table_files.h"

namespace {

namespace fs = std::filesystem;
using platform::Table;
using testing_support::ReadFile;

// The files of a directory, by name: tables without their date of last
// update.
std::map<std::string, std::string> Outputs(const std::string& dir) {
  std::map<std::string, std::string> files = testing_support::DirectoryBytes(dir);
  for (auto& [name, bytes] : files) {
    if (name.ends_with(".dbf")) bytes = testing_support::WithoutDate(std::move(bytes));
  }
  return files;
}

// Input tables large enough that a run takes a while: 40,000 patents over
// ten years, one to four inventors each in 300 cities.
void WriteLargeInputs() {
  Table ti("ti", tools::TiLayout());
  Table temp2("temp2", tools::Temp2Layout());
  uint64_t state = 12345;
  auto next = [&state](uint64_t below) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % below;
  };
  for (uint32_t k = 1; k <= 40000; ++k) {
    const uint32_t r = ti.AppendBlank();
    const std::string patnr = "A" + std::to_string(k);
    ti.SetText(r, 0, patnr);
    ti.SetText(r, 1, "P" + std::to_string(k));
    ti.SetNumber(r, 2, 1990 + k / 4000);
    const uint64_t inventors = 1 + next(4);
    const uint64_t home = next(300);
    for (uint64_t i = 0; i < inventors; ++i) {
      const uint32_t a = temp2.AppendBlank();
      temp2.SetText(a, 0, patnr);
      temp2.SetText(a, 2, "City" + std::to_string(i == 0 ? home : (home + next(20)) % 300));
      temp2.SetText(a, 4, "DE");
      temp2.SetText(a, 5, "DE");
    }
  }
  tools::SaveTable(ti);
  tools::SaveTable(temp2);
  tools::SaveTable(Table("words", tools::WordsLayout()));
  Table geo("geo", tools::GeoLayout());
  for (int c = 0; c < 300; ++c) {
    const uint32_t r = geo.AppendBlank();
    geo.SetText(r, 0, "City" + std::to_string(c) + ", DE");
    geo.SetNumber(r, 1, 47 + c / 100.0);
    geo.SetNumber(r, 2, 6 + c / 50.0);
  }
  tools::SaveTable(geo);
}

struct Outcome {
  int exit_code = -1;
  std::string err;
};

class InterruptionTest : public ::testing::Test {
 protected:
  // The inputs and the files of a run that was left alone, made once.
  static void SetUpTestSuite() {
    testing_support::ScratchDir dir;
    WriteLargeInputs();
    inputs_ = new std::map<std::string, std::string>(Outputs("."));
    // The shortest of a few runs: on a busy machine a single run can take
    // so long that most signals would come after the end.
    run_time_ = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 3; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const Outcome clean = Finish(Start("."), dir.path() + "/err");
      run_time_ = std::min(run_time_, std::chrono::steady_clock::now() - start);
      ASSERT_EQ(clean.exit_code, 0) << clean.err;
    }
    clean_ = new std::map<std::string, std::string>(Outputs("."));
  }
  static void TearDownTestSuite() {
    delete inputs_;
    delete clean_;
  }

  // A fresh directory holding the inputs.
  std::string NewRunDirectory() {
    const std::string dir = scratch_.path() + "/run" + std::to_string(++runs_);
    fs::create_directory(dir);
    for (const auto& [name, bytes] : *inputs_) {
      testing_support::WriteFile(dir + "/" + name, bytes);
    }
    return dir;
  }

  static pid_t Start(const std::string& dir, const std::string& err_path = "/dev/null") {
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    testing_support::ProgramStart start;
    start.input = "3";
    start.err_path = err_path;
    const pid_t child = testing_support::StartProgram(ATLASRUN_BINARY, start);
    fs::current_path(previous);
    return child;
  }

  static Outcome Finish(pid_t child, const std::string& err_path = "") {
    Outcome outcome;
    outcome.exit_code = testing_support::WaitForProgram(child);
    if (!err_path.empty()) outcome.err = ReadFile(err_path);
    return outcome;
  }

  std::string ErrPath() const { return scratch_.path() + "/err"; }

  // Every file in `dir` is an input as it was (but for the bytes the run
  // changes), or a file of the clean run, whole; no temporary file.
  static void ExpectWholeFilesOrNone(const std::string& dir) {
    for (const auto& [name, bytes] : Outputs(dir)) {
      EXPECT_EQ(name.find("tmp-"), std::string::npos) << "left behind: " << name;
      if (name == "ti.dbf" || name == "temp2.dbf") {
        EXPECT_NO_THROW(platform::DbfFile::Parse(name, bytes)) << name;
        continue;
      }
      const auto clean = clean_->find(name);
      ASSERT_NE(clean, clean_->end()) << "not made by a clean run: " << name;
      EXPECT_TRUE(bytes == clean->second) << "differs from a clean run: " << name;
    }
  }

  static std::map<std::string, std::string>* inputs_;
  static std::map<std::string, std::string>* clean_;
  static std::chrono::steady_clock::duration run_time_;

 private:
  testing_support::ScratchDir scratch_;
  int runs_ = 0;
};

std::map<std::string, std::string>* InterruptionTest::inputs_ = nullptr;
std::map<std::string, std::string>* InterruptionTest::clean_ = nullptr;
std::chrono::steady_clock::duration InterruptionTest::run_time_{};

TEST_F(InterruptionTest, SignalAtAnyMomentLeavesWholeFilesOrNone) {
  int interrupted = 0;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (int part = 0; part < 8; ++part) {
      const auto delay = run_time_ * part / 8;
      SCOPED_TRACE("signal " + std::to_string(signal_number) + " after " +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
                   " ms");
      const std::string dir = NewRunDirectory();
      const pid_t child = Start(dir, ErrPath());
      std::this_thread::sleep_for(delay);
      kill(child, signal_number);
      const Outcome outcome = Finish(child, ErrPath());
      if (outcome.exit_code != 0) {
        EXPECT_EQ(outcome.exit_code, 128 + signal_number) << outcome.err;
        EXPECT_EQ(outcome.err.find("error"), std::string::npos) << outcome.err;
        ++interrupted;
      }
      ExpectWholeFilesOrNone(dir);
    }
  }
  EXPECT_GT(interrupted, 16) << "too few runs were interrupted to tell";
}

TEST_F(InterruptionTest, KilledRunLeavesNothingTheNextRunKeeps) {
  for (int part = 1; part < 8; part += 2) {
    SCOPED_TRACE("killed at part " + std::to_string(part) + " of 8");
    const std::string dir = NewRunDirectory();
    // A user's files, named like temporary files of other programs.
    std::ofstream(dir + "/coocc.dbf.tmp-4711") << "not ours";
    std::ofstream(dir + "/notes.tmp-1") << "not ours";
    const pid_t child = Start(dir);
    std::this_thread::sleep_for(run_time_ * part / 8);
    kill(child, SIGKILL);
    Finish(child);
    const Outcome again = Finish(Start(dir, ErrPath()), ErrPath());
    ASSERT_EQ(again.exit_code, 0) << again.err;
    for (const char* name : {"/coocc.dbf.tmp-4711", "/notes.tmp-1"}) {
      EXPECT_EQ(ReadFile(dir + name), "not ours") << name;
      fs::remove(dir + name);
    }
    std::map<std::string, std::string> after = Outputs(dir);
    for (const char* input : {"ti.dbf", "temp2.dbf", "words.dbf", "geo.dbf"}) {
      after.erase(input);
    }
    std::map<std::string, std::string> clean = *clean_;
    for (const char* input : {"ti.dbf", "temp2.dbf", "words.dbf", "geo.dbf"}) {
      clean.erase(input);
    }
    EXPECT_TRUE(after == clean) << "the second run's files differ from a clean run's";
  }
}

TEST_F(InterruptionTest, SecondRunInOneDirectoryStopsAtOnce) {
  int refused = 0;
  for (int trial = 0; trial < 4; ++trial) {
    const std::string dir = NewRunDirectory();
    const pid_t first = Start(dir, ErrPath() + "1");
    const pid_t second = Start(dir, ErrPath() + "2");
    const Outcome outcomes[] = {Finish(first, ErrPath() + "1"),
                                Finish(second, ErrPath() + "2")};
    for (const Outcome& outcome : outcomes) {
      if (outcome.exit_code == 0) continue;
      EXPECT_EQ(outcome.err,
                "atlasrun: error: another atlasrun is working in this directory\n");
      ++refused;
    }
    EXPECT_TRUE(outcomes[0].exit_code == 0 || outcomes[1].exit_code == 0);
    EXPECT_TRUE(Outputs(dir) == *clean_) << "the files differ from a clean run's";
  }
  EXPECT_GT(refused, 0) << "the runs never met";
}

// A pseudo-terminal pair: the program's side and the test's side.
struct PseudoTerminal {
  int master = -1;
  int terminal = -1;
  bool Open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    return terminal >= 0;
  }
  ~PseudoTerminal() {
    if (terminal >= 0) close(terminal);
    if (master >= 0) close(master);
  }
  tcflag_t LocalModes() const {
    struct termios t;
    tcgetattr(terminal, &t);
    return t.c_lflag & (ICANON | ECHO);
  }
  // Waits until the program reads the field in raw mode.
  bool AwaitPrompt() const {
    for (int i = 0; i < 10000 && LocalModes() != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return LocalModes() == 0;
  }
};

// Starts atlasrun with standard input on `terminal`, and standard output
// and error there too when `all_streams`.
pid_t StartOnTerminal(int terminal, bool all_streams) {
  const pid_t child = fork();
  if (child == 0) {
    dup2(terminal, STDIN_FILENO);
    const int out = all_streams ? terminal : open("/dev/null", O_WRONLY);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execl(ATLASRUN_BINARY, ATLASRUN_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// On a terminal, every signal that ends the run at the prompt leaves the
// terminal as it found it.
TEST(TerminalTest, SignalAtThePromptRestoresTheTerminal) {
  testing_support::ScratchDir dir;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    PseudoTerminal pty;
    if (!pty.Open()) GTEST_SKIP() << "no pseudo-terminal available";
    const pid_t child = StartOnTerminal(pty.terminal, false);
    ASSERT_TRUE(pty.AwaitPrompt()) << "the prompt never switched the terminal to raw mode";
    kill(child, signal_number);
    EXPECT_EQ(testing_support::WaitForProgram(child), 128 + signal_number);
    EXPECT_EQ(pty.LocalModes(), tcflag_t{ICANON | ECHO}) << "terminal left in raw mode";
  }
}

// An error after a progress line starts on a line of its own.
TEST(TerminalTest, ErrorStartsOnALineOfItsOwn) {
  testing_support::ScratchDir dir;
  WriteLargeInputs();
  // Place counts of one digit: the first window's counts do not fit.
  std::vector<platform::Field> words = tools::WordsFields();
  words[1].length = 1;
  testing_support::WriteTable("words", words, {});
  PseudoTerminal pty;
  if (!pty.Open()) GTEST_SKIP() << "no pseudo-terminal available";
  const pid_t child = StartOnTerminal(pty.terminal, true);
  ASSERT_TRUE(pty.AwaitPrompt());
  ASSERT_EQ(write(pty.master, "1", 1), 1);
  std::string screen;
  char buffer[4096];
  for (;;) {
    struct pollfd p = {pty.master, POLLIN, 0};
    if (poll(&p, 1, 20000) != 1) break;
    const ssize_t n = read(pty.master, buffer, sizeof buffer);
    if (n <= 0) break;
    screen.append(buffer, static_cast<size_t>(n));
    if (screen.find("atlasrun: error: ") != std::string::npos &&
        screen.back() == '\n') {
      break;
    }
  }
  EXPECT_EQ(testing_support::WaitForProgram(child), 1);
  EXPECT_NE(screen.find("Currently processing at year: 1990\r\natlasrun: error: words.dbf: "
                        "field WORDCOUNT (1) is too narrow for "),
            std::string::npos)
      << screen;
}

}  // namespace
