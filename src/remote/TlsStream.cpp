/*
 * Stacks a websocket on a TLS session on a TCP socket and decides which server certificates are
 * accepted. The constructor completes the TLS context before it makes the stream from it. A
 * handshake then runs from the inside out: TLS first, during which OpenSSL calls back into
 * verifyCertificate(), and the websocket upgrade only once TLS has succeeded.
 */
#include "remote/TlsStream.h"

#include <memory>
#include <ostream>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/rfc2818_verification.hpp>
#include <boost/asio/ssl/verify_mode.hpp>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "core/TraceContext.h"
#include "remote/TrustedRoots.h"

namespace vorlan {

namespace ssl = boost::asio::ssl;

// The trace context is kept as a plain pointer, so it must stay alive for as long as a handshake
// may still check a certificate.
CTlsStream::CTlsStream(boost::asio::io_context& ioContext, const TlsStreamOptions& options)
    : CAbstractStream(ioContext), tlsContext_(ssl::context::tls_client), traceContext_(currentTraceContext()) {
  // The library's interoperability workarounds, no compression, and nothing
  // older than TLS 1.2.
  tlsContext_.set_options(ssl::context::default_workarounds | ssl::context::no_compression |
                          ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);

  if (!options.certificatePath.empty()) {
    // The file is the only source of trust: no directory, no built-in roots.
    tlsContext_.load_verify_file(options.certificatePath);
  } else {
    for (std::string_view block : trustedRootCertificateBlocks()) {
      // The block is parsed during this call, so the view need not stay valid afterwards. A block
      // that cannot be parsed throws and no stream is made.
      tlsContext_.add_certificate_authority(boost::asio::buffer(block.data(), block.size()));
    }
  }

  // Without this mode a TLS client carries on with the handshake even when the certificate check
  // has failed.
  tlsContext_.set_verify_mode(ssl::verify_peer);
  // The URL is copied into the callback because the options may be gone by the time a handshake
  // runs.
  tlsContext_.set_verify_callback(
      [this, url = options.url](bool preverified, ssl::verify_context& context) {
        return verifyCertificate(url, preverified, context);
      });

  // Must come after the settings above: a session copies the options, verify mode and callback
  // from its context when it is created, and later changes to the context would not reach it.
  websocket_ = std::make_unique<WebsocketStream>(ioContext, tlsContext_);
  websocket_->binary(true);
  // 0: no limit.
  websocket_->read_message_max(0);
}

// The websocket stream (and the TLS session in it) goes with the base part,
// after the context: OpenSSL keeps the context alive for the session.
CTlsStream::~CTlsStream() = default;

// The first step down is the TLS stream, the second the TCP socket beneath it.
boost::asio::ip::tcp::socket& CTlsStream::lowestLayer() { return websocket_->next_layer().next_layer(); }

void CTlsStream::asyncHandshake(CUrl url, Handler handler) {
  auto keep = keepAlive();
  // No server name indication: the name is never set on the session.
  websocket_->next_layer().async_handshake(
      ssl::stream_base::client, [this, keep, url = std::move(url), handler = std::move(handler)](
                                    const boost::system::error_code& error) mutable {
        // Stopping here keeps the upgrade request, with its host and target, from being sent to a
        // server whose certificate was refused.
        if (error) {
          handler(error);
          return;
        }
        websocket_->async_handshake(stream_detail::hostAndPort(url), stream_detail::upgradeTarget(url),
                                    [keep, handler = std::move(handler)](const boost::system::error_code& upgradeError) {
                                      handler(upgradeError);
                                    });
      });
}

void CTlsStream::asyncAcceptHandshake(Handler handler) {
  auto keep = keepAlive();
  websocket_->next_layer().async_handshake(
      ssl::stream_base::server,
      [this, keep, handler = std::move(handler)](const boost::system::error_code& error) mutable {
        if (error) {
          handler(error);
          return;
        }
        websocket_->async_accept(
            [keep, handler = std::move(handler)](const boost::system::error_code& acceptError) { handler(acceptError); });
      });
}

// The number is appended to tell apart errors that share a text. An expired certificate, for
// instance, is error 10 and its line ends in "(error code: 10)". X509_V_OK names no cause, so its
// text carries no number.
std::string CTlsStream::refusalMessage(int error) {
  const std::string code = " (error code: " + std::to_string(error) + ")";
  switch (error) {
    case X509_V_OK:
      return "Unknown error";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_CERT_UNTRUSTED:
      return "The remote certificate cannot be trusted" + code;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "The certificate chain contains untrusted certificates or contains self signed certificates" + code;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "The certificate is not yet valid" + code;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "The certificate has expired and is not longer valid" + code;
    default:
      return "Error during the validation of the remote certificate" + code;
  }
}

bool CTlsStream::verifyCertificate(const CUrl& url, bool preverified, ssl::verify_context& context) {
  // OpenSSL has already found an error in this certificate or its chain. The callback can only add
  // a refusal, never turn this one into an acceptance.
  if (!preverified) {
    const int error = X509_STORE_CTX_get_error(context.native_handle());
    // The calling thread's context when it has one, else the one of the
    // thread that made the stream.
    TraceContext* traceContext = currentTraceContext();
    // Has to stand before the call of trace(), which finds its output through the context
    // installed on the thread.
    ScopedTraceContext scope(traceContext != nullptr ? traceContext : traceContext_);
    if (std::ostream* os = trace(TraceChannel::Cloud, 1)) *os << refusalMessage(error) << std::endl;
    return false;
  }
  // The host is compared only for the server's own certificate, at depth 0 of the chain. An
  // issuer's certificate names an authority, not the host, and would not match.
  return ssl::rfc2818_verification(url.host)(preverified, context);
}

}  // namespace vorlan
