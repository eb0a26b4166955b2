// Stateless operations on interior-point iterates shared by the engine and
// its solve methods: the start of a warm-started run, the shift of a
// starting point into the interior, adopting a step while keeping the
// complementarity pairs away from zero, the validity check of an iterate,
// the gradient of the Lagrangian and the complementarity measures.
//
// Pairing: the bound part of a multipliers vector y (its entries from the
// inequality block on) pairs entry by entry with the slacks s, the k-th
// slack with y[nbEqualities() + k].
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/ipm/IpmStepResult.h"
#include "nonlinear/ipm/IpmVector.h"

namespace vorlan {

struct SparseTripletMatrix;

// Powers of the double-precision machine epsilon used by these operations.
inline constexpr double kIpmEpsQuarter = 1.220703125e-4;               // eps^(1/4)
inline constexpr double kIpmEpsHalf = 1.4901161193847656e-8;           // sqrt(eps)
inline constexpr double kIpmEpsThreeQuarters = 1.8189894035458565e-12; // eps^(3/4)
inline constexpr double kIpmInvEpsHalf = 67108864.0;                   // 1/sqrt(eps)

// The block sizes of a model's iterates: n decisions, m_E equality rows,
// m_I inequality rows, n_L finite lower bounds, n_U finite upper bounds.
struct IpmBlockSizes {
  std::uint64_t nbDecisions = 0;
  std::uint64_t nbEqualities = 0;
  std::uint64_t nbInequalities = 0;
  std::uint64_t nbLowerBounds = 0;
  std::uint64_t nbUpperBounds = 0;
};

// The start of a warm-started run in the model's block sizes: x copied from
// the given point (the given x holds at least n entries), slacks max(1, s_k)
// for the given slacks (the given s holds at least m_I + n_L + n_U entries),
// equality multipliers clipped to [-1/sqrt(eps), 1/sqrt(eps)], bound
// multipliers max(1, given bound multiplier), then shiftStartingPoint.
// std::invalid_argument when the given point is too short.
IpmIterate makeWarmStartIterate(const IpmBlockSizes& sizes, const IpmIterate& given);

// Moves the slacks and the bound part of y into the interior and balances
// the complementarity products; nothing happens when s is empty. y's bound
// part has the length of s.
void shiftStartingPoint(IpmSlacksVector& s, IpmMultipliersVector& y);

// Adopts the step's point (values and block sizes), lifts a pair member to
// eps^(3/4) where the ratio of its pair is infinite, and, once per run
// (pushDone false, mu below pushMuThreshold), pushes the pair members below
// sqrt(eps) up by eps^(1/4) and sets pushDone. mu is the mean
// complementarity of the iterate before the step.
void applyIpmStep(IpmDecisionsVector& x, IpmSlacksVector& s, IpmMultipliersVector& y, const IpmStepResult& step,
                  bool& pushDone, double mu, double pushMuThreshold);

// True when every slack is > 0, (when initial) every bound multiplier is
// > 0, and x, s and y are finite; otherwise false, with the first failure's
// text stored in *message when message is not null.
bool checkIterate(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                  bool initial, std::string* message = nullptr);

// r = g + J^T (y_E, y_I) - (z_L scattered to L) + (z_U scattered to U);
// J's rows are the equality rows followed by the inequality rows.
IpmDecisionsVector lagrangianGradient(const IpmDecisionsVector& g, const SparseTripletMatrix& J,
                                      const IpmMultipliersVector& y, const std::vector<std::int64_t>& L,
                                      const std::vector<std::int64_t>& U);

// Mean of s_k * y[m_E + k] over the slacks; 0 when there is none.
double meanComplementarity(const IpmSlacksVector& s, const IpmMultipliersVector& y);

// True when every entry of the bound part of y is > 0 (true when empty).
bool boundMultipliersPositive(const IpmMultipliersVector& y);

}  // namespace vorlan
