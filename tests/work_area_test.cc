#include "platform/work_area.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/value.h"
#include "tests/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

Field F(const std::string& name, char type, int length, int decimals = 0) {
  return Field{name, type, length, decimals, 0};
}

// Runs each test in a fresh temporary directory with a workspace.
class WorkAreaTest : public ::testing::Test {
 protected:
  testing_support::ScratchDir scratch_;

  // Writes table `name`; each row gives the fields' values as text, a number
  // field's text read as a number and "" left blank. A row starting with "*"
  // in its first value is flagged deleted (the "*" is dropped).
  static void MakeTable(const std::string& name, std::vector<Field> fields,
                        const std::vector<std::vector<std::string>>& rows) {
    auto table = Table::Create(name, MakeLayout(name, std::move(fields)));
    for (const auto& row : rows) {
      uint32_t recno = table->AppendBlank();
      for (size_t i = 0; i < row.size(); ++i) {
        std::string value = row[i];
        if (i == 0 && !value.empty() && value[0] == '*') {
          table->SetDeleted(recno, true);
          value.erase(0, 1);
        }
        int field = static_cast<int>(i);
        if (value.empty()) continue;
        if (table->fields()[i].IsNumeric()) {
          table->SetNumber(recno, field, TextToNumber(value));
        } else {
          table->SetText(recno, field, value);
        }
      }
    }
    table->Save();
  }

  // The record numbers a walk from the top shows.
  static std::vector<uint32_t> Walk(WorkArea& area) {
    std::vector<uint32_t> shown;
    for (area.GoTop(); !area.eof(); area.Skip()) shown.push_back(area.recno());
    return shown;
  }

  static std::string Trimmed(const WorkArea& area, int field) {
    return std::string(TrimRight(area.Text(field)));
  }

  Workspace ws_;
};

using Recnos = std::vector<uint32_t>;

// A filter on a number field: the record shows when `field` equals `value`.
Condition NumberIs(int field, double value) {
  return Condition{"n = " + std::to_string(value),
                   [field, value](const Table& t, uint32_t recno) {
                     return t.Number(recno, field) == value;
                   }};
}

TEST_F(WorkAreaTest, UseStandsOnFirstRecordAndEndOfFileReadsBlank) {
  MakeTable("pat", {F("NR", 'C', 3), F("FYEAR", 'N', 4)},
            {{"a1", "1999"}, {"a2", "2000"}});
  MakeTable("none", {F("NR", 'C', 3)}, {});
  WorkArea& area = ws_.area(1);
  EXPECT_FALSE(area.used());
  EXPECT_THROW(area.table(), Error);

  area.Use("pat");
  EXPECT_FALSE(area.eof());
  EXPECT_EQ(area.recno(), 1u);
  EXPECT_EQ(area.Text(0), "a1 ");

  area.GoTo(3);
  EXPECT_TRUE(area.eof());
  EXPECT_EQ(area.recno(), 3u);
  EXPECT_EQ(area.Text(0), "   ");
  EXPECT_EQ(area.Number(1), 0);
  try {
    area.Replace(0, "x");
    ADD_FAILURE() << "replace at end of file accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "attempt to replace FIELD on EOF;area pat (field NR)");
  }
  area.GoTo(0);
  EXPECT_TRUE(area.eof());
  area.GoTo(2);
  EXPECT_EQ(area.Number(1), 2000);

  area.Use("none");
  EXPECT_TRUE(area.eof());
  EXPECT_EQ(area.recno(), 1u);
  area.Skip();
  EXPECT_TRUE(area.eof());
}

