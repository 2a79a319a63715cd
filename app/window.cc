/*
 * Computes one window into a WindowResult. Compute finds the window's patents and places, then
 * counts and numbers the places. When they fit a table's columns, CompleteFiles builds the
 * occurrence and co-occurrence data, the ranked attribute table and the overlay and network texts.
 * ComputeWindow turns any error raised along the way into a WindowFailure that carries the
 * warnings gathered before it.
 */
#include "app/window.h"

#include <new>

#include "app/messages.h"
#include "app/network.h"
#include "app/overlay.h"
#include "app/place_attributes.h"
#include "app/window_places.h"
#include "platform/error.h"
#include "platform/value.h"

namespace app {

using platform::Error;

namespace {

// A co-occurrence count wider than its cell stops the run, as storing it
// would; the largest count is named, the first of equals in the order the
// table is filled.
void CheckCooccurrenceCells(const Cooccurrences& cooccurrences, const Places& places) {
  uint32_t largest = 0, first = 0, second = 0;
  // first[p] to first[p + 1] bound place p's entries in others and counts; stopping at size - 1
  // keeps first[p + 1] in range.
  for (uint32_t p = 0; p + 1 < cooccurrences.first.size(); ++p) {
    for (uint32_t i = cooccurrences.first[p]; i < cooccurrences.first[p + 1]; ++i) {
      const uint32_t q = cooccurrences.others[i];
      // Only pairs with q above p are looked at, so each pair counts once; the strict comparison
      // keeps the first of equal counts.
      if (q <= p || cooccurrences.counts[i] <= largest) continue;
      largest = cooccurrences.counts[i];
      first = p;
      second = q;
    }
  }
  // Checking only the largest count suffices, against the limit LargestWholeNumber gives for
  // kCellWidth digits and no decimals; with no pair, largest stays 0 and passes.
  if (largest <= platform::LargestWholeNumber(kCellWidth, 0)) return;
  throw Error("number field overflow: coocc: the count " + std::to_string(largest) +
              " of places '" +
              std::string(platform::TrimRight(places.Label(static_cast<int32_t>(first)))) +
              "' and '" +
              std::string(platform::TrimRight(places.Label(static_cast<int32_t>(second)))) +
              "' does not fit a cell of " + std::to_string(kCellWidth) + " digits");
}

// The labels of the places that have no coordinates, in place order.
std::vector<std::string> PlacesWithoutCoordinates(const platform::Table& attributes,
                                                  const GeocodeTable& geo) {
  std::vector<std::string> labels;
  // Labels are taken from record 1 upward, in place order, with trailing blanks cut.
  for (uint32_t recno = 1; recno <= attributes.record_count(); ++recno) {
    if (!HasCoordinates(attributes.Number(recno, geo.latit),
                        attributes.Number(recno, geo.longit))) {
      labels.emplace_back(platform::TrimRight(attributes.Raw(recno, geo.word)));
    }
  }
  return labels;
}

// The rest of the files of a window whose places fit a table's columns.
CompleteWindow CompleteFiles(const RunInputs& run, const WindowPatents& patents,
                             const Places& places, std::vector<std::string>& warnings) {
  const WindowTables& tables = run.tables;
  CompleteWindow complete;
  complete.cells = OccurrenceLayout(places, tables.words);
  complete.occurrences = CollectOccurrences(run.grouping, patents, places, tables.patents);
  complete.cooccurrences = CountCooccurrences(complete.occurrences);
  // The check comes before the attribute table and texts are built, so an overflowing count stops
  // the window before that work.
  CheckCooccurrenceCells(complete.cooccurrences, places);

  platform::Table attributes =
      PlaceAttributes(places, tables.words, tables.geo, run.geo_by_word, warnings);
  // Ranking changes attributes in place first, so the missing-coordinate list, the label index,
  // both texts and the saved bytes all see the ranks.
  RankPlaces(tables.geo, attributes);
  complete.without_coordinates = PlacesWithoutCoordinates(attributes, tables.geo);
  const platform::Index by_label = platform::IndexOfField(attributes, tables.geo.word);
  complete.overlay_scratch = OverlayScratchText(attributes, by_label, tables.geo, places,
                                                tables.words, complete.cells,
                                                complete.cooccurrences);
  complete.network =
      NetworkText(attributes, tables.geo, complete.cooccurrences, places.size());
  complete.attributes_index = by_label.FileBytes("word");
  complete.attributes = attributes.FileBytes();
  return complete;
}

void Compute(const RunInputs& run, WindowResult& result) {
  const WindowTables& tables = run.tables;
  const WindowPatents patents =
      PatentsOfWindow(run.grouping, run.prep, result.window, run.nryears);
  Places places(run.grouping, patents, tables.words, result.window.year_text,
                result.warnings);
  // The place index and, below, the place table are kept for every window, even one with no place.
  result.place_index = places.by_word().FileBytes("word");
  // A window with no place skips counting and numbering, and its result stays kEmpty.
  if (places.size() > 0) {
    CountPlaces(run.grouping, patents, tables.words, places);
    NumberPlaces(tables.words, places, result.warnings);
    // Counting and numbering come before this test, so a too-many-places window still leaves a
    // filled place table.
    if (places.size() > static_cast<uint32_t>(platform::kMaxFields)) {
      result.too_many_places = true;
      result.warnings.push_back(
          "window " + result.window.year_text + " has " + std::to_string(places.size()) +
          " places, more than the " + std::to_string(platform::kMaxFields) +
          " columns a table can hold; no occurrence, overlay or network file for "
          "this window");
    } else {
      result.complete = CompleteFiles(run, patents, places, result.warnings);
    }
  }
  // Taken last, after counting and numbering have written into the table.
  result.place_table = places.table().FileBytes();
}

}  // namespace

WindowResult ComputeWindow(const RunInputs& run, const Window& window) {
  WindowResult result;
  result.window = window;
  // fail moves the warnings gathered so far into the failure.
  const auto fail = [&](const std::string& message) {
    return WindowFailure(window, message, std::move(result.warnings));
  };
  try {
    Compute(run, result);
  } catch (const std::bad_alloc&) {
    throw fail("not enough memory to compute this window's places and tables (window " +
               window.year_text + ")");
  } catch (const std::exception& e) {
    throw fail(std::string(e.what()) + " (window " + window.year_text + ")");
  }
  return result;
}

}  // namespace app
