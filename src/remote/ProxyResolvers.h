// Finding the HTTP proxy between this machine and a solving service.
//
// Three resolvers are asked in a fixed order: the configuration, the
// environment, the operating system's proxy settings. The first one that
// names a proxy wins and the later ones are not asked.
#pragma once

#include <vector>

#include "core/ConfigFile.h"
#include "remote/CUrl.h"

namespace vorlan {

class CProxyResolver {
public:
  virtual ~CProxyResolver() = default;
  // The proxies for reaching `target`, the one to use first; empty when
  // none. A proxy text that is no URL raises std::invalid_argument
  // "Invalid URL: " + text.
  virtual std::vector<CUrl> resolve(const CUrl& target) = 0;
};

// The global section's HTTPS_PROXY (for an "https" target only) and then
// HTTP_PROXY: an "https" target may get both, HTTPS_PROXY's first.
// Invariant: the configuration outlives the resolver.
class CConfigFileProxyResolver final : public CProxyResolver {
public:
  explicit CConfigFileProxyResolver(const ConfigFile& configuration) : configuration_(configuration) {}
  std::vector<CUrl> resolve(const CUrl& target) override;

private:
  const ConfigFile& configuration_;
};

// The variables https_proxy (for an "https" target only) and http_proxy,
// each looked up in lower case first and in upper case only when the lower
// case one is not defined: a defined but empty lower-case variable hides the
// upper-case one. The first non-empty value gives the one proxy.
class CEnvProxyResolver final : public CProxyResolver {
public:
  std::vector<CUrl> resolve(const CUrl& target) override;
};

// The operating system's per-user proxy settings. Linux has no such
// settings (desktop environments keep their own, and export them to the
// environment), so this resolver finds nothing there.
class CSystemProxyResolver final : public CProxyResolver {
public:
  std::vector<CUrl> resolve(const CUrl& target) override;
};

// Asks the configuration, the environment and the system resolvers in that
// order for proxies to `target` and returns the first non-empty list.
std::vector<CUrl> discoverProxies(const ConfigFile& configuration, const CUrl& target);

}  // namespace vorlan
