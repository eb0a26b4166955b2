// The domain checkpoint: reset, commit and undo over the variables whose
// bounds changed since the last of them.
#include "nonlinear/minlp/search/DomainCheckpoint.h"

#include <gtest/gtest.h>

#include <vector>

#include "nonlinear/factored/model/FactoredDomain.h"

namespace vorlan::domain_checkpoint_test {

// Four float variables in [0, 10].
void fill(FactoredDomain& domain) {
  // Every array needs one entry per variable, since the tests index all of them from 0 to 3.
  domain.lowerBounds.assign(4, 0.0);
  domain.upperBounds.assign(4, 10.0);
  domain.integer.assign(4, false);
  domain.nonzero.assign(4, false);
}

// Variable 1 is tightened twice but listed once, and undo returns it to the [0, 10] held at
// construction, not to the [2, 5] between the two calls.
TEST(DomainCheckpointTest, UndoPutsBackTheChangedVariables) {
  FactoredDomain domain;
  fill(domain);
  DomainCheckpoint checkpoint(domain);
  domain.tighten(1, 2.0, 5.0);
  domain.tighten(3, 1.0, 4.0);
  domain.tighten(1, 3.0, 5.0);
  EXPECT_EQ(checkpoint.changedVariables(), (std::vector<std::uint64_t>{1, 3}));
  // Written directly, not through tighten, so undo has to restore the objective bound whatever the
  // list of changed variables holds; infinity is the domain's initial value.
  domain.objectiveUpperBound = 7.0;
  checkpoint.undo();
  EXPECT_TRUE(checkpoint.changedVariables().empty());
  EXPECT_EQ(domain.lowerBounds, std::vector<double>(4, 0.0));
  EXPECT_EQ(domain.upperBounds, std::vector<double>(4, 10.0));
  EXPECT_EQ(domain.objectiveUpperBound, std::numeric_limits<double>::infinity());
}

TEST(DomainCheckpointTest, CommitKeepsWhatWasDone) {
  FactoredDomain domain;
  fill(domain);
  DomainCheckpoint checkpoint(domain);
  domain.tighten(0, 2.0, 5.0);
  domain.objectiveLowerBound = -3.0;
  checkpoint.commit();
  EXPECT_EQ(checkpoint.lowerBounds[0], 2.0);
  domain.tighten(2, 6.0, 8.0);
  // [2, 5] and [9, 10] do not meet, which clears the consistent flag; undo must set it again along
  // with the bounds.
  domain.tighten(0, 9.0, 10.0);  // empties variable 0
  EXPECT_FALSE(domain.consistent);
  checkpoint.undo();
  EXPECT_TRUE(domain.consistent);
  // Variable 0 returns to the committed [2, 5], not to [0, 10]; variable 2, tightened after the
  // commit, loses its change.
  EXPECT_EQ(domain.lowerBounds, (std::vector<double>{2.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(domain.upperBounds, (std::vector<double>{5.0, 10.0, 10.0, 10.0}));
  EXPECT_EQ(domain.objectiveLowerBound, -3.0);
}

TEST(DomainCheckpointTest, ResetTakesTheWholeDomain) {
  FactoredDomain domain;
  fill(domain);
  DomainCheckpoint checkpoint(domain);
  domain.restrictBounds(2, 1.0, 2.0);  // unseen by the observers
  domain.tighten(1, 4.0, 4.0);
  checkpoint.reset();
  EXPECT_TRUE(checkpoint.changedVariables().empty());
  // If reset had copied only the listed variable 1, this undo would bring back lower bound 0 for
  // variable 2 instead of 1.
  domain.tighten(2, 1.5, 2.0);
  checkpoint.undo();
  EXPECT_EQ(domain.lowerBounds, (std::vector<double>{0.0, 4.0, 1.0, 0.0}));
  EXPECT_EQ(domain.upperBounds, (std::vector<double>{10.0, 4.0, 2.0, 10.0}));
}

TEST(DomainCheckpointTest, DestructionUnregisters) {
  FactoredDomain domain;
  fill(domain);
  {
    DomainCheckpoint checkpoint(domain);
    EXPECT_EQ(domain.callbacks.size(), 1u);
  }
  // The observer must be gone here, or the next tighten would notify a destroyed checkpoint.
  EXPECT_EQ(domain.callbacks.size(), 0u);
  domain.tighten(0, 1.0, 2.0);
  EXPECT_EQ(domain.lowerBounds[0], 1.0);
}

}  // namespace vorlan::domain_checkpoint_test
