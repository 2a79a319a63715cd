// The warnings about patents that a run reads otherwise than their user may
// expect: an `nr` that is not a letter followed by the patent's own record
// number (it names another patent's row of the occurrence table, or none),
// and a blank `fyear` (year 0). The run goes on and ends as it would
// without them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixture.h"
#include "tests/test_helpers.h"

namespace atlas_test {
namespace {

struct WarningCase {
  std::string name;
  // The records of "ti": patnr, nr, fyear ("" leaves it blank).
  std::vector<Row> patents;
  // All of standard error.
  std::string err;
  // The first years of the windows the run goes through.
  std::vector<int> windows;
};

class PatentWarningsTest : public ProgramTest,
                           public ::testing::WithParamInterface<WarningCase> {};

TEST_P(PatentWarningsTest, SaysWhatTheRunReadsAndGoesOn) {
  const WarningCase& c = GetParam();
  WriteTable("ti", TiFields(), c.patents);
  WriteAddresses({Addr(1, "Graz", "", "AT", "AT"), Addr(2, "Linz", "", "AT", "AT")});
  WriteWords();
  WriteGeo({{"Graz, AT", "47.070", "15.440"}, {"Linz, AT", "48.306", "14.286"}});
  const RunResult run = Run("1");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.windows, c.windows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatentWarningsTest,
    ::testing::Values(
        WarningCase{"OwnRecordNumbersPrintNothing",
                    {{"A1", "P1", "1990"}, {"A2", "q002", "1990"}, {"A3", "", "1991"}},
                    "",
                    {1990, 1991}},
        WarningCase{"NrOfAnotherRecord",
                    {{"A1", "P1", "1990"}, {"A2", "P1", "1990"}},
                    "atlasrun: warning: ti.dbf: 1 patent has an nr that is not a letter and "
                    "its record number, e.g. record 2: 'P1'; patents whose nr name one row "
                    "are counted as one patent\n",
                    {1990}},
        // 'P 4' and 'P6x' name their own rows, as the occurrence table reads
        // them; '7' has no letter, 'X' and 'Q9' name no row, 'P2' another's.
        WarningCase{"FirstThreeOfManyNrs",
                    {{"A1", "P1", "1990"},
                     {"A2", "P2", "1990"},
                     {"A3", "7", "1990"},
                     {"A4", "P 4", "1990"},
                     {"A5", "X", "1990"},
                     {"A6", "P6x", "1990"},
                     {"A7", "Q9", "1990"},
                     {"A8", "P2", "1990"}},
                    "atlasrun: warning: ti.dbf: 4 patents have an nr that is not a letter and "
                    "their record number, e.g. record 3: '7', record 5: 'X', record 7: 'Q9'; "
                    "patents whose nr name one row are counted as one patent\n",
                    {1990}},
        WarningCase{"BlankYears",
                    {{"A1", "P1", "1990"}, {"A2", "P2", ""}, {"A3", "P3", ""}},
                    "atlasrun: warning: ti.dbf: 2 patents have a blank fyear, e.g. record 2, "
                    "record 3; they count as year 0\n",
                    {0, 1990}}),
    testing_support::CaseName<WarningCase>);

}  // namespace
}  // namespace atlas_test
