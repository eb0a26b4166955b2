// Batching models as a host writes them through libvorlan.so, searched by
// the local search alone (one thread, an iteration limit, fixed seeds).
//
// - Batches as slots: each batch is an interval (its window) and a set of
//   jobs, the sets a partition of the jobs holding at most two each; every
//   job's batch lasts at least the job's processing time and starts no
//   earlier than the job's release, both read through the batch holding
//   the job,
//     length(W[find(S, j)]) >= p[j],   start(W[find(S, j)]) >= r[j],
//   in every way of writing the comparison (the bound a constant or read
//   from a table of the jobs); the batches run one after the
//   other and the last one's end is minimised. The batch detection makes
//   one family of the windows and sets, of the kind the bounds give, and
//   the set moves are searched through their batch-repairing wrappers.
// - Batches on a chain: the jobs of one machine in the order of a list,
//   each next job after the previous one ends plus a setup (a constant, or a
//   table read at the two jobs), or run with it
//   as one batch (the same start and end, of the same family when the
//   batch says so),
//     and(range(1, count(L)), i => or(end(J[L[i - 1]]) + s <= start(J[L[i]]),
//                                      and(start(..) == start(..), end(..) == end(..)[, F[..] == F[..]]))),
//   the sum of the ends minimised, the elements and their jobs bound once
//   or read again at each use (merged by the duplicates removal, or with
//   it off taken as one element by the detection); on two machines (two lists under a
//   partition, a loop each) the two chains are one family of two
//   resources, and two families when the second loop reads the jobs in
//   another order. The detection makes a batch family of the chain (fixed or
//   variable durations) and the synchronised batch moves are in the
//   search's move table; a chain without batches gets a task family and
//   none of them.
//
// On small random instances the solution is checked by the test's own
// evaluation of the model, its objective is the value the solve reports,
// and it equals the optimum an enumeration gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_batch_solve_test {

using local_search_solve_support::LocalSearchModelFixture;

// A small deterministic generator, so that the instances do not depend on
// the standard library's distributions.
class Lcg {
public:
  explicit Lcg(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  // Uniform in [lo, hi].
  std::int64_t in(std::int64_t lo, std::int64_t hi) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + static_cast<std::int64_t>((state_ >> 33) % static_cast<std::uint64_t>(hi - lo + 1));
  }

private:
  std::uint64_t state_;
};

// The count of the scheduling report's line " * <name> = N", -1 when the
// log has no such line.
int reportedCount(const std::string& log, const std::string& name) {
  return local_search_solve_support::countOnLine(log, "<ls...>  * " + name + " = ");
}

// The names of the move table's rows (the lines after "Move stats").
std::vector<std::string> movesOfTable(const std::string& log) {
  std::vector<std::string> names;
  std::istringstream in(log);
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("Move stats") != std::string::npos) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (line.rfind("<ls...>   ", 0) != 0) {
      inTable = false;
      continue;
    }
    std::istringstream fields(line.substr(10));
    std::string name;
    fields >> name;
    names.push_back(name);
  }
  return names;
}

bool hasMove(const std::vector<std::string>& moves, const std::string& name) {
  return std::find(moves.begin(), moves.end(), name) != moves.end();
}

