// vn_create_optimizer and the configuration named by VORLAN_CONFIG: a local
// optimizer with the configuration's default parameters, or a remote solver
// when the configuration names a service; every failure is the creation's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace remote_configuration_test {

// A TCP socket bound to a free loopback port. Not listening, a connection
// to it is refused at once; listening, connections wait in its backlog,
// where the test can see whether one arrived.
class LoopbackPort {
public:
  // Binding to port 0 lets the system pick a free port, which getsockname then reads back. The
  // socket stays open for the object's lifetime, so the port number remains reserved while a test
  // writes it into a configuration.
  explicit LoopbackPort(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fd_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    // The address still holds port 0 after bind; this call overwrites it with the port assigned,
    // in network byte order.
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    if (listening) {
      // From here on the system completes handshakes by itself, with no accept call in the test.
      EXPECT_EQ(::listen(fd_, 4), 0);
    }
  }
  ~LoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time in its destructor.
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  int port() const { return port_; }
  // For a listening socket: whether a connection waits to be accepted.
  bool connectionArrived() const {
    pollfd entry{fd_, POLLIN, 0};
    // The zero time-out makes poll return at once. Nothing is accepted, so a waiting connection is
    // still reported by later calls.
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
  }

private:
  int fd_ = -1;
  int port_ = 0;
};

