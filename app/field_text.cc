#include "app/field_text.h"

#include "platform/value.h"

namespace app {

std::string FieldText(const platform::Field& field, double value) {
  return std::string(platform::TrimBoth(
      platform::FormatNumber(value, field.length, field.decimals)));
}

std::string LogText(double count) {
  return std::string(platform::TrimLeft(
      platform::ComputedText(platform::NaturalLog(1 + count), 2)));
}

uint32_t RecordAfterFirstCharacter(std::string_view text, uint32_t record_count) {
  const double record =
      platform::TextToNumber(text.size() > 1 ? text.substr(1) : "");
  if (record < 1 || record >= static_cast<double>(record_count) + 1) return 0;
  return static_cast<uint32_t>(record);
}

}  // namespace app
