#!/usr/bin/env python3
"""Prints the 8-point Gauss-Legendre rule on [-1, 1] to 20 digits (the table
of estimation/gauss_legendre.h): the positive roots of P_8 by Newton's method
from Tricomi's initial guesses, with weights 2 / ((1 - x^2) P_8'(x)^2)."""
from mpmath import mp, legendre, diff, findroot, cos, pi, mpf

mp.dps = 40
n = 8
for i in range(n // 2, 0, -1):
    x = findroot(lambda t: legendre(n, t), cos(pi * (i - mpf(1) / 4) / (n + mpf(1) / 2)))
    w = 2 / ((1 - x**2) * diff(lambda t: legendre(n, t), x) ** 2)
    print(mp.nstr(x, 20), mp.nstr(w, 20))
