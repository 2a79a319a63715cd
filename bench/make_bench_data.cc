// Writes benchmark input tables for atlasrun: "ti", "temp2", "words" and
// "geo", in the directory given (default: the current directory).
//
//   make_bench_data S|M|L [DIR]
//
// S has 20,000 patents, M 200,000 and L 1,000,000, spread over 20 years with
// more patents each year; each has 1 to 8 inventors (about 2.6 on average).
// The places are a fixed set of about 1,800: about 65 real cities with
// their coordinates and synthetic towns ("Town0123") near them, drawn with
// Zipf-like popularity; co-inventors mostly come from the first inventor's
// region. So many places keep every window below the 2,046 columns a table
// can have. About 2% of the places have no coordinates in "geo", and about
// 1% of the addresses belong to no patent of "ti".
//
// The data are the same on every machine: the random numbers come from
// std::mt19937_64 with a fixed seed, whose sequence the standard fixes, and
// are mapped to ranges by integer arithmetic only.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/table_writer.h"
#include "platform/dbf_file.h"
#include "platform/error.h"
#include "platform/table.h"
#include "tools/input_layouts.h"
#include "tools/table_files.h"

namespace {

using platform::Field;

constexpr int kFirstYear = 1986;
constexpr int kYears = 20;
constexpr int kPlaceCount = 1800;
constexpr uint32_t kSeed = 20261212u;

// A real city; coordinates in thousandths of a degree.
struct City {
  const char* name;
  const char* state;  // US cities only
  const char* cc;
  int region;  // co-inventors mostly come from one region
  int32_t latitude;
  int32_t longitude;
};

// Roughly in the order of their patent output: the first is the most
// popular place.
const City kCities[] = {
    {"Tokyo", "", "JP", 3, 35690, 139692},
    {"San Jose", "CA", "US", 1, 37339, -121895},
    {"Osaka", "", "JP", 3, 34694, 135502},
    {"Seoul", "", "KR", 4, 37567, 126978},
    {"Munich", "", "DE", 7, 48137, 11575},
    {"New York", "NY", "US", 0, 40713, -74006},
    {"Boston", "MA", "US", 0, 42360, -71059},
    {"Paris", "", "FR", 8, 48857, 2352},
    {"Yokohama", "", "JP", 3, 35444, 139638},
    {"Palo Alto", "CA", "US", 1, 37442, -122143},
    {"Stuttgart", "", "DE", 7, 48776, 9183},
    {"Taipei", "", "TW", 5, 25033, 121565},
    {"Beijing", "", "CN", 6, 39904, 116407},
    {"San Diego", "CA", "US", 1, 32716, -117161},
    {"Kawasaki", "", "JP", 3, 35531, 139703},
    {"Seattle", "WA", "US", 1, 47606, -122332},
    {"Cambridge", "MA", "US", 0, 42373, -71110},
    {"Austin", "TX", "US", 2, 30267, -97743},
    {"Shenzhen", "", "CN", 6, 22543, 114058},
    {"Sunnyvale", "CA", "US", 1, 37369, -122036},
    {"Nagoya", "", "JP", 3, 35181, 136906},
    {"Suwon", "", "KR", 4, 37264, 127029},
    {"Eindhoven", "", "NL", 10, 51441, 5470},
    {"London", "", "GB", 9, 51507, -128},
    {"Chicago", "IL", "US", 2, 41878, -87630},
    {"San Francisco", "CA", "US", 1, 37775, -122419},
    {"Minneapolis", "MN", "US", 2, 44978, -93265},
    {"Houston", "TX", "US", 2, 29760, -95370},
    {"Redmond", "WA", "US", 1, 47674, -122121},
    {"Los Angeles", "CA", "US", 1, 34052, -118244},
    {"Berlin", "", "DE", 7, 52520, 13405},
    {"Erlangen", "", "DE", 7, 49590, 11004},
    {"Kyoto", "", "JP", 3, 35012, 135768},
    {"Hsinchu", "", "TW", 5, 24804, 120969},
    {"Shanghai", "", "CN", 6, 31230, 121474},
    {"Rochester", "NY", "US", 0, 43157, -77609},
    {"Princeton", "NJ", "US", 0, 40357, -74667},
    {"Philadelphia", "PA", "US", 0, 39953, -75165},
    {"Zurich", "", "CH", 10, 47377, 8541},
    {"Ludwigshafen", "", "DE", 7, 49477, 8445},
    {"Frankfurt", "", "DE", 7, 50110, 8682},
    {"Grenoble", "", "FR", 8, 45188, 5724},
    {"Lyon", "", "FR", 8, 45764, 4836},
    {"Detroit", "MI", "US", 2, 42331, -83046},
    {"Dallas", "TX", "US", 2, 32777, -96797},
    {"Portland", "OR", "US", 1, 45515, -122679},
    {"Boise", "ID", "US", 1, 43615, -116202},
    {"Raleigh", "NC", "US", 2, 35780, -78639},
    {"Atlanta", "GA", "US", 2, 33749, -84388},
    {"Pittsburgh", "PA", "US", 0, 40441, -79996},
    {"Cambridge", "", "GB", 9, 52205, 122},
    {"Basel", "", "CH", 10, 47560, 7589},
    {"Milan", "", "IT", 10, 45464, 9190},
    {"Leverkusen", "", "DE", 7, 51046, 7019},
    {"Stockholm", "", "SE", 11, 59329, 18069},
    {"Helsinki", "", "FI", 11, 60170, 24938},
    {"Haifa", "", "IL", 12, 32794, 34990},
    {"Toronto", "", "CA", 13, 43653, -79383},
    {"Bangalore", "", "IN", 14, 12972, 77594},
    {"Phoenix", "AZ", "US", 1, 33448, -112074},
    {"Denver", "CO", "US", 1, 39739, -104990},
    {"Cincinnati", "OH", "US", 2, 39103, -84512},
    {"Indianapolis", "IN", "US", 2, 39768, -86158},
    {"Midland", "MI", "US", 2, 43616, -84247},
    {"Wilmington", "DE", "US", 0, 39740, -75547},
};
constexpr int kCityCount = static_cast<int>(std::size(kCities));
constexpr int kRegionCount = 15;

// Share of patents with 1, 2, ... 8 inventors, in percent (mean 2.57).
constexpr uint32_t kInventorPercent[] = {32, 28, 17, 10, 6, 3, 2, 2};

class Random {
 public:
  // A whole number in [0, n), n > 0.
  uint64_t Below(uint64_t n) { return engine_() % n; }
  bool Percent(uint32_t p) { return Below(100) < p; }
  // A signed whole number in [-spread, spread].
  int32_t Around(int32_t spread) {
    return static_cast<int32_t>(Below(2 * static_cast<uint64_t>(spread) + 1)) -
           spread;
  }

