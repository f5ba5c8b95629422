#!/usr/bin/env python3
"""A worker of another engine: the summary of a sample written from the
layout in docs/summaries.md alone, in plain Python floats (IEEE-754 double,
round to nearest, no fused multiply-add).

Usage: summary_worker.py SAMPLE H P SCALE OUT
SAMPLE holds the values as little-endian doubles; OUT gets one line per
non-empty fine cell: its index k, its count, its radius as a double's bits
(two 32-bit halves, low first), then per moment the 128-bit integer as
four 32-bit words, lowest first; every number a non-negative integer below
2^32 save k and the count.
"""
import math
import struct
import sys


def main():
    sample, h, P, scale, out = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    with open(sample, "rb") as f:
        data = f.read()
    x = struct.unpack("<%dd" % (len(data) // 8), data)
    # The lattice: delta = 2^(e-1), h/2 = f 2^e with 0.5 <= f < 1.
    e = math.frexp(h * 0.5)[1]
    delta = math.ldexp(1.0, e - 1)
    d = delta / 4
    scale4 = 4 / delta
    # F_m = 84 + 3m + e_m - E, e_m the frexp exponent of m! in double.
    F, fact = [], 1.0
    for m in range(P):
        if m >= 2:
            fact = fact * m
        F.append(84 + 3 * m + math.frexp(fact)[1] - scale)
    inv = [0.0] + [1.0 / m for m in range(1, P)]
    cells = {}
    for v in x:
        k = math.floor(v * scale4)
        c = cells.setdefault(k, [0, 0.0, [0] * P])
        t = (v - (k + 0.5) * d) / h
        c[0] += 1
        c[1] = max(c[1], abs(t))
        p = 1.0
        for m in range(P):
            if m > 0:
                p = (p * t) * inv[m]
            # The nearest integer multiple of 2^-F_m, ties to even: exact in
            # Python's integers (round of a float is to even).
            c[2][m] += round(math.ldexp(p, F[m])) if abs(p) > 0 else 0
    with open(out, "w") as f:
        for k in sorted(cells):
            n, r, sums = cells[k]
            bits = struct.unpack("<II", struct.pack("<d", r))
            words = []
            for s in sums:
                u = s & ((1 << 128) - 1)
                words += [(u >> (32 * j)) & 0xFFFFFFFF for j in range(4)]
            f.write(" ".join(str(v) for v in [k, n, bits[0], bits[1]] + words) + "\n")


main()
