#include "mex/help.h"

#include "mex/build_date.h"

#include "mex/help_rows.h"
#include "mex/host.h"

namespace {

// Rows 1 to 71 of the manual page; the version line and the closing line
// follow in printHelp.
const char* const kRows[] = {
    " Function to calculate the kernel density estimate.\n",
    "\n",
    "    [f] = ravlo(xi,x,[h],[lb,ub],[type])\n",
    "    [f] = ravlo(xi,x,[h],[type])\n",
    "    [f] = ravlo(xi,x,[lb,ub],[type])\n",
    "\n",
    " Function provides a kernel estimator using the data points x\n",
    " at the x-values xi with smoothing factor h.\n",
    "\n",
    " Please note that in cases where the CDF shall be estimated\n",
    " and a boundary is used, a numerical integration according to [3]\n",
    " is used.\n",
    "\n",
    " Input : xi = points to be evaluated.\n",
    "         x = data to calculate the pdf from.\n",
    "         h = smoothing factor (optional)\n",
    "         [lb,ub] = lower and upper bound for bounded pdfs.\n",
    "         type = either 'pdf' or 'cdf' for pdf of cdf calculation.\n",
    "                type='pdf' is default.\n",
    " Ouput : fi = density estimate at points xi.\n",
    "\n",
    " [1] B.W. Silverman, Density Estimation for Statistics and Data Analysis,\n",
    "     Chapman and Hall, London, 1986.\n",
    " [2] M.C. Jones, Simple boundary correction for kernel density estimation,\n",
    "     Statistics and Computing, Vol. 3, 1993, pp. 135-146.\n",
    " [3] W. Gander and W. Gautschi, Adaptive Quadrature - Revisited,\n",
    "     BIT, 2000, Vol. 40, No. 1, pp. 84-101. \n",
    "     http://www.inf.ethz.ch/personal/gander/\n",
    "\n",
    "  For testing use:\n",
    "    %% test using the same PDF kernel estimation method, no boundaries\n",
    "   x = 0:0.1:50;\n",
    "   data = randn(1,1000)*2+30;\n",
    "   fx = ones(length(data),1)*x-data(:)*ones(1,length(x));\n",
    "   h = 1.06*std(data)*length(data)^(-1/5);\n",
    "   y = sum(exp(-0.5*(fx./h).^2))/(length(data)*h)/sqrt(2*pi);\n",
    "    fi = ravlo(x,data);\n",
    "   plot(x,y,'.-',x,fi,'.r'); legend('Matlab','ravlo'); grid on;\n",
    "   fprintf('Sum of absolute differences between Matlab and ravlo : ');\n",
    "   sum(abs(y-fi)) \n",
    "\n",
    " or\n",
    "   %% test using the boundary PDF kernel estimation method\n",
    "  x = 0:0.01:3;\n",
    "  data = rand(1,10000)*2+0.5;\n",
    "  y = zeros(1,length(x)); y((x>0.5)&(x<=2.5))=1/2;   %% true pdf\n",
    "  fi = ravlo(x,data,[0.5,2.5]);\n",
    "  plot(x,y,'.-',x,fi,'.r'); legend('Matlab','ravlo'); grid on;\n",
    "\n",
    " or\n",
    "   %% test using the CDF kernel estimation method\n",
    "  x = 0:0.1:50;\n",
    "  data = randn(1,1000)*2+30;\n",
    "  fi = ravlo(x,data,'cdf');  %% estimate the CDF\n",
    "  plot(x,0.5*(1+erf((x-30)./sqrt(2*4))),'.-',x,fi,'.r'); legend('Matlab','ravlo'); grid on;\n",
    "\n",
    " or\n",
    "   %% test using the CDF kernel estimation method\n",
    "  x = 0:0.01:3;\n",
    "  data = rand(1,10000)*2+0.5;\n",
    "  y = 0.5*x-0.25;  y(x<0.5)=0; y(x>=2.5)=1;   %% true cdf\n",
    "  fi = ravlo(x,data,[0.5,2.5],'cdf');\n",
    "  plot(x,y,'.-',x,fi,'.r'); legend('Matlab','ravlo'); grid on;\n",
    "\n",
    " or (stats toolbox needed)\n",
    "   %% test using a Weibull distribution\n",
    "  x = 0:0.01:3;\n",
    "  data = wblrnd(1,1.2,1,10000);  %% scale = 1, form = 1.2\n",
    "  fi = ravlo(x,data,[0,inf],'cdf');\n",
    "  plot(x,wblcdf(x,1,1.2),'.-',x,fi,'.r'); legend('Matlab','ravlo'); grid on;\n",
    "\n\n",
};

} // namespace

// The build's date: every build gives RAVLO_BUILD_TIME in seconds since
// 1970 (SOURCE_DATE_EPOCH when that is set), so that the same sources built
// again give the same module.
static_assert(RAVLO_BUILD_TIME >= 0 && RAVLO_BUILD_TIME < 253402300800LL,
              "the build time must fall in the years 1970 to 9999");
namespace {
constexpr DateText kBuildDate = dateText(RAVLO_BUILD_TIME);
} // namespace

void printHelp()
{
    // Each row is a format text (its percent signs are doubled), not a
    // literal the compiler can check.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    for (const char* row : kRows)
        mexPrintf(row);
#pragma GCC diagnostic pop
    // __FILE__ is the path the compiler was given; the builds map the source
    // tree's folder away, so that it reads mex/help.cpp wherever they ran.
    mexPrintf(" This is version %s from %s of file %s.\n", RAVLO_STRING(RAVLO_VERSION), kBuildDate.text, __FILE__);
    mexPrintf("  Here the LOBATTO rule is used.\n\n");
}
