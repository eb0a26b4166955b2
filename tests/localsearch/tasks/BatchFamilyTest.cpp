/*
 * Checks how batch families are detected from the length and release tables kept in a rules
 * network, and how their members answer queries. A model supplies the windows, task sets and
 * collection family; the factories of a case are kept in the network, and the scheduling fields
 * are then built over both. The tests compare the families and the text report with the expected
 * ones, look members up by their set, and compare the largest bound over a set with a direct
 * computation.
 */
#include "localsearch/tasks/BatchFamily.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/KernelModelWriter.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RuleFactory.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace batch_family_test {

constexpr std::uint8_t kI = KernelDag::kIntegerType;

// Two batches: windows w0, w1 (integer stand-ins for the intervals, reached
// through an array), their task sets s0, s1 over 4 tasks and the
// collection family of the sets; a third set outside every batch.
class Model : public testing_kernel_model::KernelModelWriter {
public:
  Model() {
    for (int b = 0; b < 2; ++b) sets.push_back(set(4));
    outside = set(4);
    for (int b = 0; b < 2; ++b) windows.push_back(add(kind::kInteger, kI, {}, {}, 0, 0, 50));
    // The array and the collection family keep the same order, because a batch is matched by
    // position: windows[0] goes with sets[0].
    windowArray = array(windows);
    family = add(kind::kCollectionFamily, kI, sets);
    b_.objectives = {add(kind::kInteger, kI, {}, {}, 0, 0, 10)};
    b_.objectiveDirections = {0};
    kernel = finish();
  }
  NodeIndex set(std::uint32_t n) {
    auto s = std::make_unique<NodeSetStructure>();
    // The structure must name its own node, and the next node added takes the current number of
    // rows as its index, so this is read before add.
    s->node = static_cast<NodeIndex>(b_.kinds.size());
    s->domainSize = n;
    s->minSize = 0;
    s->maxSize = n;
    return add(kind::kSet, kI, {}, {}, 0, 0, 0, std::move(s));
  }

  std::vector<NodeIndex> sets;
  NodeIndex outside = 0;
  std::vector<NodeIndex> windows;
  NodeIndex windowArray = 0;
  NodeIndex family = 0;
  std::unique_ptr<KernelDag> kernel;
};

// Which factory the rules network keeps.
enum class Factory { Length, Release, EndRelease };

struct FactorySpec {
  Factory factory;
  std::int32_t comparison;
  BatchTable values;
};

std::unique_ptr<RuleAtFactoryBase> makeFactory(const Model& m, const FactorySpec& spec) {
  std::unique_ptr<RuleAtFactoryBase> f;
  if (spec.factory == Factory::Length) {
    f = std::make_unique<RuleAtFactory<RuleLengthAt>>();
    f->endPointKind = kind::kLength;
  } else {
    // Start and end bounds come from the same factory class and endPointKind alone tells them
    // apart; the cases below expect a family from the start form but none from the end form.
    f = std::make_unique<RuleAtFactory<RuleEndPointAt>>();
    f->endPointKind = spec.factory == Factory::Release ? kind::kStart : kind::kEnd;
  }
  f->intervalArray = m.windowArray;
  f->family = m.family;
  f->values = spec.values;
  f->comparisonType = spec.comparison;
  return f;
}

// The rules network of the model with the given factories kept, and the
// scheduling fields detected over it.
struct Detection {
  Detection(const Model& m, const std::vector<FactorySpec>& specs)
      : parameters(testing_rules::defaultParameters()), rules(*m.kernel, parameters, DetectedRules{}) {
    for (const FactorySpec& spec : specs) rules.keepFactory(makeFactory(m, spec));
    // Built after the factories are kept, since detection reads them from the rules network. The
    // Model must outlive this object, because the network is built on its kernel.
    fields = std::make_unique<SchedulingFixedFields>(*m.kernel, rules);
  }
  RulesNetworkParameters parameters;
  RulesNetworkFixedFields rules;
  std::unique_ptr<SchedulingFixedFields> fields;
};

constexpr std::int32_t kGeq = RuleAtFactoryBase::kGeq;
constexpr std::int32_t kLeq = RuleAtFactoryBase::kLeq;
constexpr std::int32_t kEq = RuleAtFactoryBase::kEq;
const BatchTable kLengths = {{0, 3}, {2, 5}};
const BatchTable kReleases = {{1, 4}, {2, 7}};

struct DetectionCase {
  const char* name;
  std::vector<FactorySpec> factories;
  // Per batch family: its kind.
  std::vector<std::int32_t> kinds;
  // The report lines after the two counts. A kind that no family has gets no line, so a case
  // without families expects an empty tail.
  const char* reportTail;
};

// A length table and a release table over the same batches merge into one kBatchAll family in
// either order. A second length table finds that place taken and opens another family over the
// same two windows. One negative length rejects the whole table, even though its task 0 has a
// valid bound of 3.
const DetectionCase kDetectionCases[] = {
    {"lengths only", {{Factory::Length, kGeq, kLengths}}, {kBatchLength}, " * batch_family_length = 1\n"},
    {"equal lengths", {{Factory::Length, kEq, kLengths}}, {kBatchLength}, " * batch_family_length = 1\n"},
    {"releases only", {{Factory::Release, kGeq, kReleases}}, {kBatchMaxRelease}, " * batch_family_max_release = 1\n"},
    {"both, one family", {{Factory::Length, kGeq, kLengths}, {Factory::Release, kGeq, kReleases}}, {kBatchAll},
     " * batch_family_all = 1\n"},
    {"both, release first", {{Factory::Release, kGeq, kReleases}, {Factory::Length, kGeq, kLengths}}, {kBatchAll},
     " * batch_family_all = 1\n"},
    {"an empty length table leaves the releases alone",
     {{Factory::Length, kGeq, {}}, {Factory::Release, kGeq, kReleases}},
     {kBatchMaxRelease},
     " * batch_family_max_release = 1\n"},
    {"a second length table starts a second family",
     {{Factory::Length, kGeq, kLengths}, {Factory::Length, kGeq, kLengths}},
     {kBatchLength, kBatchLength},
     " * batch_family_length = 2\n"},
    {"upper bounds on lengths are no batch", {{Factory::Length, kLeq, kLengths}}, {}, ""},
    {"a negative length is no batch", {{Factory::Length, kGeq, {{0, 3}, {1, -1}}}}, {}, ""},
    {"bounds on the ends are no batch", {{Factory::EndRelease, kGeq, kReleases}}, {}, ""},
};

