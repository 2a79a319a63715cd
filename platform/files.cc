#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/error.h"
#include "platform/value.h"

namespace platform {
namespace {

constexpr size_t kWriteChunk = size_t{1} << 20;
constexpr char kTempMark[] = ".atlasrun-tmp-";

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// Wildcard match, letter case ignored: '*' matches any run of characters,
// '?' exactly one. On a mismatch after a '*', the '*' takes one more
// character and matching resumes.
bool MatchesWildcards(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// As on the systems the tables come from, a pattern ending in ".*" also
// matches names without an extension: "wftem*.*" matches "wftem1".
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  if (MatchesWildcards(pattern, name)) return true;
  const bool any_extension = pattern.size() >= 2 &&
                             pattern.substr(pattern.size() - 2) == ".*";
  return any_extension && name.find('.') == std::string_view::npos &&
         MatchesWildcards(pattern.substr(0, pattern.size() - 2), name);
}

// Names of the entries of directory `dir`, "." and ".." left out.
std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return names;
  while (dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(handle);
  std::sort(names.begin(), names.end());
  return names;
}

// The process that made temporary file `name` of this program
// ("<name>.atlasrun-tmp-<pid>", the pid as this program writes it), or 0
// when `name` is not one.
pid_t TempFileOwner(std::string_view name) {
  const size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  const std::string_view digits = name.substr(mark + sizeof(kTempMark) - 1);
  if (!AllDigits(digits) || digits.front() == '0') return 0;
  pid_t pid = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  return result.ec == std::errc() ? pid : 0;
}

// Whether process `pid` may still be running: it is this one, or kill finds
// it (a process of another user included). Only ESRCH says it has ended.
bool ProcessLives(pid_t pid) {
  return pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that writing `name` replaces: the target of a symbolic link
// (followed link by link, so a target that does not exist yet is made), or
// the name itself.
std::string ReplacedFile(const std::string& name) {
  std::string path = name;
  for (int links = 0; links < 40; ++links) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof(target) - 1);
    if (length <= 0) return path;
    const std::string next(target, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    path = next.front() == '/' || slash == std::string::npos
               ? next
               : path.substr(0, slash + 1) + next;
  }
  return path;
}

// The registry of temporary files lives in fixed static storage and takes
// no lock, so that the signal handler can walk it without allocating or
// waiting. A slot is free, claimed while its owner writes the path, or in
// use; each writer keeps the slot it claimed until its file is gone, and the
// handler removes the files of the slots in use.
constexpr int kMaxTempFiles = 16;
constexpr size_t kMaxTempPathLength = PATH_MAX;
enum SlotState : int { kFree, kClaimed, kInUse };
char temp_paths[kMaxTempFiles][kMaxTempPathLength];
std::atomic<int> temp_slots[kMaxTempFiles];

// A signal handler that removes the temporary files must not miss one that
// another thread is creating at that moment: creations count themselves in
// `creating` (with the ending signals blocked in their thread, so that the
// handler never waits for its own thread), and once `exiting` is set no
// creation starts and the handler waits for those under way. Both are
// sequentially consistent: of a creation that counts itself and then looks
// at `exiting`, and the handler that sets `exiting` and then looks at
// `creating`, at least one sees the other. The counted section neither
// allocates nor throws, since the handler may have interrupted a thread
// that holds the allocator's lock.
std::atomic<int> creating{0};
std::atomic<bool> exiting{false};

// Blocks the signals that end a run in this thread while it lives.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      sigaddset(&ending, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &ending, &previous_);
  }
  ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// Claims a free slot for `path` (shorter than kMaxTempPathLength) and
// publishes it as in use; returns the slot, or -1 when every slot is taken.
int RegisterTempFile(const std::string& path) {
  for (int i = 0; i < kMaxTempFiles; ++i) {
    int free = kFree;
    if (!temp_slots[i].compare_exchange_strong(free, kClaimed, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
      continue;
    }
    std::memcpy(temp_paths[i], path.c_str(), path.size() + 1);
    // The handler that sees the slot in use sees the whole path.
    temp_slots[i].store(kInUse, std::memory_order_release);
    return i;
  }
  return -1;
}

// Frees `slot`, once its file is removed or renamed.
void UnregisterTempFile(int slot) { temp_slots[slot].store(kFree, std::memory_order_release); }

// A temporary file as CreateTempFile leaves it: its slot and descriptor,
// or -1 for both and the errno of the failure (0: no free slot).
struct CreatedTempFile {
  int slot = -1;
  int fd = -1;
  int error = 0;
};

// Registers and creates temporary file `path` in the section counted for
// the signal handler.
CreatedTempFile CreateTempFile(const std::string& path) {
  const EndingSignalsBlocked blocked;
  creating.fetch_add(1);
  if (exiting.load()) {
    creating.fetch_sub(1);
    for (;;) pause();  // the handler is ending the process
  }
  CreatedTempFile created;
  created.slot = RegisterTempFile(path);
  if (created.slot >= 0) {
    created.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (created.fd < 0) {
      created.error = errno;
      UnregisterTempFile(created.slot);
      created.slot = -1;
    }
  }
  creating.fetch_sub(1);
  return created;
}

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
          static_cast<uint64_t>(info.st_size), static_cast<int64_t>(info.st_mtim.tv_sec),
          static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

std::string ChangedWhileRunning(const std::string& name) {
  return name + " changed while atlasrun was running";
}

// What a file that is not a regular file is, for a message.
const char* KindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

void RequireRegularFile(const std::string& path, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) {
    throw Error(path + ": not a regular file but " + KindOfFile(info.st_mode));
  }
}

// Flushes directory `dir` to disk, so that a rename in it survives a crash.
int SyncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return result;
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
  auto fail = [&path](int error) {
    throw Error("cannot read " + path + ": " + std::strerror(error));
  };
  struct stat info;
  if (stat(path.c_str(), &info) != 0) fail(errno);
  RequireRegularFile(path, info);
  // O_NONBLOCK: should the name stand for a FIFO by now, opening it does
  // not wait for a writer; fstat refuses it then.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail(errno);
  const int error = fstat(fd, &info) == 0 ? 0 : errno;
  if (error != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    if (error != 0) fail(error);
    RequireRegularFile(path, info);
  }
  fd_ = fd;
  identity_ = IdentityOf(info);
}

