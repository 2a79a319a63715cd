// The layouts of atlasrun's four input tables: "ti" (patents), "temp2"
// (inventor addresses), "words" (the template of the place tables) and
// "geo" (coordinates of the places). The sample, the benchmark data and the
// tests' inputs are all made with them, so that they feed the program the
// same shape of table; the widths that tests vary are parameters.
#ifndef ATLASRUN_TOOLS_INPUT_LAYOUTS_H_
#define ATLASRUN_TOOLS_INPUT_LAYOUTS_H_

#include <vector>

#include "platform/dbf_file.h"

namespace tools {

inline std::vector<platform::Field> TiFields() {
  return {{"PATNR", 'C', 10}, {"NR", 'C', 8}, {"FYEAR", 'N', 4}};
}

inline std::vector<platform::Field> Temp2Fields(int country_width = 20, int cc_width = 2) {
  return {{"PATNR", 'C', 10}, {"NR", 'C', 8},
          {"CITY", 'C', 30},  {"STATE", 'C', 2},
          {"COUNTRY", 'C', country_width}, {"CC", 'C', cc_width}};
}

inline std::vector<platform::Field> WordsFields(int word_width = 40,
                                                int fwordcount_decimals = 2) {
  return {{"WORD", 'C', word_width},
          {"WORDCOUNT", 'N', 8},
          {"FWORDCOUNT", 'N', 10, fwordcount_decimals},
          {"PATCOUNT", 'N', 8},
          {"VARNAME", 'C', 10}};
}

inline std::vector<platform::Field> GeoFields(int coordinate_width = 10,
                                              int coordinate_decimals = 3,
                                              int percentile_decimals = 2) {
  return {{"WORD", 'C', 40},
          {"LATIT", 'N', coordinate_width, coordinate_decimals},
          {"LONGIT", 'N', coordinate_width, coordinate_decimals},
          {"WORDCOUNT", 'N', 10, 2},
          {"PATCOUNT", 'N', 8},
          {"IWORDC", 'N', 8},
          {"PERCENTILE", 'N', 6, percentile_decimals},
          {"IPERC", 'N', 6, 2}};
}

inline platform::Layout TiLayout() { return platform::MakeLayout("ti", TiFields()); }
inline platform::Layout Temp2Layout() { return platform::MakeLayout("temp2", Temp2Fields()); }
inline platform::Layout WordsLayout() { return platform::MakeLayout("words", WordsFields()); }
inline platform::Layout GeoLayout() { return platform::MakeLayout("geo", GeoFields()); }

}  // namespace tools

#endif  // ATLASRUN_TOOLS_INPUT_LAYOUTS_H_
