// The Pajek network file of a window: "*Vertices " with the number of all
// places, one vertex line per shown place sized by the logarithm of its
// patent count, then "*Matrix " and the co-occurrence table row by row.
#include <string>

#include "app/steps.h"
#include "platform/files.h"
#include "platform/value.h"

namespace app {

using platform::Table;
using platform::WorkArea;

namespace {

std::string LogText(double count) {
  return std::string(platform::TrimLeft(
      platform::ComputedText(platform::NaturalLog(1 + count), 2)));
}

void WriteVertices(Session& s, WorkArea& area) {
  area.Use("geotemp");
  const Table& t = area.table();
  const int word = t.RequireField("word");
  const int patcount = t.RequireField("patcount");
  area.SetFilter(ShownPlaceFilter(s, t));
  for (area.GoTop(); !area.eof(); area.Skip()) {
    const std::string size = LogText(area.Number(patcount));
    s.out.Line(std::to_string(area.recno()) + " \"" +
               std::string(platform::TrimRight(area.Text(word))) + "\" " +
               "0.0 0.0 0.0 " + " x_fact " + size + " y_fact " + size);
  }
}

// A cell as text: its value at the field's width and decimals, blanks
// removed. Cells this program wrote hold plain digits already.
void AppendCell(const Table& t, uint32_t recno, int field, std::string& line) {
  const std::string_view raw = platform::TrimBoth(t.Raw(recno, field));
  const bool digits = !raw.empty() &&
                      raw.find_first_not_of("0123456789") == std::string_view::npos &&
                      (raw.size() == 1 || raw[0] != '0');
  if (digits && t.fields()[field].decimals == 0) {
    line += raw;
  } else {
    const platform::Field& f = t.fields()[field];
    line += platform::TrimBoth(
        platform::FormatNumber(t.Number(recno, field), f.length, f.decimals));
  }
  line += ' ';
}

void WriteMatrix(Session& s, WorkArea& area) {
  area.Use("coocc");
  s.out.Line("*Matrix ");
  const Table& t = area.table();
  std::string line;
  for (area.GoTop(); !area.eof(); area.Skip()) {
    line.clear();
    for (int c = 0; c < t.field_count(); ++c) AppendCell(t, area.recno(), c, line);
    s.out.Line(line);
  }
}

}  // namespace

void WriteNetworkFile(Session& s) {
  WorkArea& area = s.area(1);
  area.Use("coocc");
  const std::string vpaj = "paj" + s.vyear + ".txt";
  platform::EraseFile(vpaj);
  s.out.SetAlternateFile(vpaj);
  s.out.SetAlternate(true);
  s.out.Line("*Vertices " + std::to_string(area.table().record_count()));
  WriteVertices(s, area);
  WriteMatrix(s, area);
  s.out.SetAlternate(false);
  s.ws.CloseAll();
}

}  // namespace app
