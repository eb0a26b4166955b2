/*
 * Checks how the model stores what its factories make and how constraints are registered with it.
 * Constants and list transition parts become owned objects, found again by their id, without
 * entering the constraint list. Constraints are created first and then added explicitly; the
 * specialised add calls record them in the general list and also in a list of their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/disjunctive/SListTransition.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// A constraint that does nothing, to be registered.
class ModelConstantsTestCt final : public SConstraint {
 public:
  using SConstraint::SConstraint;
  int classCode() const override { return 1; }
  std::string print(bool) const override { return "ct"; }
};

TEST(SModelConstantsFactories, ObjectsGetIdsAndStayOutOfConstraints) {
  SModel model;
  const std::size_t constraintsBefore = model.constraints.size();
  std::vector<SObject*> made;
  made.push_back(model.createConstantArray({3, 1, 2}));
  made.push_back(model.createConstantArrayDouble({0.5}));
  // The remaining factories follow the same pattern; the position in the vector matters below,
  // where indexes 0 and 4 are checked for their category.
  made.push_back(model.createConstantFunction({{{0, 2}, {4, 0}}}));
  made.push_back(model.createConstantPiecewise({0.0, 1.0}, {0.0, 1.0}));
  auto* constant = static_cast<SListTransitionConstant*>(model.createListTransitionConstant({1, nullptr, nullptr, nullptr}));
  made.push_back(constant);
  made.push_back(model.createListTransitionIif(constant, constant, constant));
  made.push_back(model.createListTransitionAnd({constant}));
  made.push_back(model.createListTransitionOr({constant}));
  for (SObject* object : made) {
    // The id doubles as the index into objects, so it must be in range before it is used to look
    // the object up.
    ASSERT_LT(object->id, model.objects.size());
    EXPECT_EQ(model.objects[object->id].get(), object);
  }
  EXPECT_EQ(model.constraints.size(), constraintsBefore);
  EXPECT_EQ(made[0]->category(), SCategory::Constant);
  EXPECT_EQ(made[4]->category(), SCategory::ListTransitionPart);
  // The inputs are copies.
  std::vector<std::int64_t> values{5, 6};
  SConstantArray<long long>* a = model.createConstantArray(values);
  // Changing the source afterwards must not reach the array, which still holds 5.
  values[0] = 9;
  EXPECT_EQ(a->at(0), 5);
  std::vector<SListTransition*> children{constant};
  auto* conj = static_cast<SListTransitionAnd*>(model.createListTransitionAnd(children));
  children.clear();
  EXPECT_EQ(conj->children.size(), 1u);
}

TEST(SModelConstantsRegistration, ListsReceiveTheConstraints) {
  SModel model;
  // Counting from the current size keeps the test independent of constraints a new model may
  // already hold.
  const std::size_t base = model.constraints.size();
  auto* plain = model.create<ModelConstantsTestCt>();
  auto* alternative = model.create<ModelConstantsTestCt>();
  auto* transition = model.create<ModelConstantsTestCt>();
  auto* state = model.create<ModelConstantsTestCt>();
  model.addConstraint(plain);
  model.addAlternative(alternative);
  model.addListTransitionConstraint(transition);
  model.addStateConstraint(state);
  // Asserted first, because the indexed reads below would run past the end otherwise.
  ASSERT_EQ(model.constraints.size(), base + 4);
  EXPECT_EQ(model.constraints[base], plain);
  EXPECT_EQ(model.constraints[base + 1], alternative);
  EXPECT_EQ(model.constraints[base + 2], transition);
  EXPECT_EQ(model.constraints[base + 3], state);
  // Comparing whole vectors also shows that no constraint landed in a neighbouring list.
  EXPECT_EQ(model.alternatives, (std::vector<SConstraint*>{alternative}));
  EXPECT_EQ(model.listTransitions, (std::vector<SConstraint*>{transition}));
  EXPECT_EQ(model.states, (std::vector<SConstraint*>{state}));
}

}  // namespace vorlan
