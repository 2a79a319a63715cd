"""Tables survive a trip through atlasrun's table code, as other DBF software sees it.

Writes a table with the python3-dbf library (character, number with and
without decimals, date and logical fields, a deleted record), copies it value
by value with the dbf_roundtrip tool (read and written by atlasrun's table code),
then reads the copy with dbfread and with python3-dbf and compares field
definitions, values and deleted flags with what was written.

Usage: dbf_readers_check.py ATLASRUN MAKE_SAMPLE DBF_ROUNDTRIP
"""

import datetime
import os
import subprocess
import sys
import tempfile

import dbf
import dbfread

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interop_common import check, report  # noqa: E402

FIELDS = ("name C(12); count N(6,0); share N(8,3); born D; alive L; "
          "note C(254); big N(19,2)")
ROWS = [
    ("Linz", 42, 2.675, datetime.date(1975, 4, 12), True, "a" * 254, 123456789012345.25),
    ("Graz", -7, -1.5, None, False, "", 0),
    ("St. Poelten", 0, 0.125, datetime.date(2000, 2, 29), None, "x y", -1.5),
    ("Wien Mitte", 99999, -99.999, datetime.date(1999, 12, 31), True, " lead", 7),
]
DELETED = {1, 3}  # positions in ROWS


def expected_value(value):
    """A value as the readers give it back: texts without surrounding blanks."""
    if isinstance(value, str):
        return value.strip()
    return value


def write_input(path):
    table = dbf.Table(path, FIELDS, dbf_type="db3")
    table.open(dbf.READ_WRITE)
    for row in ROWS:
        table.append(row)
    for position in DELETED:
        dbf.delete(table[position])
    table.close()


def check_with_dbfread(path):
    table = dbfread.DBF(path, load=True)
    fields = [(f.name, f.type, f.length, f.decimal_count) for f in table.fields]
    check("dbfread field definitions",
          fields == [("NAME", "C", 12, 0), ("COUNT", "N", 6, 0),
                     ("SHARE", "N", 8, 3), ("BORN", "D", 8, 0),
                     ("ALIVE", "L", 1, 0), ("NOTE", "C", 254, 0),
                     ("BIG", "N", 19, 2)],
          repr(fields))
    live = [tuple(expected_value(v) for v in r.values()) for r in table.records]
    gone = [tuple(expected_value(v) for v in r.values()) for r in table.deleted]
    want_live = [tuple(expected_value(v) for v in row)
                 for i, row in enumerate(ROWS) if i not in DELETED]
    want_gone = [tuple(expected_value(v) for v in row)
                 for i, row in enumerate(ROWS) if i in DELETED]
    check("dbfread records", live == want_live, "%r != %r" % (live, want_live))
    check("dbfread deleted records", gone == want_gone,
          "%r != %r" % (gone, want_gone))
    check("dbfread record count", len(table) == len(ROWS) - len(DELETED))


def check_with_dbf(path):
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        check("dbf field names", [n.upper() for n in table.field_names] ==
              ["NAME", "COUNT", "SHARE", "BORN", "ALIVE", "NOTE", "BIG"],
              repr(table.field_names))
        check("dbf record count", len(table) == len(ROWS), str(len(table)))
        for position, record in enumerate(table):
            values = tuple(expected_value(v) for v in record)
            want = tuple(expected_value(v) for v in ROWS[position])
            check("dbf record %d" % (position + 1), values == want,
                  "%r != %r" % (values, want))
            check("dbf deleted flag %d" % (position + 1),
                  dbf.is_deleted(record) == (position in DELETED))
    finally:
        table.close()


def records_of(data):
    header_length = int.from_bytes(data[8:10], "little")
    return data[header_length:]


def check_raw_layout(path, source_path):
    with open(path, "rb") as f:
        data = f.read()
    with open(source_path, "rb") as f:
        source = f.read()
    check("record bytes equal the source's", records_of(data) == records_of(source),
          "\n%r\n%r" % (records_of(data), records_of(source)))
    header_length = int.from_bytes(data[8:10], "little")
    record_length = int.from_bytes(data[10:12], "little")
    count = int.from_bytes(data[4:8], "little")
    check("version byte", data[0] == 0x03, hex(data[0]))
    check("header terminator", data[header_length - 1] == 0x0D)
    check("file size", len(data) == header_length + count * record_length + 1,
          "%d bytes" % len(data))
    check("end byte", data[-1] == 0x1A)
    flags = [data[header_length + i * record_length] for i in range(count)]
    check("deletion flags", flags ==
          [ord("*") if i in DELETED else ord(" ") for i in range(count)],
          repr(flags))


def main():
    if len(sys.argv) < 4:
        print("usage: dbf_readers_check.py ATLASRUN MAKE_SAMPLE DBF_ROUNDTRIP")
        return 2
    roundtrip = os.path.abspath(sys.argv[3])
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source.dbf")
        write_input(source)
        run = subprocess.run([roundtrip, "copy", "source", "copy"], cwd=work,
                             capture_output=True, text=True)
        check("dbf_roundtrip runs", run.returncode == 0, run.stderr)
        check("dbf_roundtrip is silent", run.stderr == "", run.stderr)
        copy = os.path.join(work, "copy.dbf")
        if os.path.exists(copy):
            check_raw_layout(copy, source)
            check_with_dbfread(copy)
            check_with_dbf(copy)
        else:
            check("copy.dbf written", False)
        check("no temporary file left",
              sorted(os.listdir(work)) == ["copy.dbf", "source.dbf"],
              repr(os.listdir(work)))
    return report()


if __name__ == "__main__":
    sys.exit(main())
