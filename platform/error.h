// Errors of the table runtime, and their default handling.
//
// Every failure the runtime detects (a missing or malformed table, an unknown
// field, a number that does not fit its field, a refused replacement, a file
// that cannot be written) is thrown as one `Error` whose message is a single
// line naming the operation, the file and the field involved. The program
// catches it once, at the top, in RunReportingErrors, which reports it,
// closes the tables and restores the terminal.
#ifndef ATLASRUN_PLATFORM_ERROR_H_
#define ATLASRUN_PLATFORM_ERROR_H_

#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Writes "atlasrun: warning: <message>" on standard error; the run goes on.
void Warn(const std::string& message);

// Runs `body` and returns its exit code. An Error (or any other exception)
// is written on standard error as "atlasrun: error: <message>", then
// `cleanup` runs (an error of its own is reported too, unless it repeats the
// first one), the terminal is restored, and 1 is returned.
int RunReportingErrors(const std::function<int()>& body,
                       const std::function<void()>& cleanup);

// Handles SIGINT and SIGTERM: restores the terminal, removes the temporary
// files of writes in progress (so every table on disk stays complete), and
// ends the process with exit code 128 + the signal number.
void InstallInterruptHandlers();

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_ERROR_H_
