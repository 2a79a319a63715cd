// Copies a table value by value through the table runtime, so that tables
// written by other DBF software can be checked to survive a read and a write:
//
//   dbf_roundtrip copy IN OUT
//
// opens table IN ("IN.dbf"), creates table OUT with the same fields and
// stores every record's values and deleted flag into it one by one.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/table.h"

namespace {

int Copy(const std::string& in_name, const std::string& out_name) {
  std::unique_ptr<platform::Table> in = platform::Table::Open(in_name);
  std::unique_ptr<platform::Table> out =
      platform::Table::Create(out_name, in->layout());
  for (uint32_t recno = 1; recno <= in->record_count(); ++recno) {
    out->AppendBlank();
    for (int field = 0; field < in->field_count(); ++field) {
      if (in->fields()[static_cast<size_t>(field)].IsNumeric()) {
        out->SetNumber(recno, field, in->Number(recno, field));
      } else {
        out->SetText(recno, field, in->Text(recno, field));
      }
    }
    out->SetDeleted(recno, in->Deleted(recno));
  }
  out->Save();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "copy") != 0) {
    std::fprintf(stderr, "usage: dbf_roundtrip copy IN OUT\n");
    return 2;
  }
  return platform::RunReportingErrors([&] { return Copy(argv[2], argv[3]); });
}
