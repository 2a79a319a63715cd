/*
 * Exercises the platform file layer from a test's side. AtomicFile writes into a temporary named
 * by TempName beside the target, and only a commit puts those bytes in place; abandoning it
 * removes the temporary. The other tests cover InputFile reads and FileIdentity checks,
 * WhyNotReplaceable, cleanup of stale temporaries, the working-directory lock, erasing by name or
 * pattern, FileSet and ResolveName lookups, error reporting, and the signal handlers that remove
 * temporaries still in progress. Each fixture holds a ScratchDir and works with relative names, so
 * DirectoryNames() shows exactly what a test left behind. Tests that change process-wide state
 * (resource limits, signal handling, locks) run that part in a forked child and read the outcome
 * from its exit status or a pipe.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "tests/program_runner.h"
#include "tests/scratch_dir.h"
#include "tests/test_helpers.h"

namespace platform {
namespace {

using testing_support::CaseName;
using testing_support::DirectoryNames;
using testing_support::MessageOf;
using testing_support::ReadFile;

namespace fs = std::filesystem;

// The default of one byte gives a file that is not empty when the contents do not matter.
void Touch(const std::string& name, const std::string& bytes = "x") {
  testing_support::WriteFile(name, bytes);
}

// Keeps the permission bits together with setuid, setgid and sticky, and drops the file-type bits.
// A failed stat records a test failure and yields 0 from the zeroed struct.
mode_t ModeOf(const std::string& name) {
  struct stat info {};
  EXPECT_EQ(stat(name.c_str(), &info), 0) << name;
  return info.st_mode & 07777;
}

// The temporary name the tests expect an AtomicFile to use: the target, the fixed suffix, and a
// decimal pid, e.g. "out.txt" in process 1234 gives "out.txt.atlasrun-tmp-1234". The default
// argument is evaluated at each call, so inside a forked child it gives the child's pid.
std::string TempName(const std::string& name, pid_t pid = getpid()) {
  return name + ".atlasrun-tmp-" + std::to_string(pid);
}

// Runs `body` in a child process and returns how it ended, as waitpid's
// status. The child ends with _exit, so nothing of the test process (its
// handlers, its buffers) runs twice.
int InChild(const std::function<int()>& body) {
  // Flushing every stdio stream before fork keeps buffered output from being copied into the child
  // and written a second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
      // An exception escaping `body` becomes exit code 98 instead of unwinding into the test
      // framework inside the child.
      code = 98;
    }
    // _exit skips stdio cleanup, so the child flushes its own output first.
    std::fflush(nullptr);
    _exit(code);
  }
  EXPECT_GT(pid, 0);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

int ExitCodeOf(int status) {
  // A child ended by a signal records a failure here, and the -1 it yields makes any comparison
  // with an expected code fail too.
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test works in a fresh directory of its own.
class FilesTest : public ::testing::Test {
 protected:
  testing_support::ScratchDir scratch_;
};

TEST_F(FilesTest, CommitReplacesTheOldFileWhole) {
  // The old contents are longer than the new ones, so a leftover tail would show if the file were
  // overwritten in place.
  Touch("out.txt", "old contents that are longer than the new");
  // Pieces are joined in order and an empty piece adds nothing. An empty list gives an empty file,
  // not a missing one.
  WriteWholeFile("out.txt", {"a", "", "bc"});
  EXPECT_EQ(ReadFile("out.txt"), "abc");
  WriteWholeFile("out.txt", {});
  EXPECT_EQ(ReadFile("out.txt"), "");
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"out.txt"});
}

TEST_F(FilesTest, UncommittedFileLeavesTheOldOneAndNoTemporaryFile) {
  Touch("out.txt", "old");
  {
    AtomicFile file("out.txt", Durability::kReplaceable);
    EXPECT_EQ(file.name(), "out.txt");
    file.Append("new bytes");
    // Flush makes the appended bytes visible in the temporary while the target still holds its old
    // contents.
    file.Flush();
    EXPECT_EQ(ReadFile(TempName("out.txt")), "new bytes");
    EXPECT_EQ(ReadFile("out.txt"), "old");
  }
  // Leaving the scope destroys the uncommitted AtomicFile, and that removes its temporary.
  EXPECT_EQ(ReadFile("out.txt"), "old");
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"out.txt"});

  {
    // With no earlier target and durable mode, an abandoned file still leaves nothing behind.
    AtomicFile file("new.txt", Durability::kDurable);
    file.Append("x");
  }
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"out.txt"});
}

TEST_F(FilesTest, FailedCommitLeavesTheOldFileAndNoTemporaryFile) {
  // A directory cannot be replaced by a file: the rename fails.
  fs::create_directory("taken");
  Touch("taken/inside", "kept");
  // The failure is reported against the target's name with the system's error text, and the
  // temporary is gone afterwards.
  EXPECT_EQ(MessageOf([] { WriteWholeFile("taken", {"new"}); }),
            "cannot write taken: Is a directory");
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"taken"});
  EXPECT_EQ(ReadFile("taken/inside"), "kept");
}

TEST_F(FilesTest, FileInAMissingDirectoryCannotBeCreated) {
  // Creating the temporary fails before anything is written, and the message names the target path
  // rather than the temporary.
  EXPECT_EQ(MessageOf([] { WriteWholeFile("no_dir/out.txt", {"x"}); }),
            "cannot create no_dir/out.txt: No such file or directory");
  EXPECT_TRUE(DirectoryNames().empty());
}

TEST_F(FilesTest, DurableWriteCommitsTheSameBytes) {
  Touch("table.dbf", "old");
  chmod("table.dbf", 0640);
  // The middle piece is 3 << 20 = 3,145,728 bytes, framed by a header and a single 0x1A byte. The
  // mode 0640 of the replaced file must carry over.
  WriteWholeFile("table.dbf", {"header", std::string(3 << 20, 'r'), "\x1A"},
                 Durability::kDurable);
  EXPECT_EQ(ReadFile("table.dbf"), "header" + std::string(3 << 20, 'r') + "\x1A");
  EXPECT_EQ(ModeOf("table.dbf"), 0640u);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"table.dbf"});
}

TEST_F(FilesTest, ReplacedFileKeepsItsMode) {
  // 0444 is included: the new bytes arrive even though the old file is read-only, and its mode
  // still carries over.
  for (mode_t mode : {0600u, 0640u, 0444u, 0755u}) {
    SCOPED_TRACE(mode);
    Touch("kept.txt", "old");
    ASSERT_EQ(chmod("kept.txt", mode), 0);
    WriteWholeFile("kept.txt", {"new"});
    EXPECT_EQ(ModeOf("kept.txt"), mode);
    EXPECT_EQ(ReadFile("kept.txt"), "new");
    // Resets the mode before the file goes, so the next round starts from the same state.
    chmod("kept.txt", 0600);
    fs::remove("kept.txt");
  }
}

TEST_F(FilesTest, NewFileGetsTheModeTheUmaskLeaves) {
  for (mode_t mask : {022u, 027u, 077u}) {
    // The umask is restored right after the write, so the mask reaches neither later assertions
    // nor later tests.
    const mode_t previous = umask(mask);
    WriteWholeFile("fresh.txt", {"x"});
    umask(previous);
    // The expected mode is 0666 with the masked bits cleared, e.g. umask 027 gives 0640.
    EXPECT_EQ(ModeOf("fresh.txt"), 0666u & ~mask) << "umask " << mask;
    fs::remove("fresh.txt");
  }
}

TEST_F(FilesTest, SymbolicLinkIsWrittenThrough) {
  fs::create_directory("sub");
  Touch("real.txt", "old");
  Touch("sub/deep.txt", "old");
  // Three cases: a direct link, a link into a subdirectory, and a link to a link.
  fs::create_symlink("real.txt", "link.txt");
  fs::create_symlink("sub/deep.txt", "deep_link.txt");
  fs::create_symlink("deep_link.txt", "link_to_link.txt");

  WriteWholeFile("link.txt", {"through"});
  EXPECT_TRUE(fs::is_symlink("link.txt"));
  EXPECT_EQ(fs::read_symlink("link.txt"), "real.txt");
  EXPECT_EQ(ReadFile("real.txt"), "through");

  WriteWholeFile("deep_link.txt", {"deep"}, Durability::kDurable);
  EXPECT_TRUE(fs::is_symlink("deep_link.txt"));
  EXPECT_EQ(ReadFile("sub/deep.txt"), "deep");

  // link_to_link.txt leads to deep_link.txt, which leads to sub/deep.txt. Both links are followed,
  // and both stay links.
  WriteWholeFile("link_to_link.txt", {"twice"});
  EXPECT_TRUE(fs::is_symlink("link_to_link.txt"));
  EXPECT_TRUE(fs::is_symlink("deep_link.txt"));
  EXPECT_EQ(ReadFile("sub/deep.txt"), "twice");

  // The expected names are in sorted order, the order DirectoryNames gives (the threaded test
  // sorts before comparing). No temporary is left in either directory.
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"deep_link.txt", "link.txt",
                                               "link_to_link.txt", "real.txt", "sub"}));
  EXPECT_EQ(DirectoryNames("sub"), std::vector<std::string>{"deep.txt"});
}

// A link whose target does not exist yet is written through as well: the
// target is made and the link stays.
TEST_F(FilesTest, DanglingSymbolicLinkIsWrittenThrough) {
  fs::create_directory("sub");
  // The link's text is relative to the link's own directory, so it names sub/later.txt inside the
  // scratch directory.
  fs::create_symlink("sub/later.txt", "link.txt");
  WriteWholeFile("link.txt", {"made"});
  EXPECT_TRUE(fs::is_symlink("link.txt"));
  EXPECT_EQ(ReadFile("sub/later.txt"), "made");
}

TEST_F(FilesTest, AppendedPiecesLargeAndSmallAndWriteAtGiveTheirBytes) {
  // Bytes that differ from position to position, so that a piece written at
  // the wrong place shows.
  auto pattern = [](size_t size, int seed) {
    std::string bytes(size, '\0');
    // Byte i is (i * 7 + seed) mod 251, e.g. seed 1 gives 1, 8, 15, and so on. The sequence
    // repeats every 251 bytes, and different seeds give different pieces.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251);
    return bytes;
  };
  // 3 << 19 = 1,572,864 bytes.
  const std::string big1 = pattern((3 << 19), 1);  // 1.5 MiB, into an empty buffer
  // (2 << 20) + 3 = 2,097,155 bytes, an odd size that follows the two-byte piece "ab".
  const std::string big2 = pattern((2 << 20) + 3, 2);  // behind a small piece
  const std::string many = pattern(4000, 3);
  std::string expected;
  {
    AtomicFile file("out.bin", Durability::kReplaceable);
    file.Append("head");
    file.Append(big1);
    file.Append("ab");
    file.Append(big2);
    // `at` runs 0, 40, ..., 3960: exactly 100 pieces covering all 4000 bytes.
    for (size_t at = 0; at + 40 <= many.size(); at += 40) {
      file.Append(std::string_view(many).substr(at, 40));
    }
    file.Flush();
    // WriteAt overwrites bytes already flushed. Offset 0 turns "he" into "HE", and offset 4 +
    // big1.size() (the length of "head" plus big1) is where "ab" begins.
    file.WriteAt(0, "HE");
    file.WriteAt(4 + big1.size(), "AB");
    // Append after WriteAt still continues at the end of the file, not after the bytes WriteAt
    // placed.
    file.Append("tail");
    file.Commit();
  }
  expected = "HEad" + big1 + "AB" + big2 + many + "tail";
  const std::string written = ReadFile("out.bin");
  EXPECT_EQ(written.size(), expected.size());
  // Comparing with == keeps gtest from printing megabytes when the bytes differ.
  EXPECT_TRUE(written == expected) << "the bytes differ";
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"out.bin"});
}

TEST_F(FilesTest, WritePastTheFileSizeLimitIsAnErrorNamingTheFile) {
  Touch("big.txt", "old");
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  // The size limit and signal disposition are process-wide, so they are set only in a child. Its
  // result comes back through the pipe, because the child's own EXPECT failures would not reach
  // this process.
  const int status = InChild([&] {
    close(report[0]);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    // 1000 bytes: the first 600-byte piece fits, but 600 + 5000 does not.
    const rlimit limit{1000, 1000};
    // Exit codes 2 and 3 mark a failure of the child's setup or report, apart from the outcome of
    // the write.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    std::string message = MessageOf([] {
      WriteWholeFile("big.txt", {std::string(600, 'a'), std::string(5000, 'b')});
    });
    const bool clean = DirectoryNames() == std::vector<std::string>{"big.txt"};
    message += "\n" + std::string(clean ? "clean" : "left files");
    if (write(report[1], message.data(), message.size()) < 0) return 3;
    return 0;
  });
  // Closing this process's copy of the write end lets the read loop see end of file once the child
  // has exited.
  close(report[1]);
  std::string message;
  char buffer[256];
  for (ssize_t got; (got = read(report[0], buffer, sizeof(buffer))) > 0;) {
    message.append(buffer, static_cast<size_t>(got));
  }
  close(report[0]);
  EXPECT_EQ(ExitCodeOf(status), 0);
  EXPECT_EQ(message, "cannot write big.txt: File too large\nclean");
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"big.txt"});
  // The target still holds the bytes it had before the failed write.
  EXPECT_EQ(ReadFile("big.txt"), "old");
}

TEST_F(FilesTest, AtMostSixteenFilesAreWrittenAtOnce) {
  std::vector<std::unique_ptr<AtomicFile>> files;
  for (int i = 0; i < 16; ++i) {
    // Sixteen uncommitted files take every place for files in progress.
    files.push_back(std::make_unique<AtomicFile>("f" + std::to_string(i),
                                                 Durability::kReplaceable));
  }
  // The seventeenth fails in its constructor, and the message names its temporary, not the target.
  EXPECT_EQ(MessageOf([] { AtomicFile one_more("f16", Durability::kReplaceable); }),
            "cannot create " + TempName("f16") + ": too many files written at once");
  // Sixteen temporaries and nothing more: the failed constructor left no file.
  EXPECT_EQ(DirectoryNames().size(), 16u);
  // Committing f15 and destroying it frees one place, so f16 can then be written whole.
  files.back()->Commit();
  files.pop_back();
  WriteWholeFile("f16", {"x"});
  // Destroying f0 to f14 uncommitted removes their temporaries, which leaves only the two
  // committed targets.
  files.clear();
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"f15", "f16"}));
}

// Eight threads each write 200 files, one kept and one abandoned at a time,
// so that all sixteen places for files in progress are taken and freed over
// and over: every kept file holds its own bytes, and nothing else is left.
// Under ThreadSanitizer this also finds data races in the registry of
// temporary files.
TEST_F(FilesTest, WritersOnManyThreadsKeepTheirOwnFiles) {
  constexpr int kThreads = 8;
  constexpr int kFilesEach = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kFilesEach; ++i) {
        const std::string name = std::to_string(t) + "-" + std::to_string(i);
        try {
          // Each iteration holds two places, so eight threads can take all sixteen at once. At the
          // end of the scope `abandoned` is destroyed first, then `kept`, which has already been
          // committed.
          AtomicFile kept("kept" + name, Durability::kReplaceable);
          AtomicFile abandoned("abandoned" + name, Durability::kReplaceable);
          kept.Append(name);
          abandoned.Append(name);
          abandoned.Flush();
          kept.Commit();
        } catch (const Error&) {
          // An Error on any thread, such as finding no free place, is counted and checked after
          // the join.
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kFilesEach; ++i) {
      const std::string name = std::to_string(t) + "-" + std::to_string(i);
      EXPECT_EQ(ReadFile("kept" + name), name);
      expected.push_back("kept" + name);
    }
  }
  // Sorted to match DirectoryNames. Any abandoned name or temporary still present would make the
  // lists differ.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DirectoryNames(), expected);
}

TEST_F(FilesTest, InputFileReadsAtOffsetsOrNamesTheFile) {
  std::string bytes(200000, '\0');
  // Byte i is i mod 253, so pieces read from different offsets differ.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
  Touch("data.bin", bytes);
  const InputFile input("data.bin");
  EXPECT_EQ(input.size(), bytes.size());
  std::string read(bytes.size(), 'x');
  input.ReadAt(0, read.data(), read.size());
  EXPECT_TRUE(read == bytes);
  char piece[3];
  // The last three bytes: 199997 + 3 is exactly the file size.
  input.ReadAt(199997, piece, 3);
  EXPECT_EQ(std::string(piece, 3), bytes.substr(199997));
  EXPECT_EQ(MessageOf([] { InputFile("missing.txt"); }),
            "cannot read missing.txt: No such file or directory");
  // A file cut short after it was opened changed under the reader.
  ASSERT_EQ(truncate("data.bin", 1000), 0);
  // Bytes 990 to 992 still lie inside the shortened file, so that read throws nothing, which
  // MessageOf reports as "no error".
  EXPECT_EQ(MessageOf([&] { input.ReadAt(990, piece, 3); }), "no error");
  // Bytes 999 to 1001 run past the new end of 1000 bytes, which is reported as the file having
  // changed, not as a short read.
  EXPECT_EQ(MessageOf([&] { input.ReadAt(999, piece, 3); }),
            "data.bin changed while atlasrun was running");
}

struct NotRegularCase {
  // Used by PrintTo and CaseName as the readable name of the test case.
  std::string name;
  std::function<void()> make;  // makes "table.dbf"
  // The description the error message must give for what `make` created.
  std::string kind;

  friend void PrintTo(const NotRegularCase& c, std::ostream* os) { *os << c.name; }
};

class InputFileNotRegularTest : public FilesTest,
                                public ::testing::WithParamInterface<NotRegularCase> {};

TEST_P(InputFileNotRegularTest, IsRefusedAtOnceNamingWhatItIs) {
  GetParam().make();
  EXPECT_EQ(MessageOf([] { InputFile("table.dbf"); }),
            "table.dbf: not a regular file but " + GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InputFileNotRegularTest,
    ::testing::Values(
        // Opened for reading, a FIFO without a writer would wait for one.
        NotRegularCase{"Fifo", [] { ASSERT_EQ(mkfifo("table.dbf", 0644), 0); }, "a FIFO"},
        NotRegularCase{"LinkToADevice",
                       [] { fs::create_symlink("/dev/zero", "table.dbf"); },
                       "a character device"},
        NotRegularCase{"Directory", [] { fs::create_directory("table.dbf"); }, "a directory"},
        NotRegularCase{"Socket",
                       [] {
                         // Binding a Unix socket to the path creates a socket file there. Closing
                         // the descriptor leaves that file in place.
                         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                         sockaddr_un address{};
                         address.sun_family = AF_UNIX;
                         std::strcpy(address.sun_path, "table.dbf");
                         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address),
                                        sizeof(address)),
                                   0);
                         close(fd);
                       },
                       "a socket"}),
    CaseName<NotRegularCase>);

// The identity of a file tells whether another program replaced or wrote
// it; a commit that must replace a given file leaves any other one alone.
TEST_F(FilesTest, CommitReplacingReplacesOnlyTheFileThatWasRead) {
  Touch("t.dbf", "as read");
  const FileIdentity read = InputFile("t.dbf").identity();
  // Two separate opens of an unchanged file give equal identities.
  EXPECT_EQ(InputFile("t.dbf").identity(), read);

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"replaced", [] {
         // Same bytes, but a different file renamed over the name.
         Touch("other", "as read");
         fs::rename("other", "t.dbf");
       }},
      {"written", [] { Touch("t.dbf", "as read, and more"); }},
      {"touched", [] {
         // Same bytes and size, only the modification time moved one second forward.
         fs::last_write_time("t.dbf", fs::last_write_time("t.dbf") + std::chrono::seconds(1));
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Each round starts from an unchanged file and takes its identity before the change.
    Touch("t.dbf", "as read");
    const FileIdentity before = InputFile("t.dbf").identity();
    change.apply();
    // Kept to show that the refused commit leaves exactly the changed bytes in place.
    const std::string changed = ReadFile("t.dbf");
    EXPECT_EQ(MessageOf([&] { InputFile("t.dbf").RequireIdentity(before); }),
              "t.dbf changed while atlasrun was running");
    EXPECT_EQ(MessageOf([&] {
                AtomicFile file("t.dbf", Durability::kDurable);
                file.Append("new");
                file.CommitReplacing(before);
              }),
              "t.dbf changed while atlasrun was running");
    // After the refusal, the changed file is untouched and no temporary remains.
    EXPECT_EQ(ReadFile("t.dbf"), changed);
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"t.dbf"});
  }

  const FileIdentity before = InputFile("t.dbf").identity();
  AtomicFile file("t.dbf", Durability::kDurable);
  file.Append("new");
  // The identity CommitReplacing returns matches a fresh open of the new file and differs from the
  // one it replaced.
  const FileIdentity written = file.CommitReplacing(before);
  EXPECT_EQ(ReadFile("t.dbf"), "new");
  EXPECT_EQ(InputFile("t.dbf").identity(), written);
  EXPECT_NE(written, before);
}

TEST_F(FilesTest, WhyNotReplaceableGivesAReasonOrNothing) {
  Touch("writable.txt");
  Touch("locked.txt");
  chmod("locked.txt", 0444);
  fs::create_directory("dir");
  fs::create_symlink("writable.txt", "link_to_writable");
  fs::create_symlink("locked.txt", "link_to_locked");
  fs::create_symlink("nothing.txt", "dangling");

  // An empty string means the file can be replaced. Otherwise the result is a reason, and links
  // are judged by the file they lead to.
  EXPECT_EQ(WhyNotReplaceable("writable.txt"), "");
  EXPECT_EQ(WhyNotReplaceable("link_to_writable"), "");
  EXPECT_EQ(WhyNotReplaceable("missing.txt"), "No such file or directory");
  EXPECT_EQ(WhyNotReplaceable("dangling"), "No such file or directory");
  EXPECT_EQ(WhyNotReplaceable("dir"), "not a regular file");
  EXPECT_EQ(WhyNotReplaceable("locked.txt"), "read-only");  // even for root
  EXPECT_EQ(WhyNotReplaceable("link_to_locked"), "read-only");
  // Makes the file writable again for the end of the test.
  chmod("locked.txt", 0600);
}

TEST_F(FilesTest, WhyNotReplaceableSeesADirectoryThatTakesNoNewFile) {
  // Directory write permission does not restrain root, so the check would see nothing to report.
  if (geteuid() == 0) GTEST_SKIP() << "root may create files in any directory";
  fs::create_directory("closed");
  Touch("closed/file.txt");
  ASSERT_EQ(chmod("closed", 0555), 0);
  const std::string reason = WhyNotReplaceable("closed/file.txt");
  // Restored before the check, so the directory is writable again whatever the result.
  chmod("closed", 0755);
  EXPECT_EQ(reason, "its directory closed takes no new file: Permission denied");
}

// The temporary files of ended runs go, in the directory and beside the
// file that a linked table leads to (through a chain of links); those of
// live processes, and names this program never writes, stay.
TEST_F(FilesTest, RemoveStaleTempFilesTakesOnlyThoseOfEndedRuns) {
  // A pid that no longer belongs to any process, as its name says.
  const pid_t ended = testing_support::EndedProcessId();
  const std::string ended_text = std::to_string(ended);
  fs::create_directories("sub/deeper");
  // table.dbf leads to sub/link.dbf, which leads to deeper/t.dbf relative to sub, that is
  // sub/deeper/t.dbf. That final directory is swept as well as the current one.
  fs::create_symlink("sub/link.dbf", "table.dbf");
  fs::create_symlink("deeper/t.dbf", "sub/link.dbf");
  const std::vector<std::string> stale = {
      TempName("x.dbf", ended), TempName("paj1990.txt", ended),
      TempName("sub/deeper/t.dbf", ended), TempName("sub/deeper/other.txt", ended)};
  // Kept: this process and pid 1, both alive; other suffix styles; and suffixes that are not
  // exactly an ended pid's decimal form (letters, empty, "0", a leading zero, a trailing letter, a
  // number too big for a pid, no base name).
  const std::vector<std::string> kept = {TempName("x.dbf"),  // this process
                                         TempName("y.dbf", 1),
                                         "matrix.dbf.tmp-4711",
                                         "notes.txt.tmp-2024",
                                         "x.dbf.atlasrun-tmp-abc",
                                         "x.dbf.atlasrun-tmp-",
                                         "x.dbf.atlasrun-tmp-0",
                                         "x.dbf.atlasrun-tmp-0" + ended_text,
                                         "x.dbf.atlasrun-tmp-" + ended_text + "a",
                                         "x.dbf.atlasrun-tmp-99999999999999999999",
                                         ".atlasrun-tmp-" + ended_text};
  for (const std::string& name : stale) Touch(name);
  for (const std::string& name : kept) Touch(name);
  // missing.dbf does not exist; its absence is passed over.
  RemoveStaleTempFiles({"table.dbf", "missing.dbf"});
  for (const std::string& name : stale) EXPECT_FALSE(FileExists(name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(FileExists(name)) << name;
}

// Runs LockWorkingDirectory in a child process in the current directory and
// returns its result: the lock stays with the process that takes it.
bool LockInChild() {
  // Exit code 1 means the lock was taken and 0 that it was refused; any other code fails the
  // check.
  const int code = ExitCodeOf(InChild([] { return LockWorkingDirectory() ? 1 : 0; }));
  EXPECT_TRUE(code == 0 || code == 1) << "exit code " << code;
  return code == 1;
}

TEST_F(FilesTest, OneProcessAtATimeHoldsTheDirectoryLock) {
  // A write to a pipe whose reader is gone then returns an error instead of killing the process.
  signal(SIGPIPE, SIG_IGN);
  EXPECT_TRUE(LockInChild());  // fresh directory; the child's lock ends with it

  int locked[2];  // the holder reports here that it holds the lock
  int release[2];  // the holder ends when this pipe closes
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  std::fflush(nullptr);
  const pid_t holder = fork();
  if (holder == 0) {
    close(locked[0]);
    close(release[1]);
    // The holder reports its result, then blocks reading `release` until this process closes the
    // other end, keeping the lock that long.
    const char answer = LockWorkingDirectory() ? 'y' : 'n';
    if (write(locked[1], &answer, 1) != 1) _exit(3);
    char ignored;
    while (read(release[0], &ignored, 1) > 0) {
    }
    _exit(0);
  }
  ASSERT_GT(holder, 0);
  close(locked[1]);
  close(release[0]);
  char answer = '?';
  // Waiting for the answer makes the later attempts happen while the holder has the lock.
  EXPECT_EQ(read(locked[0], &answer, 1), 1);
  close(locked[0]);
  EXPECT_EQ(answer, 'y');

  EXPECT_FALSE(LockInChild());
  // A second attempt shows that a refused attempt leaves the holder's lock as it was.
  EXPECT_FALSE(LockInChild());

  // End of file on `release` lets the holder exit, and its lock ends with it.
  close(release[1]);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_EQ(ExitCodeOf(status), 0);
  EXPECT_TRUE(LockInChild());
}

TEST_F(FilesTest, EraseFileIgnoresMissingFiles) {
  Touch("a.txt");
  EraseFile("a.txt");
  EXPECT_FALSE(FileExists("a.txt"));
  // Erasing a name that is already gone is silent.
  EraseFile("a.txt");
  EXPECT_TRUE(DirectoryNames().empty());
}

struct EraseCase {
  std::string name;
  std::string pattern;
  std::vector<std::string> keep;
  std::vector<std::string> left;

  friend void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }
};

class EraseMatchingTest : public ::testing::TestWithParam<EraseCase> {
 protected:
  testing_support::ScratchDir scratch_;
};

TEST_P(EraseMatchingTest, ErasesTheMatchingNames) {
  const EraseCase& c = GetParam();
  for (const char* name : {"temp.dbf", "temp2.dbf", "TEMP2A.DBF", "temp2a.idx", "tempest.txt",
                           "mytemp.dbf", "wftem1.x", "WFTEMP.ABC", "wftem1", "geo.dbf"}) {
    Touch(name);
  }
  // Matching ignores case, '*' takes any run of characters, and '?' takes exactly one. Names in
  // `keep`, compared ignoring case, survive.
  EraseMatching(c.pattern, c.keep);
  std::vector<std::string> left = c.left;
  // Sorted because DirectoryNames gives names in sorted order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(DirectoryNames(), left);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, EraseMatchingTest,
    ::testing::Values(
        EraseCase{"star_ignoring_case_with_keep",
                  "temp*.dbf",
                  {"TEMP2.dbf"},
                  {"temp2.dbf", "temp2a.idx", "tempest.txt", "mytemp.dbf", "wftem1.x",
                   "WFTEMP.ABC", "wftem1", "geo.dbf"}},
        EraseCase{"any_extension_also_takes_none",
                  "wftem*.*",
                  {},
                  {"temp.dbf", "temp2.dbf", "TEMP2A.DBF", "temp2a.idx", "tempest.txt",
                   "mytemp.dbf", "geo.dbf"}},
        EraseCase{"question_mark_is_one_character",
                  "temp?a.*",
                  {},
                  {"temp.dbf", "temp2.dbf", "tempest.txt", "mytemp.dbf", "wftem1.x",
                   "WFTEMP.ABC", "wftem1", "geo.dbf"}},
        EraseCase{"question_mark_needs_a_character",
                  "temp?.dbf",
                  {},
                  {"temp.dbf", "TEMP2A.DBF", "temp2a.idx", "tempest.txt", "mytemp.dbf",
                   "wftem1.x", "WFTEMP.ABC", "wftem1", "geo.dbf"}},
        EraseCase{"star_in_the_middle",
                  "*tem*.d?f",
                  {"GEO.DBF"},
                  {"temp2a.idx", "tempest.txt", "wftem1.x", "WFTEMP.ABC", "wftem1",
                   "geo.dbf"}},
        EraseCase{"exact_name_other_case",
                  "GEO.dbf",
                  {},
                  {"temp.dbf", "temp2.dbf", "TEMP2A.DBF", "temp2a.idx", "tempest.txt",
                   "mytemp.dbf", "wftem1.x", "WFTEMP.ABC", "wftem1"}},
        EraseCase{"no_match_is_no_error",
                  "nothing*",
                  {},
                  {"temp.dbf", "temp2.dbf", "TEMP2A.DBF", "temp2a.idx", "tempest.txt",
                   "mytemp.dbf", "wftem1.x", "WFTEMP.ABC", "wftem1", "geo.dbf"}},
        EraseCase{"everything_but_kept", "*", {"geo.dbf", "WFTEM1"}, {"geo.dbf", "wftem1"}}),
    CaseName<EraseCase>);

TEST_F(FilesTest, FileSetKnowsAFileUnderEveryNameThatReachesIt) {
  // Find returns the position in the constructor's list of the file a name reaches, or -1 if it
  // reaches none.
  Touch("geo.dbf");
  Touch("words.dbf");
  fs::create_symlink("geo.dbf", "geotemp.dbf");
  fs::create_hard_link("words.dbf", "matrix.dbf");
  fs::create_symlink("gone.dbf", "coocc.dbf");
  Touch("temp.txt");
  // missing.dbf takes position 0 but does not exist, so no name can find it, not even its own.
  const FileSet inputs({"missing.dbf", "geo.dbf", "words.dbf"});
  EXPECT_EQ(inputs.Find("geotemp.dbf"), 1);
  // A hard link shares the file and not the name, so the match is made on the file reached.
  EXPECT_EQ(inputs.Find("matrix.dbf"), 2);
  EXPECT_EQ(inputs.Find("words.dbf"), 2);
  EXPECT_EQ(inputs.Find("coocc.dbf"), -1);  // a link to nothing
  EXPECT_EQ(inputs.Find("temp.txt"), -1);
  EXPECT_EQ(inputs.Find("missing.dbf"), -1);
}

TEST_F(FilesTest, ResolveNamePrefersTheExactNameThenAnyCase) {
  Touch("GEO.DBF");
  // With only GEO.DBF present, a different case finds it.
  EXPECT_EQ(ResolveName("geo.dbf"), "GEO.DBF");
  Touch("geo.dbf");
  // Once the exact name exists, it wins over the match in another case.
  EXPECT_EQ(ResolveName("geo.dbf"), "geo.dbf");
  EXPECT_EQ(ResolveName("GEO.DBF"), "GEO.DBF");
  // When nothing matches, the name comes back unchanged.
  EXPECT_EQ(ResolveName("none.dbf"), "none.dbf");
  fs::create_directory("sub");
  Touch("sub/Ti.Dbf");
  // Inside a subdirectory, the file part is matched ignoring case.
  EXPECT_EQ(ResolveName("sub/ti.dbf"), "sub/Ti.Dbf");
  EXPECT_EQ(ResolveName("sub/none.dbf"), "sub/none.dbf");
}

// Runs `body` with standard error sent to file `path`, and returns what it
// wrote there.
std::string StderrOf(const std::string& path, const std::function<void()>& body) {
  // Flushing first keeps earlier buffered output out of the file, and the saved duplicate restores
  // the real standard error afterwards.
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(file, 0);
  dup2(file, STDERR_FILENO);
  // Descriptor 2 now refers to the file, so this copy is no longer needed.
  close(file);
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return ReadFile(path);
}

class ReportingTest : public FilesTest {};

TEST_F(ReportingTest, RunReportingErrorsPassesTheExitCodeThrough) {
  int code = -1;
  // A normal return passes its code through and writes nothing.
  EXPECT_EQ(StderrOf("err.txt", [&] { code = RunReportingErrors([] { return 7; }); }), "");
  EXPECT_EQ(code, 7);
  EXPECT_EQ(RunReportingErrors([] { return 0; }), 0);
}

TEST_F(ReportingTest, RunReportingErrorsTurnsAnErrorIntoOneLineAndCodeOne) {
  int code = -1;
  EXPECT_EQ(StderrOf("err.txt",
                     [&] {
                       // An Error, a std::exception, and a thrown value that is no exception at
                       // all each become one prefixed line and exit code 1.
                       code = RunReportingErrors(
                           []() -> int { throw Error("table ti: no field city"); });
                     }),
            "atlasrun: error: table ti: no field city\n");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(StderrOf("err.txt",
                     [&] {
                       code = RunReportingErrors(
                           []() -> int { throw std::runtime_error("odd"); });
                     }),
            "atlasrun: error: odd\n");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(StderrOf("err.txt",
                     [&] { code = RunReportingErrors([]() -> int { throw 42; }); }),
            "atlasrun: error: unknown failure\n");
  EXPECT_EQ(code, 1);
  // Warn uses the same program prefix with "warning:".
  EXPECT_EQ(StderrOf("err.txt", [] { Warn("character field overflow"); }),
            "atlasrun: warning: character field overflow\n");
}

struct SignalCase {
  std::string name;
  int signal_number;

  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class SignalTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  testing_support::ScratchDir scratch_;
};

// A child process with a write in progress receives the signal: it ends with
// 128 + the signal number, and neither the temporary file nor the new file
// remains.
TEST_P(SignalTest, EndsTheRunAndRemovesTheTemporaryFile) {
  const int signal_number = GetParam().signal_number;
  Touch("table.dbf", "old");
  const int status = InChild([signal_number] {
    // The handler's message goes to stderr.txt, so this process can read it after the child ends.
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, STDERR_FILENO);
    InstallSignalHandlers();
    AtomicFile file("table.dbf", Durability::kDurable);
    file.Append("half written");
    file.Flush();
    // Exit code 2 shows the temporary was never made, so the signal would prove nothing.
    if (!FileExists(TempName("table.dbf"))) return 2;
    raise(signal_number);
    // Reached only if the process survives raise.
    return 3;
  });
  // E.g. SIGTERM, number 15, gives exit code 143.
  EXPECT_EQ(ExitCodeOf(status), 128 + signal_number);
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"stderr.txt", "table.dbf"}));
  EXPECT_EQ(ReadFile("table.dbf"), "old");
  // The message starts with a newline.
  EXPECT_EQ(ReadFile("stderr.txt"), "\natlasrun: interrupted\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SignalCase{"term", SIGTERM},
                                           SignalCase{"hup", SIGHUP},
                                           SignalCase{"quit", SIGQUIT},
                                           SignalCase{"int", SIGINT}),
                         CaseName<SignalCase>);

// Fills pipe `fd`, so that a write to it blocks until the other end is read.
void FillPipe(int fd) {
  // Non-blocking, the loop stops once the pipe is full instead of hanging. Clearing the flags
  // afterwards makes later writes block again.
  fcntl(fd, F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  fcntl(fd, F_SETFL, 0);
}

// What is left to read of pipe `fd`, which is then closed.
std::string Drain(int fd) {
  std::string bytes;
  char buffer[4096];
  // Reads until every write end has closed, which for these pipes means the child has exited.
  for (ssize_t got; (got = read(fd, buffer, sizeof(buffer))) > 0;) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return bytes;
}

// Waits until `condition` holds, at most ten seconds; returns whether it does.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    // Polls every millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A second ending signal arrives while the handler of the first is held up
// writing its message (standard error is a full pipe), and reaches another
// thread: the process still ends once, by the first signal, with one
// message.
TEST_F(FilesTest, SecondEndingSignalWaitsForTheFirst) {
  signal(SIGPIPE, SIG_IGN);
  int err[2];
  int ready[2];  // the child writes here once it has its file
  ASSERT_EQ(pipe(err), 0);
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(err[0]);
    close(ready[0]);
    // Filled before it becomes standard error, so the SIGTERM handler blocks on its message.
    FillPipe(err[1]);
    dup2(err[1], STDERR_FILENO);
    InstallSignalHandlers();
    AtomicFile file("table.dbf", Durability::kReplaceable);
    // A second thread, idle forever, that the SIGINT sent to the process may reach instead of the
    // thread running the handler.
    std::thread([] {
      for (;;) pause();
    }).detach();
    // Tells the parent the AtomicFile exists before the signal is raised.
    if (write(ready[1], "r", 1) != 1) _exit(2);
    raise(SIGTERM);
    _exit(3);
  }
  ASSERT_GT(child, 0);
  close(err[1]);
  close(ready[1]);
  char byte = 0;
  // If the child ends early, read returns 0 and the check fails.
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  // Once the handler has removed the temporary file, it is writing its
  // message.
  EXPECT_TRUE(WaitUntil([child] { return !FileExists(TempName("table.dbf", child)); }));
  kill(child, SIGINT);
  // Gives SIGINT time to arrive while the first handler is still blocked. Draining then unblocks
  // the handler and lasts until the child exits.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string message = Drain(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code is SIGTERM's, not SIGINT's.
  EXPECT_EQ(ExitCodeOf(status), 128 + SIGTERM);
  const std::string interrupted = "\natlasrun: interrupted\n";
  const size_t first = message.find(interrupted);
  EXPECT_NE(first, std::string::npos);
  // The search resumes after the first match to find any second message.
  EXPECT_EQ(message.find(interrupted, first + 1), std::string::npos) << "written twice";
}

// A thread that starts a file while the handler of a signal runs on another
// thread: the handler has removed the temporary files it knew of, and is
// held up writing its message (standard error is a full pipe here, as with
// a slow reader). The file the thread starts then must not outlive the
// process either.
TEST_F(FilesTest, FileStartedWhileTheSignalHandlerRunsIsRemovedToo) {
  signal(SIGPIPE, SIG_IGN);
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(err[0]);
    // The new thread's file is attempted only after the handler has removed this file's temporary.
    FillPipe(err[1]);  // so that the handler's message blocks
    dup2(err[1], STDERR_FILENO);
    InstallSignalHandlers();
    AtomicFile first("first.txt", Durability::kReplaceable);
    std::thread late([] {
      while (FileExists(TempName("first.txt"))) std::this_thread::yield();
      // Marker files show the parent how far the late thread got: "trying" before its AtomicFile,
      // "created" after.
      Touch("trying");
      AtomicFile file("late.txt", Durability::kReplaceable);
      Touch("created");
      for (;;) pause();
    });
    late.detach();
    raise(SIGTERM);
    _exit(3);
  }
  ASSERT_GT(child, 0);
  close(err[1]);
  // Once the thread has its file (or a second has passed without it: then
  // the thread is kept from making one), the handler may go on.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // Waits at most one second for "created". Either outcome is allowed, as long as nothing of the
  // late file remains in the end.
  while (!FileExists("created") && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Reading the pipe unblocks the handler's message and waits until the child has exited.
  Drain(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(ExitCodeOf(status), 128 + SIGTERM);
  // Shows the late thread really attempted a file, so an empty directory is not merely a file
  // never started.
  EXPECT_TRUE(FileExists("trying"));
  std::vector<std::string> left = DirectoryNames();
  left.erase(std::remove_if(left.begin(), left.end(),
                            [](const std::string& name) {
                              return name == "trying" || name == "created";
                            }),
             left.end());
  // Besides the markers, no temporary, first.txt, or late.txt is left.
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace platform
