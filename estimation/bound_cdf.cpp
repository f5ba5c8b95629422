#include "estimation/bound_cdf.h"

double kernelEstBoundCDF(double x, const KernelEstParam* param, const KernelEstSupport* support, Adapt* adapt)
{
    const double lb = param->lb;
    const double ub = param->ub;
    // In this order: with equal bounds [v, v] the point v is at or below lb
    // and gives 0; a NaN point or bound matches none of the three.
    if (!(lb < x && x < ub)) {
        if (x <= lb)
            return 0;
        if (x >= ub)
            return 1;
        return 0;
    }

    double a = lb;
    double b = x;
    if (support->known) {
        if (support->lo > a)
            a = support->lo;
        if (support->hi < b)
            b = support->hi;
        if (!(a < b))
            return 0;
    }
    // The integrand only reads the record; the untyped pointer is the
    // integrator's way of passing it through.
    return adapt->integrate_lobatto(kernelEstBoundPDF, a, b, const_cast<KernelEstParam*>(param));
}
