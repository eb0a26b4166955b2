// The transport's own error codes: refusals of an HTTP proxy and the loss of
// a connection that stopped answering. They travel as Boost.System error
// codes of the category "CloudError", beside the codes of Asio, Beast and
// OpenSSL, and the websocket client turns every one of them into a
// CloudError whose text is the code's message.
#pragma once

#include <cstdint>

#include <boost/system/error_code.hpp>

namespace vorlan {

enum class CloudErrc : std::int32_t {
  success = 0,
  connectionTimeout = 1,
  maxSessionDuration = 2,
  proxyRefused = 3,
  notAProxy = 4,
  proxyAuthenticationRequired = 5,
  proxyUnauthorized = 6,
  proxyForbidden = 7,
  proxyCannotReachHost = 8,
};

namespace detail {

// Values are their own conditions; any value but 0 is a failure, and values
// outside the table read "Unknown".
class CloudErrcCategory final : public boost::system::error_category {
public:
  const char* name() const noexcept override;
  std::string message(int value) const override;
};

}  // namespace detail

// The one category object of the program: made at first use, never
// destroyed, so codes stay valid in handlers that run at exit.
const boost::system::error_category& cloudErrcCategory();

boost::system::error_code makeErrorCode(CloudErrc value);

}  // namespace vorlan