TEST_F(WorkAreaTest, IndexWalksInKeyOrderAndUniqueShowsFirstOfEachKey) {
  MakeTable("t", {F("CITY", 'C', 2), F("N", 'N', 2)},
            {{"b", "1"}, {"a", "1"}, {"b", "2"}, {"a", "2"}, {"c", "2"},
             {"\xe9", "1"}});
  WorkArea& area = ws_.area(1);
  area.Use("t");
  EXPECT_EQ(Walk(area), (Recnos{1, 2, 3, 4, 5, 6}));  // record order
  area.GoBottom();
  EXPECT_EQ(area.recno(), 6u);

  area.IndexOn(FieldsKey("city", {"city"}), "city", false);
  EXPECT_TRUE(fs::exists("city.idx"));
  EXPECT_EQ(area.recno(), 2u);  // building goes to the top
  EXPECT_EQ(Walk(area), (Recnos{2, 4, 1, 3, 5, 6}));

  area.IndexOn(FieldsKey("city", {"city"}), "city", true);
  EXPECT_EQ(Walk(area), (Recnos{2, 1, 5, 6}));
  ws_.settings().unique = true;  // the setting alone also makes it unique
  area.IndexOn(FieldsKey("city", {"city"}), "city", false);
  ws_.settings().unique = false;
  EXPECT_EQ(Walk(area), (Recnos{2, 1, 5, 6}));
  area.GoBottom();
  EXPECT_EQ(area.recno(), 6u);
  area.GoTo(3);  // not first of its key: skipping passes over the rest of it
  area.Skip();
  EXPECT_EQ(area.recno(), 5u);

  // A key whose first record the filter hides is not shown at all.
  area.SetFilter(NumberIs(1, 2));
  EXPECT_EQ(area.recno(), 5u);  // setting a filter does not move
  EXPECT_EQ(Walk(area), (Recnos{5}));
  area.SetFilter(NumberIs(1, 1));
  EXPECT_EQ(Walk(area), (Recnos{2, 1, 6}));
}

TEST_F(WorkAreaTest, FilterIsHonouredByEveryMoveButGoTo) {
  MakeTable("t", {F("NR", 'C', 2), F("N", 'N', 1)},
            {{"d", "0"}, {"c", "1"}, {"b", "0"}, {"a", "1"}, {"a", "0"}});
  WorkArea& area = ws_.area(1);
  area.Use("t");
  area.SetFilter(NumberIs(1, 1));
  EXPECT_EQ(area.recno(), 1u);
  EXPECT_EQ(Walk(area), (Recnos{2, 4}));
  area.GoBottom();
  EXPECT_EQ(area.recno(), 4u);
  area.GoTo(3);
  EXPECT_EQ(area.recno(), 3u);
  EXPECT_FALSE(area.eof());
  area.Skip();
  EXPECT_EQ(area.recno(), 4u);
  EXPECT_EQ(area.table().record_count(), 5u);

  area.IndexOn(FieldsKey("nr", {"nr"}), "nr", false);
  EXPECT_EQ(area.recno(), 4u);
  EXPECT_EQ(Walk(area), (Recnos{4, 2}));
  EXPECT_TRUE(area.Seek("a"));
  EXPECT_EQ(area.recno(), 4u);
  EXPECT_FALSE(area.Seek("b"));  // only a hidden record has it
  EXPECT_TRUE(area.eof());

  area.SetFilter(NumberIs(1, 7));
  area.GoTop();
  EXPECT_TRUE(area.eof());
  area.GoBottom();
  EXPECT_TRUE(area.eof());
  area.ClearFilter();
  EXPECT_EQ(Walk(area), (Recnos{4, 5, 3, 2, 1}));
}

