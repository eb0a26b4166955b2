#include "api/support/LoopbackService.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <future>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "api/EngineRegistration.h"
#include "api/ErrorGuard.h"
#include "core/CVMReader.h"
#include "core/CVMWriter.h"
#include "io/BinaryReader.h"
#include "io/BinaryWriter.h"
#include "io/ModelSection.h"
#include "io/ParameterDocuments.h"
#include "io/SolutionDocument.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "solver/attributes/BAttributes.h"
#include "solver/local/BCorvane.h"

namespace vorlan::test::loopback_service {

namespace service_detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

// A read-only stream buffer over bytes that outlive it.
class ViewBuffer final : public std::streambuf {
public:
  explicit ViewBuffer(const std::string& bytes) {
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }
};

// One received message, its reader standing on the value of "content".
class Incoming {
public:
  explicit Incoming(std::string bytes) : bytes_(std::move(bytes)), buffer_(bytes_), in_(&buffer_), reader_(in_) {
    reader_.readMapBegin();
    kind = reader_.readProperty();
    name = reader_.readString();
    reader_.readProperty("content");
  }
  Incoming(const Incoming&) = delete;
  Incoming& operator=(const Incoming&) = delete;

  CVMReader& content() { return reader_; }
  // After the content: the end of the document.
  void finish() {
    reader_.readMapEnd();
    reader_.expectEnd();
  }
  std::size_t size() const { return bytes_.size(); }

  std::string kind;
  std::string name;

private:
  std::string bytes_;
  ViewBuffer buffer_;
  std::istream in_;
  BinaryReader reader_;
};

using ContentWriter = std::function<void(CVMWriter&)>;

void writeNil(CVMWriter& writer) { writer.writeNil(); }

std::string frame(const std::string& kind, const std::string& name, const ContentWriter& content) {
  std::ostringstream out;
  {
    BinaryWriter writer(out, 3);
    writer.beginMap();
    writePropertyName(writer, kind);
    writer.writeString(name);
    writePropertyName(writer, "content");
    content(writer);
    writer.endMap();
  }
  return std::move(out).str();
}

// The attribute list the client reads into its statistics: one record
// {name, category, type, value} per attribute.
void writeAttributeList(CVMWriter& writer, const BAttributes& attributes) {
  std::vector<std::string> names;
  attributes.getNames(names);
  writer.beginMap();
  for (const std::string& name : names) {
    writer.beginMap();
    writePropertyName(writer, "name");
    writer.writeString(name);
    writePropertyName(writer, "category");
    writer.writeString(attributes.getCategory(name));
    writePropertyName(writer, "type");
    writer.writeString(storedTypeName(attributes.getType(name)));
    writePropertyName(writer, "value");
    writeAttributeValue(writer, attributes, name);
    writer.endMap();
  }
  writer.endMap();
}

void writeSolutionAndStatistics(CVMWriter& writer, BSolver& solver) {
  writer.beginMap();
  writePropertyName(writer, "solution");
  writeSolutionDocument(writer, *solver.solution());
  writePropertyName(writer, "statistics");
  writeAttributeList(writer, *solver.statistics());
  writer.endMap();
}

// The error content {message, code}.
ContentWriter errorContent(const std::string& message, std::int32_t code) {
  return [message, code](CVMWriter& writer) {
    writer.beginMap();
    writePropertyName(writer, "message");
    writer.writeString(message);
    writePropertyName(writer, "code");
    writer.writeLong(code);
    writer.endMap();
  };
}

struct Failure {
  std::string message;
  std::int32_t code = 0;
};

// The code and text the C interface records for the exception being
// handled; call only inside a catch handler.
Failure currentFailure() {
  recordLastError(nullptr, 0);
  LastErrorRecord& record = lastErrorRecord();
  record.pending = false;
  return Failure{record.message, record.code};
}

Failure readErrorContent(CVMReader& reader) {
  Failure failure{"", 6};
  reader.readMapBegin();
  while (!reader.isMapEnd()) {
    if (reader.isProperty("message")) {
      reader.readProperty();
      failure.message = reader.readString();
    } else if (reader.isProperty("code")) {
      reader.readProperty();
      failure.code = reader.readInt();
    } else {
      reader.skip();
    }
  }
  reader.readMapEnd();
  return failure;
}

std::string valueText(CVMReader& reader) {
  if (reader.isString()) return reader.readString();
  if (reader.isBool()) return reader.readBool() ? "true" : "false";
  if (reader.isLongLong()) return std::to_string(reader.readLongLong());
  if (reader.isDouble()) return std::to_string(reader.readDouble());
  reader.skip();
  return "?";
}

// The websocket below a connection; every operation runs on the I/O thread.
class Transport {
public:
  virtual ~Transport() = default;
  // The TLS handshake when there is one, then the websocket upgrade.
  virtual void start(std::function<void(error_code)> done) = 0;
  virtual void read(std::function<void(error_code, std::string)> done) = 0;
  virtual void write(const std::string& message, std::function<void(error_code)> done) = 0;
  virtual void close() = 0;
};

template <class NextLayer>
class WebsocketTransport final : public Transport {
public:
  template <class... Args>
  explicit WebsocketTransport(Args&&... args) : ws_(std::forward<Args>(args)...) {
    ws_.read_message_max(std::uint64_t{1} << 31);
    ws_.binary(true);
  }

