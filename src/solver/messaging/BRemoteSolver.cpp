/*
 * Runs a solver's close, open, solve, stop and inconsistency calls on a remote service by
 * exchanging named calls and results over one session. The constructor connects and creates that
 * session, and the destructor ends it. Closing sends the whole model; solving sends phases,
 * solution, parameters and callbacks, then answers the service's callback calls until the solve
 * result arrives. Solutions and statistics from both paths pass through the same readers into the
 * local solver's objects. Log text from the service is stripped of control characters before it is
 * printed.
 */
#include "solver/messaging/BRemoteSolver.h"

#include <cmath>
#include <stdexcept>
#include <ostream>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/messaging/CVMContent.h"
#include "solver/messaging/SynchronizedStream.h"

#if defined(_WIN32)
#include <cstdlib>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace vorlan {

namespace {

constexpr const char* kEndpointClosed = "The remote endpoint was closed.";
constexpr const char* kUploadText = "Send model to the cloud solver";
constexpr const char* kUploadUpdateText = "Send model to the cloud solver ";

// Wrapped as plain functions so that calls without arguments or results can pass them as content
// writer and reader.
void writeNil(CVMWriter& writer) { writer.writeNil(); }
void readNil(CVMReader& reader) { reader.readNil(); }

// The operating-system user running the process; empty when unknown.
std::string processUserName() {
#if defined(_WIN32)
  const char* name = std::getenv("USERNAME");
  return name != nullptr ? name : "";
#else
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry counts as success with a null `found`, so both are tested. An entry
  // larger than the buffer makes the call fail and leaves the name empty. The strings of `entry`
  // point into `buffer`, so the name is copied into the returned string before the buffer goes.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_name != nullptr ? found->pw_name : "";
#endif
}

std::string computerName() {
#if defined(_WIN32)
  const char* name = std::getenv("COMPUTERNAME");
  return name != nullptr ? name : "";
#else
  char buffer[256] = {};
  // The size leaves out the last byte of the zeroed buffer, so the text is terminated even when
  // the name is truncated.
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
#endif
}

// A value the service sent that the client refuses to use.
[[noreturn]] void throwBadReply(const std::string& what) {
  throw CloudError("The remote service sent an invalid reply: " + what);
}

}  // namespace

BRemoteSolver::BRemoteSolver(std::unique_ptr<ConfigFile> configuration, const RemoteSettings& settings,
                             TransportFactory transports, SessionMaker sessions,
                             std::unique_ptr<ModelContentIO> content)
    : BSolver(std::move(configuration), nullptr),
      settings_(settings),
      transports_(std::move(transports)),
      sessions_(std::move(sessions)),
      content_(std::move(content)) {
  // The proxy factory is not required here: connect takes the direct route when it is missing.
  if (content_ == nullptr || !sessions_ || !transports_.direct) {
    throw std::invalid_argument("BRemoteSolver needs a content writer, a session maker and a direct transport.");
  }
  // remoteStatistics() casts to this type, so it must be installed before any reply carrying
  // statistics is read.
  setStatistics(std::make_unique<BMapAttributes>(this));
  // The transport is made, connected and greeted under the solver's traces:
  // a TLS stream keeps the context it was made under for the lines of its
  // certificate checks, which run on the I/O thread.
  ScopedTraceContext traces(&traceContext());
  // If this or createSession throws, the object was never fully constructed: its destructor does
  // not run and no "destroySession" is sent.
  connect();
  createSession();
}

BRemoteSolver::~BRemoteSolver() { destroySession(); }

// Keeps line feeds, tabs and printable text, and drops the other control characters, carriage
// returns included. Only the control byte of an escape sequence goes: ESC followed by "[31mred"
// leaves "[31mred" as plain text.
std::string BRemoteSolver::sanitizeLogText(const std::string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the test c
    // < 0x20 and be dropped, which would destroy all non-ASCII UTF-8 text.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\t') {
      clean.push_back(text[i]);
    } else if (c < 0x20 || c == 0x7f) {
      continue;
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      ++i;  // U+0080..U+009F: some terminals take U+009B as an escape
    } else {
      clean.push_back(text[i]);
    }
  }
  return clean;
}

std::int32_t BRemoteSolver::loggerModeCode(ColourMode mode) noexcept {
  switch (mode) {
    case ColourMode::None: return 0;
    case ColourMode::Plain: return 1;
    case ColourMode::Full:
    case ColourMode::ColoursOnly: return 2;  // both write escape sequences
  }
  // Reached only by a value that is none of the enumerators.
  return 0;
}