TEST_F(WorkAreaTest, SeekFindsTheFirstKeyBeginningWithTheText) {
  MakeTable("t", {F("PLACE", 'C', 11), F("N", 'N', 5, 1)},
            {{"Boston, USA", "2"},
             {"Berlin, DE", "-1.5"},
             {"Boston, US", "2"},
             {"Bonn, DE", "0"},
             {"Boston, USA", "7"}});
  WorkArea& area = ws_.area(1);
  area.Use("t");
  EXPECT_THROW(area.Seek("B"), Error);  // no index
  area.IndexOn(FieldsKey("place", {"place"}), "place", false);
  EXPECT_THROW(area.Seek(2.0), Error);  // a number in a text index

  struct Case {
    std::string text;
    uint32_t recno;  // 0: not found
  };
  const std::vector<Case> cases = {
      {"Bo", 4},          {"Boston", 3},       {"Boston, US", 3},
      {"Boston, USA", 1}, {"Boston, USA!!", 1}, {"Boston, USB", 0},
      {"b", 0},           {"", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(area.Seek(c.text), c.recno != 0) << c.text;
    EXPECT_EQ(area.found(), c.recno != 0) << c.text;
    if (c.recno == 0) {
      EXPECT_TRUE(area.eof()) << c.text;
      EXPECT_EQ(area.recno(), 6u) << c.text;
    } else {
      EXPECT_EQ(area.recno(), c.recno) << c.text;
    }
  }
  area.Seek("Boston, USA");
  area.Skip();
  EXPECT_EQ(area.recno(), 5u);  // a walk goes on from the record found

  area.IndexOn(FieldsKey("n", {"n"}), "n", false);
  EXPECT_THROW(area.Seek("2"), Error);  // a text in a number index
  EXPECT_TRUE(area.Seek(2.0));
  EXPECT_EQ(area.recno(), 1u);
  EXPECT_TRUE(area.Seek(-1.5));
  EXPECT_EQ(area.recno(), 2u);
  EXPECT_TRUE(area.Seek(-0.0));
  EXPECT_EQ(area.recno(), 4u);
  EXPECT_FALSE(area.Seek(2.05));
  EXPECT_TRUE(area.eof());
}

// Patents in area 3 (indexed on nr, filtered to one year), addresses in area
// 2 related to them on nr, and a table in area 1 related to the addresses.
class RelationTest : public WorkAreaTest {
 protected:
  void SetUp() override {
    WorkAreaTest::SetUp();
    MakeTable("ti", {F("NR", 'C', 3), F("FYEAR", 'N', 4)},
              {{"p1", "2000"}, {"p2", "1999"}, {"p3", "2000"}, {"p4", "2000"}});
    MakeTable("temp2", {F("NR", 'C', 3), F("CITY", 'C', 4)},
              {{"p3", "Rome"},
               {"p2", "Oslo"},
               {"*p1", "Bonn"},
               {"", "Nowh"},
               {"p9", "Lima"},
               {"p1", "Kiel"}});
    MakeTable("cities", {F("CITY", 'C', 4)}, {{"Kiel"}, {"Oslo"}});
    patents_.Use("ti");
    patents_.IndexOn(FieldsKey("nr", {"nr"}), "nr", false);
    patents_.SetFilter(NumberIs(1, 2000));
    addresses_.Use("temp2");
    addresses_.IndexOn(FieldsKey("nr", {"nr"}), "nr2", false);
  }

  WorkArea& cities_ = ws_.area(1);
  WorkArea& addresses_ = ws_.alias("b");
  WorkArea& patents_ = ws_.alias("C");
};

TEST_F(RelationTest, TargetFollowsEveryMove) {
  addresses_.GoTo(1);
  addresses_.SetRelation(patents_, FieldsKey("nr", {"nr"}));
  EXPECT_EQ(patents_.recno(), 3u);  // at once
  EXPECT_TRUE(patents_.found());

  struct Step {
    const char* move;
    std::function<void()> run;
    uint32_t address;
    uint32_t patent;  // 5: end of file
  };
  const std::vector<Step> steps = {
      {"go top (blank nr)", [&] { addresses_.GoTop(); }, 4, 5},
      {"skip", [&] { addresses_.Skip(); }, 3, 1},
      {"skip (p1 again)", [&] { addresses_.Skip(); }, 6, 1},
      {"skip (p2 hidden)", [&] { addresses_.Skip(); }, 2, 5},
      {"go to", [&] { addresses_.GoTo(1); }, 1, 3},
      {"go bottom (p9 missing)", [&] { addresses_.GoBottom(); }, 5, 5},
      {"seek", [&] { addresses_.Seek("p3"); }, 1, 3},
      {"skip to end of file", [&] { addresses_.Skip(); addresses_.Skip(); }, 7,
       5},
      {"seek not found", [&] { addresses_.Seek("zz"); }, 7, 5},
  };
  for (const Step& step : steps) {
    patents_.GoTo(4);  // away from where the relation puts it
    step.run();
    EXPECT_EQ(addresses_.recno(), step.address) << step.move;
    EXPECT_EQ(patents_.recno(), step.patent) << step.move;
    EXPECT_EQ(patents_.eof(), step.patent == 5) << step.move;
    EXPECT_EQ(patents_.found(), step.patent != 5) << step.move;
  }

  addresses_.GoTo(1);
  patents_.GoTo(4);
  addresses_.AppendBlank();
  EXPECT_EQ(addresses_.recno(), 7u);
  EXPECT_TRUE(patents_.eof());

  addresses_.ClearRelations();
  addresses_.GoTo(1);
  EXPECT_TRUE(patents_.eof());
}

TEST_F(RelationTest, RelationsChainAndCheckKeyKinds) {
  cities_.Use("cities");
  cities_.IndexOn(FieldsKey("city", {"city"}), "city", false);
  addresses_.IndexOn(FieldsKey("city", {"city"}), "city2", false);
  addresses_.SetRelation(patents_, FieldsKey("nr", {"nr"}));
  cities_.SetRelation(addresses_, FieldsKey("city", {"city"}));
  EXPECT_EQ(cities_.recno(), 1u);      // Kiel
  EXPECT_EQ(addresses_.recno(), 6u);   // Kiel, p1
  EXPECT_EQ(patents_.recno(), 1u);     // p1
  cities_.Skip();                      // Oslo, p2: hidden by the filter
  EXPECT_EQ(addresses_.recno(), 2u);
  EXPECT_TRUE(patents_.eof());
  cities_.Skip();
  EXPECT_TRUE(addresses_.eof());
  EXPECT_TRUE(patents_.eof());

  patents_.IndexOn(FieldsKey("fyear", {"fyear"}), "fyear", false);
  EXPECT_THROW(cities_.GoTop(), Error);  // a text key into a number index
}

// A relation refused when it is set is not kept: later moves still work.
TEST_F(RelationTest, RefusedRelationIsNotKept) {
  cities_.Use("cities");  // no index
  addresses_.GoTo(1);
  EXPECT_THROW(addresses_.SetRelation(cities_, FieldsKey("city", {"city"})),
               Error);
  EXPECT_NO_THROW(addresses_.GoTop());
  EXPECT_EQ(addresses_.recno(), 4u);
}

// Copies the addresses whose nr is that of a patent of the window.
TEST_F(RelationTest, CopyToThroughARelationIntoAFilteredTable) {
  addresses_.SetRelation(patents_, FieldsKey("nr", {"nr"}));
  const int nr = addresses_.table().RequireField("nr");
  const int patent_nr = patents_.table().RequireField("nr");
  addresses_.CopyTo("temp2a", [&] {
    return ExactEquals(addresses_.Text(nr), patents_.Text(patent_nr));
  });
  EXPECT_TRUE(addresses_.eof());
  EXPECT_TRUE(patents_.eof());

  auto copy = Table::Open("temp2a");
  ASSERT_EQ(copy->record_count(), 4u);
  const char* expected[] = {"Nowh", "Bonn", "Kiel", "Rome"};  // in nr order
  for (uint32_t recno = 1; recno <= 4; ++recno) {
    EXPECT_EQ(copy->Text(recno, 1), expected[recno - 1]);
  }
  EXPECT_TRUE(copy->Deleted(2));
  EXPECT_FALSE(copy->Deleted(3));
  EXPECT_EQ(copy->layout().record_length,
            addresses_.table().layout().record_length);
}

// Replacing over all records moves the pointer record by record; related
// areas follow each move, so an update may read through the relation.
TEST_F(RelationTest, ReplaceOverAllRecordsMovesRelatedAreasWithEachRecord) {
  addresses_.SetRelation(patents_, FieldsKey("nr", {"nr"}));
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // address, patent
  addresses_.UpdateAll([&](Table&, uint32_t recno) {
    EXPECT_EQ(addresses_.recno(), recno);
    seen.emplace_back(recno, patents_.recno());
  });
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {4, 5}, {3, 1}, {6, 1}, {2, 5}, {1, 3}, {5, 5}};  // 5: end of file
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(addresses_.eof());
  EXPECT_TRUE(patents_.eof());
}

