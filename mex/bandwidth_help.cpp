/*
 * Prints the manual page of the bandwidth command on the host's console. The text is a constant
 * table of rows, one pointer per row, private to this translation unit. The one public function
 * hands the table and its length to the shared row printer, then has the version line added below
 * it. The printer adds no line ends, so a row has to carry its own newline, and a row that is a
 * newline alone gives an empty line.
 */
#include "mex/bandwidth_help.h"

#include "mex/help_rows.h"

namespace {

// Printed as they are: no row holds a percent sign.
const char* const kRows[] = {
    " Bandwidth of a Gaussian kernel density estimate, chosen from the sample.\n",
    "\n",
    "    h = ravlo_bandwidth(x)\n",
    "    h = ravlo_bandwidth(x, method)\n",
    "\n",
    " Input : x = the sample, a real numeric or logical array (used as a flat\n",
    "             list, its values as double() gives them) of at least two\n",
    "             values, not all equal; NaN and infinite values are refused,\n",
    "             not dropped.\n",
    "         method = one row of characters, in any case, one of\n",
    "           'normal'    (default) 1.06*std(x)*n^(-1/5), the rule ravlo uses\n",
    "                       when no bandwidth is given, bit for bit [1].\n",
    "           'silverman' 0.9*min(std(x), IQR/1.34)*n^(-1/5) [1], the quartiles\n",
    "                       of R's quantile type 7 (Hyndman and Fan [4]); std(x)\n",
    "                       alone where the IQR is zero.\n",
    "           'sj'        the Sheather-Jones solve-the-equation plug-in [2].\n",
    "           'ucv'       least-squares (unbiased) cross-validation [3],\n",
    "                       minimised over [0.1*hmax, hmax], hmax =\n",
    "                       1.144*std(x)*n^(-1/5); a local minimum.\n",
    " Output: h = the bandwidth, for ravlo(xi, x, h).\n",
    "\n",
    " Cost  : 'normal' is two passes over x, O(n). 'silverman' selects the\n",
    "         quartiles in a copy of x, O(n). 'sj' and 'ucv' do not use every\n",
    "         pair of samples: each value is put in one of 1000 bins over 1.01\n",
    "         times the range, and the pairs are counted by how many bins\n",
    "         apart they are, O(n + 1000^2); every evaluation of a criterion\n",
    "         is then O(1000). 'sj' selects the quartiles too.\n",
    "         Distances are thereby rounded to a bin width; the results are\n",
    "         those of R's bw.SJ(x, method='ste') and bw.ucv(x), which bin the\n",
    "         same way and stop at the same tolerances: a tenth of the lower\n",
    "         end of the search, 0.01*hmax unless 'sj' has widened it.\n",
    "         With many values to a bin (a large n, or ties) the pairs within\n",
    "         one bin count as distance 0, and the 'ucv' minimum can fall at\n",
    "         the lower end 0.1*hmax, as it does in R. Every rule works on x\n",
    "         scaled by a power of two to about 1, so that any scale of x\n",
    "         gives its bandwidth; Ctrl-C ends a long call.\n",
    "\n",
    " [1] B.W. Silverman, Density Estimation for Statistics and Data Analysis,\n",
    "     Chapman and Hall, London, 1986, eqs. 3.28 and 3.31.\n",
    " [2] S.J. Sheather and M.C. Jones, A reliable data-based bandwidth\n",
    "     selection method for kernel density estimation, J. R. Statist.\n",
    "     Soc. B, Vol. 53, 1991, pp. 683-690.\n",
    " [3] M. Rudemo, Empirical choice of histograms and kernel density\n",
    "     estimators, Scand. J. Statist., Vol. 9, 1982, pp. 65-78;\n",
    "     A.W. Bowman, An alternative method of cross-validation for the\n",
    "     smoothing of density estimates, Biometrika, Vol. 71, 1984,\n",
    "     pp. 353-360.\n",
    " [4] R.J. Hyndman and Y. Fan, Sample quantiles in statistical packages,\n",
    "     The American Statistician, Vol. 50, 1996, pp. 361-365.\n",
    "\n",
    " Example: a small mode beside a large one, which the normal rule smooths\n",
    " into a shoulder and 'sj' keeps apart\n",
    "   x = [randn(1,240), randn(1,60)*0.5+2.5];\n",
    "   xi = -4:0.01:5;\n",
    "   plot(xi, ravlo(xi, x), xi, ravlo(xi, x, ravlo_bandwidth(x, 'sj')));\n",
    "\n",
};

} // namespace

// Takes nothing and returns nothing: the text leaves through mexPrintf, which belongs to the
// host's own thread, so this may be called from a module's entry but not from a worker thread.
void printBandwidthHelp()
{
    // The count is the table's size in bytes over the size of one pointer: three rows of 8-byte
    // pointers would give 24 / 8 = 3. A row added to the table is therefore printed without any
    // other change. This holds only while kRows is an array in scope; a pointer to it would give
    // 1.
    printRows(kRows, sizeof kRows / sizeof kRows[0]);
    // Comes after the rows, whose last one is empty and so sets this line apart. The version is a
    // macro that the build has to define; only the command's name is given here.
    printVersionOf("ravlo_bandwidth");
}
