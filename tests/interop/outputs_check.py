"""The program's outputs, as other software reads them.

Runs atlasrun on the sample tables (window length 3) and reads what it
leaves: every DBF output with dbfread, every network file with networkx's
Pajek reader (for the windows in which every place has a vertex line, which
is what that reader expects), checking vertices and weights against the
matrix section and, for the last window, against coocc.dbf.

Usage: outputs_check.py ATLASRUN MAKE_SAMPLE [DBF_ROUNDTRIP]
"""

import glob
import os
import subprocess
import sys
import tempfile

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

    return report()


if __name__ == "__main__":
    sys.exit(main())
