#include "mex/kde_help.h"

#include "mex/host.h"

namespace {

// Printed as they are: no row holds a percent sign.
const char* const kRows[] = {
    " Kernel density, distribution and quantile estimates, with options.\n",
    "\n",
    "    [f, xi, h] = ravlo_kde(x)\n",
    "    [f, xi, h] = ravlo_kde(x, xi)\n",
    "    [f, xi, h] = ravlo_kde(___, Name, Value, ...)\n",
    "    ravlo_kde(___)   plots the estimate instead\n",
    "\n",
    " The estimates of ravlo (a Gaussian kernel; on a bounded support the\n",
    " local-linear boundary correction), on a grid of their own or at the\n",
    " points xi, with the options below.\n",
    "\n",
    " Input : x = the sample, a real numeric or logical array (a flat list),\n",
    "             finite, inside the support.\n",
    "         xi = the points (for 'icdf', the probabilities), any shape;\n",
    "             when not given, 100 evenly spaced points from min(x) - 3*h\n",
    "             to max(x) + 3*h, cut to the support (for 'icdf', the\n",
    "             probabilities (1:100)/101).\n",
    " Output: f = the estimate at xi, in the shape of xi.\n",
    "         xi = the points used; h = the bandwidth used.\n",
    "         With no output, the estimate is plotted on the current axes\n",
    "         (cleared unless held, as plot does), with a title, axis labels\n",
    "         and the sample as a rug of short ticks along the bottom (along\n",
    "         the left side for 'icdf'); the hold state is left as it was.\n",
    "\n",
    " Options (names and text values in any case, and by a unique prefix):\n",
    "   'Function'  'pdf' (default) the density; 'cdf' the distribution\n",
    "               function F; 'icdf' the quantiles: the least x with\n",
    "               F(x) >= p, for the probabilities in xi (0 and 1 give the\n",
    "               support's ends, on an open side the data's reach, where\n",
    "               F stops changing); 'survivor' S = 1 - F; 'cumhazard'\n",
    "               H = -log(S).\n",
    "   'Support'   'unbounded' (default), 'positive' ([0 Inf]) or [lb ub],\n",
    "               lb < ub, -Inf or Inf for an open side. Every sample value\n",
    "               must lie in it.\n",
    "   'Bandwidth' a positive number, or the rule of ravlo_bandwidth that\n",
    "               chooses it: 'normal' (default), 'silverman', 'sj', 'ucv'.\n",
    "   'Weights'   one non-negative weight per sample value, not all zero:\n",
    "               each kernel counts with its weight, and the estimate is\n",
    "               divided by the sum of the weights. 'normal' takes the\n",
    "               weighted standard deviation and Kish's effective sample\n",
    "               size (sum w)^2/sum(w.^2); the other rules have no weighted\n",
    "               form and refuse weights that differ.\n",
    "   'Normalize' true (default) or false. On a bounded support the\n",
    "               corrected density does not integrate to exactly 1; with\n",
    "               true it is divided by its integral over the support, so\n",
    "               that F runs from 0 at lb to 1 at ub, S from 1 to 0, and\n",
    "               every p in [0, 1] has a quantile. With false the values\n",
    "               are ravlo's own, bit for bit. Unbounded, the integral is\n",
    "               1 and both give ravlo's values.\n",
    "   'NumPoints' the number of points of the default grid (100), at\n",
    "               least 2; not with xi given.\n",
    "\n",
    " S and H are formed from F and the integral M as (M - F)/M, exact where\n",
    " F >= M/2, and -log1p(-F/M) where F < M/2, so that both keep their\n",
    " relative accuracy in the tails. Bounded, one integral of the density\n",
    " serves 'cdf', 'survivor', 'cumhazard', 'icdf' and the integral M.\n",
    " Set RAVLO_THREADS as for ravlo; Ctrl-C ends a long call.\n",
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
    "\n",
};

} // namespace

#define RAVLO_TEXT(x) #x
#define RAVLO_STRING(x) RAVLO_TEXT(x)

void printKdeHelp()
{
    for (const char* row : kRows)
        mexPrintf("%s", row);
    mexPrintf(" This is version %s of ravlo_kde.\n\n", RAVLO_STRING(RAVLO_VERSION));
}
