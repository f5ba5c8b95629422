/*
 * Prints the manual page from two fixed blocks of rows with the option table's own help between
 * them. The text of an option lives beside its reader in mex/kde_options.cpp, so a new row in that
 * table reaches the page without a change here. The order of the parts matters to the reader of
 * the page: the first block ends with the heading of the options, and the second explains terms
 * that the options' rows bring in. Nothing is kept between calls, and the rows are constants.
 */
#include "mex/kde_help.h"

#include "mex/help_rows.h"
#include "mex/kde_options.h"

namespace {

// Printed as they are, up to the options' rows, which the option table
// holds (kde_options.cpp).
const char* const kHead[] = {
    " Kernel density, distribution and quantile estimates, with options.\n",
    "\n",
    "    [f, xi, h] = ravlo_kde(x)\n",
    "    [f, xi, h] = ravlo_kde(x, xi)\n",
    "    [f, xi, h, err] = ravlo_kde(___, Name, Value, ...)\n",
    "    ravlo_kde(___)       plots the estimate instead\n",
    "    ravlo_kde(ax, ___)   plots it on the axes ax\n",
    "    S = ravlo_kde(x, 'Summary', h, ...)   the summary of a sample\n",
    "    S = ravlo_kde(S1, S2, ...)            summaries merged\n",
    "    [f, xi, h, err] = ravlo_kde(S, xi, ...)   estimates from one\n",
    "\n",
    " The estimates of ravlo (a Gaussian kernel; on a bounded support the\n",
    " local-linear boundary correction), on a grid of their own or at the\n",
    " points xi, with the options below: other kernels, other boundary\n",
    " corrections, weights and censoring.\n",
    "\n",
    " Input : x = the sample, a real numeric or logical vector (or an array\n",
    "             of one row), finite, inside the support (a NaN is left\n",
    "             out, with its weight and its censoring flag); or n-by-2\n",
    "             (n > 1), a sample of two variables, one pair per row (a\n",
    "             row holding a NaN left out). An array of more columns, a\n",
    "             sample of more variables, is refused: give x(:) to pool\n",
    "             its values.\n",
    "         xi = the points (for 'icdf', the probabilities), any shape;\n",
    "             when not given, 100 evenly spaced points from min(x) - 3*h\n",
    "             to max(x) + 3*h, cut to the support (for 'icdf', the\n",
    "             probabilities (1:100)/101).\n",
    " Output: f = the estimate at xi, in the shape of xi.\n",
    "         xi = the points used; h = the bandwidth used.\n",
    "         err = a bound on |f - exact| at each point, as the fast\n",
    "             engine certifies it ('Tolerance'), NaN where f comes\n",
    "             from the exact sums, an integral over a bounded support\n",
    "             or a quantile search.\n",
    "         With no output, the estimate is plotted on the current axes\n",
    "         (cleared unless held, as plot does, the curve in the axes' next\n",
    "         colour), with a title, axis labels and the sample as a rug of\n",
    "         short ticks along the bottom (along the left side for 'icdf'),\n",
    "         beneath the curve in its colour lightened and left out of\n",
    "         legends; the hold state is left as it was. Held, the labels\n",
    "         stay, and the title names each curve's bandwidth.\n",
    " Two variables: the product K(u1)*K(u2) of the 'Kernel', and on a\n",
    " rectangle the 'BoundaryCorrection' in both: 'linear', the local-\n",
    " linear correction from the 3-by-3 moments of (1, t1, t2); 'reflection',\n",
    " each pair mirrored at each finite end of each variable (up to 9\n",
    " images, F in closed form); 'log', each bounded variable transformed as\n",
    " for one variable (an upper end alone as -log(ub-x)), estimated there\n",
    " (h on that scale) and mapped back, the density times the product of\n",
    " the Jacobians, F directly. xi m-by-2, or a 30-by-30 grid (the second\n",
    " variable running fastest, so that reshape(f, k, k) has x2 down its\n",
    " rows), f an m-by-1 column, xi m-by-2, h 1-by-2, err m-by-1 (the fast\n",
    " engine's, for the unbounded 'normal' 'pdf' of 65536 pairs or more with\n",
    " 'Tolerance'; NaN otherwise). With 'linear' bounded,\n",
    " 'cdf' and the integral M are read off one integral of the density on\n",
    " cells a bandwidth wide, to within 1e-7*M, for the 'normal' kernel; a\n",
    " compact one takes 'pdf' there, normalised by a mass of its own (to\n",
    " 1e-7*M, refused where the clip at 0 among many pairs leaves it\n",
    " unresolved), but no 'cdf'. Compact kernels\n",
    " sum each point's window alone, the same bits as the whole sample in\n",
    " the order of x(:,1). With no output, 'PlotFcn'. For example\n",
    "   f = ravlo_kde([x y], 'Support', 'positive', 'Kernel', 'box', ...\n",
    "                 'BoundaryCorrection', 'reflection');\n",
    "\n",
    " Options (names and text values in any case, and by a unique prefix):\n",
};

// After the options.
const char* const kTail[] = {
    "\n",
    " S and H keep their relative accuracy in the tails, where 1 - F has\n",
    " none left: each tail is formed as itself, never as a difference.\n",
    " Without bounds S is an exact sum of upper tails, the mean of\n",
    " w(i)*Phi(-(xi - x(i))/h) by erfc; on a bounded support it is the\n",
    " density integrated from xi to ub, to a relative 1e-10, over the\n",
    " integral M taken the same way. H = -log(S) where S <= 1/2, else\n",
    " -log1p(-F), F the lower tail formed likewise. Measured against\n",
    " long-double sums and a tight quadrature, S is within a relative 1e-10\n",
    " from S = 1e-4 down to 1e-300. With another 'Kernel', another\n",
    " 'BoundaryCorrection' or 'Censoring', S = (M - F)/M, which keeps it\n",
    " only down to about 1e-13 of M. Bounded, one integral of the density\n",
    " serves 'cdf', 'icdf' and 'Normalize'; S and H take their own.\n",
    " Set RAVLO_THREADS as for ravlo; Ctrl-C ends a long call.\n",
    "\n",
    " Summaries: a sample too large to hold, or spread over machines, is\n",
    " summarised chunk by chunk, S = ravlo_kde(chunk, 'Summary', h), and the\n",
    " summaries merged, S = ravlo_kde(S, Snext): the moments of the fast\n",
    " engine's cells, in fixed point, so that any split, merged in any order,\n",
    " gives the whole sample's summary bit for bit, and the same estimates.\n",
    " ravlo_kde(S, xi) takes 'Function' (not 'icdf'), 'Normalize' and\n",
    " 'Tolerance' alone: the unbounded normal kernel on h; err is the\n",
    " engine's bound, which keeps no values to fall back on, so that a point\n",
    " far out in a sparse tail may get a bound above Tolerance*f (never a\n",
    " false one). 'Summary', [] gives the statistics alone, whose merged\n",
    " NormalBandwidth agrees with the whole sample's rule within rounding.\n",
    " The struct's fields: docs/summaries.md.\n",
    "\n",
    " Examples:\n",
    "   x = [randn(1,300), 0.5*randn(1,100) + 3];\n",
    "   ravlo_kde(x)\n",
    "   [F, xi] = ravlo_kde(x, 'Function', 'cdf', 'NumPoints', 200);\n",
    " Waiting times, on [0 Inf], the density, its median and 90th percentile:\n",
    "   t = -log(rand(1,500));\n",
    "   ravlo_kde(t, 'Support', 'positive')\n",
    "   q = ravlo_kde(t, [0.5 0.9], 'Function', 'icdf', 'Support', [0 Inf]);\n",
    " A weighted sample, the bandwidth by Sheather-Jones, given points:\n",
    "   f = ravlo_kde(x, -4:0.1:5, 'Bandwidth', 'sj');\n",
    "   f = ravlo_kde([1 2 4], 0:0.5:5, 'Weights', [2 1 1], 'Bandwidth', 0.5);\n",
    " Two positive quantities, their density and its contours, and F:\n",
    "   a = -log(rand(400,1)); X = [a, 0.5*a - 0.7*log(rand(400,1))];\n",
    "   ravlo_kde(X, 'Support', 'positive')\n",
    "   ravlo_kde(X, 'Support', [0 0; Inf Inf], 'PlotFcn', 'contour')\n",
    "   F = ravlo_kde(X, [1 1; 2 2], 'Support', 'positive', 'Function', 'cdf');\n",
    " The log transform at 0, an Epanechnikov kernel; censored times:\n",
    "   f = ravlo_kde(t, 'Support', 'positive', 'BoundaryCorrection', 'log');\n",
    "   f = ravlo_kde(x, 'Kernel', 'epanechnikov', 'Bandwidth', 'mad');\n",
    "   S = ravlo_kde(t, 'Censoring', t > 2, 'Function', 'survivor');\n",
    "\n",
};

} // namespace

