// The soundness oracle of the solve road on the schedules and lists the
// local search and the scheduling engine read as structures of their own:
//  - capacities over time, and(range(0, H), t => sum(h[i] * contains(T[i],
//    t)) <= C), with the capacity first or strict, read from a profile of
//    the time, summed over the task indices, or with the pulse written as
//    start(T) <= t < end(T);
//  - the same capacity over jobs held by an efficiency profile over their
//    spans: open all along, and(T, t => C[t]), at least 2 all along,
//    min(T, t => E[t]) >= 2, or with enough work, sum(T, t => E[t]) >= w;
//  - batches on a machine's list: each next job after the previous one's end
//    plus a setup (a constant or a table of the two jobs), or run with it as
//    one batch (equal starts and ends, of one family where the model says),
//    the jobs of fixed lengths or lasting at least theirs;
//  - suspended chains: the jobs in the order of a list, the work of a
//    calendar between two neighbours covering a delay (a constant or a table,
//    the table also in the precedence);
//  - setup chains: the jobs of one machine in the order of a list, the setup
//    of a table between neighbours, release dates, a horizon sometimes too
//    short;
//  - exclusion gauges on a list: between a least and a most of given values
//    held, a pair never held together, the transitions along the list and
//    the weights of the values held in the objective;
//  - couples on two routes under a partition: each request's pick-up and
//    delivery on one route (memberships or find) and in order (index_of),
//    the transitions along the routes minimised.
// Tiny models are drawn from fixed seeds and solved through the C interface
// with the default engines and with the engine the family targets alone
// (the local search, or the scheduling engine for the setup chains; the
// scheduling engine alone also on the capacities, the profiles and the
// suspended chains, and the local search alone also on the setup chains),
// on one and two threads; every claim is checked against the enumeration of
// every schedule: a published solution satisfies the model by this test's
// own evaluation and its objective is the value the solve reports, an
// OPTIMAL value is the optimum, a bound never exceeds it, an INCONSISTENT
// model has no solution, and an INFEASIBLE status comes with a point the
// model refuses. Every feasible model gets a schedule, and the search alone
// reads the structure the family is drawn for in most models.
// Tiny job-shops whose machines are written pair by pair and whose latest
// end may be a float decision are drawn apart, against the exact makespan
// (see the job-shop spellings below), and so are optional tasks tied to
// booleans under constraints guarded by their presences, against the
// enumeration of every presence and start (see the optional tasks below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/JobShopModels.h"
#include "api/SoundnessOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace soundness_scheduling_test {

using Values = std::vector<std::int64_t>;

enum class Family { Capacity, Calendar, BatchChain, SuspendedChain, SetupChain, Gauge, Couples };

const char* nameOf(Family f) {
  switch (f) {
    case Family::Capacity: return "Capacity";
    case Family::Calendar: return "Calendar";
    case Family::BatchChain: return "BatchChain";
    case Family::SuspendedChain: return "SuspendedChain";
    case Family::SetupChain: return "SetupChain";
    case Family::Gauge: return "Gauge";
    case Family::Couples: return "Couples";
  }
  return "?";
}

constexpr int kSpellings = 5;  // spellings drawn per family (some families use fewer)

// One drawn model. Jobs are intervals within [0, horizon) of fixed lengths
// p; the list families hold every job on one list.
struct Instance {
  Family family = Family::Capacity;
  int spelling = 0;
  int n = 0;  // jobs, or the values of the lists
  std::int64_t horizon = 0;
  Values p;        // lengths
  Values h;        // heights (Capacity)
  Values r;        // releases (SetupChain)
  Values group;    // batch families (BatchChain)
  Values profile;  // capacity by time (Capacity), calendar (SuspendedChain), efficiency (Calendar)
  Values forms;    // Calendar: how each job is held by the profile
  Values work;     // Calendar: the work a job of form 2 needs
  std::int64_t capacity = 0;
  bool byProfile = false;   // Capacity: the capacity read from the profile
  std::int64_t setup = 0;   // a constant setup or delay
  bool byTable = false;     // the setup or delay read from `table`
  bool sameGroup = false;   // BatchChain: only jobs of one family batch
  bool longer = false;      // BatchChain: the jobs last at least p (a batch as long as its longest job)
  std::vector<Values> table;  // setups, delays or transitions
  Values weights;           // Gauge: weight of each value held
  Values gauge;             // Gauge: the values counted
  std::int64_t least = 0;
  std::int64_t most = 0;
  std::int64_t banA = 0;    // Gauge: a pair never held together
  std::int64_t banB = 0;
  bool makespan = true;     // the latest end minimised, else the sum of the ends
};

std::string text(const Values& v) {
  std::ostringstream out;
  out << '[';
  for (std::size_t k = 0; k < v.size(); ++k) out << (k == 0 ? "" : " ") << v[k];
  out << ']';
  return out.str();
}

std::string toString(const Instance& in) {
  std::ostringstream out;
  out << nameOf(in.family) << " spelling " << in.spelling << ", n " << in.n << ", horizon " << in.horizon;
  if (!in.p.empty()) out << ", p " << text(in.p);
  if (!in.h.empty()) out << ", h " << text(in.h) << ", capacity " << in.capacity << (in.byProfile ? " by profile" : "");
  if (!in.r.empty()) out << ", r " << text(in.r);
  if (!in.group.empty()) out << ", family " << text(in.group) << (in.sameGroup ? " (same family batches)" : "");
  if (in.longer) out << ", lengths at least p";
  if (!in.profile.empty()) out << ", profile " << text(in.profile);
  if (!in.forms.empty()) out << ", forms " << text(in.forms) << ", work " << text(in.work);
  if (in.family == Family::BatchChain || in.family == Family::SuspendedChain) {
    out << ", " << (in.byTable ? "table" : "constant " + std::to_string(in.setup));
  }
  if (!in.table.empty()) {
    out << ", table";
    for (const Values& row : in.table) out << ' ' << text(row);
  }
  if (in.family == Family::Gauge) {
    out << ", weights " << text(in.weights) << ", gauge " << text(in.gauge) << " in [" << in.least << ", " << in.most
        << "], not both " << in.banA << " and " << in.banB;
  }
  if (in.family != Family::Gauge && in.family != Family::Couples) out << (in.makespan ? ", makespan" : ", sum of ends");
  return out.str();
}

class Draw {
public:
  explicit Draw(std::uint32_t seed) : random_(seed) {}

  Instance instance(Family family) {
    Instance in;
    in.family = family;
    in.spelling = pick(0, kSpellings - 1);
    switch (family) {
      case Family::Capacity: capacity(in); break;
      case Family::Calendar: calendar(in); break;
      case Family::BatchChain: batchChain(in); break;
      case Family::SuspendedChain: suspendedChain(in); break;
      case Family::SetupChain: setupChain(in); break;
      case Family::Gauge: gauge(in); break;
      case Family::Couples: couples(in); break;
    }
    return in;
  }

private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  std::vector<Values> square(int n, int lo, int hi) {
    std::vector<Values> t(static_cast<std::size_t>(n), Values(static_cast<std::size_t>(n), 0));
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        t[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = a == b ? 0 : pick(lo, hi);
      }
    }
    return t;
  }

  // Three jobs of heights 1 to 3 under a capacity below their total; with
  // the profile, the capacity dips at a few times (sometimes below every
  // height, which may leave no schedule).
  void capacity(Instance& in) {
    in.n = 3;
    in.horizon = pick(4, 7);
    std::int64_t tallest = 0;
    std::int64_t total = 0;
    for (int j = 0; j < in.n; ++j) {
      in.p.push_back(pick(1, 3));
      in.h.push_back(pick(1, 3));
      tallest = std::max(tallest, in.h.back());
      total += in.h.back();
    }
    in.capacity = pick(static_cast<int>(tallest), static_cast<int>(std::max(tallest, total - 1)));
    in.byProfile = in.spelling == 2;
    if (in.byProfile) {
      for (std::int64_t t = 0; t < in.horizon; ++t) {
        in.profile.push_back(chance(25) ? pick(0, static_cast<int>(in.capacity)) : in.capacity);
      }
    }
    in.makespan = chance(60);
  }

  // A capacity of spelling 0 over three jobs, each held by an efficiency
  // profile of 0 to 3 over its span: open all along (form 0, the profile
  // read as a calendar open where it is at least 1), at least 2 all along
  // (form 1) or with a work of at least w (form 2); spelling 3 mixes the
  // forms.
  void calendar(Instance& in) {
    const int spelling = in.spelling;
    in.spelling = 0;
    capacity(in);
    in.spelling = spelling;
    in.horizon = pick(6, 9);
    for (std::int64_t t = 0; t < in.horizon; ++t) in.profile.push_back(chance(10) ? 0 : pick(1, 3));
    for (int j = 0; j < in.n; ++j) {
      in.forms.push_back(in.spelling == 3 ? pick(0, 2) : in.spelling % 3);
      in.work.push_back(in.p[static_cast<std::size_t>(j)] + pick(0, 2));
    }
  }

  // Four jobs of two families, one length each, on one list; with
  // spelling 4, three jobs of any lengths that last at least those.
  void batchChain(Instance& in) {
    in.longer = in.spelling == 4;
    in.n = in.longer ? 3 : 4;
    const Values lengths{pick(1, 3), pick(1, 3)};
    for (int j = 0; j < in.n; ++j) {
      in.group.push_back(pick(0, 1));
      in.p.push_back(in.longer ? pick(1, 3) : lengths[static_cast<std::size_t>(in.group.back())]);
    }
    in.byTable = in.spelling % 2 == 1;
    in.sameGroup = in.spelling >= 2;
    in.setup = pick(0, 2);
    if (in.byTable) in.table = square(in.n, 0, 2);
    const std::int64_t work = std::accumulate(in.p.begin(), in.p.end(), std::int64_t{0});
    in.horizon = std::min<std::int64_t>(work + pick(0, 4), 11);
    in.makespan = false;
  }

  // Three jobs; the calendar works on most days.
  void suspendedChain(Instance& in) {
    in.n = 3;
    for (int j = 0; j < in.n; ++j) in.p.push_back(pick(1, 3));
    in.byTable = in.spelling % 2 == 1 || in.spelling == 4;
    in.setup = pick(1, 2);
    if (in.byTable) in.table = square(in.n, 0, 2);
    const std::int64_t work = std::accumulate(in.p.begin(), in.p.end(), std::int64_t{0});
    in.horizon = work + pick(2, 6);
    for (std::int64_t t = 0; t < in.horizon; ++t) in.profile.push_back(chance(30) ? 0 : 1);
    in.makespan = chance(70);
  }

  // Four jobs with releases and a setup table (triangle inequality or not).
  void setupChain(Instance& in) {
    in.n = 4;
    for (int j = 0; j < in.n; ++j) {
      in.p.push_back(pick(1, 2));
      in.r.push_back(pick(0, 3));
    }
    in.table = square(in.n, 0, 2);
    const std::int64_t work = std::accumulate(in.p.begin(), in.p.end(), std::int64_t{0});
    in.horizon = work + pick(1, 5);
    in.makespan = chance(70);
  }

  // A list over five values.
  void gauge(Instance& in) {
    in.n = 5;
    for (int v = 0; v < in.n; ++v) in.weights.push_back(pick(0, 4));
    in.table = square(in.n, 0, 3);
    Values all(static_cast<std::size_t>(in.n));
    std::iota(all.begin(), all.end(), 0);
    std::shuffle(all.begin(), all.end(), random_);
    in.gauge.assign(all.begin(), all.begin() + 3);
    std::sort(in.gauge.begin(), in.gauge.end());
    in.least = pick(0, 2);
    in.most = pick(static_cast<int>(std::max<std::int64_t>(in.least, 1)), 2);
    in.banA = all[3];
    in.banB = chance(50) ? all[4] : all[0];
  }

  // Two requests (0 then 1, 2 then 3) on two routes.
  void couples(Instance& in) {
    in.n = 4;
    in.table = square(in.n, 1, 5);
  }

  std::mt19937 random_;
};

