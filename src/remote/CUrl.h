// The address of a solving service or of a proxy.
//
// Seven texts, all empty by default. The parser gives every "http" and
// "https" URL a port ("80" or "443" when the text names none); the text form
// leaves the scheme's default port out again. An IPv6 host is stored, and
// written, without its square brackets.
#pragma once

#include <cstdint>
#include <string>

namespace vorlan {

struct CUrl {
  std::string scheme;    // lower case
  std::string userInfo;  // before "@", without it
  std::string host;      // percent-escapes decoded
  std::string port;      // decimal
  std::string path;      // from the first "/" after the authority
  std::string query;     // after "?", without it
  std::string fragment;  // after "#", without it

  CUrl() = default;
  // parse(text, "http").
  explicit CUrl(const std::string& text);

  // Throws std::invalid_argument "Invalid URL: " + text when the text is no
  // URL or a percent-escape of the host is not two hexadecimal digits, and
  // std::out_of_range with the same message when a "%" ends the host with
  // fewer than two characters after it.
  static CUrl parse(const std::string& text, const std::string& defaultScheme);
  // scheme://host:port, the host between brackets when it holds more than
  // one ":", parsed with the default scheme "http". std::invalid_argument
  // "Invalid URL: " + that text when it does not parse back into that scheme,
  // host and port alone (an empty host, a negative port, a host holding "/",
  // "?", "#" or "@").
  static CUrl fromParts(const std::string& scheme, const std::string& host, std::int32_t port);

  std::string toString() const;

  bool operator==(const CUrl&) const = default;
};

}  // namespace vorlan