InputFile::~InputFile() { close(fd_); }

void InputFile::RequireIdentity(const FileIdentity& expected) const {
  if (identity_ != expected) throw Error(ChangedWhileRunning(path_));
}

void InputFile::ReadAt(uint64_t offset, char* data, size_t count) const {
  while (count > 0) {
    const ssize_t got = pread(fd_, data, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error("cannot read " + path_ + ": " + std::strerror(errno));
    if (got == 0) throw Error(ChangedWhileRunning(path_));
    data += got;
    count -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
}

std::string ResolveName(const std::string& name) {
  if (FileExists(name)) return name;
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  for (const std::string& entry : ListDirectory(dir.empty() ? "." : dir)) {
    if (EqualsIgnoreCase(entry, base)) return dir + entry;
  }
  return name;
}

bool FileExists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0;
}

void EraseFile(const std::string& name) { unlink(name.c_str()); }

FileSet::FileSet(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    struct stat info;
    if (stat(names[i].c_str(), &info) == 0) {
      files_.push_back({info.st_dev, info.st_ino, static_cast<int>(i)});
    }
  }
}

int FileSet::Find(const std::string& name) const {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) return -1;
  for (const Identity& file : files_) {
    if (file.device == info.st_dev && file.inode == info.st_ino) return file.position;
  }
  return -1;
}

void EraseMatching(const std::string& pattern, const std::vector<std::string>& keep) {
  const FileSet kept_files(keep);
  for (const std::string& name : ListDirectory(".")) {
    if (!MatchesPattern(pattern, name)) continue;
    if (std::any_of(keep.begin(), keep.end(),
                    [&](const std::string& k) { return EqualsIgnoreCase(k, name); })) {
      continue;
    }
    if (kept_files.Find(name) < 0) EraseFile(name);
  }
}

std::string WhyNotReplaceable(const std::string& name) {
  const std::string target = ReplacedFile(name);
  struct stat info;
  if (stat(target.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  // Root may write any file, but a file that no one may write is one its
  // owner meant to keep as it is.
  if ((info.st_mode & 0222) == 0) return "read-only";
  if (access(target.c_str(), W_OK) != 0) return std::strerror(errno);
  if (geteuid() != 0 && info.st_uid != geteuid()) {
    return "owned by another user (uid " + std::to_string(info.st_uid) +
           "); a new file in its place would be yours";
  }
  const std::string dir = DirectoryOf(target);
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    return "its directory " + dir + " takes no new file: " + std::strerror(errno);
  }
  return "";
}

AtomicFile::AtomicFile(const std::string& name, Durability durability)
    : name_(name),
      target_(ReplacedFile(name)),
      temp_(target_ + kTempMark + std::to_string(getpid())),
      durability_(durability) {
  if (temp_.size() >= kMaxTempPathLength) {
    throw Error("cannot create " + temp_ + ": name too long");
  }
  const CreatedTempFile created = CreateTempFile(temp_);
  if (created.slot < 0 && created.error == 0) {
    throw Error("cannot create " + temp_ + ": too many files written at once");
  }
  if (created.slot < 0) {
    throw Error("cannot create " + name_ + ": " + std::strerror(created.error));
  }
  slot_ = created.slot;
  fd_ = created.fd;
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) close(fd_);
  if (slot_ >= 0) {
    unlink(temp_.c_str());
    UnregisterTempFile(slot_);
  }
}