// Works by four steps that each print at once, in page order, with no buffer for the whole page
// and no result to hand back. The rows carry their own line ends, so a row added without one would
// run into the next. The defaults, limits and formulas quoted in the rows are plain text: a change
// of a value in kdeDefaults or of a check in a reader has to be carried into them by hand.
void printKdeHelp()
{
    // The count is taken from the array itself, so rows can be added or removed freely; this holds
    // only while kHead is visible here as an array, since sizeof of a pointer would give a wrong
    // count. The block has to come first and the options right after it, because its last row is
    // the heading that introduces them.
    printRows(kHead, sizeof kHead / sizeof kHead[0]);
    // The outer loop follows the table's order, which is also the order of the KdeOption values,
    // so 'Function' comes first and 'Scale' last. Each help block carries no count and ends with a
    // null pointer, at which the inner loop stops: the block of 'Kernel' prints three rows and
    // ends at its fourth entry. A block without that null would be read past its end, and a table
    // row needs a block, since its first entry is read without a test. Passing each row through %s
    // prints it literally, whatever characters it holds.
    for (const KdeOptionRow& option : kKdeOptions)
        for (const char* const* row = option.help; *row != nullptr; ++row)
            mexPrintf("%s", *row);
    // Comes after the options because it builds on them: it speaks of S and H, which the rows of
    // 'Function' define, and the rows of 'Summary' send the reader "below" to the section on
    // summaries held here. Its first row is an empty line, which sets it off from the help of the
    // last option.
    printRows(kTail, sizeof kTail / sizeof kTail[0]);
    // Called last, after the empty line that ends kTail, so that what it prints stands apart from
    // the examples.
    printVersionOf("ravlo_kde");
}
