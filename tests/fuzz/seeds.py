#!/usr/bin/env python3
"""Writes the seed corpus of the four fuzz targets from readable descriptions.

Usage: seeds.py [CORPUS_DIR]      (default: corpus/ beside this file)
       seeds.py --check FUZZER_DIR CORPUS_DIR

With --check nothing is written: every seed must be in CORPUS_DIR with the
bytes its description gives, and the fuzz targets in FUZZER_DIR, asked to
print what they read (RAVLO_FUZZ_DESCRIBE), must read back the description.

Each seed is named for what it holds; its bytes follow the input formats
described in fuzz_call.h (entry, bandwidth and kde) and at the top of
integrator_fuzzer.cpp. Every
number is written as a raw double (byte 255 and 8 bytes), so no palette is
needed here.

An entry, bandwidth or kde seed is a call in the host's own notation:
    f = ravlo(0, 0, 1e300, [-3 3], 'cdf')
    h = ravlo_bandwidth([1 2 4], 'sj')
  outputs:  "ravlo(...)" none, "f = ravlo(...)" one, "[f, g] = ravlo(...)" two,
            "[f, g, h] = ..." three, "[f, g, h, k] = ..." four (kde only)
  arrays:   1.5, [1 2 3] (a row), [1; 2] (a column), [1 2; 3 4], [] (0 x 0),
            reshape(ARRAY, d1, d2[, d3]) (storage order kept, dims as given),
            single(A), int8(A) and the other integer classes (values the
            class holds), logical(A), sparse(A), complex(RE, IM), 'text',
            char(A) (character codes), cell(d1, d2[, d3]), struct(...),
            handle(...)
  values:   numbers, NaN, Inf, -Inf
  Ctrl-C:   a trailing "% ctrl-c after N" (N a multiple of 8, at most 504)

An integrator seed is "tol T over [A B]: PIECE | X | PIECE ...", where each
X is a breakpoint (X=V gives f the value V there) and each PIECE is a number
(a constant), "C0 + C1 x", NaN, inf, -inf, "-prev" (minus the piece to its
left) or "C0 / (x - C1)"; "[A next]" is the interval from A to the next
double above it.
"""
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

ENTRY = {
    "help": "ravlo()",
    "two-outputs": "[f, g] = ravlo([1 2], [1 2 3])",
    "one-input": "f = ravlo([1 2])",
    "six-inputs": "f = ravlo(1, 2, 3, 4, 5, 6)",
    "density": "f = ravlo([0 0.5 1], [0.1 0.4 0.45 0.9])",
    "distribution": "f = ravlo([0; 0.5; 1], [0.1 0.4 0.45 0.9], 'cdf')",
    "bounded-density": "f = ravlo([0 0.5 1], [0.1 0.4 0.45 0.9], 0.2, [0 1])",
    "bounded-distribution": "f = ravlo(reshape([0 0.25 0.5 0.75 1 1.5], 1, 2, 3), [0.1 0.4 0.45 0.9], [0 1], 'cdf')",
    "half-open-distribution": "f = ravlo([0 1 2 5], [0.5 1 1.5 3 4], [0 Inf], 'cdf')",
    "empty-points": "f = ravlo(reshape([], 0, 3), [1 2 3], [0 4], 'cdf')",
    "empty-sample-distribution": "f = ravlo([0.5 1], [], 0.3, [0 3], 'cdf')",
    "nan-sample-distribution": "f = ravlo([1 2], [1 NaN], [0 3], 'cdf')",
    "classes-as-bandwidth": "f = ravlo([1 2], [1 2 3], int32(2), 'pdf')",
    "logical-bandwidth": "f = ravlo([1 2], [1 2 3], logical(1))",
    "char-bandwidth": "f = ravlo([1 2], [1 2 3], 'c')",
    "single-points": "f = ravlo(single([1 2]), [1 2 3])",
    "sparse-sample": "f = ravlo([1 2], sparse([1 2 3]))",
    "complex-points": "f = ravlo(complex([1 2], [0 1]), [1 2 3])",
    "cell-bandwidth": "f = ravlo([1 2], [1 2 3], cell(1, 1))",
    "struct-bounds": "f = ravlo([1 2], [1 2 3], struct(1, 2))",
    "handle-option": "f = ravlo([1 2], [1 2 3], handle(1, 1), 'cdf')",
    "int32-bounds": "f = ravlo([1 2], [1 2 3], int32([0 4]))",
    "unrecognized-option": "f = ravlo([1 2], [1 2 3], 0.3, [1 2 3])",
    "ctrl-c-during-distribution": "f = ravlo([0.5 1 1.5 2], [0.2 0.9 1.3 1.9], [0 2.5], 'cdf')  % ctrl-c after 40",
    # Reproducers of faults found and mended before the fuzz targets existed.
    "huge-bandwidth-narrow-bounds": "ravlo(0, 0, 1e300, [-3 3], 'cdf')",
    "far-sample-near-bounds": "ravlo(-4.9946594238247011, [-1e6 3.5319596563567757], "
                              "[-4.9836485204243521 -4.9999999999999858], 'cdf')",
    "wide-gap": "ravlo([5e5 1e6], [0 1e6], 1, [-10 1000010], 'cdf')",
    "huge-bandwidth-unit-bounds": "ravlo([0 0.5 1], [0.2 0.4 0.6 0.8], 1e10, [0 1])",
    "huge-spread-default-bandwidth": "ravlo(0, [-1e200 0 1e200 2e200])",
    # Other classes, converted to double; a sample outside its bounds warns.
    "int8-points-uint64-sample": "f = ravlo(int8([-3 0 5]), uint64([1 2 2 3 9]))",
    "int16-bounds-single-sample": "f = ravlo([0 1 2], single([0.5 1.25 1.5]), int16([0 3]), 'cdf')",
    "logical-points-int64-sample": "f = ravlo(logical([1 0 1]), int64([-2 0 1 1]), [-3 3])",
    "sample-outside-bounds": "f = ravlo([0 0.5 1], [-1 0.2 0.7 2], [0 1], 'cdf')",
    "tiny-sample-default-bandwidth": "f = ravlo(0, [-1e-162 0 1e-162 2e-162])",
}

