// The Pajek network file of a window: "*Vertices " with the number of all
// places, one vertex line per shown place sized by the logarithm of its
// patent count, then "*Matrix " and the co-occurrence table row by row.
#include <string>

#include "app/occurrence.h"
#include "app/steps.h"
#include "platform/files.h"
#include "platform/value.h"

namespace app {

using platform::Table;
using platform::WorkArea;

namespace {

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
// removed; whole numbers are their digits.
void AppendCell(const Table& t, int field, int64_t value, std::string& line) {
  const platform::Field& f = t.fields()[field];
  if (f.decimals == 0) {
    line += std::to_string(value);
  } else {
    line += platform::TrimBoth(platform::FormatNumber(static_cast<double>(value),
                                                      f.length, f.decimals));
  }
  line += ' ';
}

void WriteMatrix(Session& s, WorkArea& area) {
  area.Use("coocc");
  s.out.Line("*Matrix ");
  const Table& t = area.table();
  const std::vector<int64_t>& counts = CooccurrenceCells(s, t);
  const size_t n = static_cast<size_t>(t.field_count());
  std::string line;
  for (area.GoTop(); !area.eof(); area.Skip()) {
    line.clear();
    const size_t row = (area.recno() - 1) * n;
    for (size_t c = 0; c < n; ++c) {
      AppendCell(t, static_cast<int>(c), counts[row + c], line);
    }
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
