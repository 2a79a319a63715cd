// The window address table that a run leaves when its last window made no
// map: RunFiles reads its records back from the address table as the run
// left it on disk, and only while that is still the file the run wrote.
#include "app/run_files.h"

#include <future>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/grouping.h"
#include "app/inputs.h"
#include "app/preparation.h"
#include "app/window.h"
#include "platform/dbf_file.h"
#include "platform/files.h"
#include "platform/index.h"
#include "tests/fixture.h"

namespace atlas_test {
namespace {

// The run's steps up to its last window, in this process: the address
// table rewritten with its new `nr`, every window's files written.
class RunFilesTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // 1991's only address has no city: its window has no place, so the run
    // ends with the window address table of 1991.
    WriteInputs({Pat(1, 1990), Pat(2, 1991)},
                {Addr(1, "Bonn", "", "DE", "DE"), Addr(2, "", "", "FR", "FR")},
                {{"Bonn, DE", "50.737", "7.098"}});
    app::InputTables tables = app::OpenInputTables();
    prep_ = app::Prepare(tables, 1);
    grouping_ = app::GroupAddresses(tables, prep_);
    app::ReleasedTables released = app::ReleaseAddresses(std::move(tables));
    tables_.emplace(std::move(released.tables));
    std::promise<platform::TableLayout> written;
    written.set_value(
        platform::RewriteTable(tables_->addresses.file, std::move(released.address_bytes)));
    address_file_ = written.get_future().share();
  }

  // Writes every window's files, then what the last one leaves.
  void WriteRun() {
    const platform::Index geo_by_word =
        platform::IndexOfField(tables_->geo.file, tables_->geo.word);
    const app::RunInputs run{*tables_, prep_, grouping_, geo_by_word, 1};
    app::RunFiles files(run, address_file_);
    for (const app::Window& window : prep_.windows) {
      files.WriteWindow(app::ComputeWindow(run, window));
    }
    files.Finish();
  }

  app::Preparation prep_;
  app::Grouping grouping_;
  std::optional<app::WindowTables> tables_;
  std::shared_future<platform::TableLayout> address_file_;
};

TEST_F(RunFilesTest, WindowAddressTableHoldsTheRecordsAsTheRunWroteThem) {
  WriteRun();
  const platform::DbfFile window_addresses = OpenTable("temp2a");
  ASSERT_EQ(window_addresses.record_count(), 1u);
  // The address of 1991 with its new `nr`, and the state placeholder its
  // window left in.
  const platform::DbfFile addresses = OpenTable("temp2");
  std::string expected(addresses.Record(2));
  const int state = tools::RequireField(addresses, "STATE");
  expected.replace(addresses.field(state).offset, 2, "XX");
  EXPECT_EQ(std::string(window_addresses.Record(1)), expected);
  EXPECT_EQ(Text(window_addresses, 1, "NR"), "P2");
}

TEST_F(RunFilesTest, AddressTableReplacedDuringTheRunIsNamedAndNotRead) {
  // Another program writes the address table anew, one record shorter.
  WriteAddresses({Addr(1, "Bonn", "", "DE", "DE")});
  EXPECT_EQ(testing_support::MessageOf([this] { WriteRun(); }),
            "temp2.dbf changed while atlasrun was running");
  EXPECT_FALSE(Exists("temp2a.dbf"));
}

}  // namespace
}  // namespace atlas_test
