/*
 * Checks how configuration text and environment variables become the settings for remote solving.
 * readCloudSettings takes one of two modes, a service reached with an access key and secret or a
 * server given by host, and yields the URL, credentials, queue limits and proxies; remoteSettings
 * then turns these into the texts handed to the transport. Because proxy discovery also reads the
 * environment, tests that read settings create a ScopedEnvironment first, and table tests create
 * one for each row. Failure tests compare full messages, which fixes both the wording and the
 * order in which properties are checked.
 */
#include "remote/CloudSettings.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "remote/support/ScopedEnvironment.h"

namespace vorlan {
namespace cloud_settings_test {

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

// Presence decides, not the value: "CLOUD_SERVER =" counts even though it is empty. Only the
// global section is looked at, so the same key under [DEFAULT_PARAMETERS] does not count, and
// neither CLOUD_URL nor TLS_ENABLED is enough by itself.
TEST(CloudSettingsTest, AnyOfTheThreeRemoteKeysConfiguresRemoteSolving) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"TIMEOUT = 3\nCLOUD_URL = https://s\nTLS_ENABLED = true\nPORT = 1\n", false},
      {"[DEFAULT_PARAMETERS]\nCLOUD_SERVER = h\n", false},
      {"CLOUD_SERVER = h\n", true},
      {"CLOUD_KEY = k\n", true},
      {"CLOUD_SECRET = s\n", true},
      {"CLOUD_SERVER =\n", true},
  };
  for (const auto& [text, configured] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(isRemoteConfigured(configuration(text)), configured);
  }
}

struct SettingsCase {
  const char* text;
  const char* scheme;
  const char* host;
  const char* port;
  const char* urlText;
  // Empty when TLS is off and the property is absent, and also when TLS is on and the property is
  // present without a value; with TLS on, an absent property is an error.
  const char* certificatePath;
};

TEST(CloudSettingsTest, ServerAndServiceModesMakeTheirUrls) {
  const SettingsCase cases[] = {
      {"CLOUD_SERVER = h\n", "http", "h", "58080", "http://h:58080", ""},
      {"CLOUD_SERVER = h\nPORT = 9000\n", "http", "h", "9000", "http://h:9000", ""},
      {"CLOUD_SERVER = h\nTLS_ENABLED = false\nPORT = 80\n", "http", "h", "80", "http://h", ""},
      {"CLOUD_SERVER = h\nTLS_ENABLED = TRUE\nTLS_CERTIFICATE_PATH = /etc/ca.pem\n", "https", "h", "58443",
       "https://h:58443", "/etc/ca.pem"},
      {"CLOUD_SERVER = h\nTLS_ENABLED = 1\nTLS_CERTIFICATE_PATH =\nPORT = 443\n", "https", "h", "443", "https://h",
       ""},
      {"CLOUD_SERVER = ::1\n", "http", "::1", "58080", "http://::1:58080", ""},
      {"CLOUD_KEY = 0123456789ABCDEF\nCLOUD_SECRET = s\n", "https", "cloud.vorlan.com", "443",
       "https://cloud.vorlan.com", ""},
      // Without a scheme the service URL is https.
      {"CLOUD_KEY = 0123456789abcdef\nCLOUD_SECRET = s\nCLOUD_URL = solver.example:9000/api\n", "https",
       "solver.example", "9000", "https://solver.example:9000/api", ""},
      {"CLOUD_KEY = 0123456789abcdef\nCLOUD_SECRET = s\nCLOUD_URL = HTTPS://Solver.example\n", "https",
       "Solver.example", "443", "https://Solver.example", ""},
      // Nothing to protect: no key and no secret may go without TLS.
      {"CLOUD_KEY =\nCLOUD_SECRET =\nCLOUD_URL = http://solver.example\n", "http", "solver.example", "80",
       "http://solver.example", ""},
      // The service mode takes precedence over the server keys.
      {"CLOUD_KEY = 0123456789abcdef\nCLOUD_SECRET = s\nCLOUD_SERVER = h\nTLS_ENABLED = maybe\n", "https",
       "cloud.vorlan.com", "443", "https://cloud.vorlan.com", ""},
  };
  // In the last row TLS_ENABLED = maybe raises nothing, which shows that service mode does not
  // evaluate that server property.
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.text);
    ScopedEnvironment environment;
    const CCloudSettings settings = readCloudSettings(configuration(c.text));
    EXPECT_EQ(settings.url.scheme, c.scheme);
    EXPECT_EQ(settings.url.host, c.host);
    EXPECT_EQ(settings.url.port, c.port);
    EXPECT_EQ(settings.url.toString(), c.urlText);
    EXPECT_EQ(settings.certificatePath, c.certificatePath);
    // Holds only when no proxy variable of the machine running the test reaches the reader.
    EXPECT_TRUE(settings.proxies.empty());
  }
}

