/*
 * Builds the texts of a window's width warning and width error, each naming the file and the field
 * with its width and decimals.
 */
#include "app/messages.h"

#include "platform/error.h"
#include "platform/value.h"

namespace app {

namespace {

// Shows a field as name (width) or name (width,decimals), e.g. "LATIT (10,4)"; zero decimals are
// left out.
std::string FieldDescription(const platform::Field& field) {
  std::string text = field.name + " (" + std::to_string(field.length);
  if (field.decimals > 0) text += "," + std::to_string(field.decimals);
  return text + ")";
}

// The number as written with the field's decimals and leading blanks dropped, so its size is the
// room it needs.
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

void CheckFieldFits(const platform::DbfFile& file, const platform::Field& field,
                    const std::vector<double>& values, const std::string& what,
                    const std::function<std::string_view(size_t)>& label_of) {
  // `room` is the longest text so far. The strict > keeps the first of equally long texts as
  // `widest`.
  size_t widest = 0, room = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const size_t needed = NumberText(field, values[i]).size();
    if (needed > room) {
      room = needed;
      widest = i;
    }
  }
  // With no values, `room` stays 0 and the check passes.
  if (room <= static_cast<size_t>(field.length)) return;
  std::string width = std::to_string(room);
  // For example, "7 with 1 decimal".
  if (field.decimals > 0) {
    width += " with " + std::to_string(field.decimals) +
             (field.decimals == 1 ? " decimal" : " decimals");
  }
  throw platform::Error(file.path() + ": field " + FieldDescription(field) +
                        " is too narrow for " + NumberText(field, values[widest]) + ", " +
                        what + " at place '" +
                        std::string(platform::TrimRight(label_of(widest))) +
                        "'; it needs a width of " + width);
}

}  // namespace app