void AtomicFile::Fail(const char* action, int error) {
  throw Error(std::string("cannot ") + action + " " + name_ + ": " +
              std::strerror(error));
}

void AtomicFile::Append(std::string_view bytes) {
  if (buffer_.empty() && bytes.size() >= kWriteChunk) {
    WriteAt(appended_at_, bytes);
    appended_at_ += bytes.size();
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kWriteChunk) Flush();
}

void AtomicFile::Flush() {
  WriteAt(appended_at_, buffer_);
  appended_at_ += buffer_.size();
  buffer_.clear();
}

void AtomicFile::WriteAt(uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t count = std::min(bytes.size(), kWriteChunk);
    const ssize_t put =
        pwrite(fd_, bytes.data(), count, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail("write", put < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<size_t>(put));
    offset += static_cast<uint64_t>(put);
  }
}

FileIdentity AtomicFile::Commit() { return Complete(nullptr); }

FileIdentity AtomicFile::CommitReplacing(const FileIdentity& replaced) {
  return Complete(&replaced);
}

FileIdentity AtomicFile::Complete(const FileIdentity* replaced) {
  Flush();
  struct stat old;
  if (stat(target_.c_str(), &old) == 0) {
    // The owner can be kept only by root, or where it is this user already;
    // the group where this user belongs to it.
    if (fchown(fd_, old.st_uid, old.st_gid) != 0) {
      (void)!fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    }
    if (fchmod(fd_, old.st_mode & 07777) != 0) Fail("write", errno);
  }
  if (durability_ == Durability::kDurable && fsync(fd_) != 0) Fail("write", errno);
  struct stat written;
  if (fstat(fd_, &written) != 0) Fail("write", errno);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) Fail("write", errno);
  // As late as can be: the file in place is looked at just before the new
  // one takes its place.
  if (replaced != nullptr &&
      (stat(target_.c_str(), &old) != 0 || IdentityOf(old) != *replaced)) {
    throw Error(ChangedWhileRunning(name_));
  }
  if (rename(temp_.c_str(), target_.c_str()) != 0) Fail("write", errno);
  UnregisterTempFile(slot_);
  slot_ = -1;
  if (durability_ == Durability::kDurable) {
    if (const int error = SyncDirectory(DirectoryOf(target_)); error != 0) {
      Fail("write", error);
    }
  }
  return IdentityOf(written);
}

void WriteWholeFile(const std::string& name,
                    const std::vector<std::string_view>& pieces,
                    Durability durability) {
  AtomicFile file(name, durability);
  for (std::string_view piece : pieces) file.Append(piece);
  file.Commit();
}

void RemoveStaleTempFiles(const std::vector<std::string>& tables) {
  std::vector<std::string> dirs = {"."};
  for (const std::string& table : tables) {
    const std::string dir = DirectoryOf(ReplacedFile(table));
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  for (const std::string& dir : dirs) {
    for (const std::string& name : ListDirectory(dir)) {
      const pid_t owner = TempFileOwner(name);
      if (owner > 0 && !ProcessLives(owner)) EraseFile(dir + "/" + name);
    }
  }
}

bool LockWorkingDirectory() {
  static int fd = -1;
  if (fd < 0) fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    throw Error(std::string("cannot open the working directory: ") +
                std::strerror(errno));
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  throw Error(std::string("cannot lock the working directory: ") +
              std::strerror(errno));
}

void RemoveTempFilesNow() {
  exiting.store(true);
  while (creating.load() > 0) {
  }
  for (int i = 0; i < kMaxTempFiles; ++i) {
    if (temp_slots[i].load(std::memory_order_acquire) == kInUse) unlink(temp_paths[i]);
  }
}

}  // namespace platform
