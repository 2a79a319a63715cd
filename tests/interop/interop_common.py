"""The tally shared by the interop checks.

Each check passes or fails; a failure prints what was checked and why. A
script ends with report(), which prints the closing "N passed, N failed"
line and gives the exit status.
"""

passed = 0
failed = 0


def check(what, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL: %s %s" % (what, detail))


def report():
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0