TEST(CloudSettingsTest, DefaultsAndQueueSettings) {
  ScopedEnvironment environment;
  const CCloudSettings defaults = readCloudSettings(configuration("CLOUD_SERVER = h\n"));
  // Absent properties are not errors here: the timeout falls back to 5, and the queue limits read
  // 0 when they were not given.
  EXPECT_EQ(defaults.timeout, 5);
  EXPECT_FALSE(defaults.useQueue);
  EXPECT_EQ(defaults.queueMaxSize, 0);
  EXPECT_EQ(defaults.queueMaxWaitingDuration, 0);
  EXPECT_FALSE(defaults.accessKey.isSet());
  EXPECT_EQ(defaults.accessSecret, "");

  const CCloudSettings set = readCloudSettings(
      configuration("CLOUD_SERVER = h\nTIMEOUT = 30\nCLOUD_USE_QUEUE = True\nCLOUD_QUEUE_MAX_SIZE = 4\n"
                    "CLOUD_QUEUE_MAX_WAITING_DURATION = 600\n"));
  EXPECT_EQ(set.timeout, 30);
  EXPECT_TRUE(set.useQueue);
  EXPECT_EQ(set.queueMaxSize, 4);
  EXPECT_EQ(set.queueMaxWaitingDuration, 600);
}

TEST(CloudSettingsTest, TheAccessKeyIsReadAsSixteenHexadecimalDigits) {
  ScopedEnvironment environment;
  const CCloudSettings settings =
      readCloudSettings(configuration("CLOUD_KEY = 0123456789ABCDEF\nCLOUD_SECRET = my secret\n"));
  // The first eight digits form high and the last eight low; upper-case input is accepted, and
  // text() writes lower case with leading zeros kept.
  EXPECT_EQ(settings.accessKey.high, 0x01234567u);
  EXPECT_EQ(settings.accessKey.low, 0x89abcdefu);
  EXPECT_EQ(settings.accessKey.text(), "0123456789abcdef");
  EXPECT_EQ(settings.accessSecret, "my secret");
}

TEST(CloudSettingsTest, TheRemoteSolversSettingsCarryTheTextFormsAndEveryValue) {
  ScopedEnvironment environment;
  // CLOUD_URL has no scheme, so it is read as https, whereas the proxies without a scheme are read
  // as http.
  const CCloudSettings settings = readCloudSettings(configuration(
      "CLOUD_KEY = 00000001000000ff\nCLOUD_SECRET = s\nCLOUD_URL = solver.example:9000\nTIMEOUT = 7\n"
      "CLOUD_USE_QUEUE = true\nCLOUD_QUEUE_MAX_SIZE = 2\nCLOUD_QUEUE_MAX_WAITING_DURATION = 3\n"
      "HTTPS_PROXY = p:3128\nHTTP_PROXY = [::1]:8080\n"));
  const RemoteSettings remote = settings.remoteSettings();
  EXPECT_EQ(remote.endpoint.text, "https://solver.example:9000");
  EXPECT_EQ(remote.key.high, 1u);
  EXPECT_EQ(remote.key.low, 0xffu);
  EXPECT_EQ(remote.secret, "s");
  ASSERT_EQ(remote.proxies.size(), 2u);
  EXPECT_EQ(remote.proxies[0].text, "http://p:3128");
  // An IPv6 host keeps its brackets, so the transport parses the text back.
  EXPECT_EQ(remote.proxies[1].text, "http://[::1]:8080");
  // The round trip matters because CUrl::toString leaves the brackets out; remoteSettings has to
  // supply them, or the colons of the address could not be told from the one before the port.
  EXPECT_EQ(CUrl(remote.proxies[1].text), settings.proxies[1]);
  EXPECT_EQ(remote.timeout, 7);
  EXPECT_TRUE(remote.useQueue);
  EXPECT_EQ(remote.queueMaxSize, 2);
  EXPECT_EQ(remote.queueMaxWaitingDuration, 3);
}