TEST_F(WorkAreaTest, ReplaceAndAppendKeepTheIndexCurrent) {
  MakeTable("t", {F("N", 'N', 3), F("W", 'C', 2)},
            {{"1", "x"}, {"2", "y"}, {"3", "z"}});
  WorkArea& area = ws_.area(1);
  area.Use("t");
  const int n = 0;
  area.IndexOn(FieldsKey("n", {"n"}), "n", false);

  // A replaced key moves its record: the walk goes on from its new place.
  area.GoTop();
  area.Replace(n, 10.0);
  area.Skip();
  EXPECT_TRUE(area.eof());
  EXPECT_EQ(Walk(area), (Recnos{2, 3, 1}));
  area.GoTo(3);
  area.Replace(n, 0.0);
  area.Skip();
  EXPECT_EQ(area.recno(), 2u);

  // Every record is updated once, though each update moves it past the rest.
  std::vector<uint32_t> updated;
  area.UpdateAll([&](Table& t, uint32_t recno) {
    updated.push_back(recno);
    t.SetNumber(recno, n, t.Number(recno, n) + 100);
  });
  EXPECT_EQ(updated, (Recnos{3, 2, 1}));
  EXPECT_TRUE(area.eof());
  EXPECT_EQ(Walk(area), (Recnos{3, 2, 1}));
  EXPECT_EQ(area.Number(n), 0);

  // With a filter only the visible records are updated.
  area.SetFilter(NumberIs(n, 102));
  area.UpdateAll([&](Table& t, uint32_t recno) { t.SetNumber(recno, n, 1); });
  area.ClearFilter();
  EXPECT_EQ(Walk(area), (Recnos{2, 3, 1}));

  for (double value : {50.0, -4.0, 50.0, 101.0}) {
    area.AppendBlank();
    EXPECT_EQ(area.Number(n), 0);
    area.Replace(n, value);
  }
  EXPECT_EQ(area.recno(), 7u);
  EXPECT_EQ(Walk(area), (Recnos{5, 2, 4, 6, 3, 7, 1}));

  // Closing writes back the table and the changed index; both load again.
  area.Close();
  area.Use("t");
  area.SetIndex("n", FieldsKey("n", {"n"}));
  EXPECT_EQ(area.recno(), 5u);
  EXPECT_EQ(Walk(area), (Recnos{5, 2, 4, 6, 3, 7, 1}));
}

