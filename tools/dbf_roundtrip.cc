// Copies a table value by value through this project's table code, so that
// tables written by other DBF software can be checked to survive a read and
// a write:
//
//   dbf_roundtrip copy IN OUT
//
// reads table IN ("IN.dbf") as the program reads its inputs, makes table
// OUT with the same fields, stores every record's values into it one by one
// and saves it with the same records deleted.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dbf_file.h"
#include "platform/error.h"
#include "platform/table.h"
#include "tools/table_files.h"

namespace {

int Copy(const std::string& in_name, const std::string& out_name) {
  const platform::DbfFile in = tools::ReadTable(in_name);
  platform::Table out(out_name, in.layout());
  std::vector<uint32_t> deleted;
  for (uint32_t recno = 1; recno <= in.record_count(); ++recno) {
    out.AppendBlank();
    for (int field = 0; field < out.field_count(); ++field) {
      if (in.field(field).IsNumeric()) {
        out.SetNumber(recno, field, in.Number(recno, field));
      } else {
        out.SetText(recno, field, in.Raw(recno, field));
      }
    }
    if (in.Deleted(recno)) deleted.push_back(recno);
  }
  tools::SaveTable(out, deleted);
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
