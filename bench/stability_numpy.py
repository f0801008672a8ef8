#!/usr/bin/env python3
"""Overlapping Allan deviation at octave taus, vectorised with NumPy: the baseline of
stability_bench. Reads the readings as native doubles from FILE, prints one line
"seconds S" (the best of RUNS timings, loading excluded) and then "m deviation" per tau.
Exit status 77 when NumPy is missing."""
import sys
import time

try:
    import numpy as np
except ImportError:
    print("numpy missing", file=sys.stderr)
    sys.exit(77)


def oadev_octaves(f):
    f0 = f.mean()
    y = (f - f0) / f0
    x = np.concatenate(([0.0], np.cumsum(y)))
    n = x.size
    out = []
    m = 1
    while 2 * m < n:
        d = x[2 * m:] - 2.0 * x[m:n - m] + x[:n - 2 * m]
        out.append((m, np.sqrt(np.dot(d, d) / (2.0 * m * m * d.size))))
        m *= 2
    return out


def main():
    f = np.fromfile(sys.argv[1], dtype=np.float64)
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        result = oadev_octaves(f)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"seconds {best:.6f}")
    for m, dev in result:
        print(f"{m} {dev:.17g}")


main()
