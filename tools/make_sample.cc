// Writes the sample input tables of atlasrun into the current directory:
// "ti" (patents), "temp2" (inventor addresses), "words" (the empty template
// of the place tables) and "geo" (coordinates of the places).
//
// The data are made up but shaped like the real thing: about 300 patents
// over 1991-2005, more each year, with one to four inventors who mostly work
// in the same region. Two places have no coordinates, a few US addresses
// lack their state and two addresses belong to no patent. The records are
// the same on every machine: the random numbers come from std::mt19937,
// whose sequence the standard fixes, mapped to ranges by our own arithmetic.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/table.h"
#include "tools/input_layouts.h"
#include "tools/table_files.h"

namespace {

using platform::Table;
using tools::RequireField;

struct City {
  const char* name;
  const char* state;    // US addresses only
  const char* country;  // the country code, also held in `cc`
  int region;           // co-inventors mostly come from one region
  uint32_t weight;      // how often the city is drawn
  double latitude;      // 0 and 0: the place is not in "geo"
  double longitude;
};

const std::vector<City> kCities = {
    {"Boston", "MA", "US", 0, 4, 42.360, -71.059},
    {"Cambridge", "MA", "US", 0, 3, 42.373, -71.110},
    {"San Jose", "CA", "US", 1, 4, 37.339, -121.895},
    {"Palo Alto", "CA", "US", 1, 3, 37.442, -122.143},
    {"Seattle", "WA", "US", 1, 3, 47.606, -122.332},
    {"Austin", "TX", "US", 2, 2, 30.267, -97.743},
    {"Munich", "", "DE", 3, 4, 48.137, 11.575},
    {"Stuttgart", "", "DE", 3, 3, 48.776, 9.183},
    {"Berlin", "", "DE", 3, 2, 52.520, 13.405},
    {"Paris", "", "FR", 4, 4, 48.857, 2.352},
    {"Lyon", "", "FR", 4, 2, 45.764, 4.836},
    {"Grenoble", "", "FR", 4, 2, 45.188, 5.724},
    {"Villeneuve", "", "FR", 4, 1, 0, 0},
    {"Eindhoven", "", "NL", 5, 4, 51.441, 5.470},
    {"Delft", "", "NL", 5, 2, 52.012, 4.357},
    {"Leiden", "", "NL", 5, 2, 52.160, 4.497},
    {"Smalltown", "", "NL", 5, 1, 0, 0},
    {"Tokyo", "", "JP", 6, 5, 35.690, 139.692},
    {"Osaka", "", "JP", 6, 3, 34.694, 135.502},
    {"London", "", "GB", 7, 3, 51.507, -0.128},
    {"Cambridge", "", "GB", 7, 2, 52.205, 0.122},
    {"Zurich", "", "CH", 8, 2, 47.377, 8.541},
    {"Milan", "", "IT", 8, 2, 45.464, 9.190},
    {"Haifa", "", "IL", 9, 2, 32.794, 34.990},
    {"Stockholm", "", "SE", 10, 2, 59.329, 18.069},
    {"Toronto", "", "CA", 11, 2, 43.653, -79.383},
    {"Seoul", "", "KR", 12, 3, 37.567, 126.978},
};

constexpr int kFirstYear = 1991;
constexpr int kYears = 15;

class Random {
 public:
  // A whole number in [0, n).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
  bool Percent(uint32_t p) { return Below(100) < p; }

