// Fuzzes the DBF reader: any bytes either give a table whose fields and
// records lie within the bytes, or are an Error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dbf_file.h"
#include "platform/error.h"

// Accepts any bytes; only Error may escape Parse or Number, and any other inconsistency aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const platform::DbfFile file = platform::DbfFile::Parse(
        "fuzz.dbf", std::string(reinterpret_cast<const char*>(data), size));
    const platform::Layout& layout = file.layout();
    // The last record, numbered from 1, must end within the input.
    if (file.record_count() > 0 &&
        file.RecordOffset(file.record_count()) + file.RecordLength() > size) {
      std::abort();
    }
    for (const platform::Field& field : layout.fields) {
      // Offset 0 is the deletion flag, so each field starts at 1 or later and ends within the
      // record.
      if (field.length < 1 || field.offset < 1 ||
          field.offset + field.length > layout.record_length) {
        std::abort();
      }
    }
    for (uint32_t recno = 1; recno <= file.record_count(); ++recno) {
      // A record is either live (' ') or deleted.
      if (file.Record(recno)[0] != ' ' && !file.Deleted(recno)) std::abort();
      for (int f = 0; f < static_cast<int>(layout.fields.size()); ++f) {
        // Number may throw only Error on bad digits.
        if (layout.fields[static_cast<size_t>(f)].IsNumeric()) file.Number(recno, f);
      }
    }
  } catch (const platform::Error&) {
  }
  return 0;
}
