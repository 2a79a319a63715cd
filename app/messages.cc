#include "app/messages.h"

#include <charconv>

#include "app/window_places.h"
#include "platform/value.h"

namespace app {

namespace {

std::string FieldDescription(const platform::Field& field) {
  std::string text = field.name + " (" + std::to_string(field.length);
  if (field.decimals > 0) text += "," + std::to_string(field.decimals);
  return text + ")";
}

std::string ShortestText(double value) {
  char buffer[64];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string CutWarning(const platform::DbfFile& file, const platform::Field& field,
                       std::string_view text) {
  return file.path() + ": field " + FieldDescription(field) + " is too narrow for '" +
         std::string(text) + "'; it is cut to " + std::to_string(field.length) +
         " characters";
}

std::string OverflowMessage(const platform::DbfFile& file, const platform::Field& field,
                            double value, const std::string& what) {
  return file.path() + ": field " + FieldDescription(field) + " is too narrow for " +
         ShortestText(value) + ", the " + platform::LowerAscii(field.name) + " of " + what;
}

std::string PlaceText(const Places& places, int32_t place) {
  return "place '" + std::string(platform::TrimRight(places.Label(place))) + "'";
}

}  // namespace app
