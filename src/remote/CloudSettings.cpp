#include "remote/CloudSettings.h"

#include <stdexcept>
#include <utility>

#include "core/Errors.h"
#include "remote/AsioWebsocket.h"
#include "remote/CIoContext.h"
#include "remote/PlainStream.h"
#include "remote/ProxyResolvers.h"
#include "remote/ProxyStream.h"
#include "remote/RemoteContent.h"
#include "remote/TlsStream.h"

namespace vorlan {

namespace {

constexpr const char* kCredentialsNeedTls = "The access key and secret can only be sent over TLS (https).";

std::int32_t intOr(const ConfigSection& section, const std::string& key, std::int32_t fallback) {
  return section.hasProperty(key) ? section.getInt(key) : fallback;
}

bool boolOr(const ConfigSection& section, const std::string& key, bool fallback) {
  return section.hasProperty(key) ? section.getBool(key) : fallback;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key's text form is AccessKey::text(): 16 hexadecimal digits, high half
// first (either case is read). An empty text leaves the key unset. The
// message does not quote the value: it is a credential.
AccessKey parseAccessKey(const std::string& text) {
  AccessKey key;
  if (text.empty()) return key;
  if (text.size() != 16) throw CloudError("The access key in property 'CLOUD_KEY' must be 16 hexadecimal digits.");
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = hexValue(c);
    if (digit < 0) throw CloudError("The access key in property 'CLOUD_KEY' must be 16 hexadecimal digits.");
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  key.high = static_cast<std::uint32_t>(value >> 32);
  key.low = static_cast<std::uint32_t>(value & 0xffffffffu);
  return key;
}

// The text form that the transport parses back into `url` when it connects:
// toString() leaves an IPv6 host without its brackets, which no parser
// reads back, so they are put around such a host here.
std::string addressText(const CUrl& url) {
  if (url.host.find(':') == std::string::npos) return url.toString();
  CUrl bracketed = url;
  bracketed.host = "[" + url.host + "]";
  return bracketed.toString();
}

// The stream that reaches the settings' URL itself (TLS or plain TCP); a
// proxy stream may carry it in its tunnel.
std::shared_ptr<CChainableStream> baseStream(const CCloudSettings& settings) {
  boost::asio::io_context& io = CIoContext::instance().ioContext();
  if (settings.url.scheme == "https") {
    return std::make_shared<CTlsStream>(io, TlsStreamOptions{settings.url, settings.certificatePath});
  }
  return std::make_shared<CPlainStream>(io);
}

}  // namespace

RemoteSettings CCloudSettings::remoteSettings() const {
  RemoteSettings remote;
  remote.endpoint.text = addressText(url);
  remote.key = accessKey;
  remote.secret = accessSecret;
  for (const CUrl& proxy : proxies) remote.proxies.push_back(RemoteAddress{addressText(proxy)});
  remote.timeout = timeout;
  remote.useQueue = useQueue;
  remote.queueMaxSize = queueMaxSize;
  remote.queueMaxWaitingDuration = queueMaxWaitingDuration;
  return remote;
}

bool isRemoteConfigured(const ConfigFile& configuration) {
  const ConfigSection& global = configuration.globalSection();
  return global.hasProperty("CLOUD_SERVER") || global.hasProperty("CLOUD_KEY") || global.hasProperty("CLOUD_SECRET");
}

CCloudSettings readCloudSettings(const ConfigFile& configuration) {
  const ConfigSection& global = configuration.globalSection();
  CCloudSettings settings;
  settings.timeout = intOr(global, "TIMEOUT", CCloudSettings::kDefaultTimeout);
  settings.useQueue = boolOr(global, "CLOUD_USE_QUEUE", false);
  settings.queueMaxSize = intOr(global, "CLOUD_QUEUE_MAX_SIZE", 0);
  settings.queueMaxWaitingDuration = intOr(global, "CLOUD_QUEUE_MAX_WAITING_DURATION", 0);

  if (global.hasProperty("CLOUD_KEY") || global.hasProperty("CLOUD_SECRET")) {
    settings.accessKey = parseAccessKey(global.getString("CLOUD_KEY"));
    settings.accessSecret = global.getString("CLOUD_SECRET");
    const std::string url =
        global.hasProperty("CLOUD_URL") ? global.getString("CLOUD_URL") : CCloudSettings::kPublicServiceUrl;
    // The credentials travel in the session's creation: a URL that names no
    // scheme gets TLS, and one that asks for none is refused while they are
    // set, before anything is sent.
    settings.url = CUrl::parse(url, "https");
    if (settings.url.scheme != "https" && (settings.accessKey.isSet() || !settings.accessSecret.empty())) {
      throw CloudError(kCredentialsNeedTls);
    }
  } else if (boolOr(global, "TLS_ENABLED", false)) {
    settings.certificatePath = global.getString("TLS_CERTIFICATE_PATH");
    const std::int32_t port = intOr(global, "PORT", CCloudSettings::kDefaultTlsPort);
    settings.url = CUrl::fromParts("https", global.getString("CLOUD_SERVER"), port);
  } else {
    const std::int32_t port = intOr(global, "PORT", CCloudSettings::kDefaultPlainPort);
    settings.url = CUrl::fromParts("http", global.getString("CLOUD_SERVER"), port);
  }

  if (!boolOr(global, "DISABLE_PROXY", false)) settings.proxies = discoverProxies(configuration, settings.url);
  for (const CUrl& proxy : settings.proxies) {
    if (proxy.scheme == "https") {
      throw CloudError("Proxy " + proxy.toString() +
                       " was found but Voraln Optimizer does not support proxy that requires a TLS/SSL connection. "
                       "Please use a plain HTTP proxy");
    }
  }
  return settings;
}

std::unique_ptr<BRemoteSolver> createRemoteSolver(std::unique_ptr<ConfigFile> configuration, SessionMaker sessions) {
  if (configuration == nullptr) throw std::invalid_argument("A remote solver needs its configuration.");
  const CCloudSettings settings = readCloudSettings(*configuration);
  // The streams need the addresses and the certificate file, not the
  // credentials: those stay in the solver's own settings.
  CCloudSettings streams = settings;
  streams.accessKey = AccessKey{};
  streams.accessSecret.clear();
  TransportFactory transports;
  transports.direct = [streams](TraceHandler& /*traces*/) { return connectDirect(streams); };
  transports.proxy = [streams](TraceHandler& /*traces*/) { return connectThroughProxy(streams); };
  return std::make_unique<BRemoteSolver>(std::move(configuration), settings.remoteSettings(), std::move(transports),
                                         std::move(sessions), std::make_unique<RemoteContentIO>());
}

std::shared_ptr<CStream> makeBaseStream(const CCloudSettings& settings) { return baseStream(settings); }

std::unique_ptr<CWebsocket> connectDirect(const CCloudSettings& settings) {
  return std::make_unique<CAsioWebsocket>(CIoContext::instance(), baseStream(settings));
}

std::unique_ptr<CWebsocket> connectThroughProxy(const CCloudSettings& settings) {
  if (settings.proxies.empty()) throw std::invalid_argument("No proxy to connect through.");
  CIoContext& io = CIoContext::instance();
  auto tunnel = std::make_shared<CProxyStream>(io.ioContext(), settings.proxies.front(), baseStream(settings));
  return std::make_unique<CAsioWebsocket>(io, std::move(tunnel));
}

}  // namespace vorlan
