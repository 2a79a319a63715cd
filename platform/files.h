// Files of the working directory: reading, the one writer, erasing, and the
// lock that keeps two runs out of one directory.
//
// Every file the program writes goes through AtomicFile: its bytes go to a
// temporary file beside it, which is renamed over the name only when it is
// complete, so a name holds either its old file or the whole new one, never
// part of it. The new file keeps the mode of the file it replaces, and its
// owner and group as far as this user may give them (root, or the owner);
// a name that is a symbolic link is written through (its target is
// replaced, the link stays). A durable write is also flushed to disk, with
// its directory, before the old file goes: for the user's own tables, which
// cannot be made again. Temporary files are registered, so that a signal
// handler can remove them, and carry a mark by which a later run finds those
// that a killed run left behind.
#ifndef ATLASRUN_PLATFORM_FILES_H_
#define ATLASRUN_PLATFORM_FILES_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Which file a name stood for, and in what state: the device and inode that
// make it that file, its size and the time it was last written. A file whose
// identity is unchanged was neither replaced nor written since.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_seconds = 0;
  int64_t modified_nanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
};

// A regular file opened for reading at any offset. A name that stands for
// anything else (a FIFO, a device, a directory, a socket) is refused before
// it is opened, as opening some of them blocks or acts on a device.
class InputFile {
 public:
  // Opens `path`. Throws Error "cannot read <path>: <reason>", or
  // "<path>: not a regular file but a FIFO" (a character device, a block
  // device, a directory, a socket).
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& path() const { return path_; }
  const FileIdentity& identity() const { return identity_; }
  uint64_t size() const { return identity_.size; }

  // Throws Error "<path> changed while atlasrun was running" unless the file
  // is still `expected`, as read or written earlier.
  void RequireIdentity(const FileIdentity& expected) const;
  // Reads `count` bytes at `offset`, within the size the file had when it
  // was opened, into `data`. A file that ends before them changed while it
  // was read: the Error of RequireIdentity.
  void ReadAt(uint64_t offset, char* data, size_t count) const;

 private:
  std::string path_;
  int fd_ = -1;
  FileIdentity identity_;
};

// Finds `name` in the current directory, letter case ignored when the exact
// name is missing; returns `name` itself when nothing matches.
std::string ResolveName(const std::string& name);

bool FileExists(const std::string& name);
// Erases `name`; no error when it does not exist.
void EraseFile(const std::string& name);
// Erases every file of the current directory whose name matches `pattern`
// ('*' any run, '?' one character; letter case ignored; a pattern ending
// in ".*" also matches names without an extension), except those named in
// `keep` (letter case ignored) and the files that those names are (the
// target of a link named there stays too).
void EraseMatching(const std::string& pattern,
                   const std::vector<std::string>& keep = {});

// Files known by identity: device and inode, after links. A name is one of
// them when it reaches that file by any path (a symbolic link to it, a
// second hard link). Each name is looked up once.
class FileSet {
 public:
  // The files that `names` are; a name that does not exist adds none.
  explicit FileSet(const std::vector<std::string>& names);
  // The position in `names` of the file that `name` is; -1 when it is none
  // of them or does not exist.
  int Find(const std::string& name) const;

 private:
  struct Identity {
    dev_t device;
    ino_t inode;
    int position;
  };
  std::vector<Identity> files_;
};

// Whether this user may replace file `name` (through a symbolic link, its
// target): the file is writable and its directory takes a new file. Returns
// "" when it may, or the reason why not.
std::string WhyNotReplaceable(const std::string& name);

enum class Durability {
  kReplaceable,  // an output the program can write again
  kDurable,      // a table of the user's: on disk before the old one goes
};

class AtomicFile {
 public:
  // Starts the new file `name`. Throws Error "cannot create <name>: ...".
  AtomicFile(const std::string& name, Durability durability);
  // Abandons an uncommitted file: the temporary file goes.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& name() const { return name_; }

  // Appends `bytes`; they reach the file in writes of about 1 MiB.
  void Append(std::string_view bytes);
  // Passes what Append holds back to the file.
  void Flush();
  // Writes `bytes` at `offset`, at once (after Flush, when Append holds
  // bytes back).
  void WriteAt(uint64_t offset, std::string_view bytes);
  // Completes the file and puts it in place of `name`; returns the identity
  // of the new file. Throws Error "cannot write <name>: <reason>".
  FileIdentity Commit();
  // Commit, but only while the file that the new one replaces is still
  // `replaced`; otherwise nothing is replaced and the Error is "<name>
  // changed while atlasrun was running".
  FileIdentity CommitReplacing(const FileIdentity& replaced);

 private:
  [[noreturn]] void Fail(const char* action, int error);
  FileIdentity Complete(const FileIdentity* replaced);

  std::string name_;     // as the program names it
  std::string target_;   // the file that is replaced: `name_`, or its link's target
  std::string temp_;
  Durability durability_;
  int slot_ = -1;  // in the registry of temporary files, while `temp_` exists
  int fd_ = -1;
  std::string buffer_;
  uint64_t appended_at_ = 0;  // where the next Append goes
};

// Writes a whole file through an AtomicFile.
void WriteWholeFile(const std::string& name,
                    const std::vector<std::string_view>& pieces,
                    Durability durability = Durability::kReplaceable);

// Removes the temporary files that runs of this program left when they were
// killed: files named "<name>.atlasrun-tmp-<pid>" where no process has that
// pid any more, in the current directory and in the directories of the
// files that the symbolic links among `tables` lead to (where a write
// through such a link puts its temporary file). Reads no table. Call while
// holding the directory lock.
void RemoveStaleTempFiles(const std::vector<std::string>& tables);

// Takes the exclusive lock of the current directory, held until the process
// ends, however it ends. Returns false when another process holds it.
// Throws Error when the directory cannot be opened.
bool LockWorkingDirectory();

// Removes every temporary file of a write in progress, once the files being
// created at that moment exist, and lets no new one start; for the handler
// of a signal that ends the process (async-signal-safe).
void RemoveTempFilesNow();

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_FILES_H_
