// Errors, warnings and signals: how a run ends when it cannot go on.
//
// Every failure the program detects (a missing or malformed table, a field
// that a table lacks, a number that does not fit its field, a file that
// cannot be written, an allocation that fails) is thrown as one Error whose
// message is a single line naming what it is about: the file, and the field
// where there is one. An Error raised on another thread comes back to the
// thread that waits for that work as the same exception (platform/parallel.h,
// std::future). The program catches it once, at the top, in
// RunReportingErrors, which writes it on standard error, on a line of its
// own, and gives the exit code. The one stop on the way: the failure of a
// year window carries the warnings that the window gave, and the window loop
// writes them before it lets the error go on. Signals that end a run restore
// the terminal and remove the temporary files of writes in progress.
#ifndef ATLASRUN_PLATFORM_ERROR_H_
#define ATLASRUN_PLATFORM_ERROR_H_

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Runs `step` and returns what it returns; a failed allocation in it is
// thrown as the Error "not enough memory to <doing>".
template <typename Step>
auto WithMemoryFor(const std::string& doing, const Step& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw Error("not enough memory to " + doing);
  }
}

// Writes "atlasrun: warning: <message>" on standard error; the run goes on.
void Warn(const std::string& message);

// Runs `body` and returns its exit code. An exception ends it: its message
// is written on standard error as "atlasrun: error: <message>", the terminal
// is restored, and 1 is returned.
int RunReportingErrors(const std::function<int()>& body);

// Handles SIGINT, SIGTERM, SIGHUP and SIGQUIT: restores the terminal,
// removes the temporary files of writes in progress and ends the process
// with exit code 128 + the signal number; a second of these signals while
// the handler runs waits for it, so the process ends once, by the first. Ignores SIGXFSZ, so that a write
// past the file-size limit fails with an error that names the file, and
// SIGPIPE, so that a closed output stream does not end a run unreported.
void InstallSignalHandlers();

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_ERROR_H_
