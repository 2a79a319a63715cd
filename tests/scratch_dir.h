// A fresh temporary directory that a test works in: created and entered on
// construction, left and removed on destruction. A test fixture holds one as
// its first member, so that the directory outlives the fixture's other
// members; construction throws when no directory can be made.
#ifndef ATLASRUN_TESTS_SCRATCH_DIR_H_
#define ATLASRUN_TESTS_SCRATCH_DIR_H_

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

class ScratchDir {
 public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "atlasrun-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::string path_;
};

}  // namespace testing_support

#endif  // ATLASRUN_TESTS_SCRATCH_DIR_H_