 private:
  std::mt19937 engine_{20240611u};
};

// A city drawn by weight, from one region or (region -1) from all.
const City& DrawCity(Random& random, int region) {
  uint32_t total = 0;
  for (const City& city : kCities) {
    if (region < 0 || city.region == region) total += city.weight;
  }
  uint32_t pick = random.Below(total);
  for (const City& city : kCities) {
    if (region >= 0 && city.region != region) continue;
    if (pick < city.weight) return city;
    pick -= city.weight;
  }
  return kCities.back();  // not reached: the weights add up to `total`
}

// The label atlasrun gives an address: "City ST, US" for US addresses with
// a state, "City, CC" otherwise.
std::string Label(const City& city, bool with_state) {
  std::string label = city.name;
  if (with_state) label += std::string(" ") + city.state;
  return label + ", " + city.country;
}

bool IsUS(const City& city) { return std::string(city.country) == "US"; }

void AddAddress(Table& temp2, const std::string& patnr, const City& city,
                bool with_state) {
  uint32_t r = temp2.AppendBlank();
  temp2.SetText(r, RequireField(temp2, "patnr"), patnr);
  temp2.SetText(r, RequireField(temp2, "city"), city.name);
  temp2.SetText(r, RequireField(temp2, "state"), with_state ? city.state : "");
  temp2.SetText(r, RequireField(temp2, "country"), city.country);
  temp2.SetText(r, RequireField(temp2, "cc"), city.country);
}

// One to four inventors (about two on average); the co-inventors of the
// first mostly from the same region; a few US addresses without their state.
void AddInventors(Table& temp2, const std::string& patnr, Random& random) {
  static const uint32_t kCumulativePercent[] = {35, 70, 90, 100};
  uint32_t roll = random.Below(100);
  int inventors = 1;
  while (roll >= kCumulativePercent[inventors - 1]) ++inventors;

  const City& first = DrawCity(random, -1);
  for (int i = 0; i < inventors; ++i) {
    const City& city = i == 0               ? first
                       : random.Percent(80) ? DrawCity(random, first.region)
                                            : DrawCity(random, -1);
    bool with_state = IsUS(city) && !random.Percent(5);
    AddAddress(temp2, patnr, city, with_state);
  }
}

void MakePatentsAndAddresses(Random& random) {
  Table ti("ti", tools::TiLayout());
  Table temp2("temp2", tools::Temp2Layout());
  for (int year = 0; year < kYears; ++year) {
    int patents = 10 + year * 7 / 5;  // 10 in 1991, 29 in 2005
    for (int i = 0; i < patents; ++i) {
      uint32_t r = ti.AppendBlank();
      std::string patnr =
          "US" + std::to_string(5000000 + r * 1000 + random.Below(1000));
      ti.SetText(r, RequireField(ti, "patnr"), patnr);
      // The text after the first character of `nr` is the patent's row.
      ti.SetText(r, RequireField(ti, "nr"), std::string("P").append(std::to_string(r)));
      ti.SetNumber(r, RequireField(ti, "fyear"), kFirstYear + year);
      AddInventors(temp2, patnr, random);
    }
  }
  // Two addresses of patents that are not in "ti".
  AddAddress(temp2, "US9999998", kCities[0], true);
  AddAddress(temp2, "US9999999", kCities[6], false);
  tools::SaveTable(ti);
  tools::SaveTable(temp2);
}

void MakeWords() {
  tools::SaveTable(Table("words", tools::WordsLayout()));
}

void MakeGeo() {
  Table geo("geo", tools::GeoLayout());
  auto add = [&](const City& city, bool with_state) {
    uint32_t r = geo.AppendBlank();
    geo.SetText(r, RequireField(geo, "word"), Label(city, with_state));
    geo.SetNumber(r, RequireField(geo, "latit"), city.latitude);
    geo.SetNumber(r, RequireField(geo, "longit"), city.longitude);
  };
  for (const City& city : kCities) {
    if (city.latitude == 0 && city.longitude == 0) continue;
    add(city, IsUS(city));
    if (IsUS(city)) add(city, false);  // the label of a blank state
  }
  tools::SaveTable(geo);
}

}  // namespace

int main() {
  try {
    Random random;
    MakePatentsAndAddresses(random);
    MakeWords();
    MakeGeo();
  } catch (const platform::Error& e) {
    std::fprintf(stderr, "make_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