// A refused number leaves its field blank; the index follows the blank key
// at once, so the area stays usable (and consistent) after the error.
TEST_F(WorkAreaTest, RefusedNumberInAKeyFieldKeepsTheIndexInStep) {
  MakeTable("t", {F("N", 'N', 3)}, {{"5"}, {"7"}, {"9"}});
  WorkArea& area = ws_.area(1);
  area.Use("t");
  area.IndexOn(FieldsKey("n", {"n"}), "n", false);
  area.GoTo(2);
  EXPECT_THROW(area.Replace(0, 12345.0), Error);
  EXPECT_EQ(area.table().Raw(2, 0), "   ");
  EXPECT_EQ(Walk(area), (Recnos{2, 1, 3}));
  EXPECT_TRUE(area.Seek(0.0));
  EXPECT_EQ(area.recno(), 2u);
  area.GoTo(3);
  area.Replace(0, 1.0);
  EXPECT_EQ(Walk(area), (Recnos{2, 3, 1}));
}

TEST_F(WorkAreaTest, ReplacingATextKeyFieldKeepsTheWalkAndTheIndexRight) {
  // As when the state placeholder is cleared under an index on
  // "nr +state": each update moves its record within the index.
  MakeTable("a", {F("NR", 'C', 2), F("STATE", 'C', 2), F("CC", 'C', 2)},
            {{"P2", "XX", "DE"}, {"P1", "XX", "FR"}, {"P1", "MA", "US"},
             {"P2", "AA", "US"}, {"P1", "XX", ""}});
  WorkArea& area = ws_.area(1);
  area.Use("a");
  const int state = 1, cc = 2;
  area.IndexOn(FieldsKey("nr +state", {"nr", "state"}), "nrstate", false);
  EXPECT_EQ(Walk(area), (Recnos{3, 2, 5, 4, 1}));

  std::vector<uint32_t> updated;
  area.UpdateAll([&](Table& t, uint32_t recno) {
    if (CompareInexact(t.Text(recno, cc), "US") == 0) return;
    updated.push_back(recno);
    t.SetText(recno, state, "  ");
  });
  EXPECT_EQ(updated, (Recnos{2, 5, 1}));
  EXPECT_EQ(Walk(area), (Recnos{2, 5, 3, 1, 4}));

  // A single replacement moves the record; the walk goes on from there.
  area.GoTop();
  area.Replace(state, "ZZ");
  area.Skip();
  EXPECT_EQ(area.recno(), 1u);
  EXPECT_EQ(Walk(area), (Recnos{5, 3, 2, 1, 4}));
  EXPECT_TRUE(area.Seek("P1ZZ"));
  EXPECT_EQ(area.recno(), 2u);
}

TEST_F(WorkAreaTest, SetIndexRejectsAnIndexTheTableOutgrew) {
  MakeTable("t", {F("W", 'C', 2)}, {{"b"}, {"a"}});
  WorkArea& area = ws_.area(1);
  area.Use("t");
  area.IndexOn(FieldsKey("w", {"w"}), "w", false);
  area.Close();
  area.Use("t");
  area.AppendBlank();  // no index open: "w.idx" misses the new record
  area.Close();
  area.Use("t");
  try {
    area.SetIndex("w", FieldsKey("w", {"w"}));
    ADD_FAILURE() << "stale index accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("w.idx"), std::string::npos)
        << e.what();
  }
}

// FieldsKey that counts the keys computed through it, so that a test sees
// whether an index was built or reused.
KeyExpr CountingKey(const std::string& text, std::vector<std::string> fields,
                    int& computed) {
  KeyExpr inner = FieldsKey(text, std::move(fields));
  return KeyExpr{text, [inner, &computed](const Table& table) {
                   BoundKey key = inner.bind(table);
                   key.of = [of = key.of, &computed](uint32_t recno) {
                     ++computed;
                     return of(recno);
                   };
                   key.write = [write = key.write, &computed](uint32_t recno,
                                                              char* out) {
                     ++computed;
                     write(recno, out);
                   };
                   return key;
                 }};
}

