// Runs a program of this project as a child process, the way a user's shell
// would: in the current directory, with a given standard input and its
// output streams sent to files. Whole-program tests start the child, may
// signal it while it runs, and then wait for its exit code.
#ifndef ATLASRUN_TESTS_PROGRAM_RUNNER_H_
#define ATLASRUN_TESTS_PROGRAM_RUNNER_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace testing_support {

// How a child program runs: the whole of its standard input, where its
// standard output and error go, the largest file it may write and the
// largest address space it may map. Writes past that size fail with EFBIG
// (SIGXFSZ is ignored in the child); allocations past that space fail. With
// `standard_descriptors_closed` the child starts with descriptors 0, 1 and 2
// closed, as a scheduler or a daemon may start it: it gets no input, and
// the output files stay empty.
struct ProgramStart {
  std::string input;
  std::string out_path = "/dev/null";
  std::string err_path = "/dev/null";
  rlim_t file_size_limit = RLIM_INFINITY;
  rlim_t address_space_limit = RLIM_INFINITY;
  bool standard_descriptors_closed = false;
};

// Starts the program at path `program` in the current directory and writes
// its standard input. Returns the child's process id, or -1 with
// a test failure when it cannot be started.
inline pid_t StartProgram(const char* program, const ProgramStart& start) {
  int input[2];
  if (pipe(input) != 0) {
    ADD_FAILURE() << "pipe failed";
    return -1;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    close(input[0]);
    close(input[1]);
    const int out = open(start.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(start.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (start.standard_descriptors_closed) {
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, out, err}) close(fd);
    }
    if (start.file_size_limit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{start.file_size_limit, start.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (start.address_space_limit != RLIM_INFINITY) {
      const rlimit limit{start.address_space_limit, start.address_space_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  // A child that ends before reading all of its input must not take the
  // test process with it.
  signal(SIGPIPE, SIG_IGN);
  if (child < 0) {
    close(input[1]);
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  if (!start.input.empty() && !start.standard_descriptors_closed) {
    const ssize_t written = write(input[1], start.input.data(), start.input.size());
    EXPECT_EQ(written, static_cast<ssize_t>(start.input.size()));
  }
  close(input[1]);
  return child;
}

// Waits for `child` at most two minutes; a child that takes longer is
// killed and fails the test. Returns its exit code, 128 + the signal when a
// signal ended it, or -1.
inline int WaitForProgram(pid_t child) {
  if (child < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the run did not end";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The id of a process that has ended: a child that exits at once, reaped.
// (Until the system hands the id to a new process, none has it.)
inline pid_t EndedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  if (child > 0) waitpid(child, nullptr, 0);
  return child;
}

}  // namespace testing_support

#endif  // ATLASRUN_TESTS_PROGRAM_RUNNER_H_