void BRemoteSolver::printConnectionLine(const std::string& text) {
  ConsoleLogger& log = logger();
  log.messageLevel = 1;
  log.print(text);
  if (log.level >= log.messageLevel) log.endLine();
}

void BRemoteSolver::connect() {
  const std::string& endpoint = settings_.endpoint.text;
  // The proxy route needs both a configured proxy and a proxy factory, and takes the first entry
  // of the list.
  if (!settings_.proxies.empty() && transports_.proxy) {
    const std::string& proxy = settings_.proxies.front().text;
    printConnectionLine("Connecting to remote server " + endpoint + " through proxy " + proxy + "...");
    attach(transports_.proxy(stream()));
    printConnectionLine("Connection to remote server " + endpoint + " through proxy " + proxy + " established.");
  } else {
    printConnectionLine("Connecting to remote server " + endpoint + "...");
    attach(transports_.direct(stream()));
    printConnectionLine("Connection to remote server " + endpoint + " established.");
  }
}

// Puts a new transport and its session in place and connects. The session refers to the transport,
// so the old session is destroyed before the old transport is replaced.
void BRemoteSolver::attach(std::unique_ptr<CWebsocket> transport) {
  if (transport == nullptr) throw CloudError("The transport to the remote server could not be created.");
  session_.reset();  // it runs on the transport that goes next
  transport_ = std::move(transport);
  session_ = sessions_(*transport_);
  if (session_ == nullptr) throw CloudError("The session with the remote server could not be created.");
  // Registered before the connection is made, so that log messages find their handler from the
  // first exchange on.
  session_->registerNotification("log", [this](CVMReader& reader) { handleLog(reader); });
  transport_->setTimeout(settings_.timeout);
  transport_->connect(settings_.endpoint);
}

void BRemoteSolver::createSession() {
  const std::string user = processUserName();
  const std::string computer = computerName();
  // Only the first log target decides the mode that is reported; without a target the code is 0,
  // the same as for ColourMode::None.
  const std::int32_t loggerMode = logger().targetCount() > 0 ? loggerModeCode(logger().targetMode(0)) : 0;
  // The credentials go into this content and nowhere else.
  roundTrip("createSession", [&](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "versionCode");
    w.writeInt(kVersionCode);
    writePropertyName(w, "loggerMode");
    w.writeInt(loggerMode);
    // Optional properties are left out of the map when they have no value, rather than sent empty.
    if (settings_.key.isSet()) {
      writePropertyName(w, "cloudKey");
      w.writeString(settings_.key.text());
    }
    if (!settings_.secret.empty()) {
      writePropertyName(w, "cloudSecret");
      w.writeString(settings_.secret);
    }
    if (!user.empty()) {
      writePropertyName(w, "userName");
      w.writeString(user);
    }
    if (!computer.empty()) {
      writePropertyName(w, "computerName");
      w.writeString(computer);
    }
    writePropertyName(w, "useQueue");
    w.writeBool(settings_.useQueue);
    writePropertyName(w, "queueMaxSize");
    w.writeInt(settings_.queueMaxSize);
    writePropertyName(w, "queueMaxWaitingDuration");
    w.writeInt(settings_.queueMaxWaitingDuration);
    w.endMap();
  });
}

// Called from the destructor, where an escaping exception would terminate the process, so
// everything thrown here is caught. The session is ended only over a transport that is still open.
void BRemoteSolver::destroySession() {
  ScopedTraceContext traces(&traceContext());
  try {
    if (transport_ != nullptr && transport_->isOpen()) {
      roundTrip("destroySession", writeNil);
      transport_->close();
    }
  } catch (...) {
    try {
      if (auto* os = trace(TraceChannel::Builder)) {
        *os << "An error occurred while closing the remote session." << std::endl;
      }
    } catch (...) {
      // a destructor does not throw, not even for a failing log writer
    }
  }
}

void BRemoteSolver::requireOpenTransport() const {
  if (transport_ == nullptr || !transport_->isOpen()) throw CloudError(kEndpointClosed);
}

// Waits for the next message and requires it to be the result of `name`. The null test comes first
// because requireResult is given the message by reference.
std::unique_ptr<CMessage> BRemoteSolver::receiveResult(const std::string& name) {
  std::unique_ptr<CMessage> reply = session_->receive();
  if (reply == nullptr) throw CloudError("Unsupported message received");
  session_->requireResult(*reply, name);
  return reply;
}

std::unique_ptr<CMessage> BRemoteSolver::roundTrip(const std::string& name,
                                                   const CMessageChannel::ContentWriter& content) {
  session_->sendCall(name, content);
  return receiveResult(name);
}

