// A websocket over TLS over TCP.
//
// The TLS context is made once, in the constructor: client side, only TLS
// 1.2 and 1.3, the peer's certificate verified against either the file of
// certification authorities the options name or, when they name none, the
// library's built-in roots (never the system's store), and the server's
// own certificate checked against the host of the options' URL. No server
// name indication is sent.
//
// A refused certificate makes the TLS handshake fail with OpenSSL's
// verification error; why it was refused is written as one line on the
// "cloud" trace channel (verbosity 1 and up). The check runs on the I/O
// thread, which works for every solver at once and has no trace context of
// its own: the stream keeps the context that was installed on the thread
// that made it and writes through that one.
#pragma once

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/ssl/verify_context.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "remote/AbstractStream.h"
#include "remote/CUrl.h"

namespace vorlan {

struct TraceContext;

struct TlsStreamOptions {
  // The endpoint: its host is the name the server's certificate must carry.
  CUrl url;
  // A PEM file of trusted certification authorities; empty: the built-in
  // roots.
  std::string certificatePath;
};

class CTlsStream final : public CAbstractStream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> {
public:
  // Throws boost::system::system_error, whose text starts with the failing
  // step: "context", "load_verify_file" (the file cannot be read or holds no
  // certificate; the built-in roots are not tried then),
  // "add_certificate_authority" or "set_verify_callback".
  CTlsStream(boost::asio::io_context& ioContext, const TlsStreamOptions& options);
  ~CTlsStream() override;

  boost::asio::ip::tcp::socket& lowestLayer() override;
  // The TLS client handshake, then the websocket upgrade with the host and
  // target of `url`. The certificate is checked against the options' URL.
  void asyncHandshake(CUrl url, Handler handler) override;
  // The TLS server handshake, then the websocket accept. The context is a
  // client's, so the TLS handshake fails with OpenSSL's error.
  void asyncAcceptHandshake(Handler handler) override;

  // The verify callback, called by OpenSSL for each certificate of the
  // server's chain. A certificate that failed OpenSSL's checks is refused
  // with a trace line naming the reason; otherwise the server's own
  // certificate must match the host of `url` (subject alternative names,
  // then the last common name; an IP host only matches an IP entry equal to
  // it, or a common name equal to its text), and the certificates above it
  // pass.
  bool verifyCertificate(const CUrl& url, bool preverified, boost::asio::ssl::verify_context& context);

  // The trace line for a refusal with OpenSSL's verification error `error`.
  static std::string refusalMessage(int error);

private:
  boost::asio::ssl::context tlsContext_;
  // The trace context of the thread that made the stream (may be null).
  TraceContext* traceContext_;
};

}  // namespace vorlan
