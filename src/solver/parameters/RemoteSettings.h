// What the remote solver needs to reach the solving service.
//
// The access key and the secret are the user's credentials: they are written
// into the session-creation call and nowhere else. Nothing in this header
// formats them for a log, and code that prints settings must leave them out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vorlan {

// A service or proxy address. `text` is the form shown to the user and handed
// to the transport, which parses it when it connects.
struct RemoteAddress {
  std::string text;
};

// The 64-bit access key, kept as its two 32-bit halves. Unset when both are 0.
struct AccessKey {
  std::uint32_t high = 0;
  std::uint32_t low = 0;

  bool isSet() const noexcept { return high != 0 || low != 0; }
  // The form sent as "cloudKey": 16 lower-case hexadecimal digits, high half
  // first. The service parses the same form.
  std::string text() const {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%08x%08x", static_cast<unsigned>(high), static_cast<unsigned>(low));
    return buffer;
  }
};

struct RemoteSettings {
  RemoteAddress endpoint;
  AccessKey key;
  std::string secret;                  // may be empty
  std::vector<RemoteAddress> proxies;  // the first one is used
  std::int32_t timeout = 0;            // handed to the transport as it is
  bool useQueue = false;
  std::int32_t queueMaxSize = 0;
  std::int32_t queueMaxWaitingDuration = 0;
};

}  // namespace vorlan