  void start(std::function<void(error_code)> done) override {
    if constexpr (std::is_same_v<NextLayer, tcp::socket>) {
      ws_.async_accept(std::move(done));
    } else {
      ws_.next_layer().async_handshake(ssl::stream_base::server, [this, done = std::move(done)](error_code ec) {
        if (ec) return done(ec);
        ws_.async_accept(done);
      });
    }
  }
  void read(std::function<void(error_code, std::string)> done) override {
    ws_.async_read(buffer_, [this, done = std::move(done)](error_code ec, std::size_t) {
      std::string message = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      done(ec, std::move(message));
    });
  }
  void write(const std::string& message, std::function<void(error_code)> done) override {
    ws_.async_write(net::buffer(message), [done = std::move(done)](error_code ec, std::size_t) { done(ec); });
  }
  void close() override {
    error_code ignored;
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close(ignored);
  }

private:
  websocket::stream<NextLayer> ws_;
  beast::flat_buffer buffer_;
};

}  // namespace service_detail

using namespace service_detail;

class Session;

class LoopbackService::Impl {
public:
  explicit Impl(const ServiceOptions& options);
  ~Impl();

  void accept();
  void note(const std::function<void(ServiceRecord&)>& change) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    change(record_);
  }

  net::io_context io_;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  std::unique_ptr<ssl::context> tls_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::vector<std::shared_ptr<Session>> sessions_;  // touched on the I/O thread only
  bool stopping_ = false;                            // likewise
  std::thread ioThread_;

  mutable std::mutex recordMutex_;
  ServiceRecord record_;
};

// One connection: the reading and writing on the I/O thread, the local
// operations on the worker thread.
class Session final : public std::enable_shared_from_this<Session> {
public:
  Session(LoopbackService::Impl& service, std::unique_ptr<Transport> transport)
      : service_(service), transport_(std::move(transport)) {}
  ~Session() {
    if (worker_.joinable()) worker_.join();
  }

  // I/O thread.
  void start() {
    worker_ = std::thread([this] { work(); });
    transport_->start([self = shared_from_this()](error_code ec) {
      if (ec) return self->end();
      self->readNext();
    });
  }
  // I/O thread: the service is going away.
  void abort() {
    end();
    transport_->close();
  }
  void join() {
    if (worker_.joinable()) worker_.join();
  }

private:
  // --- I/O thread ---
  void readNext() {
    transport_->read([self = shared_from_this()](error_code ec, std::string bytes) {
      if (ec) return self->end();
      self->received(std::move(bytes));
      self->readNext();
    });
  }

