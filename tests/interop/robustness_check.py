"""Tables that atlasrun leaves after a failed or interrupted run, as dbfread sees them.

Runs atlasrun on the sample tables with file-size limits (writes past the
limit fail with EFBIG), with a SIGINT or SIGTERM after a few delays, and
with a damaged input table; then opens every .dbf file left in the
directory with dbfread and checks that it reads exactly the records its
header counts, and that no temporary file is left.

Usage: robustness_check.py ATLASRUN MAKE_SAMPLE DBF_ROUNDTRIP
"""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import dbfread

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interop_common import check, report  # noqa: E402

INPUTS = ["ti", "temp2", "words", "geo"]


def file_size_limit(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def error_lines(stderr):
    return [line for line in stderr.decode(errors="replace").splitlines()
            if line.startswith("atlasrun: error: ")]


def check_one_error(what, code, err, named):
    """A failed run: a non-zero exit and one error line that holds `named`."""
    lines = error_lines(err)
    check("%s: run fails" % what, code != 0, "exit %d" % code)
    check("%s: one error line naming the file" % what,
          len(lines) == 1 and named in lines[0], repr(lines))


def check_tables(what, work, damaged=None):
    for name in sorted(os.listdir(work)):
        check("%s: no temporary file" % what, ".tmp-" not in name, name)
        if not name.endswith(".dbf") or name == damaged:
            continue
        path = os.path.join(work, name)
        with open(path, "rb") as f:
            data = f.read()
        count = int.from_bytes(data[4:8], "little")
        try:
            table = dbfread.DBF(path, load=True)
            read = len(table.records) + len(table.deleted)
            check("%s: dbfread reads %s whole" % (what, name), read == count,
                  "%d of %d records" % (read, count))
        except Exception as e:  # any failure of the reader is a finding
            check("%s: dbfread opens %s" % (what, name), False, repr(e))


def run_in_copy(sample, atlasrun, prepare=None, **popen):
    """Starts atlasrun in a fresh copy of the sample tables."""
    work = tempfile.mkdtemp(prefix="atlasrun-robust-")
    for name in INPUTS:
        shutil.copy(os.path.join(sample, name + ".dbf"), work)
    if prepare:
        prepare(work)
    return work, subprocess.Popen([atlasrun], cwd=work, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, **popen)


def finish(process):
    _, err = process.communicate(b"3", timeout=120)
    return process.returncode, err


def main():
    if len(sys.argv) < 3:
        print("usage: robustness_check.py ATLASRUN MAKE_SAMPLE DBF_ROUNDTRIP")
        return 2
    atlasrun = os.path.abspath(sys.argv[1])
    sample = tempfile.mkdtemp(prefix="atlasrun-sample-")
    subprocess.run([os.path.abspath(sys.argv[2])], cwd=sample, check=True)
    temp2_size = os.path.getsize(os.path.join(sample, "temp2.dbf"))
    works = [sample]

    for limit in (512, temp2_size - 1, temp2_size):
        what = "file size limit %d" % limit
        work, process = run_in_copy(sample, atlasrun,
                                    preexec_fn=file_size_limit(limit))
        works.append(work)
        code, err = finish(process)
        check_one_error(what, code, err, "File too large")
        check_tables(what, work)

    for sig in (signal.SIGINT, signal.SIGTERM):
        for delay in (0.005, 0.02, 0.05, 0.1):
            what = "signal %d after %gs" % (sig, delay)
            work, process = run_in_copy(sample, atlasrun)
            works.append(work)
            process.stdin.write(b"3")
            process.stdin.close()
            time.sleep(delay)
            process.send_signal(sig)
            err = process.stderr.read()
            code = process.wait(timeout=120)
            check("%s: exit code" % what, code in (0, 128 + sig, -sig),
                  "exit %d" % code)
            check("%s: no error" % what, not error_lines(err), repr(err))
            check_tables(what, work)

    def claim_too_many_records(work):
        with open(os.path.join(work, "temp2.dbf"), "r+b") as f:
            f.seek(4)
            f.write(b"\xff\xff\xff\x7f")

    what = "damaged temp2"
    work, process = run_in_copy(sample, atlasrun, claim_too_many_records)
    works.append(work)
    code, err = finish(process)
    check_one_error(what, code, err, "temp2.dbf")
    check_tables(what, work, damaged="temp2.dbf")

    for work in works:
        shutil.rmtree(work, ignore_errors=True)
    return report()


if __name__ == "__main__":
    sys.exit(main())