// Gives each test an environment without a configuration or proxy variables, and puts the previous
// one back afterwards. Tests may therefore set VORLAN_CONFIG freely and need not unset it.
class RemoteConfigurationTest : public ScratchFolderApiTest {
protected:
  void SetUp() override {
    ScratchFolderApiTest::SetUp();
    for (const char* name : {"VORLAN_CONFIG", "https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
      const char* value = std::getenv(name);
      // The value is copied before unsetenv, since the pointer from getenv may not outlive the
      // change. An absent variable is kept as nullopt, distinct from one set to the empty string.
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    ScratchFolderApiTest::TearDown();
  }

  // Writes the configuration and names it in VORLAN_CONFIG; returns its path.
  std::string useConfiguration(const std::string& text) {
    const std::string path = file("vorlan.cfg");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // an optimizer is created. Opening truncates the file, so a loop over cases replaces the
    // previous configuration.
    std::ofstream(path) << text;
    ::setenv("VORLAN_CONFIG", path.c_str(), 1);
    return path;
  }

  // vn_create_optimizer must fail; returns its error, taken.
  TakenError creationFailure() {
    VnOptimizer* optimizer = vn_create_optimizer();
    EXPECT_EQ(optimizer, nullptr);
    // Frees an unexpected optimizer so that the failed expectation above does not also leak it.
    if (optimizer != nullptr) vn_delete_optimizer(optimizer);
    TakenError e = takeLastError();
    EXPECT_TRUE(e.pending);
    EXPECT_EQ(e.function, "vn_create_optimizer");
    return e;
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(RemoteConfigurationTest, WithoutAConfigurationTheOptimizerIsLocalWithItsDefaults) {
  // The null pass must come first: it relies on SetUp having unset the variable, which the second
  // pass then sets to empty.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(value == nullptr ? "unset" : "empty");
    if (value != nullptr) ::setenv("VORLAN_CONFIG", value, 1);
    OptimizerPtr optimizer = createOptimizer();
    ASSERT_NE(optimizer, nullptr);
    EXPECT_EQ(vn_state(optimizer.get()), VN_STATE_MODELING);
    EXPECT_EQ(vn_attrs_get_int(vn_params(optimizer.get()), "nbThreads"), 0);
  }
}

TEST_F(RemoteConfigurationTest, AConfigurationWithoutRemoteKeysGivesItsDefaultParametersToALocalOptimizer) {
  // A time-out and a CLOUD_URL alone do not select a remote solver. The value 3 differs from the
  // default 0 checked in the previous test, so it can only come from the section.
  useConfiguration("TIMEOUT = 3\nCLOUD_URL = https://127.0.0.1:1\n[DEFAULT_PARAMETERS]\nnbThreads = 3\n");
  OptimizerPtr optimizer = createOptimizer();
  ASSERT_NE(optimizer, nullptr);
  EXPECT_EQ(vn_attrs_get_int(vn_params(optimizer.get()), "nbThreads"), 3);
}

TEST_F(RemoteConfigurationTest, AConfigurationThatCannotBeReadMakesNoOptimizer) {
  const std::string missing = file("missing.cfg");
  ::setenv("VORLAN_CONFIG", missing.c_str(), 1);
  TakenError e = creationFailure();
  EXPECT_EQ(e.code, VN_ERROR_INTERNAL);
  EXPECT_EQ(e.message, "Cannot open file [" + missing + "].");

  // The first line names a server, yet the malformed second line is what gets reported: the error
  // is internal, not a cloud one.
  const std::string path = useConfiguration("CLOUD_SERVER = 127.0.0.1\nthis line is no property\n");
  e = creationFailure();
  EXPECT_EQ(e.code, VN_ERROR_INTERNAL);
  EXPECT_EQ(e.message, "Incorrect file format line 2 [" + path + "].");
}

// The configuration and message are owned strings because some are built around a port known only
// at run time.
struct SettingsFailure {
  const char* description;
  std::string configuration;
  int code;
  std::string message;
};

TEST_F(RemoteConfigurationTest, BadRemoteSettingsFailTheCreationBeforeAnyConnection) {
  // It listens so that a premature connection attempt would succeed and show up in the backlog,
  // rather than be refused unnoticed.
  LoopbackPort service(true);
  const std::string port = std::to_string(service.port());
  const std::string refusal =
      " was found but Voraln Optimizer does not support proxy that requires a TLS/SSL connection. Please use a "
      "plain HTTP proxy";
  const SettingsFailure cases[] = {
      {"credentials without TLS",
       "CLOUD_KEY = 0123456789abcdef\nCLOUD_SECRET = s\nCLOUD_URL = http://127.0.0.1:" + port + "\n", VN_ERROR_CLOUD,
       "The access key and secret can only be sent over TLS (https)."},
      {"TLS proxy", "CLOUD_SERVER = 127.0.0.1\nPORT = " + port + "\nHTTP_PROXY = https://127.0.0.1:" + port + "\n",
       VN_ERROR_CLOUD, "Proxy https://127.0.0.1:" + port + refusal},
      {"TLS without certificate", "CLOUD_SERVER = 127.0.0.1\nTLS_ENABLED = true\nPORT = " + port + "\n",
       VN_ERROR_INTERNAL, "Property 'TLS_CERTIFICATE_PATH' is missing."},
      {"bad time-out", "CLOUD_SERVER = 127.0.0.1\nTIMEOUT = x\nPORT = " + port + "\n", VN_ERROR_INTERNAL,
       "Value 'x' in property 'TIMEOUT' doesn't represent a valid integer."},
      {"bad service URL", "CLOUD_KEY = 0123456789abcdef\nCLOUD_SECRET = s\nCLOUD_URL = proxy:abc\n",
       VN_ERROR_INTERNAL, "Invalid URL: proxy:abc"},
  };
  for (const SettingsFailure& c : cases) {
    SCOPED_TRACE(c.description);
    useConfiguration(c.configuration);
    const TakenError e = creationFailure();
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    // The listener is shared by the cases, so a connection made by one would also fail this check
    // in those after it; the first trace reported is the one to look at.
    EXPECT_FALSE(service.connectionArrived());
  }
}

TEST_F(RemoteConfigurationTest, AServerThatNobodyServesFailsTheCreationWithACloudError) {
  // Bound but not listening: the port is held, so no other process can start serving it during the
  // test.
  LoopbackPort nobody(false);
  useConfiguration("CLOUD_SERVER = 127.0.0.1\nPORT = " + std::to_string(nobody.port()) + "\nTIMEOUT = 2\n");
  const TakenError e = creationFailure();
  EXPECT_EQ(e.code, VN_ERROR_CLOUD);
  EXPECT_EQ(e.message, "Connection refused");
}

TEST_F(RemoteConfigurationTest, TheTimeOutOfTheConfigurationEndsASilentHandshake) {
  // The connection waits in the backlog: accepted by the system, never
  // answered.
  LoopbackPort silent(true);
  useConfiguration("CLOUD_SERVER = 127.0.0.1\nPORT = " + std::to_string(silent.port()) + "\nTIMEOUT = 1\n");
  const TakenError e = creationFailure();
  // Shows that the time-out struck after the connection was made, not while connecting.
  EXPECT_TRUE(silent.connectionArrived());
  EXPECT_EQ(e.code, VN_ERROR_CLOUD);
  EXPECT_EQ(e.message, "The connection with the remote server has been lost (timeout)");
}

}  // namespace remote_configuration_test
}  // namespace vorlan::test
