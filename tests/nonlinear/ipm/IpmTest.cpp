#include "nonlinear/ipm/Ipm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"

namespace vorlan {
namespace ipm_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

SparseTripletMatrix triplets(std::vector<std::int32_t> rows, std::vector<std::int32_t> cols,
                             std::vector<double> values) {
  SparseTripletMatrix m;
  m.rows = std::move(rows);
  m.cols = std::move(cols);
  m.values = std::move(values);
  return m;
}

// Collects the engine's lines.
class Lines final : public Traceable::Callback {
public:
  explicit Lines(Traceable* owner) : Traceable::Callback(owner) {}
  void trace(const std::string& text) override { text_ += text; }
  void trace(const char* text) override { text_ += text; }
  const std::string& text() const { return text_; }

private:
  std::string text_;
};

// minimise 0.5 (x0^2 + x1^2) s.t. x0 + x1 = 2, x0 <= 0.5: optimum (0.5, 1.5).
IpmPresolvedQPModel boundModel() {
  return IpmPresolvedQPModel(triplets({0, 1}, {0, 1}, {1.0, 1.0}), {0.0, 0.0}, 0.0, triplets({0, 0}, {0, 1}, {1.0, 1.0}),
                             {2.0}, 1, 0, {-kInf, -kInf}, {0.5, kInf});
}

TEST(IpmTest, SolvesASmallQp) {
  NlpParameters parameters;
  const IpmParams params(kIpmPredictorCorrector, parameters, 0);
  Ipm engine;
  engine.setParams(&params);
  engine.setTraceLevel(1);
  Lines lines(&engine);
  const IpmPresolvedQPModel model = boundModel();
  const IpmResult result = engine.solve(model);
  EXPECT_EQ(result.status, IpmStatus::IpmOptimal) << lines.text();
  ASSERT_TRUE(result.solution.has_value());
  EXPECT_NEAR(result.solution->x[0], 0.5, 1e-7);
  EXPECT_NEAR(result.solution->x[1], 1.5, 1e-7);
  EXPECT_EQ(lines.text(), "Optimal\n");
}

}  // namespace ipm_test
}  // namespace vorlan
