/*
 * Pairs CloudErrc values with a Boost.System category, so that proxy refusals and lost connections
 * travel as ordinary error codes. makeErrorCode stores the number and a reference to the category;
 * asking the code for its message comes back to the category, which picks the text by number.
 */
#include "remote/CloudErrc.h"

#include <string>

namespace vorlan {

namespace detail {

const char* CloudErrcCategory::name() const noexcept { return "CloudError"; }

std::string CloudErrcCategory::message(int value) const {
  // The enum has a fixed underlying type, so the cast is defined for values outside the table too.
  // With no default case, such a value, say 9, leaves the switch and reads "Unknown".
  switch (static_cast<CloudErrc>(value)) {
    case CloudErrc::success:
      return "Operation successful";
    case CloudErrc::connectionTimeout:
      return "The connection with the remote server has been lost (timeout)";
    case CloudErrc::maxSessionDuration:
      return "Max session duration reached.";
    case CloudErrc::proxyRefused:
      return "The proxy did not respond favarably to the request for an unknown reason. Please check with your "
             "administrator that the proxy is correctly configured and that the remote host is up.";
    case CloudErrc::notAProxy:
      return "The HTTP server does not appear to be a proxy. Please check with your system administrator that the "
             "proxy supports the CONNECT method.";
    case CloudErrc::proxyAuthenticationRequired:
    case CloudErrc::proxyUnauthorized:
      return "The proxy requires an authentication but authentication is not actually supported by Vorlan.";
    case CloudErrc::proxyForbidden:
      return "The proxy did not respond favorably to the request. Please check with your system administrator "
             "that the proxy supports the CONNECT method and that it allows data forwarding on the requested TCP "
             "port (by default most of them only authorize requests forwarding on ports 80 and 443).";
    case CloudErrc::proxyCannotReachHost:
      return "The proxy failed to connect to the remote host.";
  }
  return "Unknown";
}

}  // namespace detail

// Boost compares categories that have no id by address, so codes match only while they share this
// one object.
const boost::system::error_category& cloudErrcCategory() {
  static const detail::CloudErrcCategory* const category = new detail::CloudErrcCategory();
  return *category;
}

boost::system::error_code makeErrorCode(CloudErrc value) {
  return {static_cast<int>(value), cloudErrcCategory()};
}

}  // namespace vorlan
