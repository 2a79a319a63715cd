#include "platform/error.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "platform/console.h"
#include "platform/files.h"

namespace platform {
namespace {

void ReportError(const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "atlasrun: error: %s\n", message);
  std::fflush(stderr);
}

// Runs `action`, reporting whatever it throws; returns whether it threw.
bool RunReporting(const std::function<void()>& action) {
  try {
    action();
    return false;
  } catch (const std::exception& e) {
    ReportError(e.what());
  } catch (...) {
    ReportError("unknown failure");
  }
  return true;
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
  if (!RunReporting([&] { exit_code = body(); })) return exit_code;
  if (cleanup) RunReporting(cleanup);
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
