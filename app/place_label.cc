#include "app/place_label.h"

#include "platform/value.h"

namespace app {

using platform::CompareInexact;
using platform::TrimRight;

namespace {

// A state counts when its first character is above a blank.
bool HasState(std::string_view state) {
  return CompareInexact(TrimRight(state), " ") > 0;
}

bool IsIsrael(std::string_view country) { return country == "IL"; }

bool HasNoCity(std::string_view city) {
  return CompareInexact(TrimRight(city), " ") < 0;
}

std::string StateForm(const Address& a) {
  std::string label(TrimRight(a.city));
  label += ' ';
  label += TrimRight(a.state);
  label += ", ";
  label += TrimRight(a.country);
  return label;
}

std::string CountryForm(const Address& a) {
  std::string label(TrimRight(a.city));
  label += ", ";
  label += TrimRight(a.country);
  return label;
}

}  // namespace

std::optional<std::string> PlaceLabel(const Address& address, LabelRule rule) {
  switch (rule) {
    case LabelRule::kFull:
      if (IsUnitedStates(address.cc) && HasState(address.state)) {
        return StateForm(address);
      }
      if (IsIsrael(address.country)) return CountryForm(address);
      if (HasNoCity(address.city)) return std::nullopt;
      return CountryForm(address);
    case LabelRule::kSeek:
      if (IsUnitedStates(address.cc) && HasState(address.state)) {
        return StateForm(address);
      }
      return CountryForm(address);
    case LabelRule::kStateOnly:
      return HasState(address.state) ? StateForm(address) : CountryForm(address);
  }
  return std::nullopt;
}

bool IsUnitedStates(std::string_view cc) { return TrimRight(cc) == "US"; }

bool TakesStatePlaceholder(std::string_view cc) {
  // Trailing blanks of the code change nothing here: the comparison runs
  // over the two characters of "US", and a blank sorts below "S".
  return CompareInexact(cc, "US") != 0;
}

}  // namespace app