// The inode and modification time of `path`: they stay while no one writes
// the file.
std::pair<ino_t, int64_t> FileStamp(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return {info.st_ino,
          int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

// An index over a table whose records are those of its file is reused while
// the file stays as it is; a table changed in memory or on disk is indexed
// anew.
TEST_F(WorkAreaTest, IndexesOverAnUnchangedFileAreReused) {
  MakeTable("t", {F("W", 'C', 2), F("N", 'N', 2)},
            {{"b", "1"}, {"a", "2"}, {"c", "3"}});
  int computed = 0;
  const KeyExpr key = CountingKey("w", {"w"}, computed);
  WorkArea& area = ws_.area(1);
  auto keys_computed_by = [&computed](const std::function<void()>& step) {
    const int before = computed;
    step();
    return computed - before;
  };
  auto index_on = [&] { area.IndexOn(key, "w", false); };
  auto reopen = [&] {
    area.Close();
    area.Use("t");
  };

  area.Use("t");
  EXPECT_EQ(keys_computed_by(index_on), 3);
  const auto written = FileStamp("w.idx");
  reopen();
  EXPECT_EQ(keys_computed_by(index_on), 0);
  EXPECT_EQ(Walk(area), (Recnos{2, 1, 3}));
  EXPECT_EQ(FileStamp("w.idx"), written);  // it holds this index already
  EXPECT_TRUE(area.Seek("c"));
  EXPECT_EQ(area.recno(), 3u);

  // Under another file name the copy is written there too.
  EXPECT_EQ(keys_computed_by([&] { area.IndexOn(key, "w2", false); }), 0);
  EXPECT_EQ(Walk(area), (Recnos{2, 1, 3}));
  EXPECT_TRUE(fs::exists("w2.idx"));

  // A store that changes nothing keeps the table as its file is.
  area.GoTo(1);
  area.Replace(1, 1.0);
  EXPECT_EQ(keys_computed_by(index_on), 0);

  // A changed key: built anew, and seeks find the new key.
  area.GoTo(1);
  area.Replace(0, "d");
  EXPECT_EQ(keys_computed_by(index_on), 3);
  EXPECT_EQ(Walk(area), (Recnos{2, 3, 1}));
  EXPECT_TRUE(area.Seek("d"));
  EXPECT_EQ(area.recno(), 1u);
  EXPECT_NE(FileStamp("w.idx"), written);

  // The table saved is a new file: indexed anew once, then reused.
  reopen();
  EXPECT_EQ(keys_computed_by(index_on), 3);
  reopen();
  EXPECT_EQ(keys_computed_by(index_on), 0);
  EXPECT_EQ(Walk(area), (Recnos{2, 3, 1}));

  // Opening the index file takes the kept index when the file holds it,
  // with the order the file gives.
  reopen();
  EXPECT_EQ(keys_computed_by([&] { area.SetIndex("w", key); }), 0);
  EXPECT_EQ(Walk(area), (Recnos{2, 3, 1}));
  const Recnos walked = Walk(area);
  auto from_file =
      Index::Load("w", "w", FieldsKey("w", {"w"}).bind(area.table()), 3);
  for (size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(from_file->RecnoAt(i), walked[i]);
  }

  // A file that holds another index is read and checked, not trusted.
  area.IndexOn(FieldsKey("n", {"n"}), "w", false);
  reopen();
  try {
    area.SetIndex("w", key);
    ADD_FAILURE() << "index of another key accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("w.idx"), std::string::npos)
        << e.what();
  }
}

TEST_F(WorkAreaTest, StructureTables) {
  MakeTable("src", {F("NAME", 'C', 12), F("AMT", 'N', 9, 2), F("D", 'D', 8),
                    F("OK", 'L', 1), F("F", 'F', 6, 3)},
            {});
  WorkArea& area = ws_.area(1);
  area.Use("src");
  area.CopyStructureExtended("stru");
  area.CopyStructure("empty");
  area.CreateFrom("made", "stru");
  EXPECT_EQ(area.table().name(), "made");
  EXPECT_TRUE(area.eof());
  auto src = Table::Open("src");
  auto empty = Table::Open("empty");
  EXPECT_EQ(empty->record_count(), 0u);
  for (const Table* made : {&area.table(), empty.get()}) {
    ASSERT_EQ(made->field_count(), src->field_count());
    for (int i = 0; i < src->field_count(); ++i) {
      const Field& a = made->fields()[i];
      const Field& b = src->fields()[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.type, b.type);
      EXPECT_EQ(a.length, b.length);
      EXPECT_EQ(a.decimals, b.decimals);
    }
  }

  // A structure table built in the area itself, with a lower-case type
  // letter and a blank decimals field.
  area.CreateStructureTable("temp");
  EXPECT_EQ(area.table().field_count(), 4);
  EXPECT_EQ(area.table().FieldName(1), "FIELD_NAME");
  const std::vector<std::pair<std::string, std::string>> rows = {{"v1", "n"},
                                                                 {"V2", "c"}};
  for (const auto& [name, type] : rows) {
    area.AppendBlank();
    area.Replace(0, name);
    area.Replace(1, type);
    area.Replace(2, 6.0);
  }
  area.CreateFrom("matrix", "temp");
  EXPECT_EQ(area.table().name(), "matrix");
  ASSERT_EQ(area.table().field_count(), 2);
  EXPECT_EQ(area.table().fields()[0].name, "V1");
  EXPECT_EQ(area.table().fields()[0].type, 'N');
  EXPECT_EQ(area.table().fields()[0].decimals, 0);
  EXPECT_EQ(area.table().fields()[1].type, 'C');

  // Errors: a name given twice, and one field too many.
  MakeTable("dup", {F("FIELD_NAME", 'C', 10), F("FIELD_TYPE", 'C', 1),
                    F("FIELD_LEN", 'N', 3), F("FIELD_DEC", 'N', 4)},
            {{"a", "N", "3", "0"}, {"B", "C", "2", ""}, {"A", "C", "1", "0"}});
  try {
    area.CreateFrom("bad", "dup");
    ADD_FAILURE() << "duplicate field name accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Field# 3: field 'A' already available"),
              std::string::npos)
        << e.what();
  }
  std::vector<std::vector<std::string>> many;
  for (int i = 1; i <= kMaxFields + 1; ++i) {
    many.push_back({"f" + std::to_string(i), "N", "1", "0"});
  }
  MakeTable("many", {F("FIELD_NAME", 'C', 10), F("FIELD_TYPE", 'C', 1),
                     F("FIELD_LEN", 'N', 3), F("FIELD_DEC", 'N', 4)},
            many);
  EXPECT_THROW(area.CreateFrom("bad", "many"), Error);
  EXPECT_FALSE(fs::exists("bad.dbf"));
  many.pop_back();
  MakeTable("many", {F("FIELD_NAME", 'C', 10), F("FIELD_TYPE", 'C', 1),
                     F("FIELD_LEN", 'N', 3), F("FIELD_DEC", 'N', 4)},
            many);
  area.CreateFrom("wide", "many");
  EXPECT_EQ(area.table().field_count(), kMaxFields);
}