// A schedule or a list assignment as the solve returns it.
struct Schedule {
  std::vector<Values> lists;
  std::vector<VnInterval> jobs;
};

std::string toString(const Schedule& s) {
  std::ostringstream out;
  for (const Values& l : s.lists) out << "list " << text(l) << "; ";
  for (std::size_t j = 0; j < s.jobs.size(); ++j) {
    out << "job " << j << " [" << s.jobs[j].start << ", " << s.jobs[j].end << ") ";
  }
  return out.str();
}

bool hasList(Family f) { return f != Family::Capacity && f != Family::Calendar; }
bool hasJobs(Family f) { return f != Family::Gauge && f != Family::Couples; }

bool runs(const VnInterval& x, std::int64_t t) { return x.start <= t && t < x.end; }

std::int64_t workOver(const Instance& in, std::int64_t from, std::int64_t to) {
  std::int64_t w = 0;
  for (std::int64_t t = std::max<std::int64_t>(from, 0); t < std::min(to, in.horizon); ++t) {
    w += in.profile[static_cast<std::size_t>(t)];
  }
  return w;
}

bool holds(const Values& list, std::int64_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }

std::int64_t indexOf(const Values& list, std::int64_t v) {
  const auto it = std::find(list.begin(), list.end(), v);
  return it == list.end() ? -1 : static_cast<std::int64_t>(it - list.begin());
}

// Whether every value of `list` is in [0, n) and appears once.
bool distinctIn(const Values& list, int n) {
  Values sorted = list;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
  return std::all_of(list.begin(), list.end(), [n](std::int64_t v) { return v >= 0 && v < n; });
}

// The model's own evaluation.
bool fitsProfile(const Instance& in, std::size_t j, const VnInterval& x) {
  std::int64_t least = 3;
  std::int64_t work = 0;
  for (std::int64_t t = x.start; t < x.end; ++t) {
    least = std::min(least, in.profile[static_cast<std::size_t>(t)]);
    work += in.profile[static_cast<std::size_t>(t)];
  }
  switch (in.forms[j]) {
    case 0: return least >= 1;
    case 1: return least >= 2;
    default: return work >= in.work[j];
  }
}