BANDWIDTH = {
    "help": "ravlo_bandwidth()",
    "two-outputs": "[f, g] = ravlo_bandwidth([1 2 3])",
    "three-inputs": "f = ravlo_bandwidth([1 2 3], 'sj', 1)",
    "normal": "f = ravlo_bandwidth([0.1 0.4 0.45 0.9 1.3])",
    "silverman": "f = ravlo_bandwidth([0.1 0.4 0.45 0.9 1.3 2.2], 'silverman')",
    "sj": "f = ravlo_bandwidth([-1.2 -0.4 0.1 0.4 0.45 0.9 1.3 2.2 2.5 3.1], 'sj')",
    "ucv": "f = ravlo_bandwidth([-1.2 -0.4 0.1 0.4 0.45 0.9 1.3 2.2 2.5 3.1], 'UCV')",
    "zero-iqr-sj": "f = ravlo_bandwidth([1 5 5 5 5 9], 'sj')",
    "nan-sample": "f = ravlo_bandwidth([1 NaN 3], 'ucv')",
    "infinite-sample": "f = ravlo_bandwidth([1 2 Inf])",
    "constant-sample": "f = ravlo_bandwidth([2 2 2], 'silverman')",
    "unknown-method": "f = ravlo_bandwidth([1 2 4], 'nrd0')",
    "numeric-method": "f = ravlo_bandwidth([1 2 4], 2)",
    "method-as-column": "f = ravlo_bandwidth([1 2 4], char(reshape([115 106], 2, 1)))",
    "method-with-nul": "f = ravlo_bandwidth([1 2 4], char([115 106 0]))",
    "single-sample": "f = ravlo_bandwidth(single([0.5 1.25 1.5 3]), 'sj')",
    "uint16-sample": "f = ravlo_bandwidth(uint16([3 8 8 9 12 40]), 'ucv')",
    "logical-sample": "f = ravlo_bandwidth(logical([1 0 1 1 0 1]), 'silverman')",
    "ctrl-c-during-sj": "f = ravlo_bandwidth([-1.2 -0.4 0.1 0.4 0.45 0.9 1.3 2.2 2.5 3.1], 'sj')  % ctrl-c after 8",
    # Reproducers of the faults the fuzz target was written for: a search
    # bound that overflowed (an endless minimisation) and a range that did,
    # spreads whose squares underflowed, a subnormal bandwidth.
    "widest-sample-ucv": "f = ravlo_bandwidth([1.7976931348623157e308 -1.7976931348623157e308], 'ucv')",
    "overflowing-range-ucv": "f = ravlo_bandwidth([-1e308 1e308 0], 'ucv')",
    "tiny-sample-sj": "f = ravlo_bandwidth([-1e-162 1e-162 0 2.5e-163], 'sj')",
    "subnormal-sample": "f = ravlo_bandwidth([1e-310 2e-310 3e-310], 'silverman')",
}