TEST(CloudSettingsTest, AnIpv6ServerIsBracketedInTheTextTheTransportParses) {
  ScopedEnvironment environment;
  const CCloudSettings settings = readCloudSettings(configuration("CLOUD_SERVER = fe80::1\nPORT = 7\n"));
  EXPECT_EQ(settings.url.host, "fe80::1");
  EXPECT_EQ(settings.url.port, "7");
  const RemoteSettings remote = settings.remoteSettings();
  EXPECT_EQ(remote.endpoint.text, "http://[fe80::1]:7");
  EXPECT_EQ(CUrl(remote.endpoint.text), settings.url);
}

// The exception types the failure cases expect: System for missing or malformed properties,
// InvalidArgument for texts that make no URL, and Cloud for a bad access key and for URLs that
// parse but are refused.
enum class Raised { System, Cloud, InvalidArgument };

struct FailureCase {
  const char* description;
  const char* text;
  std::vector<std::pair<const char*, const char*>> variables;
  Raised raised;
  // A message that begins with "Proxy " holds only the part up to the proxy's URL; the test
  // appends kRefusal to it.
  const char* message;
};

// Runs `action`, which must raise the exception kind, and returns its text.
std::string failureOf(Raised raised, const std::function<void()>& action) {
  try {
    action();
  } catch (const CloudError& e) {
    // A wrong kind is a non-fatal failure, so the text is still returned and the caller compares
    // it as well.
    EXPECT_EQ(raised, Raised::Cloud) << e.what();
    EXPECT_EQ(e.code(), 8);
    return e.what();
  } catch (const SystemError& e) {
    EXPECT_EQ(raised, Raised::System) << e.what();
    return e.what();
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(raised, Raised::InvalidArgument) << e.what();
    return e.what();
  }
  ADD_FAILURE() << "no exception";
  return {};
}

constexpr const char* kRefusal =
    " was found but Voraln Optimizer does not support proxy that requires a TLS/SSL connection. Please use a plain "
    "HTTP proxy";

