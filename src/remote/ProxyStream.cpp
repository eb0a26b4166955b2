/*
 * Opens the tunnel as a chain of completion handlers: resolve the proxy, connect the inner
 * stream's socket to it, write the CONNECT request, read the reply, then start the inner
 * handshake. The first step that fails gives its error to the caller's handler and ends the chain.
 * The request, the reply parser and the read buffer are members because the pending operations use
 * them after the starting method has returned, so only one connect may be under way at a time.
 */
#include "remote/ProxyStream.h"

#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "remote/AbstractStream.h"
#include "remote/CloudErrc.h"

namespace vorlan {

namespace proxy_detail {

// The result of the proxy's answer to CONNECT: success opens the tunnel.
boost::system::error_code replyError(unsigned status) {
  // Only 200 gives the empty code that lets the handshake start. Any other status is a refusal,
  // even a successful one: 204 falls to the default and becomes proxyRefused.
  switch (status) {
    case 200:
      return {};
    case 401:
      return makeErrorCode(CloudErrc::proxyUnauthorized);
    case 403:
      return makeErrorCode(CloudErrc::proxyForbidden);
    case 405:
      return makeErrorCode(CloudErrc::notAProxy);
    case 407:
      return makeErrorCode(CloudErrc::proxyAuthenticationRequired);
    case 503:
      return makeErrorCode(CloudErrc::proxyCannotReachHost);
    default:
      return makeErrorCode(CloudErrc::proxyRefused);
  }
}

// Limit in bytes for the reply's status line and fields together. A longer header ends the read
// with the HTTP library's own error, not with a CloudErrc code.
constexpr std::uint32_t replyHeaderLimit = 8192;

}  // namespace proxy_detail

CProxyStream::CProxyStream(boost::asio::io_context& ioContext, CUrl proxy, std::shared_ptr<CChainableStream> inner)
    : ioContext_(ioContext), resolver_(ioContext), inner_(std::move(inner)), proxy_(std::move(proxy)) {}

CProxyStream::~CProxyStream() = default;

void CProxyStream::asyncConnect(CUrl url, Handler handler) {
  // The handlers below use the raw this pointer, and this reference keeps it valid. It is null
  // unless a shared_ptr owns the stream, so the stream must be created as a shared object.
  auto keep = keepAlive();
  // Only the proxy's name is looked up here. The endpoint's name travels as text in the CONNECT
  // request, so this machine need not be able to resolve it.
  resolver_.async_resolve(
      proxy_.host, proxy_.port,
      [this, keep, url = std::move(url), handler = std::move(handler)](
          const boost::system::error_code& error, const boost::asio::ip::tcp::resolver::results_type& results) mutable {
        if (error) {
          handler(error);
          return;
        }
        // Tries the resolved addresses in turn until one accepts. When none does, connectError is
        // the error of the last attempt.
        boost::asio::async_connect(inner_->lowestLayer(), results,
                                   [this, keep, url = std::move(url), handler = std::move(handler)](
                                       const boost::system::error_code& connectError,
                                       const boost::asio::ip::tcp::endpoint&) mutable {
                                     if (connectError) {
                                       handler(connectError);
                                       return;
                                     }
                                     sendRequest(std::move(url), std::move(handler));
                                   });
      });
}

void CProxyStream::sendRequest(CUrl url, Handler handler) {
  namespace http = boost::beast::http;
  // CONNECT names a host and port instead of a path, and the Host field repeats the same text.
  const std::string target = stream_detail::hostAndPort(url);
  // Starts from an empty message so that no field of an earlier request is sent again.
  request_ = {};
  request_.method(http::verb::connect);
  request_.target(target);
  // 11 is the library's notation for HTTP/1.1.
  request_.version(11);
  request_.set(http::field::host, target);
  auto keep = keepAlive();
  http::async_write(inner_->lowestLayer(), request_,
                    [this, keep, url = std::move(url), handler = std::move(handler)](
                        const boost::system::error_code& error, std::size_t) mutable {
                      if (error) {
                        handler(error);
                        return;
                      }
                      readReply(std::move(url), std::move(handler));
                    });
}

void CProxyStream::readReply(CUrl url, Handler handler) {
  namespace http = boost::beast::http;
  // A parser takes one message only, so each reply needs a new one.
  parser_.emplace();
  parser_->header_limit(proxy_detail::replyHeaderLimit);
  // A tunnel's reply has no body, whatever its fields say: reading one would
  // wait for the proxy to close the connection.
  parser_->skip(true);
  auto keep = keepAlive();
  http::async_read(inner_->lowestLayer(), buffer_, *parser_,
                   [this, keep, url = std::move(url), handler = std::move(handler)](
                       const boost::system::error_code& error, std::size_t) mutable {
                     if (error) {
                       handler(error);
                       return;
                     }
                     // The numeric status is used because it also keeps codes the library has no
                     // name for. Reading a refusal is no read error, so the status needs this
                     // check of its own.
                     const boost::system::error_code refused =
                         proxy_detail::replyError(parser_->get().result_int());
                     if (refused) {
                       handler(refused);
                       return;
                     }
                     // The URL passed on is the endpoint's, not the proxy's: the upgrade request
                     // must name the service at the far end of the tunnel. From here the inner
                     // stream reports to the caller's handler directly.
                     inner_->asyncHandshake(std::move(url), std::move(handler));
                   });
}

void CProxyStream::asyncAccept(boost::asio::ip::tcp::acceptor&, Handler handler) {
  // Posting keeps the handler from running before this method has returned, so a caller sees the
  // same order as with a real asynchronous operation.
  boost::asio::post(ioContext_, [keep = keepAlive(), handler = std::move(handler)]() mutable {
    handler(boost::asio::error::operation_not_supported);
  });
}

// This and the methods below take no keepAlive(): they touch nothing of this stream once the call
// is handed to the inner one.
void CProxyStream::asyncReadSome(std::string& buffer, ReadHandler handler) {
  inner_->asyncReadSome(buffer, std::move(handler));
}

void CProxyStream::asyncWriteSome(bool fin, const void* data, std::size_t size, WriteHandler handler) {
  inner_->asyncWriteSome(fin, data, size, std::move(handler));
}

void CProxyStream::asyncPing(Handler handler) { inner_->asyncPing(std::move(handler)); }

void CProxyStream::asyncClose(Handler handler) { inner_->asyncClose(std::move(handler)); }

std::uint64_t CProxyStream::writeBufferSize() const { return inner_->writeBufferSize(); }

bool CProxyStream::isOpen() const { return inner_->isOpen(); }

void CProxyStream::closeSocket() { inner_->closeSocket(); }

void CProxyStream::setControlCallback(ControlCallback callback) { inner_->setControlCallback(std::move(callback)); }

std::string CProxyStream::remoteAddress() const { return inner_->remoteAddress(); }

}  // namespace vorlan