  void received(std::string bytes) {
    std::unique_ptr<Incoming> message;
    try {
      message = std::make_unique<Incoming>(std::move(bytes));
    } catch (const std::exception& e) {
      service_.note([&](ServiceRecord& r) { r.protocolErrors.push_back(std::string("unreadable message: ") + e.what()); });
      return;
    }
    if (message->kind == "call") {
      const std::string name = message->name;
      service_.note([&](ServiceRecord& r) {
        r.calls.push_back(name);
        if (name == "close") {
          r.lastCloseBytes = message->size();
          r.lastCloseReceived = std::chrono::steady_clock::now();
        }
      });
      if (name == "stop") return stop(*message);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (message->name == "callback" && (message->kind == "result" || message->kind == "error")) {
      if (!awaitingCallback_ || callbackReply_ != nullptr) {
        service_.note([&](ServiceRecord& r) { r.protocolErrors.push_back("a callback answer nobody waits for"); });
        return;
      }
      callbackReply_ = std::move(message);
    } else {
      calls_.push_back(std::move(message));
    }
    changed_.notify_all();
  }

  // Served at once, whatever the worker is doing.
  void stop(Incoming& message) {
    try {
      message.content().readNil();
      message.finish();
      std::lock_guard<std::mutex> lock(mutex_);
      if (solver_ != nullptr && solving_) solver_->stop();
    } catch (...) {
      const Failure failure = currentFailure();
      return writeMessage(frame("error", "stop", errorContent(failure.message, failure.code)));
    }
    writeMessage(frame("result", "stop", writeNil));
  }

  void writeMessage(std::string message) {
    if (closed_) return;
    outbox_.push_back(std::move(message));
    if (outbox_.size() == 1) writeNext();
  }
  void writeNext() {
    transport_->write(outbox_.front(), [self = shared_from_this()](error_code ec) {
      if (ec) {
        self->outbox_.clear();
        return self->end();
      }
      self->outbox_.pop_front();
      if (!self->outbox_.empty()) self->writeNext();
    });
  }

  void end() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    if (solver_ != nullptr && solving_) solver_->stop();
    changed_.notify_all();
  }

  // --- any thread ---
  void send(std::string message) {
    net::post(service_.io_, [self = shared_from_this(), m = std::move(message)]() mutable {
      self->writeMessage(std::move(m));
    });
  }

