#!/usr/bin/env python3
"""Writes intro/star_coords.cpp, the intro's table of 500 star start coordinates.

Run once from the repository root; the table it writes is checked in, and the program never
runs this script. Running it again gives the same file.

The first twelve values are fixed. The other 488 are drawn uniformly from -299..199 by
Python's Mersenne Twister seeded with SEED; whole draws are repeated until the mean of all 500
values, rounded, is TARGET_MEAN, so the field is a little off centre (toward the top left, where
the values are negative) by a fixed amount. A star takes x from entry n and y from entry
n - 125 of the same table, so the values are left in the order they were drawn.
"""
import random
import sys

SEED = 19920512
FIRST = [11, 170, 138, -242, -39, -283, -72, -129, -164, -14, -4, 101]
COUNT = 500
LOW, HIGH = -299, 199
TARGET_MEAN = -41
PER_LINE = 12


def draw():
    rng = random.Random(SEED)
    while True:
        values = FIRST + [rng.randint(LOW, HIGH) for _ in range(COUNT - len(FIRST))]
        if round(sum(values) / COUNT) == TARGET_MEAN:
            return values


def render(values):
    lines = [
        "// Start coordinates of the stars, in -299..199; x and y are eight times an entry.",
        "// Written by tools/gen_star_coords.py; edit that and run it again rather than this.",
        '#include "intro.h"',
        "",
        "// clang-format off",
        "const int16_t star_coords[star_coord_count] = {",
    ]
    for i in range(0, COUNT, PER_LINE):
        lines.append("    " + " ".join("%4d," % v for v in values[i:i + PER_LINE]))
    lines += ["};", "// clang-format on", ""]
    return "\n".join(lines)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "intro/star_coords.cpp"
    with open(out, "w") as f:
        f.write(render(draw()))


if __name__ == "__main__":
    main()