 private:
  std::mt19937_64 engine_{kSeed};
};

struct Place {
  std::string city;
  std::string state;  // US places only
  std::string cc;
  int region = 0;
  bool has_coordinates = true;
  int32_t latitude = 0;  // thousandths of a degree
  int32_t longitude = 0;

  bool IsUS() const { return cc == "US"; }
  // The label atlasrun builds: "City ST, US" or "City, CC".
  std::string Label() const {
    return IsUS() ? city + " " + state + ", US" : city + ", " + cc;
  }
};

// The real cities first, then towns near them, hosts taken in turn from a
// stride through the cities so that every region gets towns.
std::vector<Place> MakePlaces(Random& random) {
  std::vector<Place> places;
  places.reserve(kPlaceCount);
  for (const City& c : kCities) {
    places.push_back({c.name, c.state, c.cc, c.region, true, c.latitude,
                      c.longitude});
  }
  for (int i = kCityCount; i < kPlaceCount; ++i) {
    const City& host = kCities[(i * 7) % kCityCount];
    char name[16];
    std::snprintf(name, sizeof(name), "Town%04d", i - kCityCount + 1);
    Place town{name, host.state, host.cc, host.region, i % 50 != 7,
               host.latitude + random.Around(600),
               host.longitude + random.Around(600)};
    places.push_back(std::move(town));
  }
  return places;
}

// Draws places by Zipf-like popularity (weight 1/rank), from all places or
// from one region's.
class PlacePicker {
 public:
  explicit PlacePicker(const std::vector<Place>& places)
      : by_region_(kRegionCount) {
    for (size_t i = 0; i < places.size(); ++i) {
      const uint64_t weight = 1000000000u / (i + 1);
      Add(all_, static_cast<int>(i), weight);
      Add(by_region_[static_cast<size_t>(places[i].region)],
          static_cast<int>(i), weight);
    }
  }

  int Any(Random& random) const { return Draw(all_, random); }
  int InRegion(Random& random, int region) const {
    return Draw(by_region_[static_cast<size_t>(region)], random);
  }

 private:
  struct Cumulative {
    std::vector<int> place;
    std::vector<uint64_t> upto;  // running total of the weights
  };

  static void Add(Cumulative& c, int place, uint64_t weight) {
    c.place.push_back(place);
    c.upto.push_back((c.upto.empty() ? 0 : c.upto.back()) + weight);
  }

  static int Draw(const Cumulative& c, Random& random) {
    const uint64_t pick = random.Below(c.upto.back());
    size_t low = 0;
    size_t high = c.upto.size() - 1;
    while (low < high) {  // the first running total above `pick`
      const size_t mid = (low + high) / 2;
      if (c.upto[mid] > pick) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    return c.place[low];
  }

  Cumulative all_;
  std::vector<Cumulative> by_region_;
};

// Writes text left-aligned into a field of a record being built; the
// record is all blanks before, so the rest of the field stays blank.
void PutText(bench::TableWriter& writer, int field, std::string_view text) {
  const Field& f = writer.layout().fields[static_cast<size_t>(field)];
  const size_t width = static_cast<size_t>(f.length);
  writer.record().replace(static_cast<size_t>(f.offset),
                          std::min(text.size(), width), text.substr(0, width));
}

// What non-US addresses carry in `state`: mostly nothing, else junk.
std::string JunkState(Random& random) {
  const uint64_t roll = random.Below(10);
  if (roll < 7) return "";
  if (roll < 9) {
    return {static_cast<char>('A' + random.Below(26)),
            static_cast<char>('A' + random.Below(26))};
  }
  return std::to_string(random.Below(100));
}

class AddressWriter {
 public:
  AddressWriter(const std::vector<Place>& places, Random& random)
      : places_(places),
        random_(random),
        writer_("temp2", tools::Temp2Layout()) {}