TEST_F(WorkAreaTest, AppendFromCopiesFieldsByName) {
  MakeTable("src",
            {F("NAME", 'C', 6), F("AMT", 'N', 8, 3), F("D", 'D', 8),
             F("X", 'C', 3), F("ONLY", 'C', 2), F("CNT", 'N', 4)},
            {{"Zurich", "2.345", "20000101", "7", "s", ""},
             {"*Ab", "-0.004", "", "", "", "12"}});
  MakeTable("dst",
            {F("CNT", 'N', 3), F("AMT", 'N', 5, 2), F("NAME", 'C', 3),
             F("X", 'N', 2), F("D", 'D', 8), F("OWN", 'C', 1)},
            {{"1", "9", "Mm", "", "", "o"}});
  WorkArea& area = ws_.area(1);
  area.Use("dst");
  area.IndexOn(FieldsKey("name", {"name"}), "name", false);
  area.AppendFrom("src");
  EXPECT_EQ(area.recno(), 3u);
  Table& t = area.table();
  ASSERT_EQ(t.record_count(), 3u);
  EXPECT_EQ(t.Raw(2, 0), "  0");      // blank number arrives as 0
  EXPECT_EQ(t.Raw(2, 1), " 2.35");    // rounded half away to 2 decimals
  EXPECT_EQ(t.Raw(2, 2), "Zur");      // cut to the width
  EXPECT_EQ(t.Raw(2, 3), "  ");       // text into a number field: blank
  EXPECT_EQ(t.Raw(2, 4), "20000101");
  EXPECT_EQ(t.Raw(2, 5), " ");
  EXPECT_FALSE(t.Deleted(2));
  EXPECT_EQ(t.Raw(3, 0), " 12");
  EXPECT_EQ(t.Raw(3, 1), " 0.00");
  EXPECT_TRUE(t.Deleted(3));
  EXPECT_EQ(Walk(area), (Recnos{3, 1, 2}));  // Ab, Mm, Zur

  MakeTable("big", {F("CNT", 'N', 5)}, {{"12345"}});
  EXPECT_THROW(area.AppendFrom("big"), Error);  // overflow of CNT N3
}

