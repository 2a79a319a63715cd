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

// Whether country code `cc`, trimmed, is exactly "US": only such an
// address is labelled with its state.
bool IsUnitedStates(std::string_view cc);

// Whether an address with country code `cc` is kept apart from the United
// States: its code does not begin with "US", compared without the exact
// setting (a blank code, "U" and "DE" do not; "US" and "USA" do). While the
// places and counts are made, such an address holds the state placeholder
// "XX", which gives one place to all addresses of one city and country
// whatever state they came with; afterwards it holds a blank state.
bool TakesStatePlaceholder(std::string_view cc);

inline constexpr std::string_view kStatePlaceholder = "XX";

}  // namespace app

#endif  // ATLASRUN_APP_PLACE_LABEL_H_
