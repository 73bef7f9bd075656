"""Median, minimum and maximum of repeated measurements, and the tables that show them."""

import statistics
from collections import namedtuple

Summary = namedtuple("Summary", "median low high count")


def summarise(values):
    values = list(values)
    if not values:
        return None
    return Summary(statistics.median(values), min(values), max(values), len(values))


def describe(summary, unit_format):
    """"1.23 s (1.10–1.40)" with unit_format turning one value into text."""
    if summary is None:
        return "—"
    if summary.count == 1:
        return unit_format(summary.median)
    return (
        f"{unit_format(summary.median)} "
        f"({unit_format(summary.low)}–{unit_format(summary.high)})"
    )


def print_table(header, rows):
    """Rows of cells as aligned columns; the first column left-aligned, the rest right-aligned."""
    table = [header, *rows]
    widths = [max(len(row[column]) for row in table) for column in range(len(header))]

    def line(row):
        cells = [row[0].ljust(widths[0])]
        cells += [cell.rjust(width) for cell, width in zip(row[1:], widths[1:])]
        return "  ".join(cells).rstrip()

    print(line(header))
    print("  ".join("-" * width for width in widths))
    for row in rows:
        print(line(row))


def against_goal(value, limit, limit_text):
    """"≤ 16 ms: met" or "≤ 16 ms: missed" for a figure and its upper limit."""
    if value is None:
        return f"{limit_text}: not measured"
    return f"{limit_text}: {'met' if value <= limit else 'missed'}"
