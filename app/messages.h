// The texts of the warnings and errors that a window can give. Each names
// the input table and field that the user can change.
#ifndef ATLASRUN_APP_MESSAGES_H_
#define ATLASRUN_APP_MESSAGES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf_file.h"
#include "platform/error.h"

namespace app {

// A text cut to the width of `field`, a field of the table `file` gives its
// structure to.
std::string CutWarning(const platform::DbfFile& file, const platform::Field& field,
                       std::string_view text);

// A number field too narrow for a value of a window. Its message names the
// window itself.
class FieldOverflow : public platform::Error {
 public:
  using platform::Error::Error;
};

// The error for `field` of the table `file` gives its structure to, too
// narrow for `value`: `what` says what the value is ("the fractional
// count"), `place` the label of the place it belongs to; the message adds
// the width the field needs.
FieldOverflow OverflowError(const platform::DbfFile& file, const platform::Field& field,
                            double value, const std::string& what, std::string_view place,
                            const std::string& window);

// The room the text of `value` takes in `field`, at the field's decimals.
size_t NeededWidth(const platform::Field& field, double value);

// The position of the first of `values` whose text takes the most room in
// `field` (0 when there is none).
size_t WidestValue(const platform::Field& field, const std::vector<double>& values);

}  // namespace app

#endif  // ATLASRUN_APP_MESSAGES_H_