INTEGRATOR = {
    "inf-everywhere": "tol 1e-4 over [0 1]: inf",
    "nan-everywhere": "tol 1e-4 over [0 1]: NaN",
    "one-with-inf-at-half": "tol 1e-4 over [0 1]: 1 | 0.5=inf | 1",
    "pole-at-half": "tol 1e-4 over [0 1]: 1 / (x - 0.5)",
    "pole-off-node": "tol 1e-4 over [0 1]: 1 / (x - 0.3)",
    "step": "tol 1e-4 over [0 1]: 1 | 0.3 | 2",
    "sign-flip": "tol 1e-4 over [0 1]: 1 + 2 x | 0.6 | -prev",
    "huge-sign-flip": "tol 1e-4 over [0 1]: 1e308 | 0.5 | -prev",
    "huge-constant": "tol 1e-4 over [0 1]: 1e308",
    "spike-at-node": "tol 1e-4 over [0 1]: 0 | 0.5=1e308 | 0",
    "nan-end": "tol 1e-4 over [NaN 1]: 1",
    "infinite-ends": "tol 1e-4 over [-Inf Inf]: 1",
    "overflowing-width": "tol 1e-4 over [-1e308 1e308]: 1",
    "equal-ends": "tol 1e-4 over [0.3 0.3]: 1 + 1 x",
    "reversed": "tol 1e-4 over [1 0]: 1 + 1 x | 0.5 | 3",
    "one-ulp": "tol 1e-4 over [1 next]: 1 | 1=7 | 2",
    "zero-tolerance": "tol 0 over [0 3]: 0.1 + 1 x | 1 | -prev | 2 | 5",
    "nan-tolerance": "tol NaN over [0 1]: 1",
    "inf-tolerance": "tol Inf over [0 1]: 1 | 0.5 | -1",
    "tiny-tolerance": "tol 1e-300 over [0 1]: 1 | 0.25 | 0 | 0.75 | 1",
    # Findings of the fuzz target: refinement that rounding alone keeps going.
    # An estimate over an interval where f is near 1e100 or more rounds by far
    # more than any tolerance the rules accept; the Lobatto rule's refValue
    # only absorbs that when the first estimate saw the large values. Where
    # it did not (its 13 nodes miss a narrow plateau, and see only small
    # values), the test is absolute, and every subinterval of the plateau is
    # refined down to the midpoint test: about 1e14 subintervals here.
    "lobatto-huge-plateau-after-step": "tol 1e-4 over [0 4]: -1 | 1.2 | 1e100 | 1.3 | 0",
    "lobatto-plateau-past-tiny-first-estimate":
        "tol 1e-4 over [-9.0735157126671547e207 9.75]: -4.1863815691041384e-149 | -7.2304578335316391e207 | "
        "10.875 | -6.7342499429951546e207 | 0",
    # The Simpson rule's test is absolute throughout: a pole of height 1e200
    # over [1, 1.6e199] is refined until the midpoint test, without end in
    # practice (the first piece, minus 1, is empty).
    "simpson-wide-huge-pole":
        "tol 9.875 over [-10.625 9.9999999999999997e+199]: -prev | -10.625=3.125 | "
        "9.9999999999999997e+199 / (x - 1.0600000000000001) | 1.5624999999999998e+199 | 0 | 2.4999999999999999e+199 | 0",
}

