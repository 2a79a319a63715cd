/*
 * Turns numbers into the texts the program writes: field values at their field's width, log sizes
 * of counts, and record numbers read back out of a text.
 */
#include "app/field_text.h"

#include <vector>

#include "platform/value.h"

namespace app {

std::string FieldText(const platform::Field& field, double value) {
  return std::string(platform::TrimBoth(
      platform::FormatNumber(value, field.length, field.decimals)));
}

std::string LogText(double count) {
  // Counts are mostly small whole numbers: their texts are made once.
  static const std::vector<std::string> kSmall = [] {
    std::vector<std::string> texts;
    for (int n = 0; n < 4096; ++n) {
      texts.emplace_back(platform::TrimLeft(
          platform::ComputedText(platform::NaturalLog(1 + n), 2)));
    }
    return texts;
  }();
  // Only whole counts 0 to 4095 use the cache; for example count 3 returns kSmall[3], the text of
  // ln 4. Fractional, negative or larger counts are computed on each call.
  if (count >= 0 && count < static_cast<double>(kSmall.size()) &&
      count == static_cast<double>(static_cast<int>(count))) {
    return kSmall[static_cast<size_t>(count)];
  }
  return std::string(platform::TrimLeft(
      platform::ComputedText(platform::NaturalLog(1 + count), 2)));
}

uint32_t RecordAfterFirstCharacter(std::string_view text, uint32_t record_count) {
  const double record =
      platform::TextToNumber(text.size() > 1 ? text.substr(1) : "");
  // With record_count 10, "v7" gives 7 and "v12" gives 0; a fraction such as 10.5 passes the check
  // and truncates to 10.
  if (record < 1 || record >= static_cast<double>(record_count) + 1) return 0;
  return static_cast<uint32_t>(record);
}

}  // namespace app
