// The map-overlay file of a window.
//
// Lines go through the alternate output into the scratch text "temp.txt":
// the header, one waypoint per shown place with coordinates, coloured by its
// percentile class, then one track per pair of located places that share
// patents, walked in label order. The scratch text is then copied into
// "pat" + year + ".txt" without the line break ahead of its first line, and
// the window's scratch tables are erased.
#include <string>
#include <vector>

#include "app/occurrence.h"
#include "app/steps.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/index.h"
#include "platform/value.h"

namespace app {

using platform::Error;
using platform::Table;
using platform::TrimRight;
using platform::WorkArea;

namespace {

const char kHeader[] =
    "type,latitude,longitude,name,desc,color,n,width,end_track";

// The overlay copy reads the first bytes on their own, then blocks.
constexpr size_t kHeadSize = 10;
constexpr size_t kBlockSize = 512;

struct PercentileClass {
  double from;
  const char* colour;
  const char* suffix;
};

const PercentileClass kClasses[] = {
    {99, "red", " top-1%"},      {95, "fuchsia", " top-5%"},
    {90, "pink", " top-10%"},    {75, "orange", " top-25%"},
    {50, "cyan", " top-50%"},
};
const PercentileClass kBottomClass = {0, "blue", " bottom-50%"};

const PercentileClass& ClassOf(double percentile) {
  for (const PercentileClass& c : kClasses) {
    if (percentile >= c.from) return c;
  }
  return kBottomClass;
}

// The text of a label before its first ", ", or "" when it has none.
std::string FirstPart(std::string_view label) {
  const size_t comma = label.find(", ");
  return comma == std::string_view::npos ? std::string()
                                         : std::string(label.substr(0, comma));
}

bool HasCoordinates(double latitude, double longitude) {
  return !(latitude == 0 && longitude == 0);
}

// A place of "geotemp" as the track walk needs it, in label order.
struct TrackPlace {
  bool located;
  std::string latitude;
  std::string longitude;
  std::string first_part;
  int column;  // its column in "coocc" (from its related `varname`), or -1
  uint32_t row;  // its record in "coocc", or 0
};

// The column and record number that a related `varname` names in "coocc".
void Locate(const Table& cooccurrence, std::string_view varname,
            TrackPlace& place) {
  const std::string name(TrimRight(varname));
  place.column = name.empty() ? -1 : cooccurrence.FieldIndex(name);
  place.row = RecordAfterFirstCharacter(name, cooccurrence.record_count());
}

std::vector<TrackPlace> PlacesInLabelOrder(Session& s) {
  const Table& cooccurrence = s.area(1).table();
  WorkArea& places = s.area(2);
  WorkArea& attributes = s.area(3);
  const int varname = places.table().RequireField("varname");
  const Table& at = attributes.table();
  const int word = at.RequireField("word");
  const int latit = at.RequireField("latit");
  const int longit = at.RequireField("longit");

  std::vector<TrackPlace> ordered;
  for (attributes.GoTop(); !attributes.eof(); attributes.Skip()) {
    const double latitude = attributes.Number(latit);
    const double longitude = attributes.Number(longit);
    TrackPlace place{HasCoordinates(latitude, longitude),
                     FieldText(at, latit, latitude),
                     FieldText(at, longit, longitude),
                     FirstPart(TrimRight(attributes.Text(word))),
                     -1,
                     0};
    Locate(cooccurrence, places.Text(varname), place);
    ordered.push_back(std::move(place));
  }
  return ordered;
}

void WriteTrack(Session& s, const TrackPlace& from, const TrackPlace& to,
                const std::string& count) {
  const std::string name = from.first_part + "---" + to.first_part;
  const std::string desc = "weight = " + count;
  const std::string width = LogText(platform::TextToNumber(count));
  s.out.Line("T," + from.latitude + "," + from.longitude + "," + name + "," +
             desc + ",,," + width + ",");
  s.out.Line("T," + to.latitude + "," + to.longitude + "," + name + "," +
             desc + ",,," + width + ",1");
  s.out.EmptyLine();
}

// Renews the column names of the places, indexes both tables by label and
// relates the attributes to the places.
void PrepareTrackWalk(Session& s) {
  s.area(1).Use("coocc");
  WorkArea& places = s.area(2);
  places.Use(s.vwrd);
  NumberPlaces(places);
  places.IndexOn(FieldKey("word"), "word3", false);
  WorkArea& attributes = s.area(3);
  attributes.Use("geotemp");
  attributes.IndexOn(FieldKey("word"), "word2", false);
  attributes.ClearRelations();
  attributes.SetRelation(s.ws.alias("b"), FieldKey("word"));
}

}  // namespace

void CopyOverlayText(const std::string& from, const std::string& to) {
  const int in = platform::FileOpenRead(from);
  if (in < 0) throw Error("cannot open file " + from + " for reading");
  platform::EraseFile(to);
  const int out = platform::FileCreate(to);
  if (out < 0) {
    platform::FileClose(in);
    throw Error("cannot create file " + to);
  }
  auto read = [&](std::string& buffer) {
    const long n = platform::FileRead(in, buffer.data(), buffer.size());
    if (n < 0) throw Error("cannot read file " + from);
    return n;
  };
  auto write = [&](std::string_view bytes) {
    if (platform::FileWrite(out, bytes.data(), bytes.size()) !=
        static_cast<long>(bytes.size())) {
      throw Error("cannot write file " + to);
    }
  };
  try {
    // The head: line breaks are dropped from the first bytes, which removes
    // the break that the alternate output writes ahead of the header.
    std::string head(kHeadSize, ' ');
    read(head);
    head = platform::ReplaceAll(platform::ReplaceAll(head, "\r\n", ""), "\n", "");
    write(TrimRight(head));
    // The rest in blocks, without end-of-file marks (byte 26).
    for (;;) {
      std::string block(kBlockSize, ' ');
      const long n = read(block);
      block = platform::ReplaceAll(block, "\x1a", "");
      if (n < static_cast<long>(kBlockSize)) {
        write(TrimRight(block));
        break;
      }
      write(block);
    }
  } catch (...) {
    platform::FileClose(in);
    platform::FileClose(out);
    throw;
  }
  platform::FileClose(in);
  if (platform::FileClose(out) != 0) throw Error("cannot write file " + to);
}

void WriteOverlayWaypoints(Session& s) {
  WorkArea& attributes = s.area(3);
  const Table& t = attributes.table();
  const int latit = t.RequireField("latit");
  const int longit = t.RequireField("longit");
  const int word = t.RequireField("word");
  const int patcount = t.RequireField("patcount");
  const int percentile = t.RequireField("percentile");
  attributes.SetFilter(ShownPlaceFilter(s, t));
  attributes.GoTop();

  platform::EraseFile("temp.txt");
  s.out.SetAlternateFile("temp.txt");
  s.out.SetAlternate(true);
  s.out.Line(kHeader);
  for (; !attributes.eof(); attributes.Skip()) {
    const double latitude = attributes.Number(latit);
    const double longitude = attributes.Number(longit);
    if (!HasCoordinates(latitude, longitude)) continue;
    const std::string vword = platform::ReplaceAll(attributes.Text(word), ",", ";");
    const PercentileClass& c = ClassOf(attributes.Number(percentile));
    const double patents = attributes.Number(patcount);
    std::string line = "W," + FieldText(t, latit, latitude) + "," +
                       FieldText(t, longit, longitude) + "," +
                       std::string(platform::TrimBoth(vword)) + ",";
    line += "N = " + FieldText(t, patcount, patents) + ";" +
            std::string(TrimRight(vword)) + c.suffix + "," + c.colour + "," +
            LogText(patents) + ",,";
    s.out.Line(line);
  }
  s.out.EmptyLine();
}

void WriteOverlayTracks(Session& s) {
  PrepareTrackWalk(s);
  const std::vector<TrackPlace> ordered = PlacesInLabelOrder(s);
  const Table& cooccurrence = s.area(1).table();
  const std::vector<int64_t>& counts = CooccurrenceCells(s, cooccurrence);
  const size_t n = static_cast<size_t>(cooccurrence.field_count());
  for (size_t p = 0; p < ordered.size(); ++p) {
    const TrackPlace& from = ordered[p];
    if (!from.located) continue;
    for (size_t q = p + 1; q < ordered.size(); ++q) {
      const TrackPlace& to = ordered[q];
      if (to.row == 0) break;
      if (!to.located || from.column < 0) continue;
      const int64_t count =
          counts[(to.row - 1) * n + static_cast<size_t>(from.column)];
      if (count > 0) {
        WriteTrack(s, from, to,
                   FieldText(cooccurrence, from.column, static_cast<double>(count)));
      }
    }
  }
  s.area(3).GoTo(s.area(3).table().record_count() + 1);
}

void AssembleOverlayFile(Session& s) {
  s.out.SetAlternateFile("");
  s.out.SetAlternate(false);
  const std::string vinp = "temp.txt";
  const std::string vout = "pat" + s.vyear + ".txt";
  CopyOverlayText(vinp, vout);
  s.ws.CloseAll();
  platform::EraseMatching("temp*.dbf", {"temp2.dbf"});
  platform::EraseMatching("wftem*.*");
}

}  // namespace app