KDE = {
    "help": "ravlo_kde()",
    "four-outputs": "[f, g, h, k] = ravlo_kde([1 2 3])",
    "default-grid": "[f, g, h] = ravlo_kde([0.1 0.4 0.45 0.9 1.3])",
    "points-matrix": "[f, g] = ravlo_kde([0.1 0.4 0.45 0.9 1.3], [0 0.5; 1 1.5])",
    "points-3d": "f = ravlo_kde([0.1 0.4 0.45 0.9 1.3], reshape([0 0.5 1 1.5], 1, 2, 2))",
    "positive-cdf": "[f, g, h] = ravlo_kde([0.5 1 2 3 3.5], 'Support', 'positive', 'Function', 'cdf')",
    "positive-survivor": "f = ravlo_kde([0.5 1 2 3 3.5], [0 1 4 20], 'Support', 'positive', 'Function', 'survivor')",
    "pair-cumhazard": "f = ravlo_kde([0.2 0.5 0.7], [0 0.5 1 2], 'Support', [0 1], 'Function', 'cumhazard')",
    "icdf-default": "[f, g, h] = ravlo_kde([0.5 1 2 3], 'Function', 'icdf', 'Support', [0 Inf], 'NumPoints', 9)",
    "icdf-outside-unit": "[f, g] = ravlo_kde([0.5 1 2 3], [-0.5 0 0.25 1 1.5 NaN], 'Function', 'icdf', "
                         "'Support', 'positive')",
    "icdf-unbounded": "f = ravlo_kde([0.5 1 2 3], [0 1e-10 0.5 1], 'Function', 'icdf')",
    "prefixes-and-case": "[f, g, h] = ravlo_kde([1 2 3 5], 'fun', 'CDF', 'SUPP', 'pos', 'band', 'SJ', 'numP', 7)",
    "ambiguous-name": "f = ravlo_kde([1 2 3], 'N', 100)",
    "ambiguous-value": "f = ravlo_kde([1 2 3], 'Function', 'c')",
    "repeated-name": "f = ravlo_kde([1 2 3], 'Function', 'cdf', 'func', 'pdf')",
    "missing-value": "f = ravlo_kde([1 2 3], [0 1], 'Function')",
    "unknown-name": "f = ravlo_kde([1 2 3], 'Supports', 'positive')",
    "long-name": "f = ravlo_kde([1 2 3], 'NumPointsNumPointsNumPointsNumPo', 1)",
    "empty-name": "f = ravlo_kde([1 2 3], '', 1)",
    "cell-name": "f = ravlo_kde([1 2 3], [0 1], cell(1, 1), 1)",
    "name-as-column": "f = ravlo_kde([1 2 3], char(reshape([78 117 109 80 111 105 110 116 115], 9, 1)), 5)",
    "numpoints-largest": "[f, g] = ravlo_kde([1 2 3], 'NumPoints', 2147483647)",
    "numpoints-2-31": "[f, g] = ravlo_kde([1 2 3], 'NumPoints', 2147483648)",
    "numpoints-fraction": "f = ravlo_kde([1 2 3], 'NumPoints', 2.5)",
    "numpoints-nan": "f = ravlo_kde([1 2 3], 'NumPoints', NaN)",
    "numpoints-1e10": "f = ravlo_kde([1 2 3], 'NumPoints', 1e10)",
    "numpoints-one": "f = ravlo_kde([1 2 3], 'NumPoints', logical(1))",
    "numpoints-uint64": "[f, g] = ravlo_kde([1 2 3], 'NumPoints', uint64(3))",
    "numpoints-with-points": "f = ravlo_kde([1 2 3], [1 2], 'NumPoints', 3)",
    "plot-density": "ravlo_kde([1 2 3 7], 'NumPoints', 5)",
    "two-default": "[f, g, h] = ravlo_kde([0.1 0.5; 0.4 0.2; 0.45 0.9; 0.9 1.3])",
    "two-points-positive-cdf": "[f, g, h] = ravlo_kde([0.1 0.5; 0.4 0.2; 0.45 0.9; 0.9 1.3], [0 0; 0.5 0.5; NaN 1; 2 2], "
                               "'Support', 'positive', 'Function', 'cdf')",
    "two-box-pdf": "f = ravlo_kde([0.1 0.5; 0.4 0.2; 0.45 0.9], 'Support', [0 0; 1 2], 'Bandwidth', [0.2 0.3], "
                   "'NumPoints', 5)",
    "two-plot-contour": "ravlo_kde([0.1 0.5; 0.4 0.2; 0.45 0.9], 'PlotFcn', 'contour', 'NumPoints', 4)",
    "two-trailing-one-no-points": "[f, g, h] = ravlo_kde(logical(reshape([1 1 0 0 0 1], 3, 2, 1)), int16(reshape([], 0, 0)))",
    "two-empty-points-of-rows": "f = ravlo_kde([0.1 0.5; 0.4 0.2; 0.45 0.9], uint8(reshape([], 30, 0)))",
    "two-bandwidths-of-overflowing-product": "[f, g, h] = ravlo_kde(reshape([1.7168273568299072e+262 -5 0 0 -0 3 -3.6319190487019039e+46 10.25], 4, 2))",
    "two-subnormal-spread": "[f, g] = ravlo_kde(reshape([5.4677048275728247e-312 0 0 0 0 4.9406564584124654e-324], 3, 2), [0 0.5; -0.875 0])",
    "two-density-near-subnormal": "f = ravlo_kde(reshape([9.3730251995221008e+91 -12.5 -4.5 -4.5 -4.625 -4.25], 3, 2), "
                                  "[-10.625 -9.625; -3.25 -9.625; Inf -9.625; -0 -9.625])",
    "two-icdf": "f = ravlo_kde([0.1 0.5; 0.4 0.2], 'Function', 'icdf')",
    "two-epanechnikov-cdf": "f = ravlo_kde([0.1 0.5; 0.4 0.2; 0.45 0.9], [0 0; 0.3 0.4; 1 1], 'Kernel', 'epanechnikov', "
                            "'Function', 'cdf', 'Bandwidth', [0.2 0.3])",
    "two-reflection-box": "f = ravlo_kde([0.1 0.5; 0.4 0.2; 0.45 0.9], 'Support', [0 0; 1 2], 'Kernel', 'box', "
                          "'BoundaryCorrection', 'reflection', 'Function', 'cdf', 'NumPoints', 4)",
    "two-log-triangle": "f = ravlo_kde([0.1 0.5; 0.4 0.2; 0.45 0.9], 'Support', [0 -Inf; 1 Inf], 'Kernel', 'triangle', "
                        "'BoundaryCorrection', 'log', 'NumPoints', 4)",
    "two-weights-unit": "[f, g, h] = ravlo_kde([0.1 0.5; 0.4 0.2; 0.45 0.9], 'Weights', [1 1 1], 'Support', 'positive')",
    "plot-quantiles": "ravlo_kde([1 2 3 7], [0 0.5 1], 'Function', 'icdf', 'Support', 'positive')",
    "plot-no-points": "ravlo_kde([1 2 3 7], reshape([], 0, 3), 'Function', 'survivor')",
    "weights-unit": "f = ravlo_kde([0.1 0.4 0.45 0.9], 'Weights', [1 1 1 1])",
    "weights-unit-logical-cdf": "[f, g, h] = ravlo_kde([0.1 0.4 0.45 0.9], 'Weights', logical([1 1 1 1]), "
                                "'Support', [0 1], 'Function', 'cdf')",
    "weights-column": "[f, g, h] = ravlo_kde([0.1 0.4 0.45 0.9], 'Weights', [1; 2; 0; 1])",
    "weights-single-matrix": "f = ravlo_kde([0.1 0.4 0.45 0.9], [0 1], 'Weights', single([1 2; 0 1]))",
    "weights-negative": "f = ravlo_kde([0.1 0.4 0.45 0.9], 'Weights', [1 -1 NaN 1])",
    "weights-nan": "f = ravlo_kde([0.1 0.4 0.45 0.9], 'Weights', [1 NaN 1 1])",
    "weights-all-zero": "f = ravlo_kde([0.1 0.4 0.45 0.9], 'Weights', [0 0 0 0])",
    "weights-one-positive": "[f, g, h] = ravlo_kde([0.1 0.4 0.45 0.9], 'Weights', [0 0 3 0])",
    "weights-too-few": "f = ravlo_kde([0.1 0.4 0.45 0.9], 'Weights', [1 1 1])",
    "weights-text": "f = ravlo_kde([0.1 0.4 0.45 0.9], 'Weights', 'abcd')",
    "weights-sj-differ": "f = ravlo_kde([0.1 0.4 0.45 0.9 1.3 2.2], 'Weights', [1 2 1 2 1 2], 'Bandwidth', 'sj')",
    "weights-ucv-equal": "f = ravlo_kde([0.1 0.4 0.45 0.9 1.3 2.2], 'Weights', uint8([2 2 2 2 2 2]), 'Bandwidth', 'ucv')",
    "kernel-box-bounded-cdf": "[f, g] = ravlo_kde([0.1 0.4 0.45 0.9], 'Kernel', 'box', 'Support', [0 1], 'Function', 'cdf')",
    "kernel-triangle-icdf": "f = ravlo_kde([0.1 0.4 0.45 0.9], [0 0.3 1], 'Kernel', 'tri', 'Function', 'icdf')",
    "reflection-icdf": "f = ravlo_kde([0.1 0.4 0.45 0.9], [0.5 1], 'Support', [0 1], 'BoundaryCorrection', 'reflection', 'Function', 'icdf')",
    "log-survivor": "[f, g, h] = ravlo_kde([0.1 0.4 0.45 0.9], 'Support', 'positive', 'BoundaryCorrection', 'log', 'Function', 'survivor')",
    "log-on-bound": "f = ravlo_kde([0 0.4 0.45 0.9], 'Support', 'positive', 'BoundaryCorrection', 'log')",
    "censoring-epanechnikov": "f = ravlo_kde([0.1 0.4 0.45 0.9], 'Censoring', [0 1 0 1], 'Kernel', 'epanechnikov', 'Bandwidth', 'mad')",
    "sample-with-nan": "[f, g, h] = ravlo_kde([0.1 NaN 0.45 0.9], 'Weights', [1 NaN 2 1])",
    "support-nan": "f = ravlo_kde([0.2 0.5], 'Support', [NaN 1])",
    "support-equal": "f = ravlo_kde([5 5], 'Support', [5 5])",
    "support-reversed": "f = ravlo_kde([0.2 0.5], 'Support', [1 0])",
    "support-infinite-ends": "f = ravlo_kde([0.2 0.5], 'Support', [Inf Inf])",
    "support-half-open-above": "[f, g] = ravlo_kde([0.2 0.5 1.5], 'Support', [-Inf 2], 'Function', 'survivor')",
    "support-three-values": "f = ravlo_kde([0.2 0.5], 'Support', [0 1 2])",
    "support-int8": "[f, g] = ravlo_kde([1 2 2 3], 'Support', int8([0 4]), 'Function', 'cdf')",
    "support-narrow": "f = ravlo_kde([1 1.5 2], 1.2, 'Support', [1 2], 'Bandwidth', 1e300)",
    "sample-outside-support": "f = ravlo_kde([-1 2 3], 'Support', 'positive')",
    "bandwidth-zero": "f = ravlo_kde([1 2 3], 'Bandwidth', 0)",
    "bandwidth-nan": "f = ravlo_kde([1 2 3], 'Bandwidth', NaN)",
    "bandwidth-unknown-rule": "f = ravlo_kde([1 2 3], 'Bandwidth', 'nrd0')",
    "bandwidth-rule-one-value": "f = ravlo_kde(4, 'Bandwidth', 'silverman')",
    "bandwidth-huge-grid": "[f, g, h] = ravlo_kde([0 1], 'Bandwidth', 1e308, 'Function', 'cdf')",
    "huge-spread-grid": "[f, g] = ravlo_kde([3.625 1e308 -13.125 1e308 0 0])",
    "normalize-false-bounded": "f = ravlo_kde([0.2 0.5 0.7], [0 0.5 1], 'Support', [0 1], 'Normalize', logical(0), "
                               "'Function', 'survivor')",
    "normalize-text": "f = ravlo_kde([1 2 3], 'Normalize', 'true')",
    "normalize-two": "f = ravlo_kde([1 2 3], 'Normalize', 2)",
    "function-numeric": "f = ravlo_kde([1 2 3], 'Function', 1)",
    "int-sample-single-points": "f = ravlo_kde(int16([1 2 2 5]), single([0 2.5]))",
    "logical-sample": "[f, g, h] = ravlo_kde(logical([1 0 1 1]), [0 1])",
    "uint64-sample-int32-points": "f = ravlo_kde(uint64([1 2 9 4]), int32([0 3]), 'Support', 'positive', 'Function', 'cdf')",
    "empty-sample": "f = ravlo_kde([], [1 2])",
    "empty-points": "f = ravlo_kde([1 2 3], reshape([], 0, 3), 'Function', 'icdf')",
    "nan-points": "f = ravlo_kde([1 2 3], [NaN 1 Inf -Inf], 'Support', 'positive', 'Function', 'cdf')",
    "nan-sample": "f = ravlo_kde([1 NaN 3])",
    "infinite-sample": "f = ravlo_kde([1 Inf 3], [0 1])",
    "complex-points": "f = ravlo_kde([1 2 3], complex([1 2], [0 1]))",
    "sparse-sample": "f = ravlo_kde(sparse([1 2 3]))",
    "struct-points": "f = ravlo_kde([1 2 3], struct(1, 1))",
    "summary": "S = ravlo_kde([1 2 3 5 8], 'Summary', 0.5)",
    "summary-stats": "S = ravlo_kde([1 2 3 5 8], 'Summary', [], 'Weights', [1 2 3 1 1])",
    "summary-weights-scale": "S = ravlo_kde([1 2 3], 'Summary', 0.5, 'Weights', [1 2 30], 'Scale', 2)",
    "summary-other-option": "S = ravlo_kde([1 2 3], 'Summary', 0.5, 'Support', 'positive')",
    "summary-outputs": "[S, g] = ravlo_kde([1 2 3], 'Summary', 0.5)",
    "summary-as-input": "f = ravlo_kde(struct(1, 1), [0 1])",
    "summaries-merged": "S = ravlo_kde(struct(1, 1), struct(1, 1))",
    # A sample of several columns (refused, naming its shape), an end at
    # -1e20 read as an end, quantiles 1e13 bandwidths across and with a
    # bandwidth far below the doubles' spacing there (whose reach rounded
    # back into the sample, as the reach of p = 1 did), an open side under a bandwidth of 1e308 (whose
    # reach passes the doubles), and unnormalised quantiles past the mass (NaN).
    "sample-two-columns": "f = ravlo_kde([1 2; 3 4; 5 6])",
    "support-end-at-1e20": "f = ravlo_kde([1 2 5], [1 2], 'Support', [-1e20 Inf], 'Function', 'cdf')",
    "icdf-wide-span": "f = ravlo_kde([0 1e13], [0.25 0.5 0.75], 'Function', 'icdf', 'Bandwidth', 1)",
    "icdf-reach-below-the-spacing": "f = ravlo_kde([3.2375133640685204e-319 1.4268989831120901e+248], [0 0.5 "
                                    "0.7500000037252903 1], 'Function', 'icdf', 'Bandwidth', 9.1958179468352711e+170)",
    "open-side-huge-bandwidth": "f = ravlo_kde([-9.2e18 -9.2e18], [-1 0], 'Support', [-Inf 0], 'Bandwidth', 1e308)",
    "icdf-bandwidth-below-the-spacing": "f = ravlo_kde([0 1e13], [0.25 0.5 0.7500000037252903], 'Function', "
                                        "'icdf', 'Bandwidth', 1.499696813895631e-241)",
    "icdf-past-the-mass": "f = ravlo_kde([0.45 0.5 0.55], [0.5 0.99 1], 'Support', [0 1], 'Function', 'icdf', "
                          "'Normalize', logical(0), 'Bandwidth', 0.3)",
    # Reproducers of the faults the fuzz target found: a default grid of an
    # overflowing width, a normalised bounded density of 0 at NaN points,
    # unbounded quantiles over a span wider than the doubles, a sample past
    # the end an open side is given, a support too many bandwidths wide
    # (NaN densities), unbounded quantiles of one value whose bandwidth is
    # far below the doubles' spacing there (a walk across cells narrower
    # than a double); and a call of many quantiles, which the fuzz host
    # refuses memory for.
    "nan-points-bounded-density": "f = ravlo_kde([1 2 3], [NaN 1 NaN -Inf], 'Support', 'positive')",
    "icdf-span-overflow": "f = ravlo_kde([-8.9884657747655115e+307 1 2 3], [0 1e-12 0.5 1], 'Function', 'icdf')",
    "icdf-cells-below-the-spacing": "q = ravlo_kde([NaN 1.4268989831121522e+248], [0 0.0019760131867485597 "
                                    "0.7500000037252903 1], 'Function', 'icdf', 'Bandwidth', 1.2303734615649055e+224)",
    "open-side-reach": "f = ravlo_kde([1e25 2e25 3e25], 'Support', 'positive', 'Function', 'cdf')",
    "open-side-reach-below": "f = ravlo_kde([-3e25 -2e25], [-1 0], 'Support', [-Inf 0], 'Bandwidth', 1e24)",
    "support-too-wide-for-h": "[f, g] = ravlo_kde([7.0632779060144605e-304 -1.1173606592448466e-249 0], 1.0625, "
                              "'Support', [-3.1050391457948517e+231 8.5], 'Normalize', logical(0))",
    # Unbounded quantiles at the doubles' limits: a value far from 0 under a
    # bandwidth finer than the doubles there (the index's walk from cell to
    # cell did not end), and a reach past the largest double (a p that F
    # reaches only beyond it was NaN).
    "icdf-far-value-fine-bandwidth": "f = ravlo_kde([NaN 1e13], [7.3468397026888922e-40 0 0], 'Function', 'icdf', "
                                     "'Bandwidth', 2.2204460492503131e-16)",
    "icdf-reach-past-the-doubles": "f = ravlo_kde([0 1e308], [0.5 0.99999999999999967 1], 'Function', 'icdf')",
    # Kaplan-Meier weights with one weight far above the rest, censored: the
    # weight at risk, kept as a running total less what left, fell to 0 and
    # every value was NaN.
    "censoring-huge-weight": "f = ravlo_kde([1 2 3 4], [1e-300 0.5 0.9], 'Function', 'icdf', 'Weights', [1 1e300 1 1], "
                             "'Censoring', [0 1 0 0])",
    # Large weights under a subnormal bandwidth: the index's slope per unit
    # of x overflowed, and a quantile of 1e-300 lay at the top.
    "icdf-weighted-subnormal-bandwidth": "f = ravlo_kde([0 2.5993717940035342e-227 0 1e16], [1e-300 0.5 0.9999], "
                                         "'Function', 'icdf', 'Bandwidth', 9.9999999999994754e-312, "
                                         "'Weights', [1e-300 0 1e16 0])",
    "many-quantiles": "[f, g, h] = ravlo_kde([0.5 1 2 10], 'Function', 'icdf', 'Support', [0 Inf], 'NumPoints', 126992)",
    "ctrl-c-during-sj": "f = ravlo_kde([-1.2 -0.4 0.1 0.4 0.45 0.9 1.3 2.2 2.5 3.1], 'Bandwidth', 'sj')  % ctrl-c after 8",
    "ctrl-c-during-bounded-cdf": "f = ravlo_kde([0.5 1 1.5 2], [0.2 0.9 1.3], 'Support', [0 2.5], 'Function', 'cdf')"
                                 "  % ctrl-c after 16",
    "ctrl-c-during-quantiles": "f = ravlo_kde([0.5 1 1.5 2], [0.2 0.5 0.9], 'Support', 'positive', 'Function', 'icdf')"
                               "  % ctrl-c after 24",
    "ctrl-c-during-plot": "ravlo_kde([0.5 1 1.5 2], 'Support', [0 3])  % ctrl-c after 0",
}

