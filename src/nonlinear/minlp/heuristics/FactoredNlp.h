// FactoredNlp: for continuous models. The factored model itself, presolved
// and reformulated, over the current root domain, is solved as a nonlinear
// program by the interior point, under a tick budget that shrinks as the
// model grows, and the point is reported as a factored-model solution. It
// runs once, at the root of the branch and bound.
//
// The factored model widens the rows of tolerant comparisons by their
// window, and an interior-point optimum sits on such a widened row, so
// its point may fail the check on the DFF. Such a point is polished: the
// DFF itself, whose rows are exact, is solved by the interior point from
// the point mapped to its variables, and the result is reported as a DFF
// point instead.
#pragma once

#include <cstdint>
#include <optional>

#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

namespace vorlan {

class FactoredNlp final : public PrimalHeuristic {
public:
  // From this many nonzeros on the heuristic gives up unless a tick limit
  // is set explicitly.
  static constexpr std::uint64_t kMaxNonzeros = 500000;

  // `handler` (borrowed, may be null: no polish) maps factored points to
  // the DFF variables.
  FactoredNlp(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random, MinlpStatistics& statistics,
              SolutionHandler* handler = nullptr);

  // "minlpFactoredNlp", no integer or boolean variable, more than one DFF
  // constraint, and no min, max, abs or piecewise relation.
  bool isEnabled() override;
  // True unless the run reported a polished DFF point itself.
  bool reportsFactoredSolution() const override { return !polished; }
  bool run() override;
  double* bestValueStatistic() override;

  // The tick limit of the solve for a model of `nonzeros` nonzeros under
  // the parameter value `parameter` ("minlpFactoredNlpNbMaxTicks"): the
  // parameter unless it is -1; otherwise none (an empty optional holding
  // the largest count) below 10,000 nonzeros, 10,000 / 5,000 / 1,000 ticks
  // up to 50,000 / 100,000 / 500,000, and no solve at all (nullopt) from
  // 500,000 on.
  static std::optional<std::int64_t> tickLimit(std::uint64_t nonzeros, std::int64_t parameter) noexcept;

  // Solves the DFF by the interior point from `solution` mapped to the DFF
  // variables and reports the result; true when the callbacks accept it.
  bool polishOnDff();

  SolutionHandler* handler;
  bool polished = false;  // the last run reported a polished DFF point
};

}  // namespace vorlan
