#include "platform/error.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/files.h"

namespace platform {
namespace {

void ReportError(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "atlasrun: error: %s\n", message.c_str());
  std::fflush(stderr);
}

// Runs `action`; returns the message of what it threw, or nothing.
std::optional<std::string> FailureOf(const std::function<void()>& action) {
  try {
    action();
    return std::nullopt;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

void OnInterrupt(int signal_number) {
  Console::RestoreTerminal();
  RemoveTempFilesNow();
  static const char kMessage[] = "\natlasrun: interrupted\n";
  ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
  (void)ignored;
  _exit(128 + signal_number);
}

}  // namespace

void Warn(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "atlasrun: warning: %s\n", message.c_str());
  std::fflush(stderr);
}

int RunReportingErrors(const std::function<int()>& body,
                       const std::function<void()>& cleanup) {
  int exit_code = 0;
  const std::optional<std::string> failure =
      FailureOf([&] { exit_code = body(); });
  if (!failure) return exit_code;
  ReportError(*failure);
  if (cleanup) {
    // The cleanup often retries the write that failed; the same error is
    // reported once.
    const std::optional<std::string> cleanup_failure = FailureOf(cleanup);
    if (cleanup_failure && *cleanup_failure != *failure) {
      ReportError(*cleanup_failure);
    }
  }
  Console::RestoreTerminal();
  return 1;
}

void InstallInterruptHandlers() {
  struct sigaction action{};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace platform