RAW = 255
CLASSES = {"double": 0, "single": 1, "int32": 2, "logical": 3, "char": 4,
           "cell": 5, "struct": 6, "handle": 7, "sparse": 8, "complex": 9,
           "int8": 10, "uint8": 11, "int16": 12, "uint16": 13, "uint32": 14, "int64": 15, "uint64": 16}
NUMERIC = ("single", "int32", "logical", "int8", "uint8", "int16", "uint16", "uint32", "int64", "uint64")
PIECES = {"constant": 0, "linear": 1, "NaN": 2, "inf": 3, "-inf": 4, "-prev": 5, "pole": 6}


def raw(v):
    return bytes([RAW]) + struct.pack("<d", v)


def number(text):
    t = text.strip()
    names = {"NaN": math.nan, "Inf": math.inf, "-Inf": -math.inf, "inf": math.inf, "-inf": -math.inf}
    return names[t] if t in names else float(t)


# ---------------------------------------------------------------- entry

class Parser:
    def __init__(self, text):
        self.tokens = re.findall(r"'[^']*'|[A-Za-z_][A-Za-z0-9_]*|-?Inf|-?[0-9.]+(?:e[-+]?[0-9]+)?|\S", text)
        self.pos = 0

    def peek(self):
        return self.tokens[self.pos] if self.pos < len(self.tokens) else None

    def take(self, expected=None):
        t = self.peek()
        if expected is not None and t != expected:
            raise ValueError(f"expected {expected!r}, got {t!r}")
        self.pos += 1
        return t

    def dims(self):
        self.take("(")
        dims = [int(self.take())]
        while self.peek() == ",":
            self.take(",")
            dims.append(int(self.take()))
        self.take(")")
        return dims

    def array(self):
        """An array as (class, dims, values, imaginary parts or None)."""
        t = self.peek()
        if t.startswith("'"):
            self.take()
            codes = [float(ord(c)) for c in t[1:-1]]
            return ("char", [1 if codes else 0, len(codes)], codes, None)
        if t == "[":
            return self.matrix()
        if t in ("cell", "struct", "handle"):
            self.take()
            return (t, self.dims(), [], None)
        if t == "char":
            self.take()
            self.take("(")
            _, dims, values, _ = self.array()
            self.take(")")
            return ("char", dims, values, None)
        if t == "reshape":
            self.take()
            self.take("(")
            cls, _, values, im = self.array()
            dims = []
            while self.peek() == ",":
                self.take(",")
                dims.append(int(self.take()))
            self.take(")")
            return (cls, dims, values, im)
        if t in NUMERIC + ("sparse", "complex"):
            self.take()
            self.take("(")
            _, dims, values, _ = self.array()
            im = None
            if t == "complex":
                self.take(",")
                im = self.array()[2]
            self.take(")")
            return (t, dims, values, im)
        return ("double", [1, 1], [number(self.take())], None)

    def matrix(self):
        self.take("[")
        rows, row = [], []
        while self.peek() != "]":
            t = self.take()
            if t == ";":
                rows.append(row)
                row = []
            elif t != ",":
                row.append(number(t))
        self.take("]")
        if row or rows:
            rows.append(row)
        if not rows:
            return ("double", [0, 0], [], None)
        m, n = len(rows), len(rows[0])
        return ("double", [m, n], [rows[i][j] for j in range(n) for i in range(m)], None)


