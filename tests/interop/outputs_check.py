"""The program's outputs, as other software reads them.

Runs atlasrun on the sample tables (window length 3) and reads what it
leaves: every DBF output with dbfread, every network file with networkx's
Pajek reader (for the windows in which every place has a vertex line, which
is what that reader expects), checking vertices and weights against the
matrix section and, for the last window, against coocc.dbf. Then runs it on
small Latin-1 tables marked with code page 0x57, as GDAL writes them, and
reads the labels of every output table back with dbfread's default, the
encoding its header names.

Usage: outputs_check.py ATLASRUN MAKE_SAMPLE [DBF_ROUNDTRIP]
"""

import glob
import os
import subprocess
import sys
import tempfile

import dbf
import dbfread
import networkx

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interop_common import check, report  # noqa: E402


def read_pajek_sections(path):
    """Vertex labels by number, the declared count, and the matrix rows."""
    with open(path, "rb") as f:
        data = f.read().decode("latin-1")
    lines = data.split("\n")
    check(path + " starts with a line break", lines[0] == "")
    count = int(lines[1].split()[1])
    matrix_at = lines.index("*Matrix ")
    vertices = {}
    for line in lines[2:matrix_at]:
        number, rest = line.split(" ", 1)
        vertices[int(number)] = rest.split('"')[1]
    rows = [[int(x) for x in line.split()] for line in lines[matrix_at + 1:]]
    return count, vertices, rows


LATIN1_TABLES = {
    "ti": ("patnr C(10); nr C(8); fyear N(4,0)",
           [("A1", "P1", 1995), ("A2", "P2", 1995), ("A3", "P3", 1996)]),
    # The patent of 1996 has no place: its window leaves temp2a.dbf.
    "temp2": ("patnr C(10); nr C(8); city C(30); state C(2); country C(20); cc C(3)",
              [("A1", "", "München", "", "DE", "DE"),
               ("A1", "", "Zürich", "", "CH", "CH"),
               ("A2", "", "Zürich", "", "CH", "CH"),
               ("A3", "", "", "", "Österreich", "AT")]),
    "words": ("word C(40); wordcount N(8,0); fwordcount N(10,2); patcount N(8,0); "
              "varname C(10)", []),
    "geo": ("word C(40); latit N(10,3); longit N(10,3); wordcount N(10,2); "
            "patcount N(8,0); iwordc N(8,0); percentile N(6,2); iperc N(6,2)",
            [("München, DE", 48.137, 11.576, None, None, None, None, None),
             ("Zürich, CH", 47.377, 8.540, None, None, None, None, None)]),
}

LATIN1_LABELS = {
    "wrd1995.dbf": ("WORD", ["München, DE", "Zürich, CH"]),
    "wrd1996.dbf": ("WORD", []),
    "geotemp.dbf": ("WORD", ["München, DE", "Zürich, CH"]),
    "temp2a.dbf": ("COUNTRY", ["Österreich"]),
    "temp2.dbf": ("CITY", ["München", "Zürich", "Zürich", ""]),
}


def write_latin1_table(path, fields, rows):
    table = dbf.Table(path, fields, dbf_type="db3", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    table.close()
    # GDAL marks Latin-1 tables with the language driver 0x57.
    with open(path, "r+b") as f:
        f.seek(29)
        f.write(bytes([0x57]))


def check_latin1_run(atlasrun):
    with tempfile.TemporaryDirectory() as run_dir:
        for name, (fields, rows) in LATIN1_TABLES.items():
            write_latin1_table(os.path.join(run_dir, name + ".dbf"), fields, rows)
        result = subprocess.run([atlasrun], cwd=run_dir, input=b"1",
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        check("Latin-1 run: exit code 0 and nothing on standard error",
              result.returncode == 0 and result.stderr == b"", repr(result.stderr))
        for name, (field, want) in LATIN1_LABELS.items():
            try:
                table = dbfread.DBF(os.path.join(run_dir, name), load=True)
                labels = [record[field] for record in table.records]
                check("Latin-1 run: %s decodes as %s" % (name, table.encoding),
                      table.encoding == "cp1252" and labels == want,
                      "%r != %r" % (labels, want))
            except Exception as e:  # a failure to read or decode is the finding
                check("Latin-1 run: dbfread reads %s" % name, False, repr(e))
        for name in ("matrix.dbf", "coocc.dbf"):
            with open(os.path.join(run_dir, name), "rb") as f:
                code_page = f.read(30)[29:]
            check("Latin-1 run: %s names no code page" % name, code_page == b"\0",
                  repr(code_page))


def main():
    atlasrun, make_sample = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as run_dir:
        subprocess.run([make_sample], cwd=run_dir, check=True)
        result = subprocess.run([atlasrun], cwd=run_dir, input=b"3",
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        check("exit code 0", result.returncode == 0, result.stderr.decode())

        for path in sorted(glob.glob(os.path.join(run_dir, "*.dbf"))):
            table = dbfread.DBF(path, load=True)
            check(os.path.basename(path) + " reads in dbfread",
                  len(table.records) == table.header.numrecords)

        networks = sorted(glob.glob(os.path.join(run_dir, "paj*.txt")))
        check("network files written", len(networks) > 0)
        read_whole = 0
        for path in networks:
            count, vertices, rows = read_pajek_sections(path)
            check(path + " matrix is square", len(rows) == count and
                  all(len(r) == count for r in rows))
            check(path + " matrix is symmetric", all(
                rows[i][j] == rows[j][i] for i in range(count) for j in range(count)))
            if len(vertices) != count:
                continue
            read_whole += 1
            graph = networkx.read_pajek(path)
            labels = [vertices[n] for n in range(1, count + 1)]
            check(path + " vertices", sorted(graph.nodes) == sorted(set(labels)))
            for i in range(count):
                for j in range(count):
                    if rows[i][j] == 0 or labels[i] == labels[j]:
                        continue
                    weight = graph[labels[i]][labels[j]]["weight"]
                    check(path + " weight %s-%s" % (labels[i], labels[j]),
                          weight == rows[i][j], "%s != %s" % (weight, rows[i][j]))
        check("some network file has every place shown", read_whole > 0)

        last = networks[-1]
        count, _, rows = read_pajek_sections(last)
        coocc = dbfread.DBF(os.path.join(run_dir, "coocc.dbf"), load=True)
        cells = [[int(record["V%d" % (j + 1)]) for j in range(count)]
                 for record in coocc.records]
        check("last network matrix equals coocc.dbf", cells == rows)

    check_latin1_run(atlasrun)
    return report()


if __name__ == "__main__":
    sys.exit(main())