void BRemoteSolver::close() {
  requireOpenTransport();
  // keep() is called at the very end, after the reply has been read in full, so no path that
  // throws reaches it.
  StateSwitch stopped(*this, VnState::Stopped);
  ScopedTraceContext traces(&traceContext());
  // Tested before the model is closed and anything is sent, so a refused model stays open for
  // changes.
  if (model().operatorCount(op::kExternalFunction) != 0) {
    throw BuilderError("The cloud solver cannot handle external functions");
  }
  model().close();
  ConsoleLogger& log = logger();
  log.messageLevel = 1;
  if (log.level > 0) log.progressLine({ProgressRecord::kStart, kUploadText, 0.0});
  // Sent without roundTrip because the upload reports its progress, and its end event belongs
  // between sending the model and waiting for the reply.
  session_->sendCall(
      "close", [this](CVMWriter& w) { writeModel(w); },
      [this](std::uint64_t n, std::uint64_t k, double f) { showUploadProgress(n, k, f); });
  if (log.level > 0) log.progressLine({ProgressRecord::kEnd, kUploadText, 100.0});
  std::unique_ptr<CMessage> reply = receiveResult("close");
  // The solution has to fit the newly closed model before the reply is read, since readSolution
  // fills this object and refuses a missing one. An existing solution is rebuilt in place, so it
  // remains the same object for whoever refers to it.
  if (solution() != nullptr) {
    solution()->rebuild();
  } else {
    setSolution(std::make_unique<BSolution>(model()));
  }
  reply->readContent([this](CVMReader& r) { readSolutionAndStatistics(r); });
  stopped.keep();
}

// Runs while close sends its call, after the local model has been closed.
void BRemoteSolver::writeModel(CVMWriter& w) {
  const BModel& m = model();
  w.beginMap();
  writePropertyName(w, "expressions");
  content_->writeExpressions(w, m);
  writePropertyName(w, "operands");
  content_->writeOperands(w, m);
  writePropertyName(w, "constraints");
  content_->writeConstraints(w, m);
  writePropertyName(w, "objectives");
  content_->writeObjectives(w, m);
  writePropertyName(w, "names");
  content_->writeNames(w, m);
  writePropertyName(w, "params");
  content_->writeParameters(w, *this);
  w.endMap();
}

void BRemoteSolver::showUploadProgress(std::uint64_t n, std::uint64_t k, double f) {
  // With n = 4, k = 1 and f = 0.5 the fraction is 1.5 / 4 = 0.375, shown as 38 percent after
  // rounding. For n = 0 there is nothing to divide by, and f alone is the fraction.
  const double fraction = n == 0 ? f : (static_cast<double>(k) + f) / static_cast<double>(n);
  ConsoleLogger& log = logger();
  log.messageLevel = 1;
  if (log.level > 0) log.progressLine({ProgressRecord::kUpdate, kUploadUpdateText, std::round(100.0 * fraction)});
}

void BRemoteSolver::open() {
  requireOpenTransport();
  ScopedTraceContext traces(&traceContext());
  // The service reopens first: if the call throws, the local model stays closed and the state is
  // not exchanged. The temporary reply lives until the end of the statement, long enough for its
  // content to be read.
  roundTrip("open", writeNil)->readContent(readNil);
  model().reopen();
  exchangeState(VnState::Modeling);
}

void BRemoteSolver::solve() {
  requireOpenTransport();
  StateSwitch running(*this, VnState::Running);
  ScopedTraceContext traces(&traceContext());
  session_->sendCall("solve", [this](CVMWriter& w) { writeSolveContent(w); });
  // The service may send any number of callback calls before the result of the solve. Each is
  // handled before the next message is received, so the service gets its answers in order; any
  // other message goes to requireResult.
  for (;;) {
    std::unique_ptr<CMessage> message = session_->receive();
    if (message == nullptr) throw CloudError("Unsupported message received");
    if (message->kind() == MessageKind::Call && message->name() == "callback") {
      CMessage& call = *message;
      // A handler that threw has been answered with an error by the session.
      const bool failed = session_->runHandler(call, [&] {
        // readCallback also stores the solution and statistics that came with the call, so the
        // host's callbacks see the values of this moment.
        VnCallbackType type{};
        // The whole call is read and checked before any host callback runs.
        call.readContent([&](CVMReader& r) { type = readCallback(r); });
        runCallbacks(type);
      });
      // One call gets one answer: after a failure the session has already replied with the error,
      // and a result on top of it would be a second reply.
      if (!failed) session_->sendResult("callback", writeNil);
      continue;
    }
    session_->requireResult(*message, "solve");
    message->readContent([this](CVMReader& r) { readSolutionAndStatistics(r); });
    return;
  }
}