def parse_entry(text):
    """A call as (outputs, Ctrl-C byte, inputs)."""
    call, _, comment = text.partition("%")
    nlhs = 0
    if "=" in call.split("(")[0]:
        lhs, call = call.split("=", 1)
        nlhs = lhs.count(",") + 1
    ctrl = 0
    m = re.search(r"ctrl-c (?:pressed )?after (\d+)", comment, re.I)
    if m:
        ctrl = 192 + int(m.group(1)) // 8
    p = Parser(call.strip())
    if p.take() not in ("ravlo", "ravlo_bandwidth", "ravlo_kde"):
        raise ValueError("not a call of ravlo, ravlo_bandwidth or ravlo_kde")
    p.take("(")
    inputs = []
    while p.peek() != ")":
        inputs.append(p.array())
        if p.peek() == ",":
            p.take(",")
    p.take(")")
    return nlhs, ctrl, inputs


def entry_bytes(text):
    nlhs, ctrl, inputs = parse_entry(text)
    out = bytes([nlhs, len(inputs), ctrl])
    for cls, dims, values, im in inputs:
        assert len(dims) in (2, 3) and all(d <= 32 for d in dims) and math.prod(dims) <= 32, dims
        assert cls in ("cell", "struct", "handle") or len(values) == math.prod(dims), (cls, dims, values)
        out += bytes([CLASSES[cls], len(dims) - 2] + dims)
        for k, v in enumerate(values):
            if cls == "char":
                out += bytes([int(v) & 0x7F])
            elif cls == "complex":
                out += raw(v) + raw(im[k])
            else:
                out += raw(v)
    return out


