#include "platform/error.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>

#include "platform/console.h"
#include "platform/files.h"

namespace platform {
namespace {

void Report(const char* kind, const std::string& message) {
  Console::Standard().EndLine();
  std::fprintf(stderr, "atlasrun: %s: %s\n", kind, message.c_str());
  std::fflush(stderr);
}

// Set by the first ending signal: the process ends once, by that one.
std::atomic<bool> ending{false};

void OnSignal(int signal_number) {
  // A second ending signal that reaches another thread meanwhile waits
  // there for the first one to end the process.
  if (ending.exchange(true)) {
    for (;;) pause();
  }
  Console::RestoreTerminal();
  RemoveTempFilesNow();
  static const char kMessage[] = "\natlasrun: interrupted\n";
  ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
  (void)ignored;
  _exit(128 + signal_number);
}

}  // namespace

void Warn(const std::string& message) { Report("warning", message); }

int RunReportingErrors(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    Report("error", e.what());
  } catch (...) {
    Report("error", "unknown failure");
  }
  Console::RestoreTerminal();
  return 1;
}

void InstallSignalHandlers() {
  constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction action{};
  action.sa_handler = OnSignal;
  // A second ending signal waits while the handler runs in this thread.
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kEndingSignals) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : kEndingSignals) {
    sigaction(signal_number, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