// Rows with several problems fix the order of the checks: TIMEOUT comes before the credentials and
// the queue, and with TLS on the certificate path comes before PORT, which comes before
// CLOUD_SERVER. Integers have to be plain and fit in 32 bits, so 1e3, 1.5 and 4294967296, which is
// 2 to the power of 32, are refused. Over http a key or a secret alone is enough for refusal; only
// non-empty values count, as both empty pass in the test of the modes.
TEST(CloudSettingsTest, TheFirstProblemMetIsReportedWithItsExactMessage) {
  const FailureCase cases[] = {
      {"TLS without certificate, before PORT and CLOUD_SERVER", "TLS_ENABLED = true\nPORT = x\n", {},
       Raised::System, "Property 'TLS_CERTIFICATE_PATH' is missing."},
      {"TLS port before server", "TLS_ENABLED = true\nTLS_CERTIFICATE_PATH = c\nPORT = x\n", {}, Raised::System,
       "Value 'x' in property 'PORT' doesn't represent a valid integer."},
      {"TLS without server", "TLS_ENABLED = true\nTLS_CERTIFICATE_PATH = c\n", {}, Raised::System,
       "Property 'CLOUD_SERVER' is missing."},
      {"port before server", "TLS_ENABLED = false\nPORT = 1e3\n", {}, Raised::System,
       "Value '1e3' in property 'PORT' doesn't represent a valid integer."},
      {"port beyond 32 bits", "CLOUD_SERVER = h\nPORT = 4294967296\n", {}, Raised::System,
       "Value '4294967296' in property 'PORT' doesn't represent a valid integer."},
      {"bad TLS flag", "CLOUD_SERVER = h\nTLS_ENABLED = yes\n", {}, Raised::System,
       "Value 'yes' in property 'TLS_ENABLED' doesn't represent a valid boolean."},
      {"key without secret", "CLOUD_KEY = 0123456789abcdef\n", {}, Raised::System,
       "Property 'CLOUD_SECRET' is missing."},
      {"secret without key", "CLOUD_SECRET = s\n", {}, Raised::System, "Property 'CLOUD_KEY' is missing."},
      {"timeout before everything", "TIMEOUT = x\nCLOUD_KEY = 0123456789abcdef\nCLOUD_USE_QUEUE = x\n", {},
       Raised::System, "Value 'x' in property 'TIMEOUT' doesn't represent a valid integer."},
      {"queue flag", "CLOUD_SERVER = h\nCLOUD_USE_QUEUE = on\n", {}, Raised::System,
       "Value 'on' in property 'CLOUD_USE_QUEUE' doesn't represent a valid boolean."},
      {"queue size", "CLOUD_SERVER = h\nCLOUD_QUEUE_MAX_SIZE = many\n", {}, Raised::System,
       "Value 'many' in property 'CLOUD_QUEUE_MAX_SIZE' doesn't represent a valid integer."},
      {"queue duration", "CLOUD_QUEUE_MAX_WAITING_DURATION = 1.5\nCLOUD_SERVER = h\n", {}, Raised::System,
       "Value '1.5' in property 'CLOUD_QUEUE_MAX_WAITING_DURATION' doesn't represent a valid integer."},
      {"proxy flag", "CLOUD_SERVER = h\nDISABLE_PROXY = no\n", {}, Raised::System,
       "Value 'no' in property 'DISABLE_PROXY' doesn't represent a valid boolean."},
      {"bad service URL", "CLOUD_KEY = 0123456789abcdef\nCLOUD_SECRET = s\nCLOUD_URL = solver:abc\n", {},
       Raised::InvalidArgument, "Invalid URL: solver:abc"},
      {"empty server", "CLOUD_SERVER =\n", {}, Raised::InvalidArgument, "Invalid URL: http://:58080"},
      {"bad configured proxy", "CLOUD_SERVER = h\nHTTP_PROXY = proxy:abc\n", {}, Raised::InvalidArgument,
       "Invalid URL: proxy:abc"},
      {"credentials over http", "CLOUD_KEY = 0123456789abcdef\nCLOUD_SECRET = s\nCLOUD_URL = http://solver\n", {},
       Raised::Cloud, "The access key and secret can only be sent over TLS (https)."},
      {"secret alone over http", "CLOUD_KEY =\nCLOUD_SECRET = s\nCLOUD_URL = HTTP://solver:80\n", {},
       Raised::Cloud, "The access key and secret can only be sent over TLS (https)."},
      {"key alone over http", "CLOUD_KEY = 0123456789abcdef\nCLOUD_SECRET =\nCLOUD_URL = http://solver\n", {},
       Raised::Cloud, "The access key and secret can only be sent over TLS (https)."},
      {"key of the wrong length", "CLOUD_KEY = 0123\nCLOUD_SECRET = s\n", {}, Raised::Cloud,
       "The access key in property 'CLOUD_KEY' must be 16 hexadecimal digits."},
      {"key not hexadecimal", "CLOUD_KEY = 0123456789abcdeg\nCLOUD_SECRET = s\n", {}, Raised::Cloud,
       "The access key in property 'CLOUD_KEY' must be 16 hexadecimal digits."},
      {"https proxy in the configuration", "CLOUD_SERVER = h\nHTTP_PROXY = https://p:3128\n", {}, Raised::Cloud,
       "Proxy https://p:3128"},
      {"https proxy in the environment, https target",
       "CLOUD_SERVER = h\nTLS_ENABLED = true\nTLS_CERTIFICATE_PATH = c\n",
       {{"https_proxy", "https://p:3128"}},
       Raised::Cloud,
       "Proxy https://p:3128"},
      {"https proxy second in the list", "CLOUD_SERVER = h\nTLS_ENABLED = true\nTLS_CERTIFICATE_PATH = c\n"
       "HTTPS_PROXY = p:3128\nHTTP_PROXY = https://q\n", {}, Raised::Cloud, "Proxy https://q"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.description);
    // Made anew for each row, so the variables set for one row do not reach the next; they are set
    // before the read, which looks at them.
    ScopedEnvironment environment;
    for (const auto& [name, value] : c.variables) environment.set(name, value);
    // Loaded outside the action, so an error in loading cannot pass for the expected failure of
    // readCloudSettings.
    const ConfigFile file = configuration(c.text);
    std::string expected = c.message;
    if (expected.rfind("Proxy ", 0) == 0) expected += kRefusal;
    EXPECT_EQ(failureOf(c.raised, [&] { (void)readCloudSettings(file); }), expected);
  }
}

