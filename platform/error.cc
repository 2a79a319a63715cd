#include "platform/error.h"

#include <signal.h>
#include <unistd.h>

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

void OnSignal(int signal_number) {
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
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaction(signal_number, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