  // --- worker thread ---
  void work() {
    for (;;) {
      std::unique_ptr<Incoming> call;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !calls_.empty(); });
        if (closed_) break;
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      serve(*call);
    }
    std::unique_ptr<BCorvane> solver;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      solver = std::move(solver_);
    }
  }

  void serve(Incoming& call) {
    const std::string name = call.name;
    try {
      if (call.kind != "call") {
        service_.note([&](ServiceRecord& r) { r.protocolErrors.push_back(call.kind + " '" + name + "' unexpected"); });
        throw std::runtime_error("Unexpected " + call.kind + " '" + name + "'");
      }
      if (name == "createSession") return createSession(call);
      if (name == "close") return close(call);
      if (name == "open") return open(call);
      if (name == "solve") return solve(call);
      if (name == "computeInconsistency") return computeInconsistency(call);
      if (name == "destroySession") {
        call.content().readNil();
        call.finish();
        return send(frame("result", name, writeNil));
      }
      throw std::runtime_error("Method '" + name + "' is not supported");
    } catch (...) {
      const Failure failure = currentFailure();
      send(frame("error", name, errorContent(failure.message, failure.code)));
    }
  }

  void createSession(Incoming& call) {
    std::vector<std::pair<std::string, std::string>> session;
    CVMReader& r = call.content();
    r.readMapBegin();
    while (!r.isMapEnd()) {
      std::string property = r.readProperty();
      session.emplace_back(std::move(property), valueText(r));
    }
    r.readMapEnd();
    call.finish();
    service_.note([&](ServiceRecord& record) { record.session = session; });
    send(frame("result", "createSession", writeNil));
  }

  void close(Incoming& call) {
    registerEngines();
    auto solver = std::make_unique<BCorvane>();
    solver->setLogWriter(&Session::forwardLog, this, static_cast<std::int32_t>(ColourMode::None));
    CVMReader& r = call.content();
    BModel& model = solver->model();
    r.readMapBegin();
    r.readProperty("expressions");
    readExpressions(r, model);
    r.readProperty("operands");
    readOperands(r, model);
    r.readProperty("constraints");
    readConstraints(r, model);
    r.readProperty("objectives");
    readObjectives(r, model);
    r.readProperty("names");
    readNames(r, model);
    r.readProperty("params");
    readParameters(r, *solver);
    r.readMapEnd();
    call.finish();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      solver_ = std::move(solver);
    }
    solver_->close();
    send(frame("result", "close", [&](CVMWriter& w) { writeSolutionAndStatistics(w, *solver_); }));
  }

  BCorvane& requireSolver() {
    if (solver_ == nullptr) throw std::runtime_error("No model was closed in this session.");
    return *solver_;
  }

  void open(Incoming& call) {
    call.content().readNil();
    call.finish();
    requireSolver().open();
    send(frame("result", "open", writeNil));
  }

  void solve(Incoming& call) {
    BCorvane& solver = requireSolver();
    CVMReader& r = call.content();
    std::vector<VnCallbackType> types;
    r.readMapBegin();
    r.readProperty("phases");
    readPhases(r, solver);
    r.readProperty("solution");
    if (solver.solution() == nullptr) throw std::runtime_error("No model was closed in this session.");
    readDecisionValues(r, *solver.solution());
    r.readProperty("params");
    readParameters(r, solver);
    r.readProperty("callbacks");
    r.readMapBegin();
    while (!r.isMapEnd()) {
      r.readMapBegin();
      r.readProperty("type");
      const std::int32_t type = r.readInt();
      r.readProperty("count");
      const std::int32_t count = r.readInt();
      r.readMapEnd();
      if (type < 0 || type > static_cast<std::int32_t>(VnCallbackType::SolveEnded)) {
        throw std::runtime_error("Callback type " + std::to_string(type) + " is out of range.");
      }
      if (count > 0) types.push_back(static_cast<VnCallbackType>(type));
    }
    r.readMapEnd();
    r.readMapEnd();
    call.finish();

    for (VnCallbackType type : types) solver.addCallback(type, &Session::localCallback, this);
    takeCallbackFailure();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      solving_ = true;
    }
    struct Cleanup {
      Session& session;
      BCorvane& solver;
      const std::vector<VnCallbackType>& types;
      ~Cleanup() {
        std::lock_guard<std::mutex> lock(session.mutex_);
        session.solving_ = false;
        for (VnCallbackType type : types) solver.removeCallback(type, &Session::localCallback, &session);
      }
    } cleanup{*this, solver, types};
    solver.solve();
    if (const std::optional<Failure> failure = takeCallbackFailure()) {
      return send(frame("error", "solve", errorContent(failure->message, failure->code)));
    }
    send(frame("result", "solve", [&](CVMWriter& w) { writeSolutionAndStatistics(w, solver); }));
  }

  void computeInconsistency(Incoming& call) {
    call.content().readNil();
    call.finish();
    BCorvane& solver = requireSolver();
    solver.computeInconsistency();
    const std::vector<std::int32_t> expressions = solver.inconsistency().expressions;
    send(frame("result", "computeInconsistency", [&](CVMWriter& w) {
      w.beginMap();
      writePropertyName(w, "inconsistency");
      w.beginMap();
      for (std::int32_t e : expressions) w.writeLong(e);
      w.endMap();
      w.endMap();
    }));
  }

  // --- solver threads ---
  static void forwardLog(BSolver*, const char* text, std::int32_t length, void* data) {
    auto* session = static_cast<Session*>(data);
    std::string message(text, static_cast<std::size_t>(length));
    session->service_.note([&](ServiceRecord& r) { r.logs.push_back(message); });
    session->send(frame("notify", "log", [&](CVMWriter& w) {
      w.beginMap();
      writePropertyName(w, "message");
      w.writeString(message);
      w.endMap();
    }));
  }

  static void localCallback(BSolver* solver, VnCallbackType type, void* data) {
    static_cast<Session*>(data)->callBack(*solver, type);
  }

  // Calls the client back and waits for its answer. No exception leaves: a
  // failure stops the local solve, which is then answered with the first
  // failure. The callbacks that the stopping solve still fires (the end of
  // the solve) are called back as a local solve would run them.
  void callBack(BSolver& solver, VnCallbackType type) {
    std::lock_guard<std::mutex> one(callbackMutex_);
    std::optional<Failure> failure;
    try {
      const auto code = static_cast<std::int32_t>(type);
      std::string message = frame("call", "callback", [&](CVMWriter& w) {
        w.beginMap();
        writePropertyName(w, "type");
        w.writeLong(code);
        writePropertyName(w, "solution");
        writeSolutionDocument(w, *solver.solution());
        writePropertyName(w, "statistics");
        writeAttributeList(w, *solver.statistics());
        w.endMap();
      });
      service_.note([&](ServiceRecord& r) { r.callbacks.push_back(code); });
      std::unique_ptr<Incoming> reply;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        awaitingCallback_ = true;
        send(std::move(message));
        changed_.wait(lock, [&] { return closed_ || callbackReply_ != nullptr; });
        awaitingCallback_ = false;
        reply = std::move(callbackReply_);
      }
      if (reply == nullptr) {
        failure = Failure{"The connection was closed during a callback.", 6};
      } else if (reply->kind == "error") {
        failure = readErrorContent(reply->content());
        reply->finish();
      } else {
        reply->content().readNil();
        reply->finish();
      }
    } catch (...) {
      failure = currentFailure();
    }
    if (failure) {
      if (!callbackFailure_) callbackFailure_ = std::move(failure);
      solver.stop();
    }
  }

  std::optional<Failure> takeCallbackFailure() {
    std::lock_guard<std::mutex> one(callbackMutex_);
    std::optional<Failure> failure = std::move(callbackFailure_);
    callbackFailure_.reset();
    return failure;
  }

  LoopbackService::Impl& service_;
  std::unique_ptr<Transport> transport_;
  std::deque<std::string> outbox_;  // I/O thread only

  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  bool closed_ = false;
  std::deque<std::unique_ptr<Incoming>> calls_;
  bool awaitingCallback_ = false;
  std::unique_ptr<Incoming> callbackReply_;
  std::unique_ptr<BCorvane> solver_;  // replaced by the worker under the lock
  bool solving_ = false;

  std::mutex callbackMutex_;  // one callback round trip at a time; guards what follows
  std::optional<Failure> callbackFailure_;  // the first of the current solve

  std::thread worker_;
};

