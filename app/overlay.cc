/*
 * Builds a window's map-overlay text as CSV lines, then turns that text into the file's bytes.
 * OverlayScratchText writes, in order, the header, one waypoint per shown place with coordinates,
 * an empty line, and then tracks between pairs of places in label order whose co-occurrence count
 * is positive. AppendLine puts the line feed before each line, so the text starts with one.
 * OverlayFileBytes drops that leading break from the head and strips byte 26 from the 512-byte
 * blocks that follow. AppendTracks reads only the TrackPlace records that PlacesInLabelOrder
 * builds.
 */
#include "app/overlay.h"

#include <unordered_map>
#include <vector>

#include "app/field_text.h"
#include "app/place_attributes.h"
#include "platform/index.h"
#include "platform/value.h"

namespace app {

using platform::Table;
using platform::TrimRight;

namespace {

// Nine columns. Waypoint lines leave width and end_track empty. Track lines leave color and n
// empty, and only the second line of a track sets end_track.
const char kHeader[] =
    "type,latitude,longitude,name,desc,color,n,width,end_track";

// The overlay copy reads the first bytes on their own, then blocks.
constexpr size_t kHeadSize = 10;
constexpr size_t kBlockSize = 512;

// A percentile band: a place whose percentile is at least `from` gets `colour`, and `suffix` is
// added to its description.
struct PercentileClass {
  double from;
  const char* colour;
  const char* suffix;
};

// Bands run from the highest threshold down, and ClassOf takes the first match, so this order
// makes each band an interval: 96 falls in the 95 band, not the 50 band.
const PercentileClass kClasses[] = {
    {99, "red", " top-1%"},      {95, "fuchsia", " top-5%"},
    {90, "pink", " top-10%"},    {75, "orange", " top-25%"},
    {50, "cyan", " top-50%"},
};
// Taken for any percentile below 50, and for NaN, since every >= comparison with it is false.
const PercentileClass kBottomClass = {0, "blue", " bottom-50%"};

const PercentileClass& ClassOf(double percentile) {
  for (const PercentileClass& c : kClasses) {
    if (percentile >= c.from) return c;
  }
  return kBottomClass;
}

// The text of a label before its first ", ", or "" when it has none.
std::string FirstPart(std::string_view label) {
  // For "Boston MA, US" this gives "Boston MA". A label without ", " gives an empty part in its
  // track names.
  const size_t comma = label.find(", ");
  return comma == std::string_view::npos ? std::string()
                                         : std::string(label.substr(0, comma));
}

void AppendLine(std::string& text, std::string_view line) {
  text.push_back('\n');
  text.append(line);
}

// Walks the attribute table in record order. A record is written only when its patent count
// reaches kShownFrom and its coordinates are not both 0.
void AppendWaypoints(const Table& attributes, const GeocodeTable& geo, std::string& text) {
  const platform::Field& latit = geo.file.field(geo.latit);
  const platform::Field& longit = geo.file.field(geo.longit);
  const platform::Field& patcount = geo.file.field(geo.patcount);
  for (uint32_t recno = 1; recno <= attributes.record_count(); ++recno) {
    const double patents = attributes.Number(recno, geo.patcount);
    if (patents < kShownFrom) continue;
    const double latitude = attributes.Number(recno, geo.latit);
    const double longitude = attributes.Number(recno, geo.longit);
    if (!HasCoordinates(latitude, longitude)) continue;
    // Commas in the label become semicolons so that it stays in one CSV column, in both name and
    // description.
    const std::string word = platform::ReplaceAll(attributes.Raw(recno, geo.word), ",", ";");
    const PercentileClass& c = ClassOf(attributes.Number(recno, geo.percentile));
    std::string line = "W," + FieldText(latit, latitude) + "," +
                       FieldText(longit, longitude) + "," +
                       std::string(platform::TrimBoth(word)) + ",";
    // The description joins the formatted patent count, the right-trimmed label and the band
    // suffix. The two trailing commas leave width and end_track empty.
    line += "N = " + FieldText(patcount, patents) + ";" + std::string(TrimRight(word)) +
            c.suffix + "," + c.colour + "," + LogText(patents) + ",,";
    AppendLine(text, line);
  }
}

// A place of the attribute table as the track walk needs it.
struct TrackPlace {
  // False when both coordinates are 0; such a place neither begins nor ends a track.
  bool located;
  std::string latitude;
  std::string longitude;
  std::string first_part;
  int column;    // its column of the co-occurrence table (from its place's
                 // `varname`), or -1
  uint32_t row;  // its record there, or 0
};

// The places of the attribute table in label order, each with the column
// and row that the `varname` of the first place of its label names.
std::vector<TrackPlace> PlacesInLabelOrder(const Table& attributes,
                                           const platform::Index& by_label,
                                           const GeocodeTable& geo, const Places& places,
                                           const PlaceTemplate& words,
                                           const platform::Layout& cells) {
  // Maps each field name to its column index. The map is built from the last field to the first,
  // so when two fields share a name the lower index is kept.
  std::unordered_map<std::string, int> columns;
  for (size_t c = cells.fields.size(); c-- > 0;) columns[cells.fields[c].name] = static_cast<int>(c);
  auto column_of = [&columns](const std::string& varname) {
    // A varname is looked up by its first kMaxFieldNameLength characters, upper-cased; no such
    // field gives -1.
    const auto it =
        columns.find(platform::UpperAscii(varname.substr(0, platform::kMaxFieldNameLength)));
    return it == columns.end() ? -1 : it->second;
  };
  std::vector<TrackPlace> ordered;
  for (size_t position = 0; position < by_label.size(); ++position) {
    const uint32_t recno = by_label.RecnoAt(position);
    const double latitude = attributes.Number(recno, geo.latit);
    const double longitude = attributes.Number(recno, geo.longit);
    // The place record is found from the attribute label, and its `varname` decides both column
    // and row.
    const uint32_t place = places.by_word().Seek(attributes.Raw(recno, geo.word));
    const std::string varname(TrimRight(places.table().Raw(place, words.varname)));
    ordered.push_back(
        {HasCoordinates(latitude, longitude),
         FieldText(geo.file.field(geo.latit), latitude),
         FieldText(geo.file.field(geo.longit), longitude),
         FirstPart(TrimRight(attributes.Raw(recno, geo.word))),
         varname.empty() ? -1 : column_of(varname),
         RecordAfterFirstCharacter(varname, static_cast<uint32_t>(cells.fields.size()))});
  }
  return ordered;
}

// Writes one track as two points that share a name and description; the second point sets
// end_track to 1, and an empty line follows.
void AppendTrack(const TrackPlace& from, const TrackPlace& to, const std::string& count,
                 std::string& text) {
  const std::string name = from.first_part + "---" + to.first_part;
  const std::string desc = "weight = " + count;
  const std::string width = LogText(platform::TextToNumber(count));
  AppendLine(text, "T," + from.latitude + "," + from.longitude + "," + name + "," +
                       desc + ",,," + width + ",");
  AppendLine(text, "T," + to.latitude + "," + to.longitude + "," + name + "," + desc +
                       ",,," + width + ",1");
  AppendLine(text, "");
}

// Pairs each located place that has a column with later places in label order only, so this loop
// writes each pair at most once.
void AppendTracks(const std::vector<TrackPlace>& ordered, const platform::Layout& cells,
                  const Cooccurrences& cooccurrences, std::string& text) {
  // The counts of the current first place's column, by record.
  std::vector<uint32_t> column_counts(cells.fields.size(), 0);
  for (size_t p = 0; p < ordered.size(); ++p) {
    const TrackPlace& from = ordered[p];
    // A place without coordinates, or without a column, begins no track.
    if (!from.located || from.column < 0) continue;
    const auto column = static_cast<uint32_t>(from.column);
    // Spreads the column's sparse entries, with the zero-based row in `others` and the count in
    // `counts`, into a dense vector.
    for (uint32_t i = cooccurrences.first[column]; i < cooccurrences.first[column + 1]; ++i) {
      column_counts[cooccurrences.others[i]] = cooccurrences.counts[i];
    }
    for (size_t q = p + 1; q < ordered.size(); ++q) {
      const TrackPlace& to = ordered[q];
      if (to.row == 0) break;
      if (!to.located) continue;
      // Rows are numbered from 1, and the dense vector from 0.
      const uint32_t count = column_counts[to.row - 1];
      if (count > 0) {
        AppendTrack(from, to,
                    FieldText(cells.fields[column], static_cast<double>(count)), text);
      }
    }
    // Clears only the entries just set, so the vector is all zero again for the next place without
    // a full reset.
    for (uint32_t i = cooccurrences.first[column]; i < cooccurrences.first[column + 1]; ++i) {
      column_counts[cooccurrences.others[i]] = 0;
    }
  }
}

}  // namespace

std::string OverlayScratchText(const Table& attributes, const platform::Index& by_label,
                               const GeocodeTable& geo, const Places& places,
                               const PlaceTemplate& words, const platform::Layout& cells,
                               const Cooccurrences& cooccurrences) {
  std::string text;
  AppendLine(text, kHeader);
  AppendWaypoints(attributes, geo, text);
  AppendLine(text, "");
  AppendTracks(PlacesInLabelOrder(attributes, by_label, geo, places, words, cells), cells,
               cooccurrences, text);
  return text;
}

// At most the first 10 bytes, padded with blanks to 10, lose their line breaks and trailing
// blanks. For example, a text starting "\ntype,latitude" gives "type,lati".
std::string OverlayFileBytes(std::string_view scratch) {
  std::string out;
  out.reserve(scratch.size());
  // The head: line breaks are dropped from the first bytes, which removes
  // the break written ahead of the header.
  std::string head(scratch.substr(0, kHeadSize));
  head.resize(kHeadSize, ' ');
  head = platform::ReplaceAll(platform::ReplaceAll(head, "\r\n", ""), "\n", "");
  out += TrimRight(head);
  // The rest in blocks, without end-of-file marks (byte 26).
  for (size_t at = std::min(kHeadSize, scratch.size());; at += kBlockSize) {
    std::string block(scratch.substr(at, kBlockSize));
    const size_t read = block.size();
    block.resize(kBlockSize, ' ');
    block = platform::ReplaceAll(block, "\x1a", "");
    // The stop test uses the bytes read, not the size left after byte 26 is removed. A full block
    // that held a 26 is therefore still followed by the next block.
    if (read < kBlockSize) {
      // Only the short last block loses trailing blanks, its padding included. A text that ends
      // exactly on a block edge reads one more, empty block that adds nothing.
      out += TrimRight(block);
      break;
    }
    out += block;
  }
  return out;
}

}  // namespace app
