"""Shared parts of the benchmarks. Importing it puts the e2e harness package on sys.path."""

import os
import sys

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
E2E_DIR = os.path.join(REPO_ROOT, "desktop", "tests", "e2e")

if E2E_DIR not in sys.path:
    sys.path.insert(0, E2E_DIR)
