#!/usr/bin/python3
"""Runs one unittest module of the current folder for ctest and tells ctest what happened:
status 0 when every test ran and passed, SKIPPED when none failed but some did not run (ctest
shows the suite as skipped, never as passed), 1 when one failed or nothing ran at all.

    python_suite.py MODULE
"""

import os
import sys
import unittest

# The suites' SKIP_RETURN_CODE in ctest.
SKIPPED = 77


def main(module):
    sys.path.insert(0, os.getcwd())
    suite = unittest.defaultTestLoader.loadTestsFromName(module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.expectedFailures:
        print(f"known faults, each marked as an expected failure in {module}:", file=sys.stderr)
        for test, _ in result.expectedFailures:
            print(f"  {test}", file=sys.stderr)
    if not result.wasSuccessful():
        return 1
    if result.skipped:
        print(f"{len(result.skipped)} of {module} skipped:", file=sys.stderr)
        for test, reason in result.skipped:
            print(f"  {test}: {reason}", file=sys.stderr)
        return SKIPPED
    if result.testsRun == 0:
        print(f"{module} has no tests", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