bool hasMoveEndingIn(const std::vector<std::string>& moves, const std::string& suffix) {
  return std::any_of(moves.begin(), moves.end(), [&](const std::string& m) {
    return m.size() > suffix.size() && m.compare(m.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
}

// --- Batches as slots.

constexpr int kSlotJobs = 5;
constexpr int kSlots = 3;
constexpr std::int64_t kSlotCapacity = 2;
constexpr std::int64_t kSlotHorizon = 80;

struct SlotInstance {
  std::vector<std::int64_t> p;
  std::vector<std::int64_t> r;
};

std::string toString(const SlotInstance& inst) {
  std::ostringstream out;
  out << "p";
  for (const std::int64_t v : inst.p) out << ' ' << v;
  out << "; r";
  for (const std::int64_t v : inst.r) out << ' ' << v;
  return out.str();
}

SlotInstance randomSlotInstance(std::uint64_t seed) {
  Lcg random(seed);
  SlotInstance inst;
  for (int j = 0; j < kSlotJobs; ++j) {
    inst.p.push_back(random.in(1, 6));
    inst.r.push_back(random.in(0, 8));
  }
  return inst;
}

// How a bound on the batch of a job is written: X the batch's length or
// start, b the job's bound.
enum class Bound {
  Geq,          // X >= b
  LeqReversed,  // b <= X
  Gt,           // X > b - 1
  Difference,   // X - b >= 0
  NegatedDifference,  // b - X <= 0
  TableRead,    // X >= B[j], B the constant array of the bounds
  None,         // no bound of this kind
};

struct SlotCase {
  const char* label;
  Bound length;
  Bound release;
  const char* kind;  // the batch family line of the report
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.label; }

// Without length bounds every window lasts exactly this long.
constexpr std::int64_t kFixedWindow = 4;

struct SlotSchedule {
  std::vector<std::vector<std::int64_t>> sets;
  std::vector<VnInterval> windows;
};

std::string toString(const SlotSchedule& s) {
  std::ostringstream out;
  for (std::size_t b = 0; b < s.sets.size(); ++b) {
    out << "batch " << b << " {";
    for (const std::int64_t j : s.sets[b]) out << ' ' << j;
    out << " } [" << s.windows[b].start << ", " << s.windows[b].end << "); ";
  }
  return out.str();
}

// The model's own evaluation: the sets a partition within the capacity,
// each window within the horizon, long enough for its jobs (exactly
// kFixedWindow without length bounds), started after their releases, the
// windows in order.
bool accepts(const SlotCase& c, const SlotInstance& inst, const SlotSchedule& s) {
  std::vector<int> seen(kSlotJobs, 0);
  for (int b = 0; b < kSlots; ++b) {
    const auto& set = s.sets[static_cast<std::size_t>(b)];
    const VnInterval& w = s.windows[static_cast<std::size_t>(b)];
    if (static_cast<std::int64_t>(set.size()) > kSlotCapacity) return false;
    if (w.start < 0 || w.end > kSlotHorizon || w.end < w.start) return false;
    if (c.length == Bound::None && w.end - w.start != kFixedWindow) return false;
    for (const std::int64_t j : set) {
      if (j < 0 || j >= kSlotJobs) return false;
      ++seen[static_cast<std::size_t>(j)];
      if (c.length != Bound::None && w.end - w.start < inst.p[static_cast<std::size_t>(j)]) return false;
      if (c.release != Bound::None && w.start < inst.r[static_cast<std::size_t>(j)]) return false;
    }
    if (b > 0 && s.windows[static_cast<std::size_t>(b - 1)].end > w.start) return false;
  }
  return std::all_of(seen.begin(), seen.end(), [](int k) { return k == 1; });
}

// The least end of the last window over every assignment of the jobs to
// the batches, each window as early and as short as its jobs allow.
std::int64_t bestSlotMakespan(const SlotCase& c, const SlotInstance& inst) {
  std::int64_t best = kSlotHorizon + 1;
  int nbAssignments = 1;
  for (int j = 0; j < kSlotJobs; ++j) nbAssignments *= kSlots;
  for (int code = 0; code < nbAssignments; ++code) {
    std::vector<int> batchOf(kSlotJobs);
    for (int j = 0, rest = code; j < kSlotJobs; ++j, rest /= kSlots) batchOf[static_cast<std::size_t>(j)] = rest % kSlots;
    std::int64_t t = 0;
    bool fits = true;
    for (int b = 0; b < kSlots && fits; ++b) {
      std::int64_t size = 0;
      std::int64_t length = c.length == Bound::None ? kFixedWindow : 0;
      std::int64_t start = t;
      for (int j = 0; j < kSlotJobs; ++j) {
        if (batchOf[static_cast<std::size_t>(j)] != b) continue;
        ++size;
        if (c.length != Bound::None) length = std::max(length, inst.p[static_cast<std::size_t>(j)]);
        if (c.release != Bound::None) start = std::max(start, inst.r[static_cast<std::size_t>(j)]);
      }
      fits = size <= kSlotCapacity;
      t = start + length;
    }
    if (fits) best = std::min(best, t);
  }
  return best;
}

class LocalSearchBatchSolveTest : public LocalSearchModelFixture {
protected:
  // The optimizer: the local search alone, the log at the verbosity that
  // prints the move table.
  OptimizerPtr start(int seed) {
    OptimizerPtr o = searchWithoutScheduling(4, seed, 30000, 120);
    m_ = o.get();
    return o;
  }

  // `table`: the array of the bounds by job, read at `job` by TableRead.
  void bound(Bound how, int x, std::int64_t b, int table, int job) {
    int c = -1;
    switch (how) {
      case Bound::NegatedDifference:
        c = op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUB, constant(b), x), constant(0));
        break;
      case Bound::TableRead: c = op2(VN_OPERATOR_GEQ, x, op2(VN_OPERATOR_AT, table, constant(job))); break;
      case Bound::Geq: c = op2(VN_OPERATOR_GEQ, x, constant(b)); break;
      case Bound::LeqReversed: c = op2(VN_OPERATOR_LEQ, constant(b), x); break;
      case Bound::Gt: c = op2(VN_OPERATOR_GT, x, constant(b - 1)); break;
      case Bound::Difference: c = op2(VN_OPERATOR_GEQ, op2(VN_OPERATOR_SUB, x, constant(b)), constant(0)); break;
      case Bound::None: return;
    }
    vn_add_constraint(m_, c);
  }

  // Without length bounds the windows last kFixedWindow unless
  // `pinWindows` is false.
  void buildSlots(const SlotCase& c, const SlotInstance& inst, bool pinWindows = true) {
    windows_.clear();
    sets_.clear();
    batchOfJob_.clear();
    for (int b = 0; b < kSlots; ++b) {
      windows_.push_back(op2(VN_OPERATOR_INTERVAL, constant(0), constant(kSlotHorizon)));
      sets_.push_back(op1(VN_OPERATOR_SET, constant(kSlotJobs)));
    }
    vn_add_constraint(m_, vn_create_expression_n(m_, VN_OPERATOR_PARTITION, sets_.data(), kSlots));
    const int w = array(windows_);
    const int s = array(sets_);
    std::vector<int> lengths;
    std::vector<int> releases;
    for (int j = 0; j < kSlotJobs; ++j) {
      lengths.push_back(constant(inst.p[static_cast<std::size_t>(j)]));
      releases.push_back(constant(inst.r[static_cast<std::size_t>(j)]));
    }
    const int lengthTable = array(lengths);
    const int releaseTable = array(releases);
    for (int j = 0; j < kSlotJobs; ++j) {
      const int batch = op2(VN_OPERATOR_AT, w, op2(VN_OPERATOR_FIND, s, constant(j)));
      batchOfJob_.push_back(batch);
      bound(c.length, op1(VN_OPERATOR_LENGTH, batch), inst.p[static_cast<std::size_t>(j)], lengthTable, j);
      bound(c.release, op1(VN_OPERATOR_START, batch), inst.r[static_cast<std::size_t>(j)], releaseTable, j);
    }
    for (int b = 0; b < kSlots; ++b) {
      const int window = windows_[static_cast<std::size_t>(b)];
      vn_add_constraint(m_, op2(VN_OPERATOR_LEQ, op1(VN_OPERATOR_COUNT, sets_[static_cast<std::size_t>(b)]),
                                constant(kSlotCapacity)));
      if (c.length == Bound::None && pinWindows) {
        vn_add_constraint(m_, op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_LENGTH, window), constant(kFixedWindow)));
      }
      if (b > 0) {
        vn_add_constraint(m_, op2(VN_OPERATOR_LEQ, op1(VN_OPERATOR_END, windows_[static_cast<std::size_t>(b - 1)]),
                                  op1(VN_OPERATOR_START, window)));
      }
    }
    objective_ = op1(VN_OPERATOR_END, windows_.back());
    vn_add_objective(m_, objective_, VN_OBJECTIVE_MINIMIZE);
  }

  SlotSchedule readSlots(VnSolution* solution) const {
    SlotSchedule s;
    for (int b = 0; b < kSlots; ++b) {
      VnCollection* set = vn_solution_collection_value(solution, sets_[static_cast<std::size_t>(b)]);
      std::vector<std::int64_t> values;
      for (int k = 0; k < vn_collection_count(set); ++k) values.push_back(vn_collection_get(set, k));
      s.sets.push_back(values);
      s.windows.push_back(vn_solution_interval_value(solution, windows_[static_cast<std::size_t>(b)]));
    }
    return s;
  }

  std::vector<int> windows_;
  std::vector<int> sets_;
  // W[find(S, j)] by job.
  std::vector<int> batchOfJob_;
  int objective_ = -1;
};