  void Add(const std::string& patnr, int place_index) {
    const Place& place = places_[static_cast<size_t>(place_index)];
    PutText(writer_, 0, patnr);
    PutText(writer_, 2, place.city);
    PutText(writer_, 3, place.IsUS() ? place.state : JunkState(random_));
    PutText(writer_, 4, place.cc);
    PutText(writer_, 5, place.cc);
    writer_.Append();
  }
  void Finish() { writer_.Finish(); }

 private:
  const std::vector<Place>& places_;
  Random& random_;
  bench::TableWriter writer_;
};

// `prefix` followed by `number` in decimal, as patent numbers and keys are.
std::string Prefixed(const char* prefix, uint64_t number) {
  std::string text(prefix);
  text += std::to_string(number);
  return text;
}

int InventorCount(Random& random) {
  uint64_t roll = random.Below(100);
  int count = 1;
  for (uint32_t percent : kInventorPercent) {
    if (roll < percent) break;
    roll -= percent;
    ++count;
  }
  return count;
}

// Patents per year grow linearly, from 20/780 of all in the first year to
// 58/780 in the last; the cumulative form makes them add up to `total`.
uint32_t PatentsBefore(uint32_t total, int year) {
  const uint64_t weight = static_cast<uint64_t>(20 * year + year * (year - 1));
  return static_cast<uint32_t>(total * weight / 780);
}

void MakePatentsAndAddresses(uint32_t total, const std::vector<Place>& places,
                             Random& random) {
  const PlacePicker picker(places);
  bench::TableWriter ti("ti", tools::TiLayout());
  AddressWriter addresses(places, random);
  uint32_t record = 0;
  uint32_t orphans = 0;
  for (int year = 0; year < kYears; ++year) {
    const uint32_t end = PatentsBefore(total, year + 1);
    for (; record < end; ++record) {
      const std::string patnr =
          Prefixed("US", 3000000 + 5 * uint64_t{record} + random.Below(5));
      PutText(ti, 0, patnr);
      // The text after the first character of `nr` is the record number.
      PutText(ti, 1, Prefixed("P", record + 1));
      ti.SetInteger(2, kFirstYear + year);
      ti.Append();

      const int first = picker.Any(random);
      const int inventors = InventorCount(random);
      for (int i = 0; i < inventors; ++i) {
        const int place =
            i == 0 ? first
            : random.Percent(85)
                ? picker.InRegion(random, places[static_cast<size_t>(first)].region)
                : picker.Any(random);
        addresses.Add(patnr, place);
        if (random.Below(100) == 0) {
          addresses.Add(Prefixed("US", 9000000 + orphans++),
                        picker.Any(random));
        }
      }
    }
  }
  ti.Finish();
  addresses.Finish();
}

void MakeWords() {
  bench::TableWriter("words", tools::WordsLayout()).Finish();
}

void MakeGeo(const std::vector<Place>& places) {
  platform::Table geo("geo", tools::GeoLayout());
  const int word = tools::RequireField(geo, "word");
  const int latit = tools::RequireField(geo, "latit");
  const int longit = tools::RequireField(geo, "longit");
  for (const Place& place : places) {
    if (!place.has_coordinates) continue;
    const uint32_t r = geo.AppendBlank();
    geo.SetText(r, word, place.Label());
    geo.SetNumber(r, latit, place.latitude / 1000.0);
    geo.SetNumber(r, longit, place.longitude / 1000.0);
  }
  tools::SaveTable(geo);
}

bool PatentCount(std::string_view size, uint32_t* count) {
  if (size == "S") *count = 20000;
  else if (size == "M") *count = 200000;
  else if (size == "L") *count = 1000000;
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t patents = 0;
  if (argc < 2 || argc > 3 || !PatentCount(argv[1], &patents)) {
    std::fprintf(stderr, "usage: make_bench_data S|M|L [DIR]\n");
    return 2;
  }
  try {
    if (argc == 3) {
      std::filesystem::create_directories(argv[2]);
      std::filesystem::current_path(argv[2]);
    }
    Random random;
    const std::vector<Place> places = MakePlaces(random);
    MakePatentsAndAddresses(patents, places, random);
    MakeWords();
    MakeGeo(places);
  } catch (const platform::Error& e) {
    std::fprintf(stderr, "make_bench_data: %s\n", e.what());
    return 1;
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(stderr, "make_bench_data: %s\n", e.what());
    return 1;
  }
  return 0;
}