bool accepts(const Instance& in, const Schedule& s) {
  if (hasJobs(in.family)) {
    if (s.jobs.size() != static_cast<std::size_t>(in.n)) return false;
    for (std::size_t j = 0; j < s.jobs.size(); ++j) {
      const std::int64_t length = s.jobs[j].end - s.jobs[j].start;
      if (s.jobs[j].start < 0 || s.jobs[j].end > in.horizon) return false;
      if (in.longer ? length < in.p[j] : length != in.p[j]) return false;
    }
  }
  if (hasList(in.family) && in.family != Family::Couples) {
    if (s.lists.size() != 1 || !distinctIn(s.lists[0], in.n)) return false;
    if (in.family != Family::Gauge && s.lists[0].size() != static_cast<std::size_t>(in.n)) return false;
  }
  const auto job = [&](std::int64_t j) { return s.jobs[static_cast<std::size_t>(j)]; };
  const auto cell = [&](std::int64_t a, std::int64_t b) {
    return in.table[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
  };
  switch (in.family) {
    case Family::Capacity:
    case Family::Calendar:
      for (std::size_t j = 0; in.family == Family::Calendar && j < s.jobs.size(); ++j) {
        if (!fitsProfile(in, j, s.jobs[j])) return false;
      }
      for (std::int64_t t = 0; t < in.horizon; ++t) {
        std::int64_t load = 0;
        for (std::size_t j = 0; j < s.jobs.size(); ++j) load += runs(s.jobs[j], t) ? in.h[j] : 0;
        if (load > (in.byProfile ? in.profile[static_cast<std::size_t>(t)] : in.capacity)) return false;
      }
      return true;
    case Family::BatchChain: {
      const Values& l = s.lists[0];
      for (std::size_t k = 1; k < l.size(); ++k) {
        const VnInterval a = job(l[k - 1]);
        const VnInterval b = job(l[k]);
        const std::int64_t setup = in.byTable ? cell(l[k - 1], l[k]) : in.setup;
        const bool apart = a.end + setup <= b.start;
        const bool sameGroup =
            in.group[static_cast<std::size_t>(l[k - 1])] == in.group[static_cast<std::size_t>(l[k])];
        const bool batch = a.start == b.start && a.end == b.end && (!in.sameGroup || sameGroup);
        if (!apart && !batch) return false;
      }
      return true;
    }
    case Family::SuspendedChain: {
      const Values& l = s.lists[0];
      for (std::size_t k = 1; k < l.size(); ++k) {
        const VnInterval a = job(l[k - 1]);
        const VnInterval b = job(l[k]);
        const std::int64_t delay = in.byTable ? cell(l[k - 1], l[k]) : in.setup;
        const std::int64_t offset = in.spelling == 4 ? delay : 0;
        if (a.end + offset > b.start || workOver(in, a.end, b.start) < delay) return false;
      }
      return true;
    }
    case Family::SetupChain: {
      const Values& l = s.lists[0];
      for (std::size_t j = 0; j < s.jobs.size(); ++j) {
        if (s.jobs[j].start < in.r[j]) return false;
      }
      for (std::size_t k = 1; k < l.size(); ++k) {
        if (job(l[k - 1]).end + cell(l[k - 1], l[k]) > job(l[k]).start) return false;
      }
      return true;
    }
    case Family::Gauge: {
      const Values& l = s.lists[0];
      std::int64_t held = 0;
      for (const std::int64_t g : in.gauge) held += holds(l, g) ? 1 : 0;
      if (held < in.least || held > in.most) return false;
      return !(holds(l, in.banA) && holds(l, in.banB));
    }
    case Family::Couples: {
      if (s.lists.size() != 2) return false;
      Values all = s.lists[0];
      all.insert(all.end(), s.lists[1].begin(), s.lists[1].end());
      if (all.size() != static_cast<std::size_t>(in.n) || !distinctIn(all, in.n)) return false;
      for (const Values& route : s.lists) {
        if (route.size() > 3) return false;
        for (std::int64_t q = 0; q < in.n; q += 2) {
          if (holds(route, q) != holds(route, q + 1)) return false;
          if (indexOf(route, q) > indexOf(route, q + 1)) return false;
        }
      }
      return true;
    }
  }
  return false;
}

std::int64_t objectiveOf(const Instance& in, const Schedule& s) {
  const auto transitions = [&](const Values& l) {
    std::int64_t sum = 0;
    for (std::size_t k = 1; k < l.size(); ++k) {
      sum += in.table[static_cast<std::size_t>(l[k - 1])][static_cast<std::size_t>(l[k])];
    }
    return sum;
  };
  if (in.family == Family::Gauge) {
    std::int64_t value = transitions(s.lists[0]);
    for (const std::int64_t v : s.lists[0]) value -= in.weights[static_cast<std::size_t>(v)];
    return value;
  }
  if (in.family == Family::Couples) return transitions(s.lists[0]) + transitions(s.lists[1]);
  std::int64_t value = 0;
  for (const VnInterval& x : s.jobs) value = in.makespan ? std::max(value, x.end) : value + x.end;
  return value;
}

struct Optimum {
  bool feasible = false;
  std::int64_t value = 0;
  Schedule at;
};

// Every schedule: each order of the jobs on the list (or none) and every
// start of each job; for the list families every sequence of distinct
// values (on two routes, every split into two sequences).
Optimum bruteForce(const Instance& in) {
  Optimum best;
  const auto consider = [&](const Schedule& s) {
    if (!accepts(in, s)) return;
    const std::int64_t v = objectiveOf(in, s);
    if (!best.feasible || v < best.value) {
      best.feasible = true;
      best.value = v;
      best.at = s;
    }
  };
  const std::vector<std::vector<int>> sequences = soundness::sequencesOf(in.n);
  const auto toValues = [](const std::vector<int>& items) { return Values(items.begin(), items.end()); };
  if (in.family == Family::Gauge) {
    for (const auto& seq : sequences) consider(Schedule{{toValues(seq)}, {}});
    return best;
  }
  if (in.family == Family::Couples) {
    for (const auto& first : sequences) {
      for (const auto& second : sequences) {
        if (first.size() + second.size() != static_cast<std::size_t>(in.n)) continue;
        consider(Schedule{{toValues(first), toValues(second)}, {}});
      }
    }
    return best;
  }
  std::vector<Values> orders;
  if (hasList(in.family)) {
    Values order(static_cast<std::size_t>(in.n));
    std::iota(order.begin(), order.end(), 0);
    do orders.push_back(order);
    while (std::next_permutation(order.begin(), order.end()));
  } else {
    orders.emplace_back();
  }
  Schedule s;
  s.jobs.assign(static_cast<std::size_t>(in.n), VnInterval{0, 0});
  for (const Values& order : orders) {
    s.lists = hasList(in.family) ? std::vector<Values>{order} : std::vector<Values>{};
    // Odometer over the intervals each job may take.
    std::vector<std::vector<VnInterval>> spans(static_cast<std::size_t>(in.n));
    for (std::size_t j = 0; j < spans.size(); ++j) {
      for (std::int64_t a = 0; a + in.p[j] <= in.horizon; ++a) {
        for (std::int64_t b = a + in.p[j]; b <= (in.longer ? in.horizon : a + in.p[j]); ++b) spans[j].push_back({a, b});
      }
      if (spans[j].empty()) return best;
    }
    std::vector<std::size_t> pickOf(spans.size(), 0);
    while (true) {
      for (std::size_t j = 0; j < spans.size(); ++j) s.jobs[j] = spans[j][pickOf[j]];
      consider(s);
      std::size_t j = 0;
      while (j < pickOf.size() && ++pickOf[j] == spans[j].size()) pickOf[j++] = 0;
      if (j == pickOf.size()) break;
    }
  }
  return best;
}

enum class Engines { Default, LocalSearchAlone, SchedulingAlone, LocalSearchOff };

const char* nameOf(Engines e) {
  switch (e) {
    case Engines::Default: return "DefaultEngines";
    case Engines::LocalSearchAlone: return "LocalSearchAlone";
    case Engines::SchedulingAlone: return "SchedulingAlone";
    case Engines::LocalSearchOff: return "LocalSearchOff";
  }
  return "?";
}

// The model built through the C interface.
class Builder {
public:
  Builder(VnOptimizer* o, const Instance& in) : o_(o), in_(in) {}

  void build() {
    if (hasJobs(in_.family)) {
      std::vector<int> ends;
      for (int j = 0; j < in_.n; ++j) {
        const int x = op2(VN_OPERATOR_INTERVAL, c(0), c(in_.horizon));
        vn_add_constraint(o_, op2(in_.longer ? VN_OPERATOR_GEQ : VN_OPERATOR_EQ, op1(VN_OPERATOR_LENGTH, x),
                                  c(in_.p[static_cast<std::size_t>(j)])));
        jobs.push_back(x);
        ends.push_back(op1(VN_OPERATOR_END, x));
      }
      jobArray_ = array(jobs);
      objective = opn(in_.makespan ? VN_OPERATOR_MAX : VN_OPERATOR_SUM, ends);
    }
    switch (in_.family) {
      case Family::Capacity: capacity(); break;
      case Family::Calendar:
        capacity();
        profiles();
        break;
      case Family::BatchChain:
        loop([this](int a, int b, int prev, int next) { return batchBody(a, b, prev, next); });
        break;
      case Family::SuspendedChain:
        loop([this](int a, int b, int prev, int next) { return suspendedBody(a, b, prev, next); });
        break;
      case Family::SetupChain: setupChain(); break;
      case Family::Gauge: gauge(); break;
      case Family::Couples: couples(); break;
    }
    vn_add_objective(o_, objective, VN_OBJECTIVE_MINIMIZE);
  }

  Schedule read(VnSolution* solution) const {
    Schedule s;
    for (const int l : lists) {
      VnCollection* items = vn_solution_collection_value(solution, l);
      Values values;
      for (int k = 0; k < vn_collection_count(items); ++k) values.push_back(vn_collection_get(items, k));
      s.lists.push_back(values);
    }
    for (const int x : jobs) s.jobs.push_back(vn_solution_interval_value(solution, x));
    return s;
  }

  std::vector<int> jobs;
  std::vector<int> lists;
  int objective = -1;

private:
  int c(std::int64_t v) { return vn_create_int_constant(o_, v); }
  int op1(VnOperator op, int a) { return vn_create_expression_1(o_, op, a); }
  int op2(VnOperator op, int a, int b) { return vn_create_expression_2(o_, op, a, b); }
  int opn(VnOperator op, const std::vector<int>& items) {
    return vn_create_expression_n(o_, op, items.data(), static_cast<int>(items.size()));
  }
  int array(const std::vector<int>& items) { return opn(VN_OPERATOR_ARRAY, items); }
  int constArray(const Values& v) { return vn_create_int_const_array(o_, v.data(), static_cast<int>(v.size())); }
  int argument() { return vn_create_expression(o_, VN_OPERATOR_ARGUMENT); }
  int lambda(int arg, int body) { return op2(VN_OPERATOR_LAMBDA_FUNCTION, arg, body); }
  int matrix() {
    std::vector<int> rows;
    for (const Values& row : in_.table) {
      std::vector<int> entries;
      for (const std::int64_t v : row) entries.push_back(c(v));
      rows.push_back(array(entries));
    }
    return array(rows);
  }

  // contains(x, t), or start(x) <= t < end(x) with spelling 4.
  int pulse(int x, int t) {
    if (in_.spelling != 4) return op2(VN_OPERATOR_CONTAINS, x, t);
    return op2(VN_OPERATOR_AND, op2(VN_OPERATOR_LEQ, op1(VN_OPERATOR_START, x), t),
               op2(VN_OPERATOR_LT, t, op1(VN_OPERATOR_END, x)));
  }

  void capacity() {
    const int t = argument();
    int load = -1;
    if (in_.spelling == 3) {
      const int i = argument();
      const int term =
          op2(VN_OPERATOR_PROD, op2(VN_OPERATOR_AT, constArray(in_.h), i), pulse(op2(VN_OPERATOR_AT, jobArray_, i), t));
      load = op2(VN_OPERATOR_SUM, op2(VN_OPERATOR_RANGE, c(0), c(in_.n)), lambda(i, term));
    } else {
      std::vector<int> terms;
      for (std::size_t j = 0; j < jobs.size(); ++j) {
        const int running = pulse(jobs[j], t);
        terms.push_back(in_.h[j] == 1 ? running : op2(VN_OPERATOR_PROD, c(in_.h[j]), running));
      }
      load = opn(VN_OPERATOR_SUM, terms);
    }
    int body = -1;
    if (in_.byProfile) {
      body = op2(VN_OPERATOR_LEQ, load, op2(VN_OPERATOR_AT, constArray(in_.profile), t));
    } else if (in_.spelling == 1) {
      body = op2(VN_OPERATOR_GEQ, c(in_.capacity), load);
    } else if (in_.spelling == 4 || in_.spelling == 3) {
      body = op2(VN_OPERATOR_LT, load, c(in_.capacity + 1));
    } else {
      body = op2(VN_OPERATOR_LEQ, load, c(in_.capacity));
    }
    vn_add_constraint(o_, op2(VN_OPERATOR_AND, op2(VN_OPERATOR_RANGE, c(0), c(in_.horizon)), lambda(t, body)));
  }

  void profiles() {
    Values open;
    for (const std::int64_t e : in_.profile) open.push_back(e >= 1 ? 1 : 0);
    const int calendar = constArray(open);
    const int efficiency = constArray(in_.profile);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      const int t = argument();
      switch (in_.forms[j]) {
        case 0:
          vn_add_constraint(o_, op2(VN_OPERATOR_AND, jobs[j], lambda(t, op2(VN_OPERATOR_AT, calendar, t))));
          break;
        case 1: {
          const int least = op2(VN_OPERATOR_MIN, jobs[j], lambda(t, op2(VN_OPERATOR_AT, efficiency, t)));
          vn_add_constraint(o_, op2(VN_OPERATOR_GEQ, least, c(2)));
          break;
        }
        default:
          vn_add_constraint(o_, op2(VN_OPERATOR_GEQ,
                                    op2(VN_OPERATOR_SUM, jobs[j], lambda(t, op2(VN_OPERATOR_AT, efficiency, t))),
                                    c(in_.work[j])));
          break;
      }
    }
  }

  // One list holding every job, and the condition `body` of each pair of
  // neighbours (the jobs a, b; the list's values prev, next) over
  // 1 ... count(L) (1 ... n with spelling 3).
  template <class Body>
  void loop(Body body) {
    const int list = op1(VN_OPERATOR_LIST, c(in_.n));
    lists.push_back(list);
    const int count = op1(VN_OPERATOR_COUNT, list);
    vn_add_constraint(o_, op2(VN_OPERATOR_EQ, count, c(in_.n)));
    const int i = argument();
    const int prev = op2(VN_OPERATOR_AT, list, op2(VN_OPERATOR_SUM, i, c(-1)));
    const int next = op2(VN_OPERATOR_AT, list, i);
    const int a = op2(VN_OPERATOR_AT, jobArray_, prev);
    const int b = op2(VN_OPERATOR_AT, jobArray_, next);
    const int last = in_.spelling == 3 ? c(in_.n) : count;
    vn_add_constraint(o_, op2(VN_OPERATOR_AND, op2(VN_OPERATOR_RANGE, c(1), last), lambda(i, body(a, b, prev, next))));
  }

  int setupOf(int prev, int next) {
    return in_.byTable ? op2(VN_OPERATOR_AT, op2(VN_OPERATOR_AT, matrix(), prev), next) : c(in_.setup);
  }

  int batchBody(int a, int b, int prev, int next) {
    const int apart = op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUM, op1(VN_OPERATOR_END, a), setupOf(prev, next)),
                          op1(VN_OPERATOR_START, b));
    std::vector<int> together{op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_START, a), op1(VN_OPERATOR_START, b)),
                              op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_END, a), op1(VN_OPERATOR_END, b))};
    if (in_.sameGroup) {
      const int groups = constArray(in_.group);
      together.push_back(op2(VN_OPERATOR_EQ, op2(VN_OPERATOR_AT, groups, prev), op2(VN_OPERATOR_AT, groups, next)));
    }
    return op2(VN_OPERATOR_OR, apart, opn(VN_OPERATOR_AND, together));
  }

  // Spellings: 0 the precedence first; 1 the work first; 2 start >= end and
  // delay <= work; 3 over 1 ... n; 4 the delay's table in the precedence.
  int suspendedBody(int a, int b, int prev, int next) {
    const int endOfA = op1(VN_OPERATOR_END, a);
    const int startOfB = op1(VN_OPERATOR_START, b);
    const int delay = setupOf(prev, next);
    const int earlier = in_.spelling == 4 ? op2(VN_OPERATOR_SUM, endOfA, setupOf(prev, next)) : endOfA;
    const int precedence =
        in_.spelling == 2 ? op2(VN_OPERATOR_GEQ, startOfB, earlier) : op2(VN_OPERATOR_LEQ, earlier, startOfB);
    const int t = argument();
    const int work = op2(VN_OPERATOR_SUM, op2(VN_OPERATOR_RANGE, endOfA, startOfB),
                         lambda(t, op2(VN_OPERATOR_AT, constArray(in_.profile), t)));
    const int covered = in_.spelling == 2 ? op2(VN_OPERATOR_LEQ, delay, work) : op2(VN_OPERATOR_GEQ, work, delay);
    return in_.spelling == 1 ? op2(VN_OPERATOR_AND, covered, precedence) : op2(VN_OPERATOR_AND, precedence, covered);
  }

  // Spellings: end(a) + S <= start(b); start(b) >= end(a) + S; start(b) -
  // end(a) >= S; the releases as start >= r or r <= start.
  void setupChain() {
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      const int s = op1(VN_OPERATOR_START, jobs[j]);
      const int release = c(in_.r[j]);
      const bool releaseFirst = in_.spelling % 2 == 1;
      vn_add_constraint(o_, releaseFirst ? op2(VN_OPERATOR_LEQ, release, s) : op2(VN_OPERATOR_GEQ, s, release));
    }
    const int setups = matrix();
    loop([&](int a, int b, int prev, int next) {
      const int setup = op2(VN_OPERATOR_AT, op2(VN_OPERATOR_AT, setups, prev), next);
      const int endOfA = op1(VN_OPERATOR_END, a);
      const int startOfB = op1(VN_OPERATOR_START, b);
      switch (in_.spelling % 3) {
        case 1: return op2(VN_OPERATOR_GEQ, startOfB, op2(VN_OPERATOR_SUM, endOfA, setup));
        case 2: return op2(VN_OPERATOR_GEQ, op2(VN_OPERATOR_SUB, startOfB, endOfA), setup);
        default: return op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUM, endOfA, setup), startOfB);
      }
    });
  }

  int transitions(int list) {
    const int i = argument();
    const int step = op2(VN_OPERATOR_AT,
                         op2(VN_OPERATOR_AT, matrix(), op2(VN_OPERATOR_AT, list, op2(VN_OPERATOR_SUB, i, c(1)))),
                         op2(VN_OPERATOR_AT, list, i));
    return op2(VN_OPERATOR_SUM, op2(VN_OPERATOR_RANGE, c(1), op1(VN_OPERATOR_COUNT, list)), lambda(i, step));
  }

  int member(int list, std::int64_t v) { return op2(VN_OPERATOR_CONTAINS, list, c(v)); }

  // Spellings: the gauge as a sum of memberships (0, 2, 4) or the count of
  // an intersection (1, 3); its two sides as two constraints (0, 1) or one
  // and (2, 3), or the least side only when it is 0 (4); the pair as a nand
  // (even) or a sum at most 1 (odd).
  void gauge() {
    const int list = op1(VN_OPERATOR_LIST, c(in_.n));
    lists.push_back(list);
    auto held = [&]() {
      if (in_.spelling % 2 == 1) {
        return op1(VN_OPERATOR_COUNT, op2(VN_OPERATOR_INTERSECTION, list, constArray(in_.gauge)));
      }
      std::vector<int> terms;
      for (const std::int64_t g : in_.gauge) terms.push_back(member(list, g));
      return opn(VN_OPERATOR_SUM, terms);
    };
    const int atLeast = op2(VN_OPERATOR_GEQ, held(), c(in_.least));
    const int atMost = op2(VN_OPERATOR_LEQ, held(), c(in_.most));
    if (in_.spelling == 2 || in_.spelling == 3) {
      vn_add_constraint(o_, op2(VN_OPERATOR_AND, atLeast, atMost));
    } else {
      if (in_.spelling != 4 || in_.least > 0) vn_add_constraint(o_, atLeast);
      vn_add_constraint(o_, atMost);
    }
    const int a = member(list, in_.banA);
    const int b = member(list, in_.banB);
    vn_add_constraint(o_, in_.spelling % 2 == 0 ? op1(VN_OPERATOR_NOT, op2(VN_OPERATOR_AND, a, b))
                                                 : op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUM, a, b), c(1)));
    std::vector<int> terms{transitions(list)};
    for (int v = 0; v < in_.n; ++v) {
      const std::int64_t w = in_.weights[static_cast<std::size_t>(v)];
      if (w != 0) terms.push_back(op2(VN_OPERATOR_PROD, c(-w), member(list, v)));
    }
    objective = opn(VN_OPERATOR_SUM, terms);
  }

  // Spellings: one route per request through the memberships of every
  // route (even) or through find over the routes (odd); the order through
  // index_of on every route.
  void couples() {
    for (int k = 0; k < 2; ++k) lists.push_back(op1(VN_OPERATOR_LIST, c(in_.n)));
    vn_add_constraint(o_, opn(VN_OPERATOR_PARTITION, lists));
    const int routes = array(lists);
    for (std::int64_t q = 0; q < in_.n; q += 2) {
      if (in_.spelling % 2 == 1) {
        vn_add_constraint(o_, op2(VN_OPERATOR_EQ, op2(VN_OPERATOR_FIND, routes, c(q)),
                                  op2(VN_OPERATOR_FIND, routes, c(q + 1))));
      }
      for (const int route : lists) {
        if (in_.spelling % 2 == 0) vn_add_constraint(o_, op2(VN_OPERATOR_EQ, member(route, q), member(route, q + 1)));
        vn_add_constraint(o_, op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_INDEXOF, route, c(q)),
                                  op2(VN_OPERATOR_INDEXOF, route, c(q + 1))));
      }
    }
    for (const int route : lists) vn_add_constraint(o_, op2(VN_OPERATOR_LEQ, op1(VN_OPERATOR_COUNT, route), c(3)));
    objective = op2(VN_OPERATOR_SUM, transitions(lists[0]), transitions(lists[1]));
  }

  VnOptimizer* o_;
  const Instance& in_;
  int jobArray_ = -1;
};

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

