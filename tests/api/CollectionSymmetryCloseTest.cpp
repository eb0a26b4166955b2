// The classes of interchangeable collections as a host meets them through
// libvorlan.so: closing a model of set or list decisions runs the detection
// while the local search prepares its model, after its own preprocessing,
// first over the sets, then over the lists, and writes its summary on the
// local-search trace channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace collection_symmetry_close_test {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The lines of channel "ls" that the detection writes, in order.
std::vector<std::string> detectionLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    if (line.rfind("<ls...> ", 0) != 0) continue;
    const std::string text = line.substr(8);
    if ((text.rfind("--- Detecting ", 0) == 0 && endsWith(text, " symmetries ---")) ||
        text.rfind("Reached iterations limit (", 0) == 0 || text.find("-set class") != std::string::npos ||
        text.find("-list class") != std::string::npos) {
      lines.push_back(text);
    }
  }
  return lines;
}

struct Pair {
  VnOperator collection;  // VN_OPERATOR_SET or VN_OPERATOR_LIST
  VnOperator relation;    // VN_OPERATOR_SUM or VN_OPERATOR_LT, between the two reads
};

struct CloseCase {
  const char* label;
  std::vector<Pair> pairs;
  int lsVerbosity;
  bool enabled;
  int explorationLimit;
  std::vector<std::string> lines;
};

class CollectionSymmetryCloseTest : public ApiTest {
protected:
  // count(s) of a new set over 0..4, or l[0] of a new list over 0..4 (a
  // list read by its count only would become a set).
  static int read(VnOptimizer* m, VnOperator collection) {
    const int c = vn_create_expression_1(m, collection, vn_create_int_constant(m, 5));
    if (collection == VN_OPERATOR_SET) return vn_create_expression_1(m, VN_OPERATOR_COUNT, c);
    return vn_create_expression_2(m, VN_OPERATOR_AT, c, vn_create_int_constant(m, 0));
  }
};

// Pairs of collections over 0..4, each collection read once. A pair's
// reads are either summed, the sum at most 7, or related by a
// required lt; the objective maximises the sum of every read.
TEST_F(CollectionSymmetryCloseTest, CloseWritesTheClassesOfTheCollections) {
  const std::string setHeader = "--- Detecting sets symmetries ---";
  const std::string listHeader = "--- Detecting lists symmetries ---";
  const std::string setPair = "1\t2-set class (sets are pairwise symmetric)";
  const std::vector<CloseCase> cases = {
      {"two sets under one sum", {{VN_OPERATOR_SET, VN_OPERATOR_SUM}}, 2, true, 7000000, {setHeader, setPair}},
      {"two sets under one lt", {{VN_OPERATOR_SET, VN_OPERATOR_LT}}, 2, true, 7000000,
       {setHeader, "2\t1-set classes (no symmetry between sets)"}},
      {"sets, then lists", {{VN_OPERATOR_LIST, VN_OPERATOR_SUM}, {VN_OPERATOR_SET, VN_OPERATOR_SUM}}, 2, true, 7000000,
       {setHeader, setPair, listHeader, "1\t2-list class (lists are pairwise symmetric)"}},
      {"limit 1", {{VN_OPERATOR_SET, VN_OPERATOR_SUM}}, 2, true, 1,
       {setHeader, "Reached iterations limit (3/1) -- symmetries may not be detected",
        "2\t1-set classes (no symmetry between sets)"}},
      {"verbosity 1", {{VN_OPERATOR_SET, VN_OPERATOR_SUM}}, 1, true, 7000000, {}},
      {"disabled", {{VN_OPERATOR_SET, VN_OPERATOR_SUM}}, 2, false, 7000000, {}},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.label);
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    VnAttributes* params = vn_params(m);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "preprocessingVerbosity", 2);
    vn_attrs_set_int(params, "lsVerbosity", c.lsVerbosity);
    vn_attrs_set_int(params, "collectionSymmetriesDetectionEnabled", c.enabled ? 1 : 0);
    vn_attrs_set_int(params, "collectionSymmetriesDetectionExplorationLimit", c.explorationLimit);
    std::string log;
    vn_set_log_writer(m, appendToStringLog, &log, 0);
    std::vector<int> counts;
    for (const Pair& p : c.pairs) {
      const int ca = read(m, p.collection);
      const int cb = read(m, p.collection);
      const int related = vn_create_expression_2(m, p.relation, ca, cb);
      if (p.relation == VN_OPERATOR_SUM) {
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, related, vn_create_int_constant(m, 7)));
      } else {
        vn_add_constraint(m, related);
      }
      counts.push_back(ca);
      counts.push_back(cb);
    }
    vn_add_objective(m, vn_create_expression_n(m, VN_OPERATOR_SUM, counts.data(), static_cast<int>(counts.size())),
                     VN_OBJECTIVE_MAXIMIZE);
    vn_close(m);
    expectNoError();
    EXPECT_EQ(detectionLines(log), c.lines) << log;
    // The detection works on the graph the local search's own list left.
    if (!c.lines.empty()) {
      EXPECT_LT(log.find("Run LS preprocessing"), log.find(c.lines.front())) << log;
    }
  }
}

}  // namespace collection_symmetry_close_test
}  // namespace vorlan::test