TEST(CloudSettingsTest, NoMessageQuotesTheAccessKey) {
  ScopedEnvironment environment;
  // The key has exactly 16 characters, so its length is right and the refusal comes from
  // characters that are not hexadecimal digits. The message may name the property, but not its
  // value.
  const ConfigFile file = configuration("CLOUD_KEY = secretkeyvalue!!\nCLOUD_SECRET = s\n");
  const std::string message = failureOf(Raised::Cloud, [&] { (void)readCloudSettings(file); });
  EXPECT_EQ(message.find("secretkeyvalue"), std::string::npos) << message;
}

// The global section keeps no source name, so its accessors end their
// messages with "." also for a configuration read from a file.
TEST(CloudSettingsTest, MessagesOfAConfigurationFileEndAsTheAccessorsEndThem) {
  ScopedEnvironment environment;
  const std::string path = ::testing::TempDir() + "CloudSettingsTest_MessagesOfAConfigurationFileEndAsTheAccessorsEndThem.cfg";
  {
    // The inner block ends the stream's life and so flushes and closes the file before loadFile
    // opens it.
    std::ofstream out(path);
    out << "CLOUD_SERVER = h\nTLS_ENABLED = true\n";
  }
  ConfigFile file;
  file.loadFile(path);
  // Removed right after loading, so no later failed check leaves the file behind.
  std::remove(path.c_str());
  // TLS is on without a certificate path. The text is fetched from the accessor itself, so the
  // last comparison shows that readCloudSettings raises the very same message.
  const std::string accessorMessage =
      failureOf(Raised::System, [&] { (void)file.globalSection().getString("TLS_CERTIFICATE_PATH"); });
  EXPECT_EQ(accessorMessage, "Property 'TLS_CERTIFICATE_PATH' is missing.");
  EXPECT_EQ(failureOf(Raised::System, [&] { (void)readCloudSettings(file); }), accessorMessage);
}

struct ProxyCase {
  const char* description;
  const char* text;
  std::vector<std::pair<const char*, const char*>> variables;
  std::vector<std::string> proxies;
};

TEST(CloudSettingsTest, ProxiesAreDiscoveredForTheServiceUnlessDisabled) {
  const char* const tls = "CLOUD_SERVER = h\nTLS_ENABLED = true\nTLS_CERTIFICATE_PATH = c\n";
  // This string and the next are named variables because the table keeps only their c_str(), which
  // has to stay valid until the loop ends.
  const std::string tlsWith = std::string(tls) + "HTTPS_PROXY = s:1\nHTTP_PROXY = p:2\n";
  const std::string tlsDisabled = std::string(tls) + "DISABLE_PROXY = 1\nHTTPS_PROXY = https://s:1\n";
  // For an https target the configured HTTPS_PROXY and then HTTP_PROXY are both listed, but from
  // the environment one entry results, with HTTPS_PROXY winning. An http target does not use
  // HTTPS_PROXY from either place. DISABLE_PROXY with 1 or true skips discovery, including the
  // refusal that an https proxy would cause.
  const ProxyCase cases[] = {
      {"none", tls, {}, {}},
      {"https target: HTTPS_PROXY first", tlsWith.c_str(), {}, {"http://s:1", "http://p:2"}},
      {"http target: HTTP_PROXY only", "CLOUD_SERVER = h\nHTTPS_PROXY = s:1\nHTTP_PROXY = p:2\n", {},
       {"http://p:2"}},
      {"environment, https before http", tls, {{"HTTP_PROXY", "p:2"}, {"HTTPS_PROXY", "s:1"}}, {"http://s:1"}},
      {"environment, http target", "CLOUD_SERVER = h\n", {{"HTTP_PROXY", "p:2"}, {"HTTPS_PROXY", "s:1"}},
       {"http://p:2"}},
      {"disabled with 1, even for an https proxy", tlsDisabled.c_str(), {{"http_proxy", "https://e:2"}}, {}},
      {"disabled with true", "CLOUD_SERVER = h\nDISABLE_PROXY = true\n", {{"http_proxy", "e:2"}}, {}},
      {"not disabled with false", "CLOUD_SERVER = h\nDISABLE_PROXY = false\n", {{"http_proxy", "e:2"}},
       {"http://e:2"}},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.description);
    ScopedEnvironment environment;
    for (const auto& [name, value] : c.variables) environment.set(name, value);
    EXPECT_EQ(texts(readCloudSettings(configuration(c.text)).proxies), c.proxies);
  }
}

}  // namespace cloud_settings_test
}  // namespace vorlan
