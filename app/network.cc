/*
 * Builds a window's Pajek text from the place attribute table and the co-occurrence counts.
 * Vertices are numbered by their record in the attribute table, and only places with at least
 * kShownFrom patents get a vertex line. The matrix has a row and a column for each of the
 * `place_count` places.
 */
#include "app/network.h"

#include <charconv>

#include "app/field_text.h"
#include "app/place_attributes.h"
#include "platform/value.h"

namespace app {

namespace {

void AppendVertices(const platform::Table& attributes, const GeocodeTable& geo,
                    std::string& text) {
  for (uint32_t recno = 1; recno <= attributes.record_count(); ++recno) {
    const double patents = attributes.Number(recno, geo.patcount);
    // A place below kShownFrom loses only its vertex line; it still counts in *Vertices and keeps
    // its matrix row and column.
    if (patents < kShownFrom) continue;
    const std::string size = LogText(patents);
    text += "\n" + std::to_string(recno) + " \"" +
            std::string(platform::TrimRight(attributes.Raw(recno, geo.word))) + "\" " +
            "0.0 0.0 0.0 " + " x_fact " + size + " y_fact " + size;
  }
}

// The rows of the co-occurrence table, each cell as its digits and a blank.
void AppendMatrix(const Cooccurrences& cooccurrences, uint32_t place_count,
                  std::string& text) {
  std::string zeros;
  // A run of "0 " cells from which gaps are copied, 2 characters per zero cell.
  for (uint32_t q = 0; q < place_count; ++q) zeros += "0 ";
  for (uint32_t p = 0; p < place_count; ++p) {
    text.push_back('\n');
    uint32_t next = 0;  // the first column not yet written
    for (uint32_t i = cooccurrences.first[p]; i < cooccurrences.first[p + 1]; ++i) {
      const uint32_t q = cooccurrences.others[i];
      // Fills columns `next` to q - 1 with zeros. For example, next 1 and q 4 append 6 characters,
      // three zero cells. This relies on `others` being ascending within a row.
      text.append(zeros, 0, 2 * size_t{q - next});
      char digits[16];
      const auto end = std::to_chars(digits, digits + sizeof(digits), cooccurrences.counts[i]).ptr;
      text.append(digits, end);
      text.push_back(' ');
      next = q + 1;
    }
    text.append(zeros, 0, 2 * size_t{place_count - next});
  }
}

}  // namespace

std::string NetworkText(const platform::Table& attributes, const GeocodeTable& geo,
                        const Cooccurrences& cooccurrences, uint32_t place_count) {
  std::string text = "\n*Vertices " + std::to_string(place_count);
  AppendVertices(attributes, geo, text);
  text += "\n*Matrix ";
  // Each row takes 2 characters per cell plus a line feed when counts are single digits; wider
  // counts grow the text past this reserve.
  text.reserve(text.size() + 2 * size_t{place_count} * (place_count + 1));
  AppendMatrix(cooccurrences, place_count, text);
  return text;
}

}  // namespace app
