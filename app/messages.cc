#include "app/messages.h"

#include "platform/value.h"

namespace app {

namespace {

std::string FieldDescription(const platform::Field& field) {
  std::string text = field.name + " (" + std::to_string(field.length);
  if (field.decimals > 0) text += "," + std::to_string(field.decimals);
  return text + ")";
}

std::string NumberText(const platform::Field& field, double value) {
  return std::string(platform::TrimLeft(platform::FormatNumber(value, 0, field.decimals)));
}

}  // namespace

std::string CutWarning(const platform::DbfFile& file, const platform::Field& field,
                       std::string_view text) {
  return file.path() + ": field " + FieldDescription(field) + " is too narrow for '" +
         std::string(text) + "'; it is cut to " + std::to_string(field.length) +
         " characters";
}

FieldOverflow OverflowError(const platform::DbfFile& file, const platform::Field& field,
                            double value, const std::string& what, std::string_view place,
                            const std::string& window) {
  std::string width = std::to_string(NeededWidth(field, value));
  if (field.decimals > 0) {
    width += " with " + std::to_string(field.decimals) +
             (field.decimals == 1 ? " decimal" : " decimals");
  }
  return FieldOverflow(file.path() + ": field " + FieldDescription(field) +
                       " is too narrow for " + NumberText(field, value) + ", " + what +
                       " at place '" + std::string(platform::TrimRight(place)) +
                       "' (window " + window + "); it needs a width of " + width);
}

size_t NeededWidth(const platform::Field& field, double value) {
  return NumberText(field, value).size();
}

size_t WidestValue(const platform::Field& field, const std::vector<double>& values) {
  size_t widest = 0, room = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const size_t needed = NeededWidth(field, values[i]);
    if (needed > room) {
      room = needed;
      widest = i;
    }
  }
  return widest;
}

}  // namespace app
