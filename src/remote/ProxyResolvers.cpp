/*
 * Reads each proxy source into a list of URLs and stops at the first source whose list is not
 * empty. The target's scheme decides whether the HTTPS entries count; its host and port play no
 * part. An exception over a malformed proxy text leaves discoverProxies() at once, so the sources
 * after it are not tried.
 */
#include "remote/ProxyResolvers.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace vorlan {

namespace {

// The value of the variable `lowerName`, or of its upper-case spelling when
// the lower-case one is not defined; empty when neither is.
std::string proxyVariable(const std::string& lowerName, const std::string& upperName) {
  const char* value = std::getenv(lowerName.c_str());
  if (value == nullptr) value = std::getenv(upperName.c_str());
  return value != nullptr ? value : "";
}

}  // namespace

std::vector<CUrl> CConfigFileProxyResolver::resolve(const CUrl& target) {
  const ConfigSection& global = configuration_.globalSection();
  std::vector<CUrl> proxies;
  if (target.scheme == "https" && global.hasProperty("HTTPS_PROXY")) {
    proxies.emplace_back(global.getString("HTTPS_PROXY"));
  }
  if (global.hasProperty("HTTP_PROXY")) proxies.emplace_back(global.getString("HTTP_PROXY"));
  return proxies;
}

std::vector<CUrl> CEnvProxyResolver::resolve(const CUrl& target) {
  if (target.scheme == "https") {
    const std::string secure = proxyVariable("https_proxy", "HTTPS_PROXY");
    // An empty value does not end the search: with https_proxy defined but empty and http_proxy
    // set, an "https" target gets the proxy of http_proxy.
    if (!secure.empty()) return {CUrl(secure)};
  }
  const std::string plain = proxyVariable("http_proxy", "HTTP_PROXY");
  if (!plain.empty()) return {CUrl(plain)};
  return {};
}

std::vector<CUrl> CSystemProxyResolver::resolve(const CUrl& /*target*/) { return {}; }

std::vector<CUrl> discoverProxies(const ConfigFile& configuration, const CUrl& target) {
  // The resolvers live only for this call, so the reference the first one keeps cannot outlast the
  // configuration.
  std::unique_ptr<CProxyResolver> resolvers[] = {
      std::make_unique<CConfigFileProxyResolver>(configuration),
      std::make_unique<CEnvProxyResolver>(),
      std::make_unique<CSystemProxyResolver>(),
  };
  for (const std::unique_ptr<CProxyResolver>& resolver : resolvers) {
    std::vector<CUrl> proxies = resolver->resolve(target);
    if (!proxies.empty()) return proxies;
  }
  return {};
}

}  // namespace vorlan
