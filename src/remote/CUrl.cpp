#include "remote/CUrl.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <stdexcept>

namespace vorlan {

namespace {

const std::regex& urlPattern() {
  static const std::regex pattern(
      R"(^\s*(http:\/\/|https:\/\/)?(([^/?#@\[\]]+)@)?([^:/?#@\[\]]+|\[[^/?#@\[\]]+\])(?::([0-9]*))?(\/[^?#]*)?(\?([^#]*))?(#(.*))?\s*$)",
      std::regex::ECMAScript | std::regex::icase);
  return pattern;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decodeHost(const std::string& host, const std::string& text) {
  std::string decoded;
  decoded.reserve(host.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] != '%') {
      decoded.push_back(host[i]);
      continue;
    }
    if (i + 2 >= host.size()) {
      throw std::out_of_range("Invalid URL: " + text);
    }
    const int high = hexDigit(host[i + 1]);
    const int low = hexDigit(host[i + 2]);
    // Anything but two hexadecimal digits would make up a byte the text
    // never named.
    if (high < 0 || low < 0) throw std::invalid_argument("Invalid URL: " + text);
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return decoded;
}

std::string defaultPort(const std::string& scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  return {};
}

}  // namespace

CUrl::CUrl(const std::string& text) : CUrl(parse(text, "http")) {}

CUrl CUrl::parse(const std::string& text, const std::string& defaultScheme) {
  std::smatch match;
  if (!std::regex_match(text, match, urlPattern())) throw std::invalid_argument("Invalid URL: " + text);
  CUrl url;
  url.userInfo = match[3].str();
  url.path = match[6].str();
  url.query = match[8].str();
  url.fragment = match[10].str();
  if (match[1].matched) {
    const std::string prefix = lowerCase(match[1].str());
    url.scheme = prefix.substr(0, prefix.size() - 3);  // without "://"
  } else {
    url.scheme = lowerCase(defaultScheme);
  }
  std::string host = match[4].str();
  if (!host.empty() && host.front() == '[') {
    host.erase(0, 1);
    if (!host.empty()) host.pop_back();
  }
  url.host = decodeHost(host, text);
  url.port = match[5].length() > 0 ? match[5].str() : defaultPort(url.scheme);
  return url;
}

CUrl CUrl::fromParts(const std::string& scheme, const std::string& host, std::int32_t port) {
  const bool bracketed = std::count(host.begin(), host.end(), ':') > 1;
  const std::string text = scheme + (bracketed ? "://[" + host + "]:" : "://" + host + ":") + std::to_string(port);
  CUrl url = parse(text, "http");
  // The pattern also reads some texts that are not scheme, host and port:
  // an empty host or a negative port makes "http" the host and the rest a
  // path, a "/" or "@" in the host moves part of it elsewhere. Such a URL
  // would name another address than the one asked for.
  if (!url.userInfo.empty() || !url.path.empty() || !url.query.empty() || !url.fragment.empty() ||
      url.port != std::to_string(port)) {
    throw std::invalid_argument("Invalid URL: " + text);
  }
  return url;
}

std::string CUrl::toString() const {
  std::string text;
  if (!scheme.empty()) text += scheme + "://";
  if (!userInfo.empty()) text += userInfo + "@";
  text += host;
  if (!port.empty() && port != defaultPort(scheme)) text += ":" + port;
  text += path;
  if (!query.empty()) text += "?" + query;
  if (!fragment.empty()) text += "#" + fragment;
  return text;
}

}  // namespace vorlan