# ----------------------------------------------------------- integrator

def parse_piece(text):
    """A piece as (kind, values)."""
    t = text.strip()
    m = re.fullmatch(r"(\S+) / \(x - (\S+)\)", t)
    if m:
        return ("pole", [number(m.group(1)), number(m.group(2))])
    m = re.fullmatch(r"(\S+) \+ (\S+) x", t)
    if m:
        return ("linear", [number(m.group(1)), number(m.group(2))])
    if t in PIECES:
        return (t, [])
    return ("constant", [number(t)])


def parse_integrator(text):
    """An integrand as (tol, a, b, whether b is the next double, breakpoints, pieces)."""
    m = re.fullmatch(r"tol (\S+) over \[(\S+) (\S+)\]: (.*)", text.strip())
    tol, a, b, body = m.groups()
    after = b == "next"
    b = math.nextafter(number(a), math.inf) if after else number(b)
    parts = [s.strip() for s in body.split("|")]
    breaks = []
    for bp in parts[1::2]:
        x, _, v = bp.partition("=")
        breaks.append((number(x), number(v) if v else None))
    return number(tol), number(a), b, after, breaks, [parse_piece(p) for p in parts[0::2]]


def integrator_bytes(text):
    tol, a, b, after, breaks, pieces = parse_integrator(text)
    out = raw(tol)
    out += bytes([2]) + raw(a) if after else bytes([0]) + raw(a) + raw(b)
    out += bytes([len(breaks)])
    for x, v in breaks:
        out += bytes([128]) + raw(x)
        out += bytes([0]) if v is None else bytes([1]) + raw(v)
    for kind, values in pieces:
        out += bytes([PIECES[kind]]) + b"".join(raw(v) for v in values)
    return out


