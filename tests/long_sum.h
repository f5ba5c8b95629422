// The tests' exact sums in long double: a compensated sum (the rounding
// error of each addition found exactly by Knuth's two-sum, The Art of
// Computer Programming vol. 2, 4.2.2, and the errors added up apart) and a
// reference value with a bound of its own error.
#pragma once

struct CompensatedSum {
    long double s = 0, c = 0;
    void add(long double t)
    {
        const long double a = s + t, z = a - s;
        c += (s - (a - z)) + (t - z);
        s = a;
    }
    long double total() const { return s + c; }
};

struct Reference {
    long double value, err;
};
