#include "remote/ProxyResolvers.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "remote/support/ScopedEnvironment.h"

namespace vorlan {
namespace proxy_resolvers_test {

using remote_test_support::ScopedEnvironment;

ConfigFile configuration(const std::string& text) {
  ConfigFile file;
  file.loadString(text);
  return file;
}

std::vector<std::string> texts(const std::vector<CUrl>& urls) {
  std::vector<std::string> result;
  for (const CUrl& url : urls) result.push_back(url.toString());
  return result;
}

const CUrl kHttpsTarget("https://solver.example:58443");
const CUrl kHttpTarget("http://solver.example:58080");

struct ConfigCase {
  const char* text;
  std::vector<std::string> forHttps;
  std::vector<std::string> forHttp;
};

TEST(ProxyResolversTest, TheConfigurationGivesHttpsProxyFirstAndOnlyToHttpsTargets) {
  const ConfigCase cases[] = {
      {"HTTPS_PROXY = secure:1\nHTTP_PROXY = plain:2\n", {"http://secure:1", "http://plain:2"}, {"http://plain:2"}},
      {"HTTP_PROXY = plain:2\n", {"http://plain:2"}, {"http://plain:2"}},
      {"HTTPS_PROXY = https://secure:1\n", {"https://secure:1"}, {}},
      {"TIMEOUT = 3\n", {}, {}},
      // Only the global section counts.
      {"[DEFAULT_PARAMETERS]\nHTTP_PROXY = plain:2\n", {}, {}},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ConfigFile file = configuration(c.text);
    CConfigFileProxyResolver resolver(file);
    EXPECT_EQ(texts(resolver.resolve(kHttpsTarget)), c.forHttps);
    EXPECT_EQ(texts(resolver.resolve(kHttpTarget)), c.forHttp);
  }
}

TEST(ProxyResolversTest, AConfiguredProxyThatIsNoUrlRaisesInvalidUrl) {
  const ConfigFile file = configuration("HTTP_PROXY = proxy:abc\n");
  CConfigFileProxyResolver resolver(file);
  try {
    (void)resolver.resolve(kHttpTarget);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid URL: proxy:abc");
  }
}

struct EnvCase {
  const char* description;
  std::vector<std::pair<const char*, const char*>> variables;
  std::vector<std::string> forHttps;
  std::vector<std::string> forHttp;
};

TEST(ProxyResolversTest, TheEnvironmentReadsLowerCaseFirstAndAnEmptyValueHidesTheUpperCaseOne) {
  const EnvCase cases[] = {
      {"nothing defined", {}, {}, {}},
      {"lower case", {{"https_proxy", "s:1"}, {"http_proxy", "p:2"}}, {"http://s:1"}, {"http://p:2"}},
      {"upper case", {{"HTTPS_PROXY", "S:1"}, {"HTTP_PROXY", "P:2"}}, {"http://S:1"}, {"http://P:2"}},
      {"lower case wins", {{"http_proxy", "p:2"}, {"HTTP_PROXY", "P:2"}}, {"http://p:2"}, {"http://p:2"}},
      {"empty lower case hides upper case",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "S:1"}, {"http_proxy", "p:2"}},
       {"http://p:2"},
       {"http://p:2"}},
      {"empty everywhere", {{"https_proxy", ""}, {"http_proxy", ""}, {"HTTP_PROXY", "P:2"}}, {}, {}},
      {"https only", {{"https_proxy", "https://s:1"}}, {"https://s:1"}, {}},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.description);
    ScopedEnvironment environment;
    for (const auto& [name, value] : c.variables) environment.set(name, value);
    CEnvProxyResolver resolver;
    EXPECT_EQ(texts(resolver.resolve(kHttpsTarget)), c.forHttps);
    EXPECT_EQ(texts(resolver.resolve(kHttpTarget)), c.forHttp);
  }
}

TEST(ProxyResolversTest, AnEnvironmentProxyThatIsNoUrlRaisesInvalidUrl) {
  ScopedEnvironment environment;
  environment.set("http_proxy", "proxy:abc");
  CEnvProxyResolver resolver;
  try {
    (void)resolver.resolve(kHttpTarget);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid URL: proxy:abc");
  }
}

TEST(ProxyResolversTest, TheSystemResolverFindsNothingOnThisPlatform) {
  ScopedEnvironment environment;
  environment.set("http_proxy", "p:2");
  CSystemProxyResolver resolver;
  EXPECT_TRUE(resolver.resolve(kHttpsTarget).empty());
  EXPECT_TRUE(resolver.resolve(kHttpTarget).empty());
}

struct DiscoveryCase {
  const char* description;
  const char* configuration;
  std::vector<std::pair<const char*, const char*>> variables;
  std::vector<std::string> forHttps;
};

TEST(ProxyResolversTest, DiscoveryTakesTheFirstResolverThatNamesAProxy) {
  const DiscoveryCase cases[] = {
      {"none", "", {}, {}},
      {"configuration before environment",
       "HTTPS_PROXY = c1:1\nHTTP_PROXY = c2:2\n",
       {{"https_proxy", "e1:1"}},
       {"http://c1:1", "http://c2:2"}},
      {"environment when the configuration names none", "TIMEOUT = 1\n", {{"https_proxy", "e1:1"}}, {"http://e1:1"}},
      {"environment when the configuration names none for this target",
       "HTTPS_PROXY = c1:1\n",
       {{"http_proxy", "e2:2"}},
       {"http://c1:1"}},
  };
  for (const DiscoveryCase& c : cases) {
    SCOPED_TRACE(c.description);
    ScopedEnvironment environment;
    for (const auto& [name, value] : c.variables) environment.set(name, value);
    const ConfigFile file = configuration(c.configuration);
    EXPECT_EQ(texts(discoverProxies(file, kHttpsTarget)), c.forHttps);
  }
}

TEST(ProxyResolversTest, DiscoveryForAnHttpTargetSkipsAConfigurationThatOnlyNamesAnHttpsProxy) {
  ScopedEnvironment environment;
  environment.set("http_proxy", "e2:2");
  const ConfigFile file = configuration("HTTPS_PROXY = c1:1\n");
  EXPECT_EQ(texts(discoverProxies(file, kHttpTarget)), std::vector<std::string>{"http://e2:2"});
}

TEST(ProxyResolversTest, DiscoveryStopsAtABadConfiguredProxyEvenWhenTheEnvironmentNamesOne) {
  ScopedEnvironment environment;
  environment.set("http_proxy", "e2:2");
  const ConfigFile file = configuration("HTTP_PROXY = proxy:abc\n");
  try {
    (void)discoverProxies(file, kHttpTarget);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid URL: proxy:abc");
  }
}

}  // namespace proxy_resolvers_test
}  // namespace vorlan
