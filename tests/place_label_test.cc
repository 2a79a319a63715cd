/*
 * Checks PlaceLabel, which builds an address's place label under three rules (kFull, kSeek and
 * kStateOnly), against a table of addresses with the label each rule should give. It also checks
 * TakesStatePlaceholder, which decides from the country code alone whether an address's state is
 * set aside. The case table covers padded fields, blank and odd bytes in city and state, and
 * country codes in other cases and lengths. A null full label means the kFull rule gives no place.
 */
#include "app/place_label.h"

#include <gtest/gtest.h>


namespace app {
namespace {

// One address at its stored field widths, with the label expected under each rule. Only `full` may
// be null; the seek and state-only labels are read without a check, so each case must give them a
// value.
struct LabelCase {
  const char* cc;
  const char* state;
  const char* city;
  const char* country;
  const char* full;  // nullptr: no place
  const char* seek;
  const char* state_only;
};

// Fields are given at their stored width (padded). The state-only rule
// looks at the state alone: by the time the occurrence pass runs, non-US
// addresses hold a blank state, so they get the country form there.
const LabelCase kCases[] = {
    {"US ", "MA", "Boston    ", "US  ", "Boston MA, US", "Boston MA, US", "Boston MA, US"},
    {"US ", "  ", "Boston    ", "US  ", "Boston, US", "Boston, US", "Boston, US"},
    {"DE ", "BY", "Munich    ", "DE  ", "Munich, DE", "Munich, DE", "Munich BY, DE"},
    {"us ", "NY", "Albany    ", "US  ", "Albany, US", "Albany, US", "Albany NY, US"},
    {"US ", " N", "Albany    ", "US  ", "Albany, US", "Albany, US", "Albany, US"},
    {"USA", "NY", "Albany    ", "US  ", "Albany, US", "Albany, US", "Albany NY, US"},
    {"FR ", "  ", " Paris    ", "FR  ", " Paris, FR", " Paris, FR", " Paris, FR"},
    {"IL ", "  ", "          ", "IL", ", IL", ", IL", ", IL"},
    {"IL ", "  ", "          ", "IL  ", nullptr, ", IL", ", IL"},
    {"FR ", "  ", "          ", "FR  ", nullptr, ", FR", ", FR"},
    {"FR ", "XX", "Lyon      ", "FR  ", "Lyon, FR", "Lyon, FR", "Lyon XX, FR"},
    {"US ", "\x80 ", "Reno      ", "US  ", "Reno \x80, US", "Reno \x80, US", "Reno \x80, US"},
    {"US ", "  ", "\x01""Odd      ", "US  ", nullptr, "\x01Odd, US", "\x01Odd, US"},
};

TEST(PlaceLabel, RulesByAddress) {
  for (const LabelCase& c : kCases) {
    // Address takes city, state, country and code in that order, which is not the field order of
    // LabelCase.
    const Address a{c.city, c.state, c.country, c.cc};
    SCOPED_TRACE(std::string("city '") + c.city + "' country '" + c.country + "' cc '" + c.cc + "'");
    const auto full = PlaceLabel(a, LabelRule::kFull);
    if (c.full == nullptr) {
      EXPECT_FALSE(full.has_value());
    } else {
      // An ASSERT stops this case before *full is read from an empty optional.
      ASSERT_TRUE(full.has_value());
      EXPECT_EQ(*full, c.full);
    }
    // Every case expects a label from the seek and state-only rules, so these optionals are
    // dereferenced without a check.
    EXPECT_EQ(*PlaceLabel(a, LabelRule::kSeek), c.seek);
    EXPECT_EQ(*PlaceLabel(a, LabelRule::kStateOnly), c.state_only);
  }
}

// Only codes whose first two bytes are upper-case "US" escape the placeholder: "USA" and "US "
// count as US, while " US", "us" and "U" do not.
TEST(PlaceLabel, StatePlaceholderGoesToCodesNotBeginningWithUs) {
  const struct {
    const char* cc;
    bool us;
  } cases[] = {{"US", true}, {"USA", true}, {"US ", true}, {"U", false},
               {"", false},  {" US", false}, {"us", false}, {"DE", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(TakesStatePlaceholder(c.cc), !c.us) << "'" << c.cc << "'";
  }
}

}  // namespace
}  // namespace app
