// Numbers as the program writes them into its text files and names.
#ifndef ATLASRUN_APP_FIELD_TEXT_H_
#define ATLASRUN_APP_FIELD_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dbf_file.h"

namespace app {

// A number field's value as text: at the field's own width and decimals,
// blanks removed.
std::string FieldText(const platform::Field& field, double value);

// The size of a count on the map and in the network: the natural logarithm
// of 1 + `count` as text with two decimals.
std::string LogText(double count);

// The record number that `text` carries after its first character (a
// patent's `nr` names its row of the occurrence table so, a column name
// "v12" its record); 0, the end of file, when that is not a number from 1 to
// `record_count`.
uint32_t RecordAfterFirstCharacter(std::string_view text, uint32_t record_count);

}  // namespace app

#endif  // ATLASRUN_APP_FIELD_TEXT_H_