TEST_F(WorkAreaTest, WorkspaceAreasAndCloseAll) {
  EXPECT_EQ(&ws_.alias("b"), &ws_.area(2));
  EXPECT_EQ(&ws_.alias("C"), &ws_.area(3));
  EXPECT_EQ(ws_.area(1).number(), 1);
  EXPECT_THROW(ws_.area(0), Error);
  EXPECT_THROW(ws_.area(4), Error);
  EXPECT_THROW(ws_.alias("d"), Error);

  // Area 1's table cannot be written back (its directory is gone); the
  // other areas are still closed and written.
  fs::create_directory("sub");
  MakeTable("sub/lost", {F("N", 'N', 2)}, {{"1"}});
  MakeTable("kept", {F("N", 'N', 2)}, {{"1"}});
  ws_.area(1).Use("sub/lost");
  ws_.area(1).Replace(0, 5.0);
  ws_.area(3).Use("kept");
  ws_.area(3).Replace(0, 7.0);
  fs::remove_all("sub");
  EXPECT_THROW(ws_.CloseAll(), Error);
  EXPECT_FALSE(ws_.area(1).used());
  EXPECT_FALSE(ws_.area(3).used());
  EXPECT_EQ(Table::Open("kept")->Number(1, 0), 7);
}

// Seek and Skip over random tables against a model that lists the entries a
// walk shows: sorted by (key, recno), visible, and first of their key when
// the index is unique.
TEST_F(WorkAreaTest, RandomSeeksAndSkipsMatchAModel) {
  std::mt19937 random(2024);
  for (int round = 0; round < 40; ++round) {
    const int count = static_cast<int>(random() % 40);
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < count; ++i) {
      std::string key;
      for (int k = 0, len = static_cast<int>(random() % 4); k < len; ++k) {
        key.push_back("ab\xe9 "[random() % 4]);
      }
      rows.push_back({key, std::to_string(random() % 3)});
    }
    MakeTable("r", {F("K", 'C', 3), F("N", 'N', 1)}, rows);
    WorkArea& area = ws_.area(1);
    area.Use("r");
    const bool unique = random() % 2 == 0;
    const bool filtered = random() % 2 == 0;
    area.IndexOn(FieldsKey("k", {"k"}), "r", unique);
    if (filtered) area.SetFilter(NumberIs(1, 1));

    const Table& t = area.table();
    std::vector<uint32_t> sorted;
    for (uint32_t r = 1; r <= t.record_count(); ++r) sorted.push_back(r);
    std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
      return std::memcmp(t.Text(a, 0).data(), t.Text(b, 0).data(), 3) < 0;
    });
    std::vector<uint32_t> shown;
    for (size_t i = 0; i < sorted.size(); ++i) {
      bool first = i == 0 || t.Text(sorted[i], 0) != t.Text(sorted[i - 1], 0);
      bool visible = !filtered || t.Number(sorted[i], 1) == 1;
      if (visible && (first || !unique)) shown.push_back(sorted[i]);
    }
    ASSERT_EQ(Walk(area), shown) << "round " << round;

    for (int s = 0; s < 20; ++s) {
      std::string text;
      for (int k = 0, len = static_cast<int>(random() % 5); k < len; ++k) {
        text.push_back("ab\xe9 "[random() % 4]);
      }
      const std::string cut = text.substr(0, 3);
      auto hit = std::find_if(shown.begin(), shown.end(), [&](uint32_t r) {
        return t.Text(r, 0).substr(0, cut.size()) == cut;
      });
      ASSERT_EQ(area.Seek(text), hit != shown.end()) << "seek " << text;
      std::vector<uint32_t> rest;
      for (; !area.eof(); area.Skip()) rest.push_back(area.recno());
      ASSERT_EQ(rest, std::vector<uint32_t>(hit, shown.end())) << text;
    }
  }
}

}  // namespace
}  // namespace platform
