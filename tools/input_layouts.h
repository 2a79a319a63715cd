// The layouts of atlasrun's four input tables as the data generators write
// them: "ti" (patents), "temp2" (inventor addresses), "words" (the template
// of the place tables) and "geo" (coordinates of the places). The sample
// and the benchmark data share them, so both feed the program the same
// shape of table.
#ifndef ATLASRUN_TOOLS_INPUT_LAYOUTS_H_
#define ATLASRUN_TOOLS_INPUT_LAYOUTS_H_

#include "platform/dbf_file.h"

namespace tools {

inline platform::Layout TiLayout() {
  return platform::MakeLayout(
      "ti", {{"PATNR", 'C', 10}, {"NR", 'C', 8}, {"FYEAR", 'N', 4}});
}

inline platform::Layout Temp2Layout() {
  return platform::MakeLayout("temp2", {{"PATNR", 'C', 10},
                                        {"NR", 'C', 8},
                                        {"CITY", 'C', 30},
                                        {"STATE", 'C', 2},
                                        {"COUNTRY", 'C', 20},
                                        {"CC", 'C', 2}});
}

inline platform::Layout WordsLayout() {
  return platform::MakeLayout("words", {{"WORD", 'C', 40},
                                        {"WORDCOUNT", 'N', 8},
                                        {"FWORDCOUNT", 'N', 10, 2},
                                        {"PATCOUNT", 'N', 8},
                                        {"VARNAME", 'C', 10}});
}

inline platform::Layout GeoLayout() {
  return platform::MakeLayout("geo", {{"WORD", 'C', 40},
                                      {"LATIT", 'N', 10, 3},
                                      {"LONGIT", 'N', 10, 3},
                                      {"WORDCOUNT", 'N', 10, 2},
                                      {"PATCOUNT", 'N', 8},
                                      {"IWORDC", 'N', 8},
                                      {"PERCENTILE", 'N', 6, 2},
                                      {"IPERC", 'N', 6, 2}});
}

}  // namespace tools

#endif  // ATLASRUN_TOOLS_INPUT_LAYOUTS_H_