std::int64_t statistic(VnOptimizer* o, const std::string& key) {
  return vn_attrs_is_defined(vn_stats(o), key.c_str()) != 0 ? vn_attrs_get_int(vn_stats(o), key.c_str()) : 0;
}

// The count after `prefix` in the log, 0 when no line has it.
std::int64_t loggedCount(const std::string& log, const std::string& prefix) {
  const std::size_t at = log.find(prefix);
  return at == std::string::npos ? 0 : std::stoll(log.substr(at + prefix.size()));
}

// Whether the local search read the structure the family is drawn for.
bool recognised(VnOptimizer* o, const Instance& in, const std::string& log) {
  switch (in.family) {
    case Family::Capacity:
    case Family::Calendar: return statistic(o, "ls0.rules.rule_interval_cumul") == 1;
    case Family::BatchChain: return statistic(o, "ls0.rules.rule_interval_leq_or_eq_chain") == 1;
    case Family::SuspendedChain: return statistic(o, "ls0.rules.rule_interval_leq_suspended_chain") == 1;
    case Family::SetupChain: return statistic(o, "ls0.rules.rule_interval_leq_chain") == 1;
    case Family::Gauge: return loggedCount(log, "Exclusion gauges detected: ") >= 1;
    case Family::Couples: return loggedCount(log, "Nb couples detected: ") == 2;
  }
  return false;
}

struct Solved {
  bool recognised = false;
  std::vector<std::string> failures;
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  bool scheduled = false;
};

// An optimizer running `engines` on `threads` threads, an iteration limit
// for the search (none when not positive) and a generous time limit as a
// guard; the local search's log, when it runs alone, goes to `log`.
OptimizerPtr optimizerFor(Engines engines, int threads, std::string& log, std::int64_t iterationLimit = 20000) {
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "seed", 3);
  vn_attrs_set_int(params, "timeLimit", 60);
  if (iterationLimit > 0) vn_attrs_set_llong(params, "iterationLimit", iterationLimit);
  if (engines == Engines::LocalSearchAlone) {
    vn_attrs_set_int(params, "lsVerbosity", 4);
    vn_set_log_writer(o.get(), appendToLog, &log, 0);
    for (const char* other : {"minlp", "nlp", "bb", "vrp", "scheduling"}) vn_attrs_set_int(params, other, 0);
  } else if (engines == Engines::SchedulingAlone) {
    for (const char* other : {"ls", "minlp", "nlp", "bb", "vrp"}) vn_attrs_set_int(params, other, 0);
  } else if (engines == Engines::LocalSearchOff) {
    vn_attrs_set_int(params, "ls", 0);
  }
  return o;
}

// Solves the instance with `engines` on `threads` threads (an iteration
// limit for the search, a generous time limit as a guard) and checks every
// claim against `optimum`.
Solved solve(const Instance& in, const Optimum& optimum, Engines engines, int threads) {
  Solved out;
  std::string log;
  OptimizerPtr o = optimizerFor(engines, threads, log);
  Builder built(o.get(), in);
  built.build();
  vn_close(o.get());
  vn_solve(o.get());
  const TakenError error = takeLastError();
  if (error.pending) {
    out.failures.push_back("the solve failed: " + error.message + " (" + error.function + ")");
    return out;
  }
  out.recognised = engines == Engines::LocalSearchAlone && recognised(o.get(), in, log);
  const std::string optimumText =
      optimum.feasible ? std::to_string(optimum.value) + " at " + toString(optimum.at) : std::string("none feasible");
  VnSolution* solution = vn_best_solution(o.get());
  out.status = vn_solution_status(solution);
  if (out.status == VN_SOLUTION_STATUS_INCONSISTENT) {
    if (optimum.feasible) out.failures.push_back("said inconsistent, but the enumeration finds " + optimumText);
    return out;
  }
  if (optimum.feasible) {
    const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
    if (bound > optimum.value) {
      out.failures.push_back("objective bound " + std::to_string(bound) + " above the optimum " + optimumText);
    }
  }
  if (out.status == VN_SOLUTION_STATUS_INFEASIBLE) {
    // A point the solve never set reads as an error; only a point read
    // whole is judged.
    const Schedule s = built.read(solution);
    if (!takeLastError().pending && accepts(in, s)) {
      out.failures.push_back("said infeasible at a schedule the model accepts: " + toString(s));
    }
    return out;
  }
  out.scheduled = true;
  const Schedule s = built.read(solution);
  const std::string at = " at " + toString(s);
  if (!accepts(in, s)) {
    out.failures.push_back(std::string(out.status == VN_SOLUTION_STATUS_OPTIMAL ? "optimal" : "feasible") +
                           " but the model refuses it" + at);
    return out;
  }
  if (!optimum.feasible) {
    out.failures.push_back("a solution is claimed, but the enumeration finds none feasible" + at);
    return out;
  }
  const std::int64_t claimed = vn_solution_int_value(solution, built.objective);
  const std::int64_t own = objectiveOf(in, s);
  if (claimed != own) {
    out.failures.push_back("objective claimed " + std::to_string(claimed) + ", evaluated " + std::to_string(own) + at);
  }
  if (own < optimum.value) {
    out.failures.push_back("objective " + std::to_string(own) + " below the optimum " + optimumText + at);
  }
  if (out.status == VN_SOLUTION_STATUS_OPTIMAL && own != optimum.value) {
    out.failures.push_back("said optimal with " + std::to_string(own) + ", the optimum is " + optimumText + at);
  }
  return out;
}

struct Case {
  Family family;
  Engines engines;
  int threads;
};

std::string caseName(const Case& c) {
  return std::string(nameOf(c.family)) + "_" + nameOf(c.engines) + "_" + std::to_string(c.threads) + "Threads";
}

void PrintTo(const Case& c, std::ostream* os) { *os << caseName(c); }

constexpr std::uint32_t kSeed = 20270102;
constexpr long long kModels = 16;  // per case
constexpr int kShownModels = 3;    // failing models printed in full

class SoundnessSchedulingTest : public ApiTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SoundnessSchedulingTest, EveryClaimHoldsAgainstTheEnumeration) {
  const Case& c = GetParam();
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed)) +
                    static_cast<std::uint32_t>(c.family) * 1000u;
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kModels);
  std::mt19937 seeds(seed);
  int refuting = 0;
  int shown = 0;
  int feasible = 0;
  int scheduled = 0;
  int optimal = 0;
  int recognisedCount = 0;
  for (long long k = 0; k < models; ++k) {
    const std::uint32_t modelSeed = seeds();
    const Instance in = Draw(modelSeed).instance(c.family);
    const Optimum optimum = bruteForce(in);
    const Solved s = solve(in, optimum, c.engines, c.threads);
    feasible += optimum.feasible ? 1 : 0;
    scheduled += s.scheduled ? 1 : 0;
    optimal += s.status == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    recognisedCount += s.recognised ? 1 : 0;
    if (s.failures.empty()) continue;
    ++refuting;
    if (++shown > kShownModels) continue;
    std::string failures;
    for (const std::string& f : s.failures) failures += "  " + f + "\n";
    ADD_FAILURE() << "model " << k << " (seed " << modelSeed << "): " << toString(in) << "\n" << failures;
  }
  EXPECT_EQ(refuting, 0) << "models refuting a claim, of " << models;
  if (models < kModels) return;
  // The draw reaches feasible models, the solves schedule them, the default
  // engines prove some optima, and the search alone reads the structure
  // the family is drawn for in most models (a few spellings on the
  // smallest horizons are read otherwise).
  EXPECT_GT(feasible, models / 2);
  EXPECT_EQ(scheduled, feasible);
  if (c.engines == Engines::LocalSearchAlone) {
    EXPECT_GT(recognisedCount, models / 2) << "of " << models;
  } else {
    EXPECT_GT(optimal, 0);
  }
}