TEST(BatchFamilyTest, TheAtFactoriesOverOneSetOfBatchesMakeOneFamily) {
  const Model m;
  for (const DetectionCase& c : kDetectionCases) {
    SCOPED_TRACE(c.name);
    const Detection d(m, c.factories);
    const SchedulingFixedFields& fields = *d.fields;
    ASSERT_EQ(fields.batchFamilies().size(), c.kinds.size());
    for (std::size_t f = 0; f < c.kinds.size(); ++f) {
      const BatchFamily& family = *fields.batchFamilies()[f];
      EXPECT_EQ(family.kind(), c.kinds[f]);
      ASSERT_EQ(family.members().size(), 2u);
      for (std::size_t b = 0; b < 2; ++b) {
        EXPECT_EQ(family.members()[b]->intervalNode(), m.windows[b]);
        EXPECT_EQ(family.members()[b]->setNode(), m.sets[b]);
        EXPECT_EQ(&family.members()[b]->family(), &family);
        // The map gives positions in members(), so the first set maps to {0} and the second to
        // {1}.
        EXPECT_EQ(family.membersBySet().at(m.sets[b]), (std::vector<std::int32_t>{static_cast<std::int32_t>(b)}));
      }
      EXPECT_EQ(fields.batchFamiliesOfKind(c.kinds[f]).size(),
                static_cast<std::size_t>(std::count(c.kinds.begin(), c.kinds.end(), c.kinds[f])));
    }
    const std::string report = fields.report();
    const std::string head =
        "[SchedulingFixedFields]\n- Nb taskFamilies detected: 0\n- Nb batchFamilies detected: " +
        std::to_string(c.kinds.size()) + "\n";
    EXPECT_EQ(report, head + c.reportTail);
  }
}

TEST(BatchFamilyTest, ABatchMemberIsFoundByItsSetOnly) {
  const Model m;
  // Both tables fall into one family, so each set has a single holder; two length tables would
  // give it two.
  const Detection d(m, {{Factory::Length, kGeq, kLengths}, {Factory::Release, kGeq, kReleases}});
  RandomGenerator random(3);
  for (std::size_t b = 0; b < 2; ++b) {
    const BatchMember* member = d.fields->randomBatchMemberOf(m.sets[b], random);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->intervalNode(), m.windows[b]);
  }
  EXPECT_EQ(d.fields->randomBatchMemberOf(m.outside, random), nullptr);
  EXPECT_EQ(d.fields->randomBatchMemberOf(m.windows[0], random), nullptr);
  // A single holder draws nothing.
  EXPECT_EQ(random.state(), RandomGenerator(3).state());
}

// The largest bound over a set's tentative and committed contents, against
// a recomputation over every subset of the four tasks.
TEST(BatchFamilyTest, MaxOverContentIsTheLargestBoundOfTheTasksInTheSet) {
  const Model m;
  const Detection d(m, {{Factory::Length, kGeq, kLengths}});
  const BatchMember& member = *d.fields->batchFamilies()[0]->members()[0];
  Dag dag(*m.kernel, nullptr, DagSettings{});
  // This table differs from the detected one, so the result has to come from the argument: task 3
  // has a bound only here, and task 1 has none.
  const BatchTable table = {{0, 3}, {2, 5}, {3, 1}};
  std::uint32_t committedMask = 0;
  for (std::uint32_t mask = 0; mask < 16; ++mask) {
    // Every task is added or removed on each round, so the tentative set equals mask whatever the
    // round before left. Some edits ask for what already holds, hence the ignored results.
    for (std::uint32_t v = 0; v < 4; ++v) {
      if ((mask >> v) & 1u) {
        (void)dag.addSetElement(m.sets[0], v);
      } else {
        (void)dag.removeSetElement(m.sets[0], v);
      }
    }
    // x is the floor of the result. For mask 5, tasks 0 and 2, x = 2 gives max(2, 3, 5) = 5 and x
    // = 6 stays 6. For mask 8, task 3 alone with bound 1, x = 0 gives 1 and x = 2 stays 2.
    for (const double x : {0.0, 2.0, 6.0}) {
      double tentative = x;
      double committed = x;
      for (const auto& [value, bound] : table) {
        if ((mask >> value) & 1u) tentative = std::max(tentative, bound);
        if ((committedMask >> value) & 1u) committed = std::max(committed, bound);
      }
      EXPECT_EQ(member.maxOverContent(dag, table, x), tentative) << "set mask " << mask << ", x " << x;
      EXPECT_EQ(member.maxOverCommittedContent(dag, table, x), committed)
          << "committed mask " << committedMask << ", x " << x;
    }
    // Commits come after the checks, at masks 0, 5, 10 and 15, so the two contents differ in
    // between: at mask 7 the tentative set holds tasks 0, 1 and 2, the committed one only 0 and 2.
    if (mask % 5 == 0) {
      dag.commit();
      committedMask = mask;
    }
  }
}

}  // namespace batch_family_test
}  // namespace vorlan