class LocalSearchBatchSlotsSolveTest : public LocalSearchBatchSolveTest,
                                       public ::testing::WithParamInterface<SlotCase> {};

TEST_P(LocalSearchBatchSlotsSolveTest, TheBatchesAreOneFamilyAndTheSearchAloneReachesTheOptimum) {
  const SlotCase& c = GetParam();
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    const SlotInstance inst = randomSlotInstance(seed);
    SCOPED_TRACE(toString(inst));
    log_.clear();
    OptimizerPtr o = start(static_cast<int>(seed));
    buildSlots(c, inst);
    VnSolution* solution = solve(m_);

    EXPECT_NE(log_.find("<ls...> - Nb batchFamilies detected: 1\n"), std::string::npos) << log_;
    EXPECT_EQ(reportedCount(log_, std::string("batch_family_") + c.kind), 1) << log_;
    EXPECT_EQ(vn_attrs_get_int(vn_stats(m_), (std::string("ls0.scheduling.taskFamilies.batch_tasks_") + c.kind).c_str()),
              1);
    const std::vector<std::string> moves = movesOfTable(log_);
    // Every set move is wrapped: "Batch" where lengths follow the contents,
    // "BatchR" where starts follow the releases.
    EXPECT_EQ(hasMove(moves, "MoveSetRelocate10Batch"), c.length != Bound::None) << log_;
    EXPECT_EQ(hasMove(moves, "MoveSetRelocate10BatchR"), c.release != Bound::None) << log_;
    EXPECT_EQ(hasMoveEndingIn(moves, "Batch"), c.length != Bound::None) << log_;
    EXPECT_EQ(hasMoveEndingIn(moves, "BatchR"), c.release != Bound::None) << log_;

    const SlotSchedule s = readSlots(solution);
    ASSERT_TRUE(accepts(c, inst, s)) << toString(s);
    const std::int64_t makespan = s.windows.back().end;
    EXPECT_EQ(vn_solution_int_value(solution, objective_), makespan);
    EXPECT_EQ(makespan, bestSlotMakespan(c, inst)) << toString(s);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, LocalSearchBatchSlotsSolveTest,
    ::testing::Values(SlotCase{"bothGeq", Bound::Geq, Bound::Geq, "all"},
                      SlotCase{"bothLeqReversed", Bound::LeqReversed, Bound::LeqReversed, "all"},
                      SlotCase{"bothStrict", Bound::Gt, Bound::Gt, "all"},
                      SlotCase{"bothDifference", Bound::Difference, Bound::Difference, "all"},
                      SlotCase{"bothNegatedDifference", Bound::NegatedDifference, Bound::NegatedDifference, "all"},
                      SlotCase{"bothReadFromTables", Bound::TableRead, Bound::TableRead, "all"},
                      SlotCase{"lengthsOnly", Bound::Geq, Bound::None, "length"},
                      SlotCase{"lengthsOnlyLeqReversed", Bound::LeqReversed, Bound::None, "length"},
                      SlotCase{"releasesOnly", Bound::None, Bound::Geq, "max_release"},
                      SlotCase{"releasesOnlyStrict", Bound::None, Bound::Gt, "max_release"}),
    [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.label); });