LoopbackService::Impl::Impl(const ServiceOptions& options) : work_(net::make_work_guard(io_)), acceptor_(io_) {
  if (options.certificateChainFile.empty() != options.privateKeyFile.empty()) {
    throw std::invalid_argument("A TLS service needs both a certificate chain and a private key.");
  }
  if (!options.certificateChainFile.empty()) {
    tls_ = std::make_unique<ssl::context>(ssl::context::tls_server);
    tls_->use_certificate_chain_file(options.certificateChainFile);
    tls_->use_private_key_file(options.privateKeyFile, ssl::context::pem);
  }
  const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(endpoint.protocol());
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  accept();
  ioThread_ = std::thread([this] { io_.run(); });
}

void LoopbackService::Impl::accept() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
    if (ec || stopping_) return;
    socket.set_option(tcp::no_delay(true));
    std::unique_ptr<Transport> transport;
    if (tls_ != nullptr) {
      transport = std::make_unique<WebsocketTransport<ssl::stream<tcp::socket>>>(std::move(socket), *tls_);
    } else {
      transport = std::make_unique<WebsocketTransport<tcp::socket>>(std::move(socket));
    }
    auto session = std::make_shared<Session>(*this, std::move(transport));
    sessions_.push_back(session);
    note([](ServiceRecord& r) { ++r.connections; });
    session->start();
    accept();
  });
}

LoopbackService::Impl::~Impl() {
  std::promise<void> aborted;
  net::post(io_, [this, &aborted] {
    stopping_ = true;
    error_code ignored;
    acceptor_.close(ignored);
    for (const auto& session : sessions_) session->abort();
    aborted.set_value();
  });
  aborted.get_future().wait();
  for (const auto& session : sessions_) session->join();
  work_.reset();
  ioThread_.join();
  sessions_.clear();
}

LoopbackService::LoopbackService(ServiceOptions options) : impl_(std::make_unique<Impl>(options)) {}

LoopbackService::~LoopbackService() = default;

std::uint16_t LoopbackService::port() const noexcept { return impl_->port_; }

ServiceRecord LoopbackService::record() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex_);
  return impl_->record_;
}

}  // namespace vorlan::test::loopback_service
