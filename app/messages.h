// The texts of the warnings and errors that a window can give. Each names
// the input table and field that the user can change.
#ifndef ATLASRUN_APP_MESSAGES_H_
#define ATLASRUN_APP_MESSAGES_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf_file.h"

namespace app {

// A text cut to the width of `field`, a field of the table `file` gives its
// structure to.
std::string CutWarning(const platform::DbfFile& file, const platform::Field& field,
                       std::string_view text);

// Checks that each of `values` fits `field` of the table that `file` gives
// its structure to. Otherwise throws the Error naming the value whose text
// needs the most room (the first of equals), what the values are (`what`,
// "the fractional count"), the label of its place (`label_of(i)` for value
// i) and the width the field needs.
void CheckFieldFits(const platform::DbfFile& file, const platform::Field& field,
                    const std::vector<double>& values, const std::string& what,
                    const std::function<std::string_view(size_t)>& label_of);

}  // namespace app

#endif  // ATLASRUN_APP_MESSAGES_H_
