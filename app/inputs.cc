/*
 * Opens the four input tables of a run and checks them before anything is written. Each table is
 * read, every field the run uses is found by name and checked for its kind, and the field
 * positions are kept in the table structs. OpenInputTables then checks that the patent and address
 * tables agree, that the number fields later written into have room for their decimals, and that
 * the values read as numbers are blank or numeric. ReleaseAddresses turns the checked tables into
 * the form the windows read. Each check throws Error at the first defect, so the order of the
 * checks decides which defect is reported.
 */
#include "app/inputs.h"

#include <string>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/value.h"

namespace app {

using platform::DbfFile;
using platform::Error;
using platform::Field;

namespace {

// The field types Require accepts: kCharacter only type 'C', kNumber any field IsNumeric accepts,
// and kEither either of the two.
enum class Kind { kCharacter, kNumber, kEither };

// Names the kind of `field` for error texts. It uses the same tests as Require, with the numeric
// test first.
const char* KindName(const Field& field) {
  return field.IsNumeric() ? "a number field"
         : field.type == 'C' ? "a character field"
                             : "neither a character nor a number field";
}

// The position of field `name` of `file`, which must be of `kind`.
int Require(const DbfFile& file, const char* name, Kind kind) {
  // A negative index means the name is absent; the error then shows the name in upper-case ASCII.
  const int index = file.FieldIndex(name);
  if (index < 0) throw Error(file.path() + ": no field " + platform::UpperAscii(name));
  const Field& field = file.field(index);
  // kEither accepts a field that passes either test, so `patnr` may be characters in one table and
  // numbers in the other until CheckAgreement compares the two.
  const bool fits = kind == Kind::kNumber    ? field.IsNumeric()
                    : kind == Kind::kCharacter ? field.type == 'C'
                                               : field.IsNumeric() || field.type == 'C';
  if (!fits) {
    const char* wanted = kind == Kind::kNumber ? "a number field"
                         : kind == Kind::kCharacter
                             ? "a character field"
                             : "a character or number field";
    // The text gives the kind wanted, the kind found and the type letter, e.g. "field FYEAR must
    // be a number field, not a character field of type C".
    throw Error(file.path() + ": field " + field.name + " must be " + wanted +
                ", not " + KindName(field) + " of type " + field.type);
  }
  return index;
}

// These are the names InputTablePaths resolves, in the same order as the tables in InputTables.
const char* const kTableNames[] = {"ti", "temp2", "words", "geo"};

// The file of input table `name`: "<name>.dbf", its letter case ignored
// when the exact name is missing.
std::string TablePath(const std::string& name) { return platform::ResolveName(name + ".dbf"); }

// Resolves the name as TablePath does, so the file read is the one InputTablePaths lists.
DbfFile ReadTable(const std::string& name) { return DbfFile::Read(TablePath(name)); }

// Checks what must match between the patent and address tables. For example, `nr` 8 wide in "ti"
// but 10 wide in "temp2" throws, naming both widths and both files.
void CheckAgreement(const PatentTable& patents, const AddressTable& addresses) {
  const Field& patent_nr = patents.file.field(patents.nr);
  const Field& address_nr = addresses.file.field(addresses.nr);
  if (patent_nr.length != address_nr.length) {
    throw Error("nr is " + std::to_string(patent_nr.length) + " wide in " +
                patents.file.path() + " but " + std::to_string(address_nr.length) +
                " in " + addresses.file.path() + ": they must be equal");
  }
  const Field& patent_patnr = patents.file.field(patents.patnr);
  const Field& address_patnr = addresses.file.field(addresses.patnr);
  // Only numeric versus non-numeric is compared, not the width or decimals of `patnr`.
  if (patent_patnr.IsNumeric() != address_patnr.IsNumeric()) {
    throw Error(std::string("patnr is ") + KindName(address_patnr) + " in " +
                addresses.file.path() + " but " + KindName(patent_patnr) +
                " in " + patents.file.path() + ": they must be of one kind");
  }
  const Field& state = addresses.file.field(addresses.state);
  // Two characters is the least width, because the placeholder XX must fit.
  if (state.length < 2) {
    throw Error(addresses.file.path() + ": field " + state.name + " is " +
                std::to_string(state.length) +
                " wide; it must hold the placeholder XX of addresses outside "
                "the United States");
  }
}

// Checks that number field `field` of `file`, which the run writes into,
// has room for its decimals, as every table the run writes must.
void CheckDecimals(const DbfFile& file, int field) {
  const Field& f = file.field(field);
  // For example, a field 5 wide with 5 decimals fails here, and so does any field DecimalsFitWidth
  // rejects.
  if (platform::DecimalsFitWidth(f)) return;
  throw Error(file.path() + ": field " + f.name + " is " + std::to_string(f.length) +
              " wide with " + std::to_string(f.decimals) +
              " decimals; atlasrun writes numbers into it, which needs fewer decimals "
              "than the width");
}

// The number fields the run writes: the counts of every place table, and
// the counts, ranks and coordinates of every place attribute table, with
// the fields whose values it carries over from the place table.
void CheckWrittenFields(const PlaceTemplate& words, const GeocodeTable& geo) {
  // The three count fields of the place template are written for every window's place table.
  for (const int field : {words.wordcount, words.fwordcount, words.patcount}) {
    CheckDecimals(words.file, field);
  }
  for (const int field : {geo.latit, geo.longit, geo.wordcount, geo.patcount, geo.iwordc,
                          geo.percentile, geo.iperc}) {
    CheckDecimals(geo.file, field);
  }
  // A number field of "geo" whose name is also a number field of "words" takes values carried
  // over, so it is checked as well. A name found only in "geo", or not numeric in either table, is
  // skipped.
  for (size_t g = 0; g < geo.file.fields().size(); ++g) {
    const Field& field = geo.file.fields()[g];
    const int w = words.file.FieldIndex(field.name);
    if (field.IsNumeric() && w >= 0 && words.file.field(w).IsNumeric()) {
      CheckDecimals(geo.file, static_cast<int>(g));
    }
  }
}

// Whether `number` (a number text) has no fraction but zeros.
bool IsWhole(std::string_view number) {
  // Trailing blanks after the fraction are ignored: "1999.00 " and "1999" are whole, "1999.5" is
  // not.
  const size_t point = number.find('.');
  return point == std::string_view::npos ||
         platform::TrimRight(number.substr(point + 1)).find_first_not_of('0') ==
             std::string_view::npos;
}

enum class Wanted { kNumber, kYear };  // a year: a whole number

// Checks that every record of `file` holds a blank or a number in field
// `field`, if it is a number field; a whole number when a year is wanted.
void CheckValues(const DbfFile& file, int field, Wanted wanted) {
  const Field& f = file.field(field);
  // Character fields are not scanned, so a `patnr` held as characters passes without a value
  // check.
  if (!f.IsNumeric()) return;
  // Records are numbered from 1, as Raw takes them.
  for (uint32_t recno = 1; recno <= file.record_count(); ++recno) {
    const std::string_view value = platform::TrimBoth(file.Raw(recno, field));
    // Empty numbers (blanks or asterisks) pass as no value.
    if (platform::IsEmptyNumber(value)) continue;
    const bool number = platform::IsNumberText(value);
    // A number passes unless a year is wanted and its fraction is not all zeros. The message tells
    // which of the two tests failed.
    if (number && (wanted != Wanted::kYear || IsWhole(value))) continue;
    throw Error(file.path() + ": field " + f.name + " of record " + std::to_string(recno) +
                " holds '" + std::string(value) + "', " +
                (number ? "not a whole year" : "not a number"));
  }
}

}  // namespace

// The order matters. Each table's fields are found before CheckAgreement and CheckWrittenFields
// use their positions, and the record-by-record value scans run last, after every structural check
// has passed.
InputTables OpenInputTables() {
  DbfFile ti = ReadTable("ti");
  // The positions start at 0 and are set by the Require calls below.
  PatentTable patents{std::move(ti), 0, 0, 0};
  patents.patnr = Require(patents.file, "patnr", Kind::kEither);
  patents.nr = Require(patents.file, "nr", Kind::kCharacter);
  patents.fyear = Require(patents.file, "fyear", Kind::kNumber);

  // AddressTable derives from AddressFields, so the first initializer is the defaulted base and
  // the second is the file.
  AddressTable addresses{{}, ReadTable("temp2")};
  // `a` refers into `addresses`, which stays in place until the return moves it.
  const DbfFile& a = addresses.file;
  addresses.patnr = Require(a, "patnr", Kind::kEither);
  addresses.nr = Require(a, "nr", Kind::kCharacter);
  addresses.city = Require(a, "city", Kind::kCharacter);
  addresses.state = Require(a, "state", Kind::kCharacter);
  addresses.country = Require(a, "country", Kind::kCharacter);
  addresses.cc = Require(a, "cc", Kind::kCharacter);
  CheckAgreement(patents, addresses);

  PlaceTemplate words{ReadTable("words"), 0, 0, 0, 0, 0};
  const DbfFile& w = words.file;
  words.word = Require(w, "word", Kind::kCharacter);
  words.wordcount = Require(w, "wordcount", Kind::kNumber);
  words.fwordcount = Require(w, "fwordcount", Kind::kNumber);
  words.patcount = Require(w, "patcount", Kind::kNumber);
  words.varname = Require(w, "varname", Kind::kCharacter);

  GeocodeTable geo{ReadTable("geo"), 0, 0, 0, 0, 0, 0, 0, 0};
  const DbfFile& g = geo.file;
  geo.word = Require(g, "word", Kind::kCharacter);
  geo.latit = Require(g, "latit", Kind::kNumber);
  geo.longit = Require(g, "longit", Kind::kNumber);
  geo.wordcount = Require(g, "wordcount", Kind::kNumber);
  geo.patcount = Require(g, "patcount", Kind::kNumber);
  geo.iwordc = Require(g, "iwordc", Kind::kNumber);
  geo.percentile = Require(g, "percentile", Kind::kNumber);
  geo.iperc = Require(g, "iperc", Kind::kNumber);

  CheckWrittenFields(words, geo);
  // `fyear` must hold whole numbers. `patnr` in both tables and the coordinates only need to be
  // numbers, and only where they are number fields.
  CheckValues(patents.file, patents.fyear, Wanted::kYear);
  CheckValues(patents.file, patents.patnr, Wanted::kNumber);
  CheckValues(addresses.file, addresses.patnr, Wanted::kNumber);
  CheckValues(geo.file, geo.latit, Wanted::kNumber);
  CheckValues(geo.file, geo.longit, Wanted::kNumber);

  return InputTables{std::move(patents), std::move(addresses), std::move(words),
                     std::move(geo)};
}

// Moves the address file's content out. Release splits it into its layout, which AddressLayout
// keeps together with the field positions, and its header and record bytes, returned apart so the
// caller can write them back and free them on their own. The other three tables are moved over
// unchanged.
ReleasedTables ReleaseAddresses(InputTables tables) {
  AddressTable& addresses = tables.addresses;
  platform::DbfFile::Released released = std::move(addresses.file).Release();
  // AddressLayout is initialized from the AddressFields base of `addresses`, so the field
  // positions found at opening carry over.
  AddressLayout layout{addresses, std::move(released.layout)};
  return ReleasedTables{WindowTables{std::move(tables.patents), std::move(layout),
                                     std::move(tables.words), std::move(tables.geo)},
                        std::move(released.bytes)};
}

std::vector<std::string> InputTablePaths() {
  std::vector<std::string> paths;
  // Resolves each name as ReadTable does, without reading the file.
  for (const char* name : kTableNames) paths.push_back(TablePath(name));
  return paths;
}

}  // namespace app
