// Files of the current directory: low-level handles, erasing, and the
// temporary files of atomic writes.
//
// The low-level functions return -1 for a handle that could not be opened;
// reads and writes on -1 do nothing. Erasing a missing file, or a pattern
// that matches nothing, is no error.
#ifndef ATLASRUN_PLATFORM_FILES_H_
#define ATLASRUN_PLATFORM_FILES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

int FileOpenRead(const std::string& name);
int FileCreate(const std::string& name);
// Bytes read (0 at end of file, -1 on failure or a bad handle).
long FileRead(int handle, char* buffer, size_t count);
// Bytes written (-1 on failure or a bad handle).
long FileWrite(int handle, const char* data, size_t count);
// 0, or -1 when the handle was bad or the close failed.
int FileClose(int handle);

bool FileExists(const std::string& name);
// Erases `name`; no error when it does not exist.
void EraseFile(const std::string& name);
// Erases every file of the current directory whose name matches `pattern`
// ('*' any run, '?' one character; letter case ignored), except those named
// in `keep` (letter case ignored).
void EraseMatching(const std::string& pattern,
                   const std::vector<std::string>& keep = {});

// The identity of file `path` as it stands: its device, inode, size and
// modification and status-change times (ns), as text; "" when the file is
// missing or its identity is ambiguous (see NoteFileWritten). A file that
// this process rewrites gets a new identity, so an identity seen again means
// the same contents, unless another program rewrote the file in place within
// one tick of the file system's clock.
std::string FileIdentityText(const std::string& path);
// Called for `path` just written anew by this process: makes its identity
// one that no file this process wrote or took the identity of before had. A
// reused inode number of a file of the same size written within the same
// clock tick would repeat an identity; such a file's modification time is
// moved on by nanoseconds, and where that fails its identity is ambiguous.
void NoteFileWritten(const std::string& path);

// Finds `name` in the current directory, letter case ignored when the exact
// name is missing; returns `name` itself when nothing matches.
std::string ResolveName(const std::string& name);

// Writes `bytes` to `path` through a temporary file in the same directory
// that is renamed over `path` when complete (then NoteFileWritten). Throws
// Error when it cannot.
void WriteFileAtomically(const std::string& path, const std::string& bytes);
// The same for contents given in pieces, written one after the other, so a
// large table is not first copied into one string.
void WriteFileAtomically(const std::string& path,
                         const std::vector<std::string_view>& pieces);

// Temporary files of writes in progress, removed by the signal handler when
// the run is interrupted.
void RegisterTempFile(const std::string& path);
void UnregisterTempFile(const std::string& path);
// Removes every registered temporary file (async-signal-safe).
void RemoveTempFilesNow();

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_FILES_H_
