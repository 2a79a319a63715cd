#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/error.h"
#include "tests/scratch_dir.h"

namespace platform {
namespace {

// Each test works in a fresh directory of its own.
class FilesTest : public ::testing::Test {
 protected:
  testing_support::ScratchDir scratch_;

  static void Touch(const std::string& name, const std::string& bytes = "x") {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string Slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FilesTest, HandlesReadWriteAndFailQuietlyWhenBad) {
  int out = FileCreate("data.txt");
  ASSERT_GE(out, 0);
  EXPECT_EQ(FileWrite(out, "hello world", 11), 11);
  EXPECT_EQ(FileClose(out), 0);

  int in = FileOpenRead("data.txt");
  ASSERT_GE(in, 0);
  char buffer[8];
  EXPECT_EQ(FileRead(in, buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "hello wo");
  EXPECT_EQ(FileRead(in, buffer, 8), 3);
  EXPECT_EQ(FileRead(in, buffer, 8), 0);
  EXPECT_EQ(FileClose(in), 0);

  // Creating empties an existing file.
  FileClose(FileCreate("data.txt"));
  EXPECT_EQ(Slurp("data.txt"), "");

  EXPECT_EQ(FileOpenRead("missing.txt"), -1);
  EXPECT_EQ(FileCreate("no_dir/x.txt"), -1);
  EXPECT_EQ(FileRead(-1, buffer, 8), -1);
  EXPECT_EQ(FileWrite(-1, "x", 1), -1);
  EXPECT_EQ(FileClose(-1), -1);
}

TEST_F(FilesTest, EraseFileIgnoresMissingFiles) {
  Touch("a.txt");
  EraseFile("a.txt");
  EXPECT_FALSE(FileExists("a.txt"));
  EraseFile("a.txt");
}

TEST_F(FilesTest, EraseMatchingUsesWildcardsIgnoringCaseAndKeepsNamedFiles) {
  for (const char* name : {"temp.dbf", "temp2.dbf", "TEMP2A.DBF", "temp2a.idx",
                           "tempest.txt", "mytemp.dbf", "wftem1.x", "WFTEMP.ABC",
                           "wftem", "geo.dbf"}) {
    Touch(name);
  }
  EraseMatching("temp*.dbf", {"TEMP2.dbf"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"WFTEMP.ABC", "geo.dbf", "mytemp.dbf",
                                               "temp2.dbf", "temp2a.idx",
                                               "tempest.txt", "wftem", "wftem1.x"}));
  EraseMatching("wftem*.*");  // ".*" also takes names without an extension
  EXPECT_EQ(Names(), (std::vector<std::string>{"geo.dbf", "mytemp.dbf", "temp2.dbf",
                                               "temp2a.idx", "tempest.txt"}));
  EraseMatching("temp?a.*");
  EraseMatching("nothing*");
  EXPECT_EQ(Names(), (std::vector<std::string>{"geo.dbf", "mytemp.dbf", "temp2.dbf",
                                               "tempest.txt"}));
  EraseMatching("*");
  EXPECT_TRUE(Names().empty());
}

TEST_F(FilesTest, ResolveNamePrefersTheExactNameThenAnyCase) {
  Touch("GEO.DBF");
  EXPECT_EQ(ResolveName("geo.dbf"), "GEO.DBF");
  Touch("geo.dbf");
  EXPECT_EQ(ResolveName("geo.dbf"), "geo.dbf");
  EXPECT_EQ(ResolveName("none.dbf"), "none.dbf");
  std::filesystem::create_directory("sub");
  Touch("sub/Ti.Dbf");
  EXPECT_EQ(ResolveName("sub/ti.dbf"), "sub/Ti.Dbf");
}

TEST_F(FilesTest, WriteFileAtomicallyReplacesTheWholeFile) {
  Touch("out.txt", "old contents that are longer");
  WriteFileAtomically("out.txt", std::string("new"));
  EXPECT_EQ(Slurp("out.txt"), "new");
  WriteFileAtomically("out.txt", std::vector<std::string_view>{"a", "", "bc"});
  EXPECT_EQ(Slurp("out.txt"), "abc");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
  try {
    WriteFileAtomically("no_dir/out.txt", std::string("x"));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("no_dir/out.txt"), std::string::npos);
  }
}

TEST_F(FilesTest, RegisteredTempFilesAreRemovedNow) {
  Touch("a.tmp");
  Touch("b.tmp");
  RegisterTempFile("a.tmp");
  RegisterTempFile("b.tmp");
  UnregisterTempFile("b.tmp");
  RemoveTempFilesNow();
  EXPECT_EQ(Names(), std::vector<std::string>{"b.tmp"});
  UnregisterTempFile("a.tmp");
}

TEST_F(FilesTest, InterruptRemovesTempFilesAndExitsWithTheSignal) {
  Touch("half.dbf.tmp");
  EXPECT_EXIT(
      {
        InstallInterruptHandlers();
        RegisterTempFile("half.dbf.tmp");
        std::raise(SIGTERM);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "atlasrun: interrupted");
  EXPECT_FALSE(FileExists("half.dbf.tmp"));
}

TEST(ErrorHandlingTest, RunReportingErrorsPassesTheExitCodeThrough) {
  bool cleaned = false;
  EXPECT_EQ(RunReportingErrors([] { return 7; }, [&] { cleaned = true; }), 7);
  EXPECT_FALSE(cleaned);
}

TEST(ErrorHandlingTest, RunReportingErrorsReportsThenCleansUp) {
  bool cleaned = false;
  ::testing::internal::CaptureStderr();
  int code = RunReportingErrors(
      []() -> int { throw Error("table ti: no field city"); },
      [&] {
        cleaned = true;
        throw Error("cannot write ti.dbf: disk full");
      });
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(err,
            "atlasrun: error: table ti: no field city\n"
            "atlasrun: error: cannot write ti.dbf: disk full\n");

  ::testing::internal::CaptureStderr();
  code = RunReportingErrors([]() -> int { throw std::runtime_error("odd"); }, {});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "atlasrun: error: odd\n");
  EXPECT_EQ(code, 1);
}

TEST(ErrorHandlingTest, WarnWritesOneLine) {
  ::testing::internal::CaptureStderr();
  Warn("character field overflow");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "atlasrun: warning: character field overflow\n");
}

}  // namespace
}  // namespace platform
