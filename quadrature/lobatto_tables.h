// Nodes and weights of the Gauss-Lobatto rule and its two Kronrod extensions,
// from Gander and Gautschi, Adaptive quadrature - revisited (BIT 40(1), 2000),
// section 4, with the digits printed there. The weights are per unit of
// interval length, half the usual weights on [-1, 1], so a rule on [a, b] is
// the sum of ((b - a) * w) * y.
#pragma once

#include <cmath>

// The two irrational nodes, each the double obtained by evaluating its expression.
inline const double kLobattoAlpha = std::sqrt(2.0 / 3.0);
inline const double kLobattoBeta = 1.0 / std::sqrt(5.0);

// The 13 nodes on [-1, 1], in increasing order.
// clang-format off
inline const double kLobattoNodes[13] = {
    -1.0, -0.942882415695480, -kLobattoAlpha, -0.641853342345781, -kLobattoBeta,
    -0.236383199662150, 0.0, 0.236383199662150, kLobattoBeta, 0.641853342345781,
    kLobattoAlpha, 0.942882415695480, 1.0};

// 4-point Gauss-Lobatto rule on -1, -beta, beta, 1: 1/12, 5/12, 5/12, 1/12.
constexpr double kLobatto4[4] = {0.08333333333333333, 0.4166666666666667,
                                 0.4166666666666667, 0.08333333333333333};

// 7-point Kronrod extension on -1, -alpha, -beta, 0, beta, alpha, 1:
// 77, 432, 625, 672, 625, 432, 77 over 2940.
constexpr double kKronrod7[7] = {0.02619047619047619, 0.1469387755102041,
                                 0.21258503401360543, 0.22857142857142856,
                                 0.21258503401360543, 0.1469387755102041,
                                 0.02619047619047619};

// 13-point Kronrod extension on all 13 nodes, mirrored about node 6.
constexpr double kKronrod13[13] = {
    0.0079135959867401, 0.047136920109425, 0.0775359936682925, 0.094410786980091,
    0.0998867026134295, 0.11246323266667, 0.121305535950704, 0.11246323266667,
    0.0998867026134295, 0.094410786980091, 0.0775359936682925, 0.047136920109425,
    0.0079135959867401};
// clang-format on

// Which values each rule takes. The first estimate of an integral evaluates
// all 13 nodes and reads its 4- and 7-point rules out of that table; a
// refinement step evaluates only the 7 nodes of the 7-point rule, so there
// the 4-point rule sits at every other entry.
constexpr int kWhole4Index[4] = {0, 4, 8, 12};
constexpr int kWhole7Index[7] = {0, 2, 4, 6, 8, 10, 12};
constexpr int kWhole13Index[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr int kStep4Index[4] = {0, 2, 4, 6};
constexpr int kStep7Index[7] = {0, 1, 2, 3, 4, 5, 6};
