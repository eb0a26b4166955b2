/*
 * Checks that the error types keep their message and payload, also when copied.
 */
#include "core/Errors.h"

#include <gtest/gtest.h>

namespace vorlan {
namespace errors_test {

TEST(ErrorsTest, MessagesAndPayloads) {
  EXPECT_STREQ(ApiError("Argument optimizer cannot be null.").what(), "Argument optimizer cannot be null.");
  BuilderError original("The operator 99 is not recognized");
  BuilderError copy(original);
  EXPECT_STREQ(copy.what(), "The operator 99 is not recognized");
  // Without an explicit code, CloudError reports 8.
  EXPECT_EQ(CloudError("down").code(), 8);
  EXPECT_EQ(CloudError("quota", 42).code(), 42);
  int token = 0;
  InterruptionError e("stop now", &token);
  InterruptionError e2(e);
  EXPECT_STREQ(e2.what(), "stop now");
  // The copy carries the same pointer, not a copy of token.
  EXPECT_EQ(e2.data(), &token);
}

}  // namespace
}  // namespace vorlan
