/*
 * Pins the integer version code that the C interface reports.
 */
#include "vorlan/vorlan.h"

#include <gtest/gtest.h>

TEST(EntryPointTest, VersionCode) { EXPECT_EQ(vn_version_code(), 150); }
