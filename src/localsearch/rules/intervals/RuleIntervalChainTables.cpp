/*
 * Evaluates a constant integer table at the list values 0 to n - 1 by giving AtSumMatch one range
 * per index node, then collects the entries in one flat vector.
 */
#include "localsearch/rules/intervals/RuleIntervalChainTables.h"

#include <array>
#include <span>

#include "core/NumericHelpers.h"
#include "presolve/patterns/TableMatchers.h"

namespace vorlan {

std::optional<std::vector<std::int64_t>> listTableValues(PNode lookup, const std::vector<PNode>& elements,
                                                         std::int64_t n) {
  if (elements.empty() || elements.size() > 2 || n < 1) return std::nullopt;
  std::vector<TermRange> terms;
  for (const PNode& element : elements) terms.push_back(TermRange{element, 0, n});
  const AtSumMatch<std::int64_t> table(lookup, std::move(terms), IndexValueFunction{}, nullptr);
  if (!table.valid()) return std::nullopt;
  std::vector<std::int64_t> values;
  // One element makes a single row, so b alone walks the table. With two elements and n = 3, the
  // entry for (1, 2) lands at 1 * 3 + 2 = 5.
  const std::int64_t rows = elements.size() == 2 ? n : 1;
  for (std::int64_t a = 0; a < rows; ++a) {
    for (std::int64_t b = 0; b < n; ++b) {
      const std::array<std::int64_t, 2> at = elements.size() == 2 ? std::array<std::int64_t, 2>{a, b}
                                                                  : std::array<std::int64_t, 2>{b, 0};
      const std::int64_t value = table.evaluate(std::span<const std::int64_t>(at.data(), elements.size()));
      if (value == kIntUndefined) return std::nullopt;
      values.push_back(value);
    }
  }
  return values;
}

}  // namespace vorlan
