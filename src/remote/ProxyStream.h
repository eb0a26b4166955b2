// A websocket stream tunnelled through an HTTP CONNECT proxy.
//
// The proxy stream connects the inner stream's own TCP socket to the proxy,
// asks for a tunnel to the endpoint and, once the proxy agrees, lets the
// inner stream run its handshakes (TLS where there is TLS, then the
// websocket upgrade) through it. Every other operation goes to the inner
// stream unchanged. The proxy connection is plain TCP and carries no
// credentials; a refusing proxy is reported with a CloudErrc code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "remote/CStream.h"
#include "remote/CUrl.h"

namespace vorlan {

class CProxyStream final : public CStream, public std::enable_shared_from_this<CProxyStream> {
public:
  // Only stores; nothing is sent before asyncConnect.
  CProxyStream(boost::asio::io_context& ioContext, CUrl proxy, std::shared_ptr<CChainableStream> inner);
  ~CProxyStream() override;

  CProxyStream(const CProxyStream&) = delete;
  CProxyStream& operator=(const CProxyStream&) = delete;

  // The tunnel to `url`'s host and port, then the inner stream's handshakes.
  void asyncConnect(CUrl url, Handler handler) override;
  // Not supported: the handler receives operation_not_supported, later, on
  // the I/O context.
  void asyncAccept(boost::asio::ip::tcp::acceptor& acceptor, Handler handler) override;

  void asyncReadSome(std::string& buffer, ReadHandler handler) override;
  void asyncWriteSome(bool fin, const void* data, std::size_t size, WriteHandler handler) override;
  void asyncPing(Handler handler) override;
  void asyncClose(Handler handler) override;
  std::uint64_t writeBufferSize() const override;
  bool isOpen() const override;
  void closeSocket() override;
  void setControlCallback(ControlCallback callback) override;
  // Empty: the inner stream did not make the TCP connection itself.
  std::string remoteAddress() const override;

private:
  void sendRequest(CUrl url, Handler handler);
  void readReply(CUrl url, Handler handler);
  std::shared_ptr<CProxyStream> keepAlive() { return weak_from_this().lock(); }

  boost::asio::io_context& ioContext_;
  boost::asio::ip::tcp::resolver resolver_;
  std::shared_ptr<CChainableStream> inner_;
  CUrl proxy_;
  boost::beast::flat_buffer buffer_;
  boost::beast::http::request<boost::beast::http::string_body> request_;
  std::optional<boost::beast::http::response_parser<boost::beast::http::empty_body>> parser_;
};

}  // namespace vorlan
