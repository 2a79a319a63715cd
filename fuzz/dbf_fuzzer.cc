// Fuzzes the DBF reader: any bytes either parse into a table whose records
// fill exactly `record_count * record_length` bytes, or are an Error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/dbf_file.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const platform::DbfImage image = platform::ParseDbf("fuzz.dbf", bytes);
    const platform::Layout& layout = image.layout;
    if (image.records.size() != size_t{image.record_count} *
                                    static_cast<size_t>(layout.record_length)) {
      std::abort();
    }
    for (const platform::Field& field : layout.fields) {
      if (field.length < 1 || field.offset < 1 ||
          field.offset + field.length > layout.record_length) {
        std::abort();
      }
    }
  } catch (const platform::Error&) {
  }
  return 0;
}