std::vector<Case> cases() {
  std::vector<Case> all;
  const auto add = [&](Family f, Engines target) {
    for (const int threads : {1, 2}) {
      all.push_back({f, Engines::Default, threads});
      all.push_back({f, target, threads});
    }
  };
  add(Family::Capacity, Engines::LocalSearchAlone);
  add(Family::Calendar, Engines::LocalSearchAlone);
  add(Family::BatchChain, Engines::LocalSearchAlone);
  add(Family::SuspendedChain, Engines::LocalSearchAlone);
  add(Family::SetupChain, Engines::SchedulingAlone);
  for (const int threads : {1, 2}) all.push_back({Family::SetupChain, Engines::LocalSearchAlone, threads});
  // The scheduling engine alone on the families it takes whole as well.
  for (const Family f : {Family::Capacity, Family::Calendar, Family::SuspendedChain}) {
    for (const int threads : {1, 2}) all.push_back({f, Engines::SchedulingAlone, threads});
  }
  add(Family::Gauge, Engines::LocalSearchAlone);
  add(Family::Couples, Engines::LocalSearchAlone);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Families, SoundnessSchedulingTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param); });

// ---- Job-shops in their pairwise and float-makespan spellings ----

// Tiny job-shops (JobShopModels.h: 2 jobs on 2 or 3 machines, or 3 jobs on
// 2, so 4 to 6 operations; setups between the jobs now and then, release
// dates now and then) whose machines are kept apart pair by pair, by or,
// by a boolean order or as max(starts) >= min(ends), the jobs' precedences
// in their three forms, and the latest end minimised as a max or as a
// float decision above every last end (x >= end or end <= x). Solved with
// the default engines (their search long, or cut short) and with the
// scheduling engine alone, on one and two threads; every claim is checked against the exact makespan (cross-checked
// by the enumeration of every machine order): a published schedule obeys
// every rule of the instance by the checker of JobShopModels.h, its
// objective is at least its latest end (a max: equal to it) and is the
// value the solve reports, an OPTIMAL value is the optimum, no bound
// exceeds it, and no model (every one has a schedule) is said
// inconsistent, nor infeasible but at a schedule it refuses after a short
// search.
struct JobShopSpelling {
  jobshop_models::Instance instance;
  jobshop_models::Formulation machines = jobshop_models::Formulation::Pairs;
  jobshop_models::PrecedenceForm precedence = jobshop_models::PrecedenceForm::Leq;
  jobshop_models::Makespan makespan = jobshop_models::Makespan::Max;

  std::string text() const {
    return std::string(jobshop_models::toString(machines)) + ", " + jobshop_models::toString(precedence) + ", " +
           jobshop_models::toString(makespan) + "\n" + jobshop_models::toString(instance);
  }
};

JobShopSpelling drawJobShop(std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  JobShopSpelling d;
  static const jobshop_models::Formulation machines[] = {jobshop_models::Formulation::Pairs,
                                                         jobshop_models::Formulation::PairsBooleanOrder,
                                                         jobshop_models::Formulation::PairsMaxMin};
  static const jobshop_models::Makespan makespans[] = {
      jobshop_models::Makespan::Max, jobshop_models::Makespan::FloatAtLeast, jobshop_models::Makespan::FloatEndsBelow};
  d.machines = machines[pick(0, 2)];
  d.precedence = static_cast<jobshop_models::PrecedenceForm>(pick(0, 2));
  d.makespan = makespans[pick(0, 2)];
  const int shape = pick(0, 2);
  const int jobs = shape == 2 ? 3 : 2;
  const int machineCount = shape == 1 ? 3 : 2;
  // max(starts) >= min(ends) states no setup.
  const bool setups = d.machines != jobshop_models::Formulation::PairsMaxMin && pick(1, 100) <= 30;
  d.instance = jobshop_models::randomInstance(random(), jobs, machineCount, pick(3, 9), setups);
  // The pairs state a setup between every two operations of a machine, the
  // exact makespan only between neighbours: the same when no setup exceeds
  // the two around any operation between (which lasts 1 at least).
  std::vector<std::vector<std::int64_t>>& setup = d.instance.setup;
  for (bool lowered = true; lowered;) {
    lowered = false;
    for (std::size_t a = 0; a < setup.size(); ++a) {
      for (std::size_t b = 0; b < setup.size(); ++b) {
        for (std::size_t c = 0; c < setup.size(); ++c) {
          if (a == b || b == c || a == c || setup[a][c] <= setup[a][b] + 1 + setup[b][c]) continue;
          setup[a][c] = setup[a][b] + 1 + setup[b][c];
          lowered = true;
        }
      }
    }
  }
  if (pick(1, 100) <= 30) {
    for (int j = 0; j < jobs; ++j) d.instance.release.push_back(pick(0, 4));
  }
  return d;
}

struct JobShopCase {
  Engines engines;
  int threads;
  // A search cut short (100 iterations) may end before a schedule; what
  // the solve claimed by then must hold.
  bool shortSearch = false;
};

std::string caseName(const JobShopCase& c) {
  return std::string(nameOf(c.engines)) + (c.shortSearch ? "ShortSearch_" : "_") + std::to_string(c.threads) + "Threads";
}

void PrintTo(const JobShopCase& c, std::ostream* os) { *os << caseName(c); }

