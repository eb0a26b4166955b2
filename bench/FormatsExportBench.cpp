// Export of a closed model of 1,000,003 expressions as a program of
// the modeling language: 333,334 boolean decisions, for each i the sum
// x[i] + x[(7 i + 1) mod n] + 2 constrained at most 2 (the sum inlined in
// its constraint) and one minimised sum of the first 10,000 decisions
// (wrapped every 20 operands). The model is built and closed once, outside
// the timing; each run writes the whole program into a buffer that only
// counts the bytes. Throughput is the program's size per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <vector>

#include "io/DocumentTestSolver.h"
#include "io/ProgramExporter.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace formats_export_bench {

constexpr std::uint32_t kDecisions = 333334;
constexpr std::uint32_t kObjectiveTerms = 10000;

// Counts what is written and keeps nothing.
class CountingBuffer : public std::streambuf {
public:
  std::int64_t count() const noexcept { return count_; }

protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++count_;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count_ += n;
    return n;
  }

private:
  std::int64_t count_ = 0;
};

void buildModel(vorlan::DocumentTestSolver& solver) {
  using namespace vorlan;
  BModel& model = solver.model();
  std::vector<std::uint32_t> x(kDecisions);
  for (std::uint32_t i = 0; i < kDecisions; ++i) x[i] = model.createExpression(op::kBool);
  const std::uint32_t two = model.intConstant(2);
  for (std::uint32_t i = 0; i < kDecisions; ++i) {
    const std::uint32_t sum = model.createExpression(op::kSum);
    model.addOperand(sum, x[i]);
    model.addOperand(sum, x[(7 * static_cast<std::uint64_t>(i) + 1) % kDecisions]);
    model.addOperand(sum, two);
    const std::uint32_t leq = model.createExpression(op::kLeq);
    model.addOperand(leq, sum);
    model.addOperand(leq, two);
    model.addConstraint(leq);
  }
  const std::uint32_t objective = model.createExpression(op::kSum);
  model.reserveOperands(objective, kObjectiveTerms);
  for (std::uint32_t i = 0; i < kObjectiveTerms; ++i) model.addOperand(objective, x[i]);
  model.addObjective(objective, ObjectiveDirection::Minimize);
  solver.close();
}

void BM_ExportProgram(benchmark::State& state) {
  vorlan::DocumentTestSolver solver;
  buildModel(solver);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    vorlan::ProgramExporter(solver, out).write();
    bytes = buffer.count();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["programMB"] = static_cast<double>(bytes) / 1e6;
  state.counters["expressions"] = static_cast<double>(solver.model().expressionCount());
}
BENCHMARK(BM_ExportProgram)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace formats_export_bench
