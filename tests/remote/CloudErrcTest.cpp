/*
 * Pins the texts, numbers and category of the cloud error codes. The message table goes through
 * the category with plain integers, and the other test builds codes with makeErrorCode and
 * compares them as error_code values. The numbers are separate from CloudError::code(), which the
 * websocket tests find to be 8 even for a timeout, whose value here is 1.
 */
#include "remote/CloudErrc.h"

#include <string>

#include <gtest/gtest.h>

namespace vorlan {
namespace cloud_errc_test {

struct MessageCase {
  int value;
  const char* message;
};

// Values 5 and 6 share one text. Numbers outside the listed range, on either side, give "Unknown"
// instead of failing.
TEST(CloudErrcTest, EveryValueHasItsMessageAndUnknownValuesReadUnknown) {
  const MessageCase cases[] = {
      {0, "Operation successful"},
      {1, "The connection with the remote server has been lost (timeout)"},
      {2, "Max session duration reached."},
      {3, "The proxy did not respond favarably to the request for an unknown reason. Please check with your "
          "administrator that the proxy is correctly configured and that the remote host is up."},
      {4, "The HTTP server does not appear to be a proxy. Please check with your system administrator that the "
          "proxy supports the CONNECT method."},
      {5, "The proxy requires an authentication but authentication is not actually supported by Vorlan."},
      {6, "The proxy requires an authentication but authentication is not actually supported by Vorlan."},
      {7, "The proxy did not respond favorably to the request. Please check with your system administrator that "
          "the proxy supports the CONNECT method and that it allows data forwarding on the requested TCP port (by "
          "default most of them only authorize requests forwarding on ports 80 and 443)."},
      {8, "The proxy failed to connect to the remote host."},
      {9, "Unknown"},
      {-1, "Unknown"},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(cloudErrcCategory().message(c.value), c.message) << "value " << c.value;
  }
}

TEST(CloudErrcTest, CodesBelongToOneCategoryAndOnlyZeroIsSuccess) {
  EXPECT_STREQ(cloudErrcCategory().name(), "CloudError");
  // Boost compares categories by address by default, so there has to be one object; a second one
  // would make equal codes differ.
  EXPECT_EQ(&cloudErrcCategory(), &cloudErrcCategory());
  const boost::system::error_code timeout = makeErrorCode(CloudErrc::connectionTimeout);
  EXPECT_EQ(timeout.value(), 1);
  EXPECT_EQ(&timeout.category(), &cloudErrcCategory());
  EXPECT_TRUE(timeout.failed());
  EXPECT_EQ(timeout.message(), "The connection with the remote server has been lost (timeout)");
  EXPECT_FALSE(makeErrorCode(CloudErrc::success).failed());
  // Each value is its own condition in this category only.
  EXPECT_EQ(timeout, makeErrorCode(CloudErrc::connectionTimeout));
  // The same number 1 under another category is another error.
  EXPECT_NE(timeout, boost::system::error_code(1, boost::system::generic_category()));
}

}  // namespace cloud_errc_test
}  // namespace vorlan