// Solves the drawn job-shop and checks every claim against `optimum`.
Solved solveJobShop(const JobShopSpelling& d, std::int64_t optimum, const JobShopCase& c) {
  Solved out;
  std::string log;
  OptimizerPtr o = optimizerFor(c.engines, c.threads, log, c.shortSearch ? 100 : 20000);
  const jobshop_models::Built built =
      jobshop_models::build(o.get(), d.instance, d.machines, d.precedence, d.makespan);
  const bool floatObjective = d.makespan != jobshop_models::Makespan::Max;
  const std::string optimumText = "the optimum " + std::to_string(optimum);
  const auto boundOf = [&](VnSolution* solution) {
    return floatObjective ? vn_solution_double_objective_bound(solution, 0)
                          : static_cast<double>(vn_solution_int_objective_bound(solution, 0));
  };
  // A bound is judged within a relative 1e-9 of the optimum.
  const double slack = 1e-9 * std::max<double>(1.0, static_cast<double>(optimum));
  // What the close claims: no inconsistency (every job-shop has a
  // schedule), no bound above the optimum.
  vn_close(o.get());
  const TakenError closing = takeLastError();
  if (closing.pending) {
    out.failures.push_back("the close failed: " + closing.message + " (" + closing.function + ")");
    return out;
  }
  VnSolution* closed = vn_best_solution(o.get());
  if (vn_solution_status(closed) == VN_SOLUTION_STATUS_INCONSISTENT) {
    out.failures.push_back("the close says inconsistent, but every job-shop has a schedule, of " + optimumText);
  } else if (boundOf(closed) > static_cast<double>(optimum) + slack) {
    out.failures.push_back("the close's objective bound " + soundness::numberText(boundOf(closed)) + " is above " +
                           optimumText);
  }
  vn_solve(o.get());
  const TakenError error = takeLastError();
  if (error.pending) {
    out.failures.push_back("the solve failed: " + error.message + " (" + error.function + ")");
    return out;
  }
  VnSolution* solution = vn_best_solution(o.get());
  out.status = vn_solution_status(solution);
  // The model accepts a float makespan below a last end within its
  // tolerance for comparisons of doubles (2e-6 of the larger magnitude,
  // and of 1).
  const auto window = [](double a, double b) {
    return 2e-6 * (1 + 1e-9) * std::max({1.0, std::fabs(a), std::fabs(b)});
  };
  const double gapLimit = vn_attrs_get_double(vn_params(o.get()), "gapLimit") * (1 + 1e-9);
  const double bound = boundOf(solution);
  if (bound > static_cast<double>(optimum) + slack) {
    out.failures.push_back("objective bound " + soundness::numberText(bound) + " above " + optimumText);
  }
  if (out.status == VN_SOLUTION_STATUS_INCONSISTENT || out.status == VN_SOLUTION_STATUS_INFEASIBLE) {
    if (out.status == VN_SOLUTION_STATUS_INFEASIBLE && c.shortSearch) {
      // A point the solve never set reads as an error; only a schedule
      // read whole is judged.
      const jobshop_models::Schedule schedule = jobshop_models::read(solution, built);
      if (!takeLastError().pending &&
          jobshop_models::checkSchedule(d.instance, schedule, jobshop_models::makespanOf(schedule)).empty()) {
        out.failures.push_back("said infeasible at a schedule the model accepts:\n" +
                               jobshop_models::toString(schedule));
      }
      return out;
    }
    out.failures.push_back(std::string("said ") +
                           (out.status == VN_SOLUTION_STATUS_INFEASIBLE ? "infeasible" : "inconsistent") +
                           ", but every job-shop has a schedule, of " + optimumText);
    return out;
  }
  out.scheduled = true;
  const jobshop_models::Schedule schedule = jobshop_models::read(solution, built);
  const std::int64_t latest = jobshop_models::makespanOf(schedule);
  const std::string at = " at\n" + jobshop_models::toString(schedule);
  const char* status = out.status == VN_SOLUTION_STATUS_OPTIMAL ? "optimal" : "feasible";
  const std::vector<std::string> broken = jobshop_models::checkSchedule(d.instance, schedule, latest);
  if (!broken.empty()) {
    out.failures.push_back(std::string(status) + " but the schedule breaks: " + broken.front() + at);
    return out;
  }
  const double claimed = floatObjective ? vn_solution_double_value(solution, built.objective)
                                        : static_cast<double>(vn_solution_int_value(solution, built.objective));
  // The objective is the latest end, or a float decision at least that
  // within the horizon.
  const double end = static_cast<double>(latest);
  const bool ownValue = floatObjective ? claimed >= end - window(end, claimed) &&
                                             claimed <= static_cast<double>(d.instance.horizon()) + 1e-6
                                       : claimed == end;
  if (!ownValue) {
    out.failures.push_back(std::string(status) + " with the objective " + soundness::numberText(claimed) +
                           ", the latest end being " + std::to_string(latest) + at);
  }
  const double best = static_cast<double>(optimum);
  if (claimed < best - window(best, claimed)) {
    out.failures.push_back("objective " + soundness::numberText(claimed) + " below " + optimumText + at);
  }
  if (out.status == VN_SOLUTION_STATUS_OPTIMAL && (claimed - best) / std::max({1.0, best, claimed}) > gapLimit) {
    out.failures.push_back("said optimal with " + soundness::numberText(claimed) + ", " + optimumText + at);
  }
  return out;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr long long kJobShopModels = 6;
#else
constexpr long long kJobShopModels = 60;  // per case
#endif

class SoundnessJobShopSpellingsTest : public ApiTest, public ::testing::WithParamInterface<JobShopCase> {};

TEST_P(SoundnessJobShopSpellingsTest, EveryClaimHoldsAgainstTheExactMakespan) {
  const JobShopCase& c = GetParam();
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed)) + 77777u;
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kJobShopModels);
  std::mt19937 seeds(seed);
  int refuting = 0;
  int shown = 0;
  int optimal = 0;
  for (long long k = 0; k < models; ++k) {
    const std::uint32_t modelSeed = seeds();
    const JobShopSpelling d = drawJobShop(modelSeed);
    const std::int64_t optimum = jobshop_models::exactMakespan(d.instance);
    ASSERT_EQ(optimum, jobshop_models::makespanOverAllMachineOrders(d.instance)) << d.text();
    const Solved s = solveJobShop(d, optimum, c);
    optimal += s.status == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    if (s.failures.empty()) continue;
    ++refuting;
    if (++shown > kShownModels) continue;
    std::string failures;
    for (const std::string& f : s.failures) failures += "  " + f + "\n";
    ADD_FAILURE() << "model " << k << " (seed " << modelSeed << "): " << d.text() << "optimum " << optimum << "\n"
                  << failures;
  }
  EXPECT_EQ(refuting, 0) << "models refuting a claim, of " << models;
  if (models < kJobShopModels) return;
  // Such tiny shops are proven: most end optimal.
  if (!c.shortSearch) {
    EXPECT_GT(optimal, models / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Spellings, SoundnessJobShopSpellingsTest,
                         ::testing::Values(JobShopCase{Engines::Default, 1}, JobShopCase{Engines::Default, 2},
                                           JobShopCase{Engines::Default, 1, true}, JobShopCase{Engines::Default, 2, true},
                                           JobShopCase{Engines::SchedulingAlone, 1},
                                           JobShopCase{Engines::SchedulingAlone, 2}),
                         [](const ::testing::TestParamInfo<JobShopCase>& info) { return caseName(info.param); });

// ---- Optional tasks tied to booleans, guarded by their presences ----

// Two to eight optional tasks T[i] within [0, H) tied to booleans x[i]
// (presence(T[i]) + 0 == x[i] and the like), their lengths, the pairs kept
// apart, precedences, windows and bounds read from other decisions stated
// under one presence or both: iif(presence(T), C, 1), iif(!presence(T), 1,
// C), and the spellings that read C whether or not T is present
// (!presence(T) || C, C || !presence(T), presence(T) <= C, C >= presence(T),
// which the model holds only with T present). Pulses over some tasks
// (contains(T, t)) and reservoirs (steps at starts and ends, plain, which
// asks for the task, or under its presence) are bounded at every time. The
// objective weighs the booleans and the ends. Every term is evaluated as
// the model evaluates it (an attribute of an absent task is undefined, and
// so is everything computed from it but the branch an iif leaves aside,
// and a constraint holds only when defined and true), and the enumeration
// tries every presence and every start of every task.
namespace optional_tasks {

enum class Op : std::uint8_t {
  Const, Start, End, Length, Presence, Chosen, Sum, Prod, Leq, Geq, Lt, Eq, And, Or, Not, If, Max
};

struct Term {
  Op op = Op::Const;
  std::int64_t value = 0;  // Const: the value; Prod: the factor
  int task = -1;           // Start, End, Length, Presence, Chosen
  std::vector<int> kids;
};

// A capacity at every time of [0, H): sum of heights[k] * contains(T[k], t)
// (a pulse), or level + sum of starts[k] * (start(T[k]) <= t) + ends[k] *
// (end(T[k]) <= t) (a reservoir, each step under the task's presence when
// `guarded`), at most `limit`.
struct Capacity {
  bool reservoir = false;
  bool guarded = false;
  std::vector<int> tasks;
  Values heights;
  Values starts;
  Values ends;
  std::int64_t level = 0;
  std::int64_t limit = 0;
};

struct Instance {
  int n = 0;
  std::int64_t horizon = 0;
  Values lengths;
  std::vector<Term> terms;
  std::vector<int> constraints;
  std::vector<Capacity> capacities;
  int objective = -1;
  bool maximize = false;
};

// The tasks as a solve or the enumeration sets them (absent when start >
// end) and the booleans.
struct Assignment {
  std::vector<VnInterval> tasks;
  Values chosen;
};

constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();

bool present(const VnInterval& x) { return x.start <= x.end; }

std::string termText(const Instance& in, int k) {
  const Term& t = in.terms[static_cast<std::size_t>(k)];
  const auto kid = [&](std::size_t i) { return termText(in, t.kids[i]); };
  const auto joined = [&](const char* separator) {
    std::string s = "(";
    for (std::size_t i = 0; i < t.kids.size(); ++i) s += (i == 0 ? "" : separator) + kid(i);
    return s + ")";
  };
  const std::string task = "T" + std::to_string(t.task);
  switch (t.op) {
    case Op::Const: return std::to_string(t.value);
    case Op::Start: return "start(" + task + ")";
    case Op::End: return "end(" + task + ")";
    case Op::Length: return "length(" + task + ")";
    case Op::Presence: return "presence(" + task + ")";
    case Op::Chosen: return "x" + std::to_string(t.task);
    case Op::Sum: return joined(" + ");
    case Op::Prod: return std::to_string(t.value) + " * " + kid(0);
    case Op::Leq: return joined(" <= ");
    case Op::Geq: return joined(" >= ");
    case Op::Lt: return joined(" < ");
    case Op::Eq: return joined(" == ");
    case Op::And: return joined(" && ");
    case Op::Or: return joined(" || ");
    case Op::Not: return "!" + kid(0);
    case Op::If: return "iif" + joined(", ");
    case Op::Max: return "max" + joined(", ");
  }
  return "?";
}

std::string toString(const Instance& in) {
  std::ostringstream out;
  out << "n " << in.n << ", horizon " << in.horizon << ", lengths " << text(in.lengths) << "\n";
  for (const int c : in.constraints) out << "    constraint " << termText(in, c) << "\n";
  for (const Capacity& c : in.capacities) {
    out << "    " << (c.reservoir ? (c.guarded ? "reservoir (steps under presence)" : "reservoir") : "pulse")
        << " over tasks " << text(Values(c.tasks.begin(), c.tasks.end()));
    if (c.reservoir) {
      out << ", level " << c.level << ", start steps " << text(c.starts) << ", end steps " << text(c.ends);
    } else {
      out << ", heights " << text(c.heights);
    }
    out << ", at most " << c.limit << "\n";
  }
  out << "    " << (in.maximize ? "maximize " : "minimize ") << termText(in, in.objective);
  return out.str();
}

std::int64_t evaluate(const Instance& in, int k, const Assignment& a) {
  const Term& t = in.terms[static_cast<std::size_t>(k)];
  const auto task = [&]() { return a.tasks[static_cast<std::size_t>(t.task)]; };
  const auto kid = [&](std::size_t i) { return evaluate(in, t.kids[i], a); };
  switch (t.op) {
    case Op::Const: return t.value;
    case Op::Start: return present(task()) ? task().start : kUndefined;
    case Op::End: return present(task()) ? task().end : kUndefined;
    case Op::Length: return present(task()) ? task().end - task().start : kUndefined;
    case Op::Presence: return present(task()) ? 1 : 0;
    case Op::Chosen: return a.chosen[static_cast<std::size_t>(t.task)];
    case Op::Prod: {
      const std::int64_t v = kid(0);
      return v == kUndefined ? kUndefined : t.value * v;
    }
    case Op::Sum:
    case Op::Max:
    case Op::And:
    case Op::Or: {
      std::int64_t acc = t.op == Op::And ? 1 : t.op == Op::Max ? std::numeric_limits<std::int64_t>::min() + 1 : 0;
      for (std::size_t i = 0; i < t.kids.size(); ++i) {
        const std::int64_t v = kid(i);
        if (v == kUndefined) return kUndefined;
        if (t.op == Op::Sum) acc += v;
        if (t.op == Op::Max) acc = std::max(acc, v);
        if (t.op == Op::And) acc = acc != 0 && v != 0 ? 1 : 0;
        if (t.op == Op::Or) acc = acc != 0 || v != 0 ? 1 : 0;
      }
      return acc;
    }
    case Op::Leq:
    case Op::Geq:
    case Op::Lt:
    case Op::Eq: {
      const std::int64_t x = kid(0);
      const std::int64_t y = kid(1);
      if (x == kUndefined || y == kUndefined) return kUndefined;
      if (t.op == Op::Leq) return x <= y ? 1 : 0;
      if (t.op == Op::Geq) return x >= y ? 1 : 0;
      if (t.op == Op::Lt) return x < y ? 1 : 0;
      return x == y ? 1 : 0;
    }
    case Op::Not: {
      const std::int64_t v = kid(0);
      return v == kUndefined ? kUndefined : v == 0 ? 1 : 0;
    }
    case Op::If: {
      const std::int64_t c = kid(0);
      if (c == kUndefined) return kUndefined;
      return c != 0 ? kid(1) : kid(2);
    }
  }
  return kUndefined;
}

// A capacity over the tasks as assigned; a plain step of an absent task is
// undefined, so the capacity fails.
bool holds(const Instance& in, const Capacity& c, const Assignment& a) {
  for (std::int64_t time = 0; time < in.horizon; ++time) {
    std::int64_t load = c.reservoir ? c.level : 0;
    for (std::size_t k = 0; k < c.tasks.size(); ++k) {
      const VnInterval x = a.tasks[static_cast<std::size_t>(c.tasks[k])];
      if (!c.reservoir) {
        if (present(x) && x.start <= time && time < x.end) load += c.heights[k];
        continue;
      }
      if (!present(x)) {
        // A plain step reads the task's start or end.
        if (!c.guarded && (c.starts[k] != 0 || c.ends[k] != 0)) return false;
        continue;
      }
      if (x.start <= time) load += c.starts[k];
      if (x.end <= time) load += c.ends[k];
    }
    if (load > c.limit) return false;
  }
  return true;
}

// Every task within [0, H), every constraint defined and true, every
// capacity kept.
bool accepts(const Instance& in, const Assignment& a) {
  if (a.tasks.size() != static_cast<std::size_t>(in.n) || a.chosen.size() != static_cast<std::size_t>(in.n)) {
    return false;
  }
  for (const VnInterval& x : a.tasks) {
    if (present(x) && (x.start < 0 || x.end > in.horizon)) return false;
  }
  for (const std::int64_t v : a.chosen) {
    if (v != 0 && v != 1) return false;
  }
  for (const int c : in.constraints) {
    if (evaluate(in, c, a) != 1) return false;
  }
  for (const Capacity& c : in.capacities) {
    if (!holds(in, c, a)) return false;
  }
  return true;
}

std::string toString(const Assignment& a) {
  std::ostringstream out;
  for (std::size_t i = 0; i < a.tasks.size(); ++i) {
    out << "T" << i << " ";
    if (present(a.tasks[i])) {
      out << "[" << a.tasks[i].start << ", " << a.tasks[i].end << ")";
    } else {
      out << "absent";
    }
    out << " x" << i << " " << (i < a.chosen.size() ? a.chosen[i] : -1) << "; ";
  }
  return out.str();
}

class Draw {
public:
  explicit Draw(std::uint32_t seed) : random_(seed) {}

  Instance instance() {
    in_ = Instance();
    in_.n = pick(2, 8);
    in_.horizon = in_.n >= 6 ? pick(4, 6) : pick(4, 8);
    for (int i = 0; i < in_.n; ++i) in_.lengths.push_back(pick(1, 3));
    for (int i = 0; i < in_.n; ++i) {
      const int p = presence(i);
      switch (pick(0, 2)) {
        case 0: add(term(Op::Eq, {term(Op::Sum, {p, constant(0)}), chosen(i)})); break;
        case 1: add(term(Op::Eq, {p, chosen(i)})); break;
        default: add(term(Op::Eq, {chosen(i), p})); break;
      }
      add(guarded({i}, term(Op::Eq, {attribute(Op::Length, i), constant(in_.lengths[static_cast<std::size_t>(i)])})));
    }
    // Pairs kept apart under both presences or one.
    const int pairPercent = pick(20, 80);
    for (int a = 0; a < in_.n; ++a) {
      for (int b = a + 1; b < in_.n; ++b) {
        if (!chance(pairPercent)) continue;
        const int apart = term(Op::Or, {term(Op::Leq, {attribute(Op::End, a), attribute(Op::Start, b)}),
                                        term(Op::Leq, {attribute(Op::End, b), attribute(Op::Start, a)})});
        add(guarded(guardOf(a, b), apart));
      }
    }
    // Precedences, windows and bounds read from another boolean.
    const int extra = pick(0, 3);
    for (int k = 0; k < extra; ++k) {
      const int a = pick(0, in_.n - 1);
      int b = pick(0, in_.n - 1);
      if (b == a) b = (a + 1) % in_.n;
      switch (pick(0, 4)) {
        case 0:
          add(guarded(guardOf(a, b), term(Op::Leq, {term(Op::Sum, {attribute(Op::End, a), constant(pick(0, 1))}),
                                                    attribute(Op::Start, b)})));
          break;
        case 1: add(guarded({a}, term(Op::Leq, {attribute(Op::End, a), constant(pick(2, static_cast<int>(in_.horizon)))}))); break;
        case 2: add(guarded({a}, term(Op::Geq, {attribute(Op::Start, a), constant(pick(0, 3))}))); break;
        case 3: {
          const int bound = term(Op::Sum, {constant(pick(1, 3)), term(Op::Prod, {chosen(b)}, pick(1, 3))});
          add(guarded({a}, term(Op::Leq, {attribute(Op::End, a), bound})));
          break;
        }
        default:
          add(guarded({a}, term(Op::Leq, {term(Op::Sum, {attribute(Op::Start, a), attribute(Op::Length, a)}),
                                          constant(pick(2, static_cast<int>(in_.horizon)))})));
          break;
      }
    }
    if (chance(50)) pulse();
    if (chance(35)) reservoir();
    objective();
    return in_;
  }

private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  int term(Op op, std::vector<int> kids, std::int64_t value = 0) {
    Term t;
    t.op = op;
    t.kids = std::move(kids);
    t.value = value;
    in_.terms.push_back(t);
    return static_cast<int>(in_.terms.size()) - 1;
  }
  int constant(std::int64_t v) { return term(Op::Const, {}, v); }
  int attribute(Op op, int task) {
    const int k = term(op, {});
    in_.terms[static_cast<std::size_t>(k)].task = task;
    return k;
  }
  int presence(int task) { return attribute(Op::Presence, task); }
  int chosen(int task) { return attribute(Op::Chosen, task); }
  void add(int constraint) { in_.constraints.push_back(constraint); }

  // Both presences, or one of the two tasks'.
  std::vector<int> guardOf(int a, int b) {
    switch (pick(0, 3)) {
      case 0: return {a};
      case 1: return {b};
      default: return {a, b};
    }
  }

  // C under the presences of `tasks` in one of its spellings; the last four
  // read C whatever the presences.
  int guarded(const std::vector<int>& tasks, int body) {
    int guard = presence(tasks[0]);
    if (tasks.size() > 1) guard = term(Op::And, {guard, presence(tasks[1])});
    const int spelling = chance(90) ? pick(0, 1) : pick(2, 5);
    switch (spelling) {
      case 0: return term(Op::If, {guard, body, constant(1)});
      case 1: return term(Op::If, {term(Op::Not, {guard}), constant(1), body});
      case 2: return term(Op::Or, {term(Op::Not, {guard}), body});
      case 3: return term(Op::Or, {body, term(Op::Not, {guard})});
      case 4: return term(Op::Leq, {guard, body});
      default: return term(Op::Geq, {body, guard});
    }
  }

  std::vector<int> someTasks() {
    std::vector<int> tasks;
    for (int i = 0; i < in_.n; ++i) {
      if (chance(60)) tasks.push_back(i);
    }
    if (tasks.size() < 2) tasks = {0, 1};
    return tasks;
  }

  void pulse() {
    Capacity c;
    c.tasks = someTasks();
    std::int64_t tallest = 0;
    std::int64_t total = 0;
    for (std::size_t k = 0; k < c.tasks.size(); ++k) {
      c.heights.push_back(pick(1, 3));
      tallest = std::max(tallest, c.heights.back());
      total += c.heights.back();
    }
    c.limit = pick(static_cast<int>(tallest) - (chance(15) ? 1 : 0), static_cast<int>(std::max(tallest, total - 1)));
    in_.capacities.push_back(c);
  }

  // Producers and consumers: a step at the start and one at the end of each
  // task, the level at most the limit.
  void reservoir() {
    Capacity c;
    c.reservoir = true;
    c.guarded = chance(60);
    c.tasks = someTasks();
    // Plain steps ask for their tasks: a few only.
    if (!c.guarded && c.tasks.size() > 2) c.tasks.resize(2);
    for (std::size_t k = 0; k < c.tasks.size(); ++k) {
      c.starts.push_back(pick(-2, 2));
      c.ends.push_back(pick(-2, 2));
    }
    c.level = pick(0, 2);
    c.limit = c.level + pick(1, 3);
    in_.capacities.push_back(c);
  }

  void objective() {
    std::vector<int> weighed;
    std::vector<int> ends;
    for (int i = 0; i < in_.n; ++i) {
      weighed.push_back(term(Op::Prod, {chosen(i)}, pick(1, 5)));
      ends.push_back(term(Op::If, {presence(i), attribute(Op::End, i), constant(0)}));
    }
    switch (pick(0, 2)) {
      case 0:
        in_.maximize = true;
        in_.objective = term(Op::Sum, weighed);
        break;
      case 1: {
        // The weight of every task left out, and the latest end.
        std::vector<int> missed;
        for (int i = 0; i < in_.n; ++i) {
          missed.push_back(term(Op::Prod, {term(Op::Sum, {constant(1), term(Op::Prod, {chosen(i)}, -1)})}, pick(1, 5)));
        }
        missed.push_back(term(Op::Max, ends));
        in_.objective = term(Op::Sum, missed);
        break;
      }
      default: {
        std::vector<int> all = ends;
        for (const int w : weighed) all.push_back(term(Op::Prod, {w}, -2));
        in_.objective = term(Op::Sum, all);
        break;
      }
    }
  }

  std::mt19937 random_;
  Instance in_;
};

// The tasks a term reads (every attribute, presence and boolean).
void tasksOf(const Instance& in, int k, int& last) {
  const Term& t = in.terms[static_cast<std::size_t>(k)];
  last = std::max(last, t.task);
  for (const int kid : t.kids) tasksOf(in, kid, last);
}

struct Optimum {
  bool feasible = false;
  std::int64_t value = 0;
  Assignment at;
};

// Depth first over the tasks: absent, or at each start; a constraint is
// checked once every task it reads is set.
Optimum bruteForce(const Instance& in) {
  const auto n = static_cast<std::size_t>(in.n);
  std::vector<std::vector<int>> checkedAt(n);
  std::vector<std::vector<std::size_t>> capacitiesAt(n);
  for (const int c : in.constraints) {
    int last = 0;
    tasksOf(in, c, last);
    checkedAt[static_cast<std::size_t>(last)].push_back(c);
  }
  for (std::size_t c = 0; c < in.capacities.size(); ++c) {
    const std::vector<int>& tasks = in.capacities[c].tasks;
    capacitiesAt[static_cast<std::size_t>(*std::max_element(tasks.begin(), tasks.end()))].push_back(c);
  }
  Optimum best;
  Assignment a;
  a.tasks.assign(n, VnInterval{1, 0});
  a.chosen.assign(n, 0);
  const auto better = [&](std::int64_t v) { return in.maximize ? v > best.value : v < best.value; };
  std::function<void(std::size_t)> visit = [&](std::size_t i) {
    if (i == n) {
      const std::int64_t v = evaluate(in, in.objective, a);
      if (v != kUndefined && (!best.feasible || better(v))) {
        best.feasible = true;
        best.value = v;
        best.at = a;
      }
      return;
    }
    const std::int64_t d = in.lengths[i];
    for (std::int64_t s = -1; s + d <= in.horizon; ++s) {
      a.tasks[i] = s < 0 ? VnInterval{1, 0} : VnInterval{s, s + d};
      a.chosen[i] = s < 0 ? 0 : 1;
      bool ok = true;
      for (const int c : checkedAt[i]) ok = ok && evaluate(in, c, a) == 1;
      for (const std::size_t c : capacitiesAt[i]) ok = ok && holds(in, in.capacities[c], a);
      if (ok) visit(i + 1);
    }
    a.tasks[i] = VnInterval{1, 0};
    a.chosen[i] = 0;
  };
  visit(0);
  return best;
}

// The model through the C interface.
class Builder {
public:
  Builder(VnOptimizer* o, const Instance& in) : o_(o), in_(in), built_(in.terms.size(), -1) {}

  void build() {
    for (int i = 0; i < in_.n; ++i) {
      tasks.push_back(op2(VN_OPERATOR_OPTIONAL_INTERVAL, c(0), c(in_.horizon)));
      chosen.push_back(vn_create_expression(o_, VN_OPERATOR_BOOL));
    }
    for (const int k : in_.constraints) vn_add_constraint(o_, expr(k));
    for (const Capacity& cap : in_.capacities) capacity(cap);
    objective = expr(in_.objective);
    vn_add_objective(o_, objective, in_.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  }

  Assignment read(VnSolution* solution) const {
    Assignment a;
    for (const int t : tasks) a.tasks.push_back(vn_solution_interval_value(solution, t));
    for (const int x : chosen) a.chosen.push_back(vn_solution_int_value(solution, x));
    return a;
  }

  std::vector<int> tasks;
  std::vector<int> chosen;
  int objective = -1;

private:
  int c(std::int64_t v) { return vn_create_int_constant(o_, v); }
  int op1(VnOperator op, int a) { return vn_create_expression_1(o_, op, a); }
  int op2(VnOperator op, int a, int b) { return vn_create_expression_2(o_, op, a, b); }
  int opn(VnOperator op, const std::vector<int>& items) {
    return vn_create_expression_n(o_, op, items.data(), static_cast<int>(items.size()));
  }

  int expr(int k) {
    int& done = built_[static_cast<std::size_t>(k)];
    if (done >= 0) return done;
    const Term& t = in_.terms[static_cast<std::size_t>(k)];
    std::vector<int> kids;
    for (const int kid : t.kids) kids.push_back(expr(kid));
    const auto task = [&]() { return tasks[static_cast<std::size_t>(t.task)]; };
    switch (t.op) {
      case Op::Const: done = c(t.value); break;
      case Op::Start: done = op1(VN_OPERATOR_START, task()); break;
      case Op::End: done = op1(VN_OPERATOR_END, task()); break;
      case Op::Length: done = op1(VN_OPERATOR_LENGTH, task()); break;
      case Op::Presence: done = op1(VN_OPERATOR_PRESENCE, task()); break;
      case Op::Chosen: done = chosen[static_cast<std::size_t>(t.task)]; break;
      case Op::Sum: done = opn(VN_OPERATOR_SUM, kids); break;
      case Op::Prod: done = op2(VN_OPERATOR_PROD, c(t.value), kids[0]); break;
      case Op::Leq: done = op2(VN_OPERATOR_LEQ, kids[0], kids[1]); break;
      case Op::Geq: done = op2(VN_OPERATOR_GEQ, kids[0], kids[1]); break;
      case Op::Lt: done = op2(VN_OPERATOR_LT, kids[0], kids[1]); break;
      case Op::Eq: done = op2(VN_OPERATOR_EQ, kids[0], kids[1]); break;
      case Op::And: done = opn(VN_OPERATOR_AND, kids); break;
      case Op::Or: done = opn(VN_OPERATOR_OR, kids); break;
      case Op::Not: done = op1(VN_OPERATOR_NOT, kids[0]); break;
      case Op::If: done = vn_create_expression_3(o_, VN_OPERATOR_IF, kids[0], kids[1], kids[2]); break;
      case Op::Max: done = opn(VN_OPERATOR_MAX, kids); break;
    }
    return done;
  }

  // and(range(0, H), t => load(t) <= limit).
  void capacity(const Capacity& cap) {
    const int t = vn_create_expression(o_, VN_OPERATOR_ARGUMENT);
    std::vector<int> terms;
    if (cap.reservoir) terms.push_back(c(cap.level));
    for (std::size_t k = 0; k < cap.tasks.size(); ++k) {
      const int x = tasks[static_cast<std::size_t>(cap.tasks[k])];
      if (!cap.reservoir) {
        terms.push_back(op2(VN_OPERATOR_PROD, c(cap.heights[k]), op2(VN_OPERATOR_CONTAINS, x, t)));
        continue;
      }
      for (const bool atStart : {true, false}) {
        const std::int64_t h = atStart ? cap.starts[k] : cap.ends[k];
        if (h == 0) continue;
        int step = op2(VN_OPERATOR_LEQ, op1(atStart ? VN_OPERATOR_START : VN_OPERATOR_END, x), t);
        if (cap.guarded) step = vn_create_expression_3(o_, VN_OPERATOR_IF, op1(VN_OPERATOR_PRESENCE, x), step, c(0));
        terms.push_back(op2(VN_OPERATOR_PROD, c(h), step));
      }
    }
    if (terms.empty()) return;
    const int load = opn(VN_OPERATOR_SUM, terms);
    const int body = op2(VN_OPERATOR_LEQ, load, c(cap.limit));
    vn_add_constraint(o_, op2(VN_OPERATOR_AND, op2(VN_OPERATOR_RANGE, c(0), c(in_.horizon)),
                              op2(VN_OPERATOR_LAMBDA_FUNCTION, t, body)));
  }

  VnOptimizer* o_;
  const Instance& in_;
  std::vector<int> built_;
};

}  // namespace optional_tasks

namespace optional_tasks {

struct Solved {
  std::vector<std::string> failures;
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  bool scheduled = false;
};

// Solves the instance with `engines` on `threads` threads within
// `timeLimit` seconds and checks every claim against `optimum`.
Solved solve(const Instance& in, const Optimum& optimum, Engines engines, int threads, int timeLimit) {
  Solved out;
  std::string log;
  OptimizerPtr o = optimizerFor(engines, threads, log, 0);
  vn_attrs_set_int(vn_params(o.get()), "timeLimit", timeLimit);
  Builder built(o.get(), in);
  built.build();
  vn_close(o.get());
  vn_solve(o.get());
  const TakenError error = takeLastError();
  if (error.pending) {
    out.failures.push_back("the solve failed: " + error.message + " (" + error.function + ")");
    return out;
  }
  const std::string optimumText =
      optimum.feasible ? std::to_string(optimum.value) + " at " + toString(optimum.at) : std::string("none feasible");
  VnSolution* solution = vn_best_solution(o.get());
  out.status = vn_solution_status(solution);
  if (out.status == VN_SOLUTION_STATUS_INCONSISTENT) {
    if (optimum.feasible) out.failures.push_back("said inconsistent, but the enumeration finds " + optimumText);
    return out;
  }
  if (optimum.feasible) {
    const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
    if (in.maximize ? bound < optimum.value : bound > optimum.value) {
      out.failures.push_back("objective bound " + std::to_string(bound) + " beyond the optimum " + optimumText);
    }
  }
  if (out.status == VN_SOLUTION_STATUS_INFEASIBLE) {
    const Assignment a = built.read(solution);
    if (!takeLastError().pending && accepts(in, a)) {
      out.failures.push_back("said infeasible at a point the model accepts: " + toString(a));
    }
    return out;
  }
  out.scheduled = true;
  const Assignment a = built.read(solution);
  const std::string at = " at " + toString(a);
  if (!accepts(in, a)) {
    out.failures.push_back(std::string(out.status == VN_SOLUTION_STATUS_OPTIMAL ? "optimal" : "feasible") +
                           " but the model refuses it" + at);
    return out;
  }
  if (!optimum.feasible) {
    out.failures.push_back("a solution is claimed, but the enumeration finds none feasible" + at);
    return out;
  }
  const std::int64_t claimed = vn_solution_int_value(solution, built.objective);
  const std::int64_t own = evaluate(in, in.objective, a);
  if (claimed != own) {
    out.failures.push_back("objective claimed " + std::to_string(claimed) + ", evaluated " + std::to_string(own) + at);
  }
  if (in.maximize ? own > optimum.value : own < optimum.value) {
    out.failures.push_back("objective " + std::to_string(own) + " beyond the optimum " + optimumText + at);
  }
  if (out.status == VN_SOLUTION_STATUS_OPTIMAL && own != optimum.value) {
    out.failures.push_back("said optimal with " + std::to_string(own) + ", the optimum is " + optimumText + at);
  }
  return out;
}

struct Case {
  Engines engines;
  int threads;
};

std::string caseName(const Case& c) { return std::string(nameOf(c.engines)) + "_" + std::to_string(c.threads) + "Threads"; }

void PrintTo(const Case& c, std::ostream* os) { *os << caseName(c); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr long long kModels = 4;
#else
constexpr long long kModels = 24;  // per case
#endif
// The limit a solve is allowed: far beyond the fraction of a second these
// models take to be proven, so that a loaded machine still proves them.
constexpr int kTimeLimit = 60;

}  // namespace optional_tasks

class SoundnessOptionalTasksTest : public ApiTest, public ::testing::WithParamInterface<optional_tasks::Case> {};

// Every claim holds, every model with a schedule gets one, and every model
// is proven (its optimum, or that it has no schedule). With
// VORLAN_PRESENCE_TIME_LIMIT set, the solves have that limit instead and
// the test only checks the claims, printing how many models each case left
// unproven or without a schedule (the family's figures, with
// VORLAN_ORACLE_MODELS models).
TEST_P(SoundnessOptionalTasksTest, EveryClaimHoldsAndEveryModelIsProven) {
  namespace ot = optional_tasks;
  const ot::Case& c = GetParam();
  const long long figureLimit = soundness::environmentCount("VORLAN_PRESENCE_TIME_LIMIT", 0);
  const int timeLimit = figureLimit > 0 ? static_cast<int>(figureLimit) : ot::kTimeLimit;
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed)) + 55555u;
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", ot::kModels);
  std::mt19937 seeds(seed);
  int refuting = 0;
  int shown = 0;
  int feasible = 0;
  int unproven = 0;
  int unscheduled = 0;
  for (long long k = 0; k < models; ++k) {
    const std::uint32_t modelSeed = seeds();
    const ot::Instance in = ot::Draw(modelSeed).instance();
    const ot::Optimum optimum = ot::bruteForce(in);
    const ot::Solved s = ot::solve(in, optimum, c.engines, c.threads, timeLimit);
    feasible += optimum.feasible ? 1 : 0;
    const bool proven = optimum.feasible ? s.status == VN_SOLUTION_STATUS_OPTIMAL
                                         : s.status == VN_SOLUTION_STATUS_INCONSISTENT;
    std::vector<std::string> failures = s.failures;
    if (!proven) ++unproven;
    if (optimum.feasible && !s.scheduled) ++unscheduled;
    if (figureLimit == 0) {
      if (optimum.feasible && !s.scheduled) failures.push_back("no schedule, the optimum being " + std::to_string(optimum.value));
      if (!proven) failures.push_back("not proven within " + std::to_string(timeLimit) + " s");
    }
    if (failures.empty()) continue;
    ++refuting;
    if (++shown > kShownModels) continue;
    std::string text;
    for (const std::string& f : failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << k << " (seed " << modelSeed << "): " << ot::toString(in) << "\n" << text;
  }
  if (figureLimit > 0) {
    std::cout << ot::caseName(c) << ": " << models << " models (" << feasible << " with a schedule), limit " << timeLimit
              << " s: " << refuting << " refuting a claim, " << unproven << " unproven, " << unscheduled
              << " without a schedule" << std::endl;
  }
  EXPECT_EQ(refuting, 0) << "models failing, of " << models;
  if (models < ot::kModels) return;
  EXPECT_GT(feasible, models / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, SoundnessOptionalTasksTest,
    ::testing::Values(optional_tasks::Case{Engines::SchedulingAlone, 1}, optional_tasks::Case{Engines::SchedulingAlone, 4},
                      optional_tasks::Case{Engines::LocalSearchOff, 1}, optional_tasks::Case{Engines::LocalSearchOff, 4},
                      optional_tasks::Case{Engines::Default, 1}, optional_tasks::Case{Engines::Default, 4}),
    [](const ::testing::TestParamInfo<optional_tasks::Case>& info) { return optional_tasks::caseName(info.param); });

}  // namespace soundness_scheduling_test
}  // namespace vorlan::test