// Bounds through the batch of a job that are no batch bounds: the verbose
// log says which bounds stopped the batch family.
enum class NoBatchBound { LengthAtMost, EndAtLeast };

struct NoBatchCase {
  const char* label;
  NoBatchBound bound;
  const char* stop;  // the text after "interval array node <n>: "
  const char* what;  // "length" or "end"
};

void PrintTo(const NoBatchCase& c, std::ostream* os) { *os << c.label; }

class LocalSearchNoBatchSlotsSolveTest : public LocalSearchBatchSolveTest,
                                         public ::testing::WithParamInterface<NoBatchCase> {};

TEST_P(LocalSearchNoBatchSlotsSolveTest, TheVerboseLogNamesTheBoundsThatAreNoBatch) {
  const NoBatchCase& c = GetParam();
  const SlotInstance inst = randomSlotInstance(4);
  SCOPED_TRACE(toString(inst));
  OptimizerPtr o = start(4);
  vn_attrs_set_int(vn_params(m_), "lsVerbosity", 2);
  vn_attrs_set_llong(vn_params(m_), "iterationLimit", 2000);
  const SlotCase none{"none", Bound::None, Bound::None, ""};
  buildSlots(none, inst, false);
  for (int j = 0; j < kSlotJobs; ++j) {
    const int batch = batchOfJob_[static_cast<std::size_t>(j)];
    if (c.bound == NoBatchBound::LengthAtMost) {
      vn_add_constraint(m_, op2(VN_OPERATOR_LEQ, op1(VN_OPERATOR_LENGTH, batch), constant(inst.p[static_cast<std::size_t>(j)])));
    } else {
      vn_add_constraint(m_, op2(VN_OPERATOR_GEQ, op1(VN_OPERATOR_END, batch), constant(1 + inst.r[static_cast<std::size_t>(j)])));
    }
  }
  runSearch(m_);

  EXPECT_NE(log_.find("<ls...> - Nb batchFamilies detected: 0\n"), std::string::npos) << log_;
  const std::string prefix = std::string("<ls...> No batch family from the ") + c.what + " bounds over interval array node ";
  const std::size_t line = log_.find(prefix);
  ASSERT_NE(line, std::string::npos) << log_;
  const std::string text = log_.substr(line, log_.find('\n', line) - line);
  EXPECT_NE(text.find(std::string(": ") + c.stop), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Misses, LocalSearchNoBatchSlotsSolveTest,
    ::testing::Values(NoBatchCase{"lengthAtMost", NoBatchBound::LengthAtMost, "they are upper bounds", "length"},
                      NoBatchCase{"endAtLeast", NoBatchBound::EndAtLeast, "only bounds on the starts are release dates",
                                  "end"}),
    [](const ::testing::TestParamInfo<NoBatchCase>& info) { return std::string(info.param.label); });

// --- Batches on a chain.

constexpr int kChainJobs = 5;
constexpr std::int64_t kChainHorizon = 80;

struct ChainInstance {
  std::vector<std::int64_t> p;
  std::vector<std::int64_t> family;
  std::int64_t setup = 0;
  // Sequence-dependent setups, for the cases that read a table.
  std::vector<std::vector<std::int64_t>> setups;
};

std::string toString(const ChainInstance& inst) {
  std::ostringstream out;
  out << "p";
  for (const std::int64_t v : inst.p) out << ' ' << v;
  out << "; family";
  for (const std::int64_t v : inst.family) out << ' ' << v;
  out << "; setup " << inst.setup << "; table";
  for (const auto& row : inst.setups) {
    out << " [";
    for (const std::int64_t v : row) out << ' ' << v;
    out << " ]";
  }
  return out.str();
}

// `nbFamilies` families, one processing time each, so that jobs of a
// family may run as one batch whatever the lengths' kind.
ChainInstance randomChainInstance(std::uint64_t seed, int nbFamilies = 2) {
  Lcg random(seed);
  ChainInstance inst;
  std::vector<std::int64_t> lengths;
  for (int f = 0; f < nbFamilies; ++f) lengths.push_back(random.in(1, 4));
  for (int j = 0; j < kChainJobs; ++j) {
    inst.family.push_back(random.in(0, nbFamilies - 1));
    inst.p.push_back(lengths[static_cast<std::size_t>(inst.family.back())]);
  }
  inst.setup = random.in(0, 2);
  inst.setups.assign(kChainJobs, std::vector<std::int64_t>(kChainJobs, 0));
  for (auto& row : inst.setups) {
    for (std::int64_t& v : row) v = random.in(0, 3);
  }
  return inst;
}

enum class Lengths { Fixed, AtLeast };
enum class Batches { None, Any, SameFamily };
enum class Range { Count, Constant };
enum class Setup { Constant, Table };
// How the loop reads the two elements L[i - 1] and L[i] and their jobs:
// bound once; everything read again at each use; the elements bound once
// and their jobs read again at each use; everything read again, with
// i - 1 written in turn as i + (-1), (-1) + i and i - 1.
enum class Reads { Once, EachUse, JobsEachUse, EachUseMixedIndex };

struct ChainCase {
  const char* label;
  Lengths lengths;
  Batches batches;
  Range range;
  const char* family;  // the task family line of the report
  Setup setup = Setup::Constant;
  // With two machines every job goes on one of two lists (a partition),
  // each list under its own loop over count(L).
  int machines = 1;
  int families = 2;
  // The second machine's loop reads the jobs through an array in the
  // reverse order (its list holds positions in that array, each job on
  // exactly one list): the same intervals in another order, so the two
  // chains are two families.
  bool reversedSecond = false;
  int nbFamilies = 1;  // the task families the report counts
  // Whether the search reaches the optimum within the iterations; else
  // its result is only checked feasible and no better than the optimum
  // (two one-resource families move no job from one machine to the other).
  bool reachesOptimum = true;
  Reads reads = Reads::Once;
  // With false the duplicates removal is off: the reads written again
  // reach the chain detection as separate nodes.
  bool mergeDuplicates = true;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.label; }

struct ChainSchedule {
  // One order per machine.
  std::vector<std::vector<std::int64_t>> orders;
  std::vector<VnInterval> jobs;
};

std::string toString(const ChainSchedule& s) {
  std::ostringstream out;
  for (const auto& order : s.orders) {
    out << "order";
    for (const std::int64_t j : order) out << ' ' << j;
    out << "; ";
  }
  for (std::size_t j = 0; j < s.jobs.size(); ++j) out << "; job " << j << " [" << s.jobs[j].start << ", " << s.jobs[j].end << ")";
  return out.str();
}

// The setup when job b follows job a.
std::int64_t setupOf(const ChainCase& c, const ChainInstance& inst, std::size_t a, std::size_t b) {
  return c.setup == Setup::Table ? inst.setups[a][b] : inst.setup;
}

bool mayBatch(const ChainCase& c, const ChainInstance& inst, std::size_t a, std::size_t b) {
  return c.batches == Batches::Any || (c.batches == Batches::SameFamily && inst.family[a] == inst.family[b]);
}

// The model's own evaluation: every job once in the lists, within the
// horizon, of its length (at least its length), and each pair of
// neighbours apart by the setup or one batch.
bool accepts(const ChainCase& c, const ChainInstance& inst, const ChainSchedule& s) {
  std::vector<std::int64_t> sorted;
  for (const auto& order : s.orders) sorted.insert(sorted.end(), order.begin(), order.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::int64_t> all(kChainJobs);
  std::iota(all.begin(), all.end(), 0);
  if (sorted != all) return false;
  for (std::size_t j = 0; j < s.jobs.size(); ++j) {
    const std::int64_t length = s.jobs[j].end - s.jobs[j].start;
    if (s.jobs[j].start < 0 || s.jobs[j].end > kChainHorizon) return false;
    if (c.lengths == Lengths::Fixed ? length != inst.p[j] : length < inst.p[j]) return false;
  }
  for (const auto& order : s.orders) {
    for (std::size_t k = 1; k < order.size(); ++k) {
      const auto a = static_cast<std::size_t>(order[k - 1]);
      const auto b = static_cast<std::size_t>(order[k]);
      const bool apart = s.jobs[a].end + setupOf(c, inst, a, b) <= s.jobs[b].start;
      const bool batch =
          mayBatch(c, inst, a, b) && s.jobs[a].start == s.jobs[b].start && s.jobs[a].end == s.jobs[b].end;
      if (!apart && !batch) return false;
    }
  }
  return true;
}

std::int64_t sumOfEnds(const ChainSchedule& s) {
  std::int64_t sum = 0;
  for (const VnInterval& job : s.jobs) sum += job.end;
  return sum;
}

// The least sum of ends of the jobs `order` holds on one machine, over
// every order and every choice of neighbours run as one batch, each batch
// as early as the previous one allows and as long as its longest job (with
// fixed lengths, only jobs of one length share a batch); 0 for no job.
std::int64_t bestOnOneMachine(const ChainCase& c, const ChainInstance& inst, std::vector<std::size_t> order) {
  if (order.empty()) return 0;
  std::sort(order.begin(), order.end());
  std::int64_t best = -1;
  do {
    for (int joins = 0; joins < (1 << (order.size() - 1)); ++joins) {
      std::int64_t sum = 0;
      std::int64_t t = 0;
      bool fits = true;
      for (std::size_t k = 0; k < order.size() && fits;) {
        std::size_t last = k;
        std::int64_t length = inst.p[order[k]];
        while (last + 1 < order.size() && (joins & (1 << last)) != 0) {
          fits = fits && mayBatch(c, inst, order[last], order[last + 1]) &&
                 (c.lengths == Lengths::AtLeast || inst.p[order[last]] == inst.p[order[last + 1]]);
          length = std::max(length, inst.p[order[last + 1]]);
          ++last;
        }
        const std::int64_t end = (k == 0 ? 0 : t + setupOf(c, inst, order[k - 1], order[k])) + length;
        sum += end * static_cast<std::int64_t>(last - k + 1);
        t = end;
        k = last + 1;
      }
      if (fits && (best < 0 || sum < best)) best = sum;
    }
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// The least sum of ends over every split of the jobs between the machines.
std::int64_t bestSumOfEnds(const ChainCase& c, const ChainInstance& inst) {
  std::int64_t best = -1;
  for (int mask = 0; mask < (c.machines == 1 ? 1 : 1 << kChainJobs); ++mask) {
    std::vector<std::size_t> first;
    std::vector<std::size_t> second;
    for (std::size_t j = 0; j < kChainJobs; ++j) ((mask >> j) & 1 ? second : first).push_back(j);
    const std::int64_t sum = bestOnOneMachine(c, inst, first) + bestOnOneMachine(c, inst, second);
    if (best < 0 || sum < best) best = sum;
  }
  return best;
}

class LocalSearchBatchChainSolveTest : public LocalSearchBatchSolveTest,
                                       public ::testing::WithParamInterface<ChainCase> {
protected:
  // The first `freeLengths` jobs have lengths of at least their processing
  // time whatever the case says.
  void buildChain(const ChainCase& c, const ChainInstance& inst, int freeLengths = 0) {
    jobs_.clear();
    reversedSecond_ = c.reversedSecond;
    std::vector<int> ends;
    std::vector<int> families;
    for (int j = 0; j < kChainJobs; ++j) {
      const int job = op2(VN_OPERATOR_INTERVAL, constant(0), constant(kChainHorizon));
      const int length = constant(inst.p[static_cast<std::size_t>(j)]);
      const bool free = c.lengths == Lengths::AtLeast || j < freeLengths;
      vn_add_constraint(m_, op2(free ? VN_OPERATOR_GEQ : VN_OPERATOR_EQ,
                                op1(VN_OPERATOR_LENGTH, job), length));
      jobs_.push_back(job);
      ends.push_back(op1(VN_OPERATOR_END, job));
      families.push_back(constant(inst.family[static_cast<std::size_t>(j)]));
    }
    const int familyArray = array(families);
    const int jobArray = array(jobs_);
    lists_.clear();
    for (int k = 0; k < c.machines; ++k) lists_.push_back(op1(VN_OPERATOR_LIST, constant(kChainJobs)));
    if (c.machines == 1) {
      vn_add_constraint(m_, op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_COUNT, lists_[0]), constant(kChainJobs)));
    } else if (!c.reversedSecond) {
      vn_add_constraint(m_, vn_create_expression_n(m_, VN_OPERATOR_PARTITION, lists_.data(), c.machines));
    } else {
      // Job j is value j of the first list and value n - 1 - j of the
      // second: it goes on exactly one of them.
      for (int j = 0; j < kChainJobs; ++j) {
        vn_add_constraint(m_, op2(VN_OPERATOR_EQ,
                                  op2(VN_OPERATOR_SUM, op2(VN_OPERATOR_CONTAINS, lists_[0], constant(j)),
                                      op2(VN_OPERATOR_CONTAINS, lists_[1], constant(kChainJobs - 1 - j))),
                                  constant(1)));
      }
    }
    std::vector<int> reversedJobs(jobs_.rbegin(), jobs_.rend());
    std::vector<int> reversedFamilies(families.rbegin(), families.rend());
    const int reversedJobArray = array(reversedJobs);
    const int reversedFamilyArray = array(reversedFamilies);
    for (std::size_t k = 0; k < lists_.size(); ++k) {
      if (k == 1 && c.reversedSecond) {
        addLoop(c, inst, lists_[k], reversedJobArray, reversedFamilyArray, true);
      } else {
        addLoop(c, inst, lists_[k], jobArray, familyArray, false);
      }
    }
    objective_ = vn_create_expression_n(m_, VN_OPERATOR_SUM, ends.data(), static_cast<int>(ends.size()));
    vn_add_objective(m_, objective_, VN_OBJECTIVE_MINIMIZE);
  }

  // The loop of one machine over `list`; `reversed`: the arrays hold the
  // jobs in the reverse order, and so does the setup table.
  void addLoop(const ChainCase& c, const ChainInstance& inst, int list, int jobArray, int familyArray, bool reversed) {
    const int count = op1(VN_OPERATOR_COUNT, list);
    const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    int uses = 0;
    const auto previousIndex = [&] {
      if (c.reads != Reads::EachUseMixedIndex) return op2(VN_OPERATOR_SUM, i, constant(-1));
      switch (uses++ % 3) {
        case 0: return op2(VN_OPERATOR_SUM, i, constant(-1));
        case 1: return op2(VN_OPERATOR_SUM, constant(-1), i);
        default: return op2(VN_OPERATOR_SUB, i, constant(1));
      }
    };
    const bool elementsOnce = c.reads == Reads::Once || c.reads == Reads::JobsEachUse;
    const int previousOnce = op2(VN_OPERATOR_AT, list, previousIndex());
    const int nextOnce = op2(VN_OPERATOR_AT, list, i);
    const auto previousAt = [&] { return elementsOnce ? previousOnce : op2(VN_OPERATOR_AT, list, previousIndex()); };
    const auto nextAt = [&] { return elementsOnce ? nextOnce : op2(VN_OPERATOR_AT, list, i); };
    const int aOnce = op2(VN_OPERATOR_AT, jobArray, previousOnce);
    const int bOnce = op2(VN_OPERATOR_AT, jobArray, nextOnce);
    const auto jobA = [&] { return c.reads == Reads::Once ? aOnce : op2(VN_OPERATOR_AT, jobArray, previousAt()); };
    const auto jobB = [&] { return c.reads == Reads::Once ? bOnce : op2(VN_OPERATOR_AT, jobArray, nextAt()); };
    int setup = constant(inst.setup);
    if (c.setup == Setup::Table) {
      std::vector<int> rows;
      for (std::size_t a = 0; a < inst.setups.size(); ++a) {
        std::vector<int> entries;
        for (std::size_t b = 0; b < inst.setups.size(); ++b) {
          const std::size_t ra = reversed ? inst.setups.size() - 1 - a : a;
          const std::size_t rb = reversed ? inst.setups.size() - 1 - b : b;
          entries.push_back(constant(inst.setups[ra][rb]));
        }
        rows.push_back(array(entries));
      }
      setup = op2(VN_OPERATOR_AT, op2(VN_OPERATOR_AT, array(rows), previousAt()), nextAt());
    }
    int body =
        op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUM, op1(VN_OPERATOR_END, jobA()), setup), op1(VN_OPERATOR_START, jobB()));
    if (c.batches != Batches::None) {
      std::vector<int> equal{op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_START, jobA()), op1(VN_OPERATOR_START, jobB())),
                             op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_END, jobA()), op1(VN_OPERATOR_END, jobB()))};
      if (c.batches == Batches::SameFamily) {
        equal.push_back(op2(VN_OPERATOR_EQ, op2(VN_OPERATOR_AT, familyArray, previousAt()),
                            op2(VN_OPERATOR_AT, familyArray, nextAt())));
      }
      body = op2(VN_OPERATOR_OR, body,
                 vn_create_expression_n(m_, VN_OPERATOR_AND, equal.data(), static_cast<int>(equal.size())));
    }
    const int last = c.range == Range::Count ? count : constant(kChainJobs);
    vn_add_constraint(m_, op2(VN_OPERATOR_AND, op2(VN_OPERATOR_RANGE, constant(1), last),
                              op2(VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  }

  ChainSchedule readChain(VnSolution* solution) const {
    ChainSchedule s;
    for (std::size_t m = 0; m < lists_.size(); ++m) {
      VnCollection* order = vn_solution_collection_value(solution, lists_[m]);
      s.orders.emplace_back();
      for (int k = 0; k < vn_collection_count(order); ++k) {
        const std::int64_t v = vn_collection_get(order, k);
        s.orders.back().push_back(m == 1 && reversedSecond_ ? kChainJobs - 1 - v : v);
      }
    }
    for (const int job : jobs_) s.jobs.push_back(vn_solution_interval_value(solution, job));
    return s;
  }

  std::vector<int> jobs_;
  std::vector<int> lists_;
  bool reversedSecond_ = false;
};

const char* const kSynchroMoves[] = {
    "MoveTaskSynchroSwap10",     "MoveTaskSynchroSwap",        "MoveTaskSynchroInter11_10",
    "MoveTaskSynchroInter11C_10", "MoveTaskSynchroInter11",    "MoveTaskSynchroInter11C",
    "MoveTaskSynchroInter12_10", "MoveTaskSynchroInter12C_10", "MoveTaskSynchroInter12",
    "MoveTaskSynchroInter12C",   "MoveTaskSynchroInter22_10", "MoveTaskSynchroInter22C_10",
    "MoveTaskSynchroInter22",    "MoveTaskSynchroInter22C",
};

TEST_P(LocalSearchBatchChainSolveTest, TheChainIsOneFamilyAndTheSearchAloneReachesTheOptimum) {
  const ChainCase& c = GetParam();
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    const ChainInstance inst = randomChainInstance(seed, c.families);
    SCOPED_TRACE(toString(inst));
    log_.clear();
    OptimizerPtr o = start(static_cast<int>(seed));
    if (!c.mergeDuplicates) vn_attrs_set_int(vn_params(m_), "duplicatesRemoverEnabled", 0);
    buildChain(c, inst);
    VnSolution* solution = solve(m_);

    EXPECT_NE(log_.find("<ls...> - Nb taskFamilies detected: " + std::to_string(c.nbFamilies) + "\n"),
              std::string::npos)
        << log_;
    EXPECT_EQ(reportedCount(log_, c.family), c.nbFamilies) << log_;
    const std::vector<std::string> moves = movesOfTable(log_);
    for (const char* name : kSynchroMoves) EXPECT_EQ(hasMove(moves, name), c.batches != Batches::None) << name;

    const ChainSchedule s = readChain(solution);
    ASSERT_TRUE(accepts(c, inst, s)) << toString(s);
    EXPECT_EQ(vn_solution_int_value(solution, objective_), sumOfEnds(s));
    if (c.reachesOptimum) {
      EXPECT_EQ(sumOfEnds(s), bestSumOfEnds(c, inst)) << toString(s);
    } else {
      EXPECT_GE(sumOfEnds(s), bestSumOfEnds(c, inst)) << toString(s);
    }
  }
}