void BRemoteSolver::writeSolveContent(CVMWriter& w) {
  w.beginMap();
  writePropertyName(w, "phases");
  content_->writePhases(w, *this);
  writePropertyName(w, "solution");
  content_->writeSolution(w, solution());
  writePropertyName(w, "params");
  content_->writeParameters(w, *this);
  writePropertyName(w, "callbacks");
  content_->writeCallbacks(w, *this);
  w.endMap();
}

void BRemoteSolver::stop() {
  requireOpenTransport();
  ScopedTraceContext traces(&traceContext());
  roundTrip("stop", writeNil)->readContent(readNil);
}

// Replaces the inconsistency record with the expressions the service names, once its whole reply
// has been read.
void BRemoteSolver::computeInconsistency() {
  requireOpenTransport();
  ScopedTraceContext traces(&traceContext());
  std::unique_ptr<CMessage> reply = roundTrip("computeInconsistency", writeNil);
  // Read aside: a refused index leaves the previous record as it was.
  std::vector<std::int32_t> expressions;
  reply->readContent([&](CVMReader& r) {
    r.readMapBegin();
    r.readProperty("inconsistency");
    r.readMapBegin();
    const std::int64_t count = model().expressionCount();
    // This map carries bare indices without property names, so it is read as a sequence until its
    // end.
    while (!r.isMapEnd()) {
      const std::int64_t e = r.readLongLong();
      // Checked on the 64-bit value, before the narrowing cast: 4294967296 would otherwise turn
      // into index 0. In a model with 10 expressions, 9 passes and 10 is refused.
      if (e < 0 || e >= count) {
        throwBadReply("expression index " + std::to_string(e) + " is out of range (the model has " +
                      std::to_string(count) + " expressions).");
      }
      expressions.push_back(static_cast<std::int32_t>(e));
    }
    r.readMapEnd();
    r.readMapEnd();
  });
  // Written only after readContent has returned, together with the model that the indices refer
  // to.
  inconsistency().model = &model();
  inconsistency().expressions = std::move(expressions);
}

// Shared by close and solve, whose results have the same layout: the solution first, then the
// statistics.
void BRemoteSolver::readSolutionAndStatistics(CVMReader& r) {
  r.readMapBegin();
  r.readProperty("solution");
  readSolution(r);
  r.readProperty("statistics");
  content_->readStatistics(r, remoteStatistics());
  r.readMapEnd();
}

void BRemoteSolver::readSolution(CVMReader& r) {
  // Values are read into a solution of the closed model only; anything else
  // would index slots that do not exist.
  if (solution() == nullptr || !model().closed()) throwBadReply("a solution was sent for a model that is not closed.");
  content_->readSolution(r, *solution());
}

// Reads a callback call and returns its type, updating the local solution and statistics on the
// way. The type is checked before anything is stored, so an unknown one leaves both as they were.
VnCallbackType BRemoteSolver::readCallback(CVMReader& r) {
  r.readMapBegin();
  r.readProperty("type");
  const std::int64_t type = r.readLongLong();
  // The range test relies on PhaseStarted being the lowest and SolveEnded the highest enumerator;
  // a type added outside them would be refused.
  if (type < static_cast<std::int64_t>(VnCallbackType::PhaseStarted) ||
      type > static_cast<std::int64_t>(VnCallbackType::SolveEnded)) {
    throwBadReply("callback type " + std::to_string(type) + " is out of range.");
  }
  r.readProperty("solution");
  readSolution(r);
  r.readProperty("statistics");
  content_->readStatistics(r, remoteStatistics());
  r.readMapEnd();
  return static_cast<VnCallbackType>(type);
}

void BRemoteSolver::runCallbacks(VnCallbackType received) {
  // The size is read at every step: a callback may remove registrations.
  for (std::size_t i = 0; i < callbacks().size(); ++i) {
    // The registration is passed on by index, because an iterator or reference into the list could
    // dangle once a callback changes it.
    if (callbacks()[i].type == received) fireCallback(i);
  }
}

void BRemoteSolver::handleLog(CVMReader& r) {
  r.readMapBegin();
  r.readProperty("message");
  const std::string text = sanitizeLogText(r.readString());
  ConsoleLogger& log = logger();
  log.messageLevel = 1;
  log.print(text);
  log.flush();  // the text carries its own line ends
  r.readMapEnd();
}

// The unchecked cast holds because the constructor installs a BMapAttributes; statistics of
// another type would make it undefined behaviour.
BMapAttributes& BRemoteSolver::remoteStatistics() noexcept { return static_cast<BMapAttributes&>(*statistics()); }

}  // namespace vorlan
