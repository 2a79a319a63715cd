// Place labels: the text that names the place of an address.
//
// A label is built from an address's city, state, country and country code,
// read at full width. It has two forms, "City ST, Country" (state form) and
// "City, Country" (country form); the rule that chooses between them comes
// in three variants, one per pass that labels addresses: the label pass
// that creates the places (full rule, which can refuse an address without a
// city), the passes that count them (seek rule) and the pass that fills the
// occurrence table (state-only rule).
#ifndef ATLASRUN_APP_PLACE_LABEL_H_
#define ATLASRUN_APP_PLACE_LABEL_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/index.h"
#include "platform/table.h"
#include "platform/work_area.h"

namespace app {

enum class LabelRule { kFull, kSeek, kStateOnly };

struct Address {
  std::string_view city;
  std::string_view state;
  std::string_view country;
  std::string_view cc;
};

// The label of `address` under `rule`; nothing when the full rule gives the
// address no place.
std::optional<std::string> PlaceLabel(const Address& address, LabelRule rule);

// The key that makes one place of the addresses sharing city, state and
// country: the three fields at full width, "city +state +country".
platform::KeyExpr PlaceKey();

// Stores `state` in every address (every record the area shows) whose
// country code does not begin with "US", compared without the exact
// setting: a blank code, "U" and "DE" are not US; "US" and "USA" are. This
// sets the state placeholder "XX" that gives one key to the non-US addresses
// of one city and country, and later takes it out again.
void SetStateOfNonUsAddresses(platform::WorkArea& addresses,
                              std::string_view state);

// The positions of the four address fields of a table, found once.
class AddressFields {
 public:
  explicit AddressFields(const platform::Table& table);
  Address Read(const platform::WorkArea& area) const;

 private:
  int city_, state_, country_, cc_;
};

}  // namespace app

#endif  // ATLASRUN_APP_PLACE_LABEL_H_