// A chain whose jobs mix pinned and free lengths is no batch family: the
// verbose log names one interval of each.
TEST_F(LocalSearchBatchChainSolveTest, AChainOfPinnedAndFreeLengthsNamesOneOfEach) {
  const ChainInstance inst = randomChainInstance(4);
  SCOPED_TRACE(toString(inst));
  OptimizerPtr o = start(4);
  vn_attrs_set_int(vn_params(m_), "lsVerbosity", 2);
  vn_attrs_set_llong(vn_params(m_), "iterationLimit", 2000);
  const ChainCase fixed{"fixed", Lengths::Fixed, Batches::SameFamily, Range::Count, ""};
  buildChain(fixed, inst, 2);
  runSearch(m_);

  EXPECT_EQ(reportedCount(log_, "fixed_duration_batch_family"), -1) << log_;
  EXPECT_EQ(reportedCount(log_, "variable_duration_batch_family"), -1) << log_;
  const std::size_t line = log_.find("<ls...> No batch family from the batch chain over list node ");
  ASSERT_NE(line, std::string::npos) << log_;
  const std::string text = log_.substr(line, log_.find('\n', line) - line);
  EXPECT_NE(text.find(": its interval node "), std::string::npos) << text;
  EXPECT_NE(text.find(" has a pinned length and its interval node "), std::string::npos) << text;
  EXPECT_NE(text.find(" a free one"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, LocalSearchBatchChainSolveTest,
    ::testing::Values(
        ChainCase{"fixedSameFamilyOverCount", Lengths::Fixed, Batches::SameFamily, Range::Count,
                  "fixed_duration_batch_family"},
        ChainCase{"fixedAnyBatchOverConstant", Lengths::Fixed, Batches::Any, Range::Constant,
                  "fixed_duration_batch_family"},
        ChainCase{"atLeastSameFamilyOverCount", Lengths::AtLeast, Batches::SameFamily, Range::Count,
                  "variable_duration_batch_family"},
        ChainCase{"fixedSameFamilySetupTable", Lengths::Fixed, Batches::SameFamily, Range::Count,
                  "fixed_duration_batch_family", Setup::Table},
        ChainCase{"atLeastSameFamilySetupTableOverConstant", Lengths::AtLeast, Batches::SameFamily, Range::Constant,
                  "variable_duration_batch_family", Setup::Table},
        ChainCase{"fixedSameFamilyTwoMachines", Lengths::Fixed, Batches::SameFamily, Range::Count,
                  "fixed_duration_batch_family", Setup::Constant, 2, 3},
        ChainCase{"fixedSameFamilyTwoMachinesOtherOrder", Lengths::Fixed, Batches::SameFamily, Range::Count,
                  "fixed_duration_batch_family", Setup::Table, 2, 3, true, 2, false},
        ChainCase{"fixedWithoutBatches", Lengths::Fixed, Batches::None, Range::Count, "fixed_duration_task_family"},
        // The elements and their jobs read again at each use, as a model
        // writes J[L[i - 1]] in every term: one chain all the same, once
        // merged by the duplicates removal and once read as copies by the
        // detection itself.
        ChainCase{"fixedSameFamilyReadAtEachUse", Lengths::Fixed, Batches::SameFamily, Range::Count,
                  "fixed_duration_batch_family", Setup::Constant, 1, 2, false, 1, true, Reads::EachUse},
        ChainCase{"fixedSameFamilyReadAtEachUseUnmerged", Lengths::Fixed, Batches::SameFamily, Range::Count,
                  "fixed_duration_batch_family", Setup::Constant, 1, 2, false, 1, true, Reads::EachUse, false},
        ChainCase{"atLeastSameFamilySetupTableReadAtEachUseUnmerged", Lengths::AtLeast, Batches::SameFamily,
                  Range::Count, "variable_duration_batch_family", Setup::Table, 1, 2, false, 1, true, Reads::EachUse,
                  false},
        ChainCase{"fixedAnyBatchJobsReadAtEachUseUnmerged", Lengths::Fixed, Batches::Any, Range::Constant,
                  "fixed_duration_batch_family", Setup::Table, 1, 2, false, 1, true, Reads::JobsEachUse, false},
        ChainCase{"fixedSameFamilyIndexSpelledThreeWaysUnmerged", Lengths::Fixed, Batches::SameFamily, Range::Count,
                  "fixed_duration_batch_family", Setup::Table, 1, 2, false, 1, true, Reads::EachUseMixedIndex, false},
        ChainCase{"fixedWithoutBatchesReadAtEachUseUnmerged", Lengths::Fixed, Batches::None, Range::Count,
                  "fixed_duration_task_family", Setup::Constant, 1, 2, false, 1, true, Reads::EachUse, false}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.label); });

}  // namespace local_search_batch_solve_test
}  // namespace vorlan::test
