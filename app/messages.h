// The texts of the warnings and errors that a window can give. Each names
// the input table and field that the user can change.
#ifndef ATLASRUN_APP_MESSAGES_H_
#define ATLASRUN_APP_MESSAGES_H_

#include <string>
#include <string_view>

#include "platform/dbf_file.h"

namespace app {

class Places;

// A text cut to the width of `field`, a field of the table `file` gives its
// structure to.
std::string CutWarning(const platform::DbfFile& file, const platform::Field& field,
                       std::string_view text);

// A number that does not fit `field` of the table `file` gives its
// structure to; `what` says whose number it is.
std::string OverflowMessage(const platform::DbfFile& file, const platform::Field& field,
                            double value, const std::string& what);

// "place '<label>'" for place `place` (0-based) of a window.
std::string PlaceText(const Places& places, int32_t place);

}  // namespace app

#endif  // ATLASRUN_APP_MESSAGES_H_
