// The solver whose operations run on a remote solving service.
//
// Each of close, open, solve, stop and computeInconsistency is one call on a
// session with the service: the model, parameters, phases and the host's
// initial solution go out through the content writers, and the solution and
// statistics that come back are read into the solver's own objects, so that
// the host reads them as after a local solve. During a solve the service
// calls back for the host's callbacks and sends log text, which is printed
// on the solver's logger with control characters removed.
//
// Session life: the constructor connects (directly, or through the first
// proxy) and creates the session; the destructor destroys it. There is no
// reconnection: once the transport is closed every operation throws
// CloudError "The remote endpoint was closed." before sending anything.
//
// Everything the service sends is checked before use: a callback type or an
// expression index out of range is a CloudError, never a stored value.
//
// Threads: every operation, the host's callbacks and the printing of the
// service's log text run in the caller's thread, with the solver's trace
// context installed for the operation's duration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ConfigFile.h"  // complete for the unique_ptr argument
#include "solver/BSolver.h"
#include "solver/messaging/CMessageChannel.h"
#include "solver/messaging/CWebsocket.h"
#include "solver/parameters/RemoteSettings.h"

namespace vorlan {

class BMapAttributes;
class CMessage;
class CVMReader;
class CVMWriter;
class ModelContentIO;

// Invariants: content_ is never null; statistics() is a BMapAttributes
// without registered entries; session_ is null exactly when transport_ is.
class BRemoteSolver final : public BSolver {
public:
  static constexpr std::int32_t kVersionCode = 150;

  // Builds the base over an empty model (the configuration's
  // "DEFAULT_PARAMETERS" apply), copies the settings, then connects and
  // creates the session. `sessions` makes the session over each transport;
  // `content` writes and reads the calls' values. Every failure propagates
  // and nothing is kept.
  BRemoteSolver(std::unique_ptr<ConfigFile> configuration, const RemoteSettings& settings,
                TransportFactory transports, SessionMaker sessions, std::unique_ptr<ModelContentIO> content);
  // Destroys the session on the service when the transport is open, then
  // closes it. Never throws: a failure is only traced on the "builder"
  // channel.
  ~BRemoteSolver() override;

  // Closes the model locally and on the service and reads back the
  // solution and statistics; leaves Stopped. BuilderError for a model with
  // an external function. On failure the previous state is put back.
  void close() override;
  // Reopens the model on the service and locally; leaves Modeling.
  void open() override;
  // Runs the remote search in Running, running the host's callbacks the
  // service asks for; puts the previous state back at the end.
  void solve() override;
  // Asks the service to stop; the state is not touched.
  void stop() override;
  // Replaces the inconsistency record with the expressions the service
  // reports; unchanged when the reply is refused.
  void computeInconsistency() override;

  const RemoteSettings& settings() const noexcept { return settings_; }

  // The service's log text with every control character except newline and
  // tab removed (C0 controls, DEL and the UTF-8 forms of C1 controls), so
  // that the service cannot move the cursor, recolour or rewrite the host's
  // terminal or log.
  static std::string sanitizeLogText(const std::string& text);

  // The "loggerMode" the service is told for a console target: 0 not a
  // console, 1 a console without escape sequences, 2 one that takes them.
  static std::int32_t loggerModeCode(ColourMode mode) noexcept;

private:
  void connect();
  void attach(std::unique_ptr<CWebsocket> transport);
  void createSession();
  void destroySession();
  void printConnectionLine(const std::string& text);
  // Throws CloudError when the transport is missing or closed.
  void requireOpenTransport() const;
  // Receives the next message and requires it to be the result of `name`;
  // returns it for its content to be read (with readContent, which checks
  // that the document ends after it; results that carry nothing of use are
  // left unread).
  std::unique_ptr<CMessage> receiveResult(const std::string& name);
  // Sends the call, then receiveResult.
  std::unique_ptr<CMessage> roundTrip(const std::string& name, const CMessageChannel::ContentWriter& content);
  void writeModel(CVMWriter& writer);
  void writeSolveContent(CVMWriter& writer);
  void showUploadProgress(std::uint64_t n, std::uint64_t k, double f);
  // Reads a {"solution", "statistics"} map into the solver's objects.
  void readSolutionAndStatistics(CVMReader& reader);
  void readSolution(CVMReader& reader);
  // Reads a "callback" call's content: the type, solution and statistics.
  VnCallbackType readCallback(CVMReader& reader);
  void runCallbacks(VnCallbackType type);
  void handleLog(CVMReader& reader);
  BMapAttributes& remoteStatistics() noexcept;

  RemoteSettings settings_;
  TransportFactory transports_;
  SessionMaker sessions_;
  std::unique_ptr<ModelContentIO> content_;
  // The session goes before the transport it runs on.
  std::unique_ptr<CWebsocket> transport_;
  std::unique_ptr<CMessageChannel> session_;
};

}  // namespace vorlan
