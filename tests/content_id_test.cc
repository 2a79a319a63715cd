#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/dbf_file.h"
#include "platform/files.h"
#include "platform/table.h"
#include "tests/scratch_dir.h"

namespace platform {
namespace {

int64_t ModifiedNs(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
}

TEST(FileIdentityTest, ChangesWithEveryWriteAndOnlyThen) {
  testing_support::ScratchDir dir;
  EXPECT_EQ(FileIdentityText("missing"), "");

  WriteFileAtomically("f", "abc");
  const std::string first = FileIdentityText("f");
  EXPECT_NE(first, "");
  EXPECT_EQ(FileIdentityText("f"), first);
  // The same bytes written again are another version of the file.
  WriteFileAtomically("f", "abc");
  EXPECT_NE(FileIdentityText("f"), first);

  // A file rewritten in place with its old size and time, as a reused inode
  // written within one clock tick would be: noting the write moves the time
  // on, so the identity seen before does not come back.
  const int64_t modified = ModifiedNs("f");
  std::ofstream("f", std::ios::binary | std::ios::trunc) << "xyz";
  struct stat info {};
  ASSERT_EQ(stat("f", &info), 0);
  timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  times[1].tv_sec = static_cast<time_t>(modified / 1000000000);
  times[1].tv_nsec = static_cast<long>(modified % 1000000000);
  ASSERT_EQ(utimensat(AT_FDCWD, "f", times, 0), 0);
  ASSERT_EQ(ModifiedNs("f"), modified);
  NoteFileWritten("f");
  EXPECT_NE(ModifiedNs("f"), modified);
}

// A table's content id names its file's version while the records are the
// file's; a change gives the records a name of their own until the next
// change.
TEST(ContentIdTest, FollowsTheTableFile) {
  testing_support::ScratchDir dir;
  const Layout layout = MakeLayout("t", {Field{"W", 'C', 2, 0, 0}});
  auto created = Table::Create("t", layout);
  EXPECT_NE(created->content_id(), "");
  EXPECT_EQ(created->content_id(), FileIdentityText("t.dbf"));
  const std::string empty_file = created->content_id();
  created->AppendBlank();
  const std::string in_memory = created->content_id();
  EXPECT_NE(in_memory, empty_file);
  EXPECT_EQ(created->content_id(), in_memory);
  created->AppendBlank();
  EXPECT_NE(created->content_id(), in_memory);
  created->Save();
  EXPECT_NE(created->content_id(), "");
  EXPECT_NE(created->content_id(), empty_file);
  const std::string saved = created->content_id();

  struct Case {
    const char* what;
    void (*change)(Table&);
    bool keeps_id;
  };
  const Case cases[] = {
      {"no change", [](Table&) {}, true},
      {"a store of the same value", [](Table& t) { t.SetText(1, 0, ""); },
       true},
      {"a store", [](Table& t) { t.SetText(1, 0, "x"); }, false},
      {"a blank store", [](Table& t) { t.SetBlank(1, 0); }, true},
      {"a deleted flag", [](Table& t) { t.SetDeleted(1, true); }, false},
      {"an append", [](Table& t) { t.AppendBlank(); }, false},
  };
  for (const Case& c : cases) {
    auto table = Table::Open("t");
    EXPECT_EQ(table->content_id(), saved) << c.what;
    c.change(*table);
    EXPECT_EQ(table->content_id() == saved, c.keeps_id) << c.what;
  }
}

}  // namespace
}  // namespace platform
