#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include "platform/error.h"

namespace platform {
namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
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

std::string TempPathFor(const std::string& path) {
  return path + ".tmp-" + std::to_string(getpid());
}

// The registry of temporary files lives in fixed static storage, so that the
// signal handler can walk it without allocating. A slot's path is complete
// before its flag is set, and the flag is cleared before the path changes.
constexpr int kMaxTempFiles = 16;
constexpr size_t kMaxTempPathLength = 1024;
char temp_paths[kMaxTempFiles][kMaxTempPathLength];
volatile std::sig_atomic_t temp_in_use[kMaxTempFiles];

// What must differ between two versions of a file for their identities to
// differ.
using IdentityCore = std::tuple<uint64_t, uint64_t, int64_t, int64_t>;

IdentityCore CoreOf(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev),
          static_cast<uint64_t>(info.st_ino),
          static_cast<int64_t>(info.st_size),
          int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

// The identities this process has handed out or written; those that two
// versions of a file came to share are ambiguous.
struct Identities {
  std::set<IdentityCore> seen;
  std::set<IdentityCore> ambiguous;
};

Identities& KnownIdentities() {
  static Identities identities;
  return identities;
}

}  // namespace

std::string FileIdentityText(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return "";
  Identities& known = KnownIdentities();
  const IdentityCore core = CoreOf(info);
  if (known.ambiguous.count(core) != 0) return "";
  known.seen.insert(core);
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) +
         ":" + std::to_string(info.st_size) + ":" +
         std::to_string(std::get<3>(core)) + ":" +
         std::to_string(int64_t{info.st_ctim.tv_sec} * 1000000000 +
                        info.st_ctim.tv_nsec);
}

void NoteFileWritten(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return;
  Identities& known = KnownIdentities();
  IdentityCore core = CoreOf(info);
  while (known.seen.count(core) != 0) {
    timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    if (++times[1].tv_nsec == 1000000000) {
      times[1].tv_nsec = 0;
      ++times[1].tv_sec;
    }
    const IdentityCore before = core;
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 ||
        stat(path.c_str(), &info) != 0 || (core = CoreOf(info)) <= before) {
      known.ambiguous.insert(before);
      return;
    }
  }
  known.seen.insert(core);
}

int FileOpenRead(const std::string& name) {
  return open(name.c_str(), O_RDONLY | O_CLOEXEC);
}

int FileCreate(const std::string& name) {
  return open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

long FileRead(int handle, char* buffer, size_t count) {
  if (handle < 0) return -1;
  size_t done = 0;
  while (done < count) {
    ssize_t got = read(handle, buffer + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

long FileWrite(int handle, const char* data, size_t count) {
  if (handle < 0) return -1;
  size_t done = 0;
  while (done < count) {
    ssize_t put = write(handle, data + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    done += static_cast<size_t>(put);
  }
  return static_cast<long>(done);
}

int FileClose(int handle) {
  if (handle < 0) return -1;
  return close(handle) == 0 ? 0 : -1;
}

bool FileExists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0;
}

void EraseFile(const std::string& name) { unlink(name.c_str()); }

void EraseMatching(const std::string& pattern,
                   const std::vector<std::string>& keep) {
  for (const std::string& name : ListDirectory(".")) {
    if (!MatchesPattern(pattern, name)) continue;
    bool kept = std::any_of(keep.begin(), keep.end(), [&](const std::string& k) {
      return EqualsIgnoreCase(k, name);
    });
    if (!kept) EraseFile(name);
  }
}

std::string ResolveName(const std::string& name) {
  if (FileExists(name)) return name;
  size_t slash = name.rfind('/');
  std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  for (const std::string& entry : ListDirectory(dir.empty() ? "." : dir)) {
    if (EqualsIgnoreCase(entry, base)) return dir + entry;
  }
  return name;
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
  WriteFileAtomically(path, std::vector<std::string_view>{bytes});
}

void WriteFileAtomically(const std::string& path,
                         const std::vector<std::string_view>& pieces) {
  std::string temp = TempPathFor(path);
  RegisterTempFile(temp);
  auto fail = [&](int handle) {
    std::string reason = std::strerror(errno);
    if (handle >= 0) close(handle);
    unlink(temp.c_str());
    UnregisterTempFile(temp);
    throw Error("cannot write " + path + ": " + reason);
  };
  int handle = FileCreate(temp);
  if (handle < 0) fail(handle);
  for (std::string_view piece : pieces) {
    if (FileWrite(handle, piece.data(), piece.size()) < 0) fail(handle);
  }
  if (close(handle) != 0) fail(-1);
  if (rename(temp.c_str(), path.c_str()) != 0) fail(-1);
  UnregisterTempFile(temp);
  NoteFileWritten(path);
}

void RegisterTempFile(const std::string& path) {
  if (path.size() >= kMaxTempPathLength) {
    throw Error("temporary file name too long: " + path);
  }
  for (int i = 0; i < kMaxTempFiles; ++i) {
    if (temp_in_use[i]) continue;
    std::memcpy(temp_paths[i], path.c_str(), path.size() + 1);
    temp_in_use[i] = 1;
    return;
  }
  throw Error("too many files being written at once: " + path);
}

void UnregisterTempFile(const std::string& path) {
  for (int i = 0; i < kMaxTempFiles; ++i) {
    if (temp_in_use[i] && path == temp_paths[i]) {
      temp_in_use[i] = 0;
      return;
    }
  }
}

void RemoveTempFilesNow() {
  for (int i = 0; i < kMaxTempFiles; ++i) {
    if (temp_in_use[i]) unlink(temp_paths[i]);
  }
}

}  // namespace platform