# ---------------------------------------------------------------- check

TARGETS = (("entry", ENTRY, entry_bytes, parse_entry, "ravlo("),
           ("bandwidth", BANDWIDTH, entry_bytes, parse_entry, "ravlo_bandwidth("),
           ("kde", KDE, entry_bytes, parse_entry, "ravlo_kde("),
           ("integrator", INTEGRATOR, integrator_bytes, parse_integrator, "tol "))


def canonical(parsed):
    """The parse with every double as its bits, so that NaN equals NaN and -0 is not 0."""
    if isinstance(parsed, float):
        return struct.pack("<d", parsed)
    if isinstance(parsed, (list, tuple)):
        return tuple(canonical(p) for p in parsed)
    return parsed


def read_back(fuzzer, path, marker):
    """The line the fuzz target prints for the input in path."""
    env = dict(os.environ, RAVLO_FUZZ_DESCRIBE="1")
    run = subprocess.run([fuzzer, "-timeout=1", path], env=env, capture_output=True, text=True, timeout=120)
    lines = [line for line in run.stderr.splitlines() if marker in line and not line.startswith("Running")]
    return lines[0] if lines else ""


def check(fuzzer_dir, root):
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for target, seeds, encode, parse, marker in TARGETS:
            fuzzer = os.path.join(fuzzer_dir, target + "_fuzzer")
            for name, text in seeds.items():
                data = encode(text)
                committed = os.path.join(root, target, name)
                if not os.path.exists(committed) or open(committed, "rb").read() != data:
                    print(f"FAILED: {target}/{name} is not what its description gives")
                    failures += 1
                path = os.path.join(scratch, name)
                with open(path, "wb") as f:
                    f.write(data)
                line = read_back(fuzzer, path, marker)
                if target == "integrator":
                    # The target prints b itself, not "next", and breakpoints as values.
                    want = canonical(parse(text)[:3] + parse(text)[4:])
                    got = canonical(parse(line)[:3] + parse(line)[4:]) if line else None
                else:
                    want, got = canonical(parse(text)), canonical(parse(line)) if line else None
                if got != want:
                    print(f"FAILED: {target}/{name}: {text}\n  read back as: {line}")
                    failures += 1
    print(f"{sum(len(t[1]) for t in TARGETS) * 2 - failures} passed, {failures} failed")
    return failures == 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--check":
        sys.exit(0 if check(sys.argv[2], sys.argv[3]) else 1)
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    for target, seeds, encode, _, _ in TARGETS:
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, text in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(encode(text))


if __name__ == "__main__":
    main()
