#include "app/atlasrun.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/steps.h"
#include "platform/error.h"
#include "platform/index.h"
#include "platform/value.h"

namespace app {

using platform::Error;
using platform::Table;
using platform::WorkArea;

platform::Condition ShownPlaceFilter(const Session& session,
                                     const Table& table) {
  const int patcount = table.RequireField("patcount");
  const double& vsize = session.vsize;
  return {"patcount >=vsize", [patcount, &vsize](const Table& t, uint32_t r) {
            return t.Number(r, patcount) >= vsize;
          }};
}

platform::KeyExpr FieldKey(const std::string& field) {
  return platform::FieldsKey(field, {field});
}

std::chrono::steady_clock::time_point EndPhase(
    Session& session, const char* phase,
    std::chrono::steady_clock::time_point start) {
  const auto now = std::chrono::steady_clock::now();
  session.phase_seconds[phase] +=
      std::chrono::duration<double>(now - start).count();
  return now;
}

void WriteLastOccurrences(Session& session) {
  if (!session.last_occurrences) return;
  // Taken out first, so that a failed write is not tried again on the way
  // out.
  const OccurrenceTable table = std::move(*session.last_occurrences);
  session.last_occurrences.reset();
  WriteOccurrenceTable("matrix", table.layout, table.occurrences);
}

std::string FieldText(const Table& table, int field, double value) {
  const platform::Field& f = table.fields()[field];
  return std::string(
      platform::TrimBoth(platform::FormatNumber(value, f.length, f.decimals)));
}

uint32_t RecordAfterFirstCharacter(std::string_view text,
                                   uint32_t record_count) {
  const double record =
      platform::TextToNumber(text.size() > 1 ? text.substr(1) : "");
  if (record < 1 || record >= static_cast<double>(record_count) + 1) return 0;
  return static_cast<uint32_t>(record);
}

std::string LogText(double count) {
  return std::string(platform::TrimLeft(
      platform::ComputedText(platform::NaturalLog(1 + count), 2)));
}

namespace {

constexpr int kPromptRow = 15;
constexpr int kPromptColumn = 2;
constexpr int kFieldColumn = 51;

const char* const kBanner[] = {
    "",
    "This routine builds on the routine gather2.exe at ",
    "www.example.org/atlasrun. Google Map overlays ",
    "are generated for consecutive years. ",
    "",
    "One can stabilize the animation by using more than an single year",
    "in the moving interval. The default is single years.",
    "",
};

int RequireNumberField(const Table& table, const char* name) {
  const int field = table.RequireField(name);
  if (!table.fields()[field].IsNumeric()) {
    throw Error("table " + table.name() + ": field " +
                table.fields()[field].name + " must be a number field");
  }
  return field;
}

// Rewrites `nr` of every address from its patent, through a relation on
// the patent number, and indexes the patents by year.
void Prepare(Session& s) {
  WorkArea& patents = s.area(3);
  WorkArea& addresses = s.area(2);
  patents.Use("ti");
  patents.IndexOn(FieldKey("patnr"), "patnr", false);
  addresses.Use("temp2");
  addresses.IndexOn(FieldKey("patnr"), "patnr2", false);
  addresses.SetRelation(s.ws.alias("c"), FieldKey("patnr"));

  const int address_nr = addresses.table().RequireField("nr");
  const int patent_nr = patents.table().RequireField("nr");
  for (addresses.GoTop(); !addresses.eof(); addresses.Skip()) {
    addresses.Replace(address_nr, patents.Text(patent_nr));
  }
  addresses.ClearRelations();

  const int fyear = RequireNumberField(patents.table(), "fyear");
  patents.IndexOn(FieldKey("fyear"), "fyear", false);
  patents.GoBottom();
  s.endyear = patents.Number(fyear);
  patents.GoTop();
}

void ShowProgress(Session& s) {
  s.out.SetConsole(true);
  s.out.Line("Currently processing at year: " + s.vyear);
  s.out.SetConsole(false);
}

// Reopens the patent table, clears its deleted flags and moves to the first
// record of the next year present.
void Advance(Session& s) {
  s.ws.CloseAll();
  WorkArea& patents = s.area(3);
  patents.Use("ti");
  patents.UpdateAll([](Table& t, uint32_t r) {
    if (t.Deleted(r)) t.SetDeleted(r, false);
  });
  patents.SetIndex("fyear", FieldKey("fyear"));
  const int fyear = RequireNumberField(patents.table(), "fyear");
  patents.Seek(s.nyear);
  while (patents.Number(fyear) == s.nyear && !patents.eof()) patents.Skip();
}

void SetWindowFilter(Session& s, WorkArea& patents, int fyear) {
  const double& nyear = s.nyear;
  const double& nryears = s.nryears;
  patents.SetFilter({"fyear >=nyear  .and. fyear <=nyear +(nryears -1)",
                     [fyear, &nyear, &nryears](const Table& t, uint32_t r) {
                       const double year = t.Number(r, fyear);
                       return year >= nyear && year <= nyear + (nryears - 1);
                     }});
}

void RunWindow(Session& s) {
  auto start = std::chrono::steady_clock::now();
  BuildWindowPlaces(s);
  start = EndPhase(s, "places", start);
  if (s.area(1).table().record_count() == 0) return;
  CountPlaces(s);
  start = EndPhase(s, "counts", start);
  const bool complete = BuildOccurrenceTables(s);
  start = EndPhase(s, "co-occurrence", start);
  if (!complete) return;
  s.ws.CloseAll();
  Output(s);
  EndPhase(s, "output", start);
}

void WindowLoop(Session& s) {
  WorkArea& patents = s.area(3);
  const int fyear = RequireNumberField(patents.table(), "fyear");
  while (!patents.eof()) {
    const double year = patents.Number(fyear);
    s.vyear = FieldText(patents.table(), fyear, year);
    s.nyear = year;
    if (s.nyear + (s.nryears - 1) > s.endyear) break;
    SetWindowFilter(s, patents, fyear);
    ShowProgress(s);
    RunWindow(s);
    const auto start = std::chrono::steady_clock::now();
    Advance(s);
    EndPhase(s, "preparation", start);
  }
}

void ReportPhaseTimes(const Session& s) {
  if (std::getenv("ATLASRUN_PHASE_TIMES") == nullptr) return;
  for (const auto& [phase, seconds] : s.phase_seconds) {
    std::fprintf(stderr, "phase %s %.3f\n", phase.c_str(), seconds);
  }
}

void End(Session& s) {
  s.ws.CloseAll();
  const auto start = std::chrono::steady_clock::now();
  WriteLastOccurrences(s);
  EndPhase(s, "co-occurrence", start);
  s.out.SetAlternate(false);
  s.out.Close();
  s.console.Finish();
  ReportPhaseTimes(s);
}

}  // namespace

void StartUp(Session& s) {
  s.console.Clear();
  s.vsize = 1;
  char answer = '5';
  for (const char* line : kBanner) s.out.Line(line);
  s.console.WriteAt(kPromptRow, kPromptColumn,
                    " How many years included in the moving interval?");
  answer = s.console.ReadField(kPromptRow, kFieldColumn, answer);
  s.nryears = platform::TextToNumber(std::string(1, answer));
}

void Output(Session& s) {
  ResetCooccurrenceDiagonal(s);
  BuildPlaceAttributes(s);
  RankPlaces(s);
  WriteOverlayWaypoints(s);
  WriteOverlayTracks(s);
  AssembleOverlayFile(s);
  WriteNetworkFile(s);
}

int RunAtlas(platform::Console& console) {
  Session session(console);
  return platform::RunReportingErrors(
      [&session] {
        StartUp(session);
        const auto start = std::chrono::steady_clock::now();
        Prepare(session);
        EndPhase(session, "preparation", start);
        WindowLoop(session);
        End(session);
        return session.incomplete ? 2 : 0;
      },
      [&session] {
        session.ws.CloseAll();
        WriteLastOccurrences(session);
        session.out.Close();
        session.console.Finish();
      });
}

}  // namespace app
