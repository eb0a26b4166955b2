// The settings of a remote-solving session, read from the configuration, and
// the remote solver made from them.
//
// Remote solving is configured when the global section of the configuration
// holds CLOUD_SERVER, CLOUD_KEY or CLOUD_SECRET. With CLOUD_KEY or
// CLOUD_SECRET the session goes to a solving service at CLOUD_URL (service
// mode); otherwise to the server CLOUD_SERVER on PORT (server mode), over TLS
// when TLS_ENABLED is true.
//
//   key                               default
//   TIMEOUT                           5 (seconds)
//   CLOUD_USE_QUEUE                   false
//   CLOUD_QUEUE_MAX_SIZE              0
//   CLOUD_QUEUE_MAX_WAITING_DURATION  0
//   CLOUD_KEY, CLOUD_SECRET           service mode: both required
//   CLOUD_URL                         service mode: kPublicServiceUrl; a text
//                                     without scheme means "https"
//   TLS_ENABLED                       server mode: false
//   TLS_CERTIFICATE_PATH              server mode with TLS: required
//   PORT                              server mode: 58443 with TLS, 58080 without
//   CLOUD_SERVER                      server mode: required
//   DISABLE_PROXY                     false; true skips proxy discovery
//   HTTPS_PROXY, HTTP_PROXY           proxies (see ProxyResolvers.h)
//
// Keys are read in the order of this table, so the first problem met is the
// one reported; the configuration's accessors raise SystemError for a
// missing key or a value that does not convert.
//
// The access key and the secret are credentials: they are kept in the
// settings and in the remote solver's copy, are sent only in the session's
// creation, never over a connection without TLS, and no message quotes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ConfigFile.h"
#include "remote/CUrl.h"
#include "solver/messaging/BRemoteSolver.h"
#include "solver/messaging/CMessageChannel.h"
#include "solver/messaging/CWebsocket.h"
#include "solver/parameters/RemoteSettings.h"

namespace vorlan {

class CStream;

struct CCloudSettings {
  static constexpr std::int32_t kDefaultTimeout = 5;
  static constexpr std::int32_t kDefaultPlainPort = 58080;
  static constexpr std::int32_t kDefaultTlsPort = 58443;
  // The solving service of service mode when CLOUD_URL is absent.
  static constexpr const char* kPublicServiceUrl = "https://cloud.vorlan.com";

  std::string certificatePath;  // server mode with TLS; empty: the built-in roots
  AccessKey accessKey;          // service mode; unset otherwise
  std::string accessSecret;     // service mode; empty otherwise
  CUrl url;                     // the service
  std::vector<CUrl> proxies;    // the first one is used; none is "https"
  std::int32_t timeout = kDefaultTimeout;
  bool useQueue = false;
  std::int32_t queueMaxSize = 0;
  std::int32_t queueMaxWaitingDuration = 0;

  // The remote solver's form: the URL and the proxies as their text forms,
  // with an IPv6 host between brackets so that the texts parse back.
  RemoteSettings remoteSettings() const;
};

// True when the global section holds CLOUD_SERVER, CLOUD_KEY or CLOUD_SECRET.
bool isRemoteConfigured(const ConfigFile& configuration);

// Reads the settings and discovers the proxies (unless DISABLE_PROXY is
// true). Besides the accessors' SystemError and the URL parser's
// std::invalid_argument, it raises CloudError for
// - a CLOUD_KEY that is not 16 hexadecimal digits;
// - an access key or secret with a service URL whose scheme is "http":
//   "The access key and secret can only be sent over TLS (https).";
// - a proxy whose scheme is "https": "Proxy " + its text + " was found but
//   Voraln Optimizer does not support proxy that requires a TLS/SSL
//   connection. Please use a plain HTTP proxy".
CCloudSettings readCloudSettings(const ConfigFile& configuration);

// Reads the settings and makes the remote solver over them, which connects
// and opens its session at once; the configuration passes into its
// ownership. `sessions` makes the message session over each connection.
std::unique_ptr<BRemoteSolver> createRemoteSolver(std::unique_ptr<ConfigFile> configuration, SessionMaker sessions);

// The stream for the settings' URL on the shared I/O context: TLS for an
// "https" URL (with the settings' certificate file, or the built-in roots
// when it is empty), plain TCP otherwise.
std::shared_ptr<CStream> makeBaseStream(const CCloudSettings& settings);
// A new, unconnected websocket over makeBaseStream's stream.
std::unique_ptr<CWebsocket> connectDirect(const CCloudSettings& settings);
// A new, unconnected websocket whose base stream runs in a tunnel that the
// settings' first proxy opens to the URL. std::invalid_argument when the
// settings hold no proxy.
std::unique_ptr<CWebsocket> connectThroughProxy(const CCloudSettings& settings);

}  // namespace vorlan
