/*
 * Exercises CAsioWebsocket against a ScriptedStream, so connects, writes, pings and failures
 * follow a script instead of a network. A typical test scripts the stream, connects the websocket,
 * then compares what the stream recorded with what the caller saw, catching errors through raised.
 * Some outcomes appear only after a call has returned, so they are awaited with a bounded
 * waitUntil before they are asserted. One rule runs through the failure cases: a failure ends the
 * connection, and later sends and receives raise its text.
 */
#include "remote/AsioWebsocket.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <gtest/gtest.h>

#include "core/ActionProgress.h"
#include "core/Errors.h"
#include "remote/CIoContext.h"
#include "remote/support/ScriptedStream.h"

namespace vorlan {
namespace asio_websocket_test {

using test_support::ScriptedStream;
using namespace std::chrono_literals;

constexpr const char* kLost = "Connection to the remote endpoint lost.";
constexpr const char* kTimeout = "The connection with the remote server has been lost (timeout)";

std::shared_ptr<ScriptedStream> makeStream() {
  return std::make_shared<ScriptedStream>(CIoContext::instance().ioContext());
}

// The caller keeps its own shared_ptr to the stream, so a test can go on scripting it and can read
// its counters after websocket.reset().
std::unique_ptr<CAsioWebsocket> makeWebsocket(const std::shared_ptr<ScriptedStream>& stream) {
  return std::make_unique<CAsioWebsocket>(CIoContext::instance(), stream);
}

// Needs a stream whose connect succeeds, which is what an unscripted one does. Settings that have
// to hold from the first frame, such as the write buffer size or a write error, are put on the
// stream before this call.
std::unique_ptr<CAsioWebsocket> connected(const std::shared_ptr<ScriptedStream>& stream) {
  auto websocket = makeWebsocket(stream);
  websocket->connect(RemoteAddress{"http://127.0.0.1:58080"});
  return websocket;
}

// The CloudError that `operation` raises; fails the test when it raises
// nothing or something else.
template <class Operation>
CloudError raised(Operation operation) {
  try {
    operation();
  } catch (const CloudError& error) {
    return error;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "raised a different exception: " << other.what();
    return CloudError("");
  }
  ADD_FAILURE() << "raised nothing";
  return CloudError("");
}

// Cycles through the alphabet so that a lost, repeated or swapped frame changes the joined text:
// 4096 % 26 is 14, so the second 4096-byte frame starts with 'o' where the first starts with 'a'.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

struct FrameCase {
  std::uint64_t frameSize;
  std::size_t messageSize;
  std::vector<std::size_t> frames;  // the last one carries fin
};

// The frame count is the message size divided by the buffer size, rounded up, but at least one:
// 2500 bytes at 1000 give 1000, 1000 and 500, while an empty message still goes out as one empty
// frame with fin. An exact multiple such as 4096 at 4096 gets no empty frame after it.
TEST(AsioWebsocketTest, MessagesAreCutIntoFramesOfTheWriteBufferSize) {
  const FrameCase cases[] = {
      {4096, 8192, {4096, 4096}}, {4096, 4097, {4096, 1}}, {4096, 1, {1}},
      {4096, 4096, {4096}},       {1000, 2500, {1000, 1000, 500}}, {4096, 0, {0}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE("frame size " + std::to_string(c.frameSize) + ", message of " + std::to_string(c.messageSize));
    auto stream = makeStream();
    stream->setWriteBufferSize(c.frameSize);
    auto websocket = connected(stream);
    const std::string message = pattern(c.messageSize);
    std::vector<std::uint64_t> seenDone;
    ActionProgress progress;
    progress.callbacks.push_back([&](ActionProgress& record) { seenDone.push_back(record.done); });
    websocket->send(message, &progress);

    const auto writes = stream->writes();
    // An ASSERT, since the loop indexes c.frames by the write number and would run past its end if
    // more frames were written than expected.
    ASSERT_EQ(writes.size(), c.frames.size());
    std::string joined;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(writes[i].bytes.size(), c.frames[i]) << "frame " << i;
      EXPECT_EQ(writes[i].fin, i + 1 == writes.size()) << "frame " << i;
      joined += writes[i].bytes;
    }
    EXPECT_EQ(joined, message);
    EXPECT_EQ(progress.total, c.frames.size());
    EXPECT_EQ(progress.done, c.frames.size());
    std::vector<std::uint64_t> expectedDone;
    for (std::uint64_t i = 1; i <= c.frames.size(); ++i) expectedDone.push_back(i);
    EXPECT_EQ(seenDone, expectedDone);
  }
}

// Send adds to the counters instead of resetting them: 8192 bytes are two frames, so total goes
// from 3 to 5 and done from 1 to 3. The record's fraction, 0.5 beforehand, ends at 0.
TEST(AsioWebsocketTest, SendAddsItsFramesToAProgressRecordAlreadyCounting) {
  auto stream = makeStream();
  auto websocket = connected(stream);
  ActionProgress root;
  ActionProgress progress(&root);
  progress.total = 3;
  progress.done = 1;
  progress.fraction = 0.5;
  std::vector<double> rootFractions;
  // The parent sees done / total of its child after each frame, 2/5 and then 3/5. The total is
  // already 5 at the first call, so both new frames are counted before the first one is reported.
  root.callbacks.push_back([&](ActionProgress& record) { rootFractions.push_back(record.fraction); });
  websocket->send(pattern(8192), &progress);
  EXPECT_EQ(progress.total, 5u);
  EXPECT_EQ(progress.done, 3u);
  EXPECT_EQ(progress.fraction, 0.0);
  EXPECT_EQ(rootFractions, (std::vector<double>{2.0 / 5.0, 3.0 / 5.0}));
  // Without a record the message goes out the same way.
  websocket->send(pattern(4097));
  EXPECT_EQ(stream->writes().size(), 4u);
  EXPECT_EQ(progress.total, 5u);
}

// Three threads send four messages of 25 bytes each; at 10 bytes a frame that is 3 * 4 * 3 = 36
// frames. Which thread goes first is open, but each run of three frames has to come from one
// message, since a receiver joins frames until fin and would mix the texts otherwise.
TEST(AsioWebsocketTest, ConcurrentSendersNeverInterleaveTheirFrames) {
  auto stream = makeStream();
  stream->setWriteBufferSize(10);
  auto websocket = connected(stream);
  std::vector<std::thread> senders;
  for (char letter : {'x', 'y', 'z'}) {
    // The letter is copied because the loop variable ends with its iteration; websocket can be a
    // reference because the threads are joined before it goes out of scope.
    senders.emplace_back([&websocket, letter] {
      for (int i = 0; i < 4; ++i) websocket->send(std::string(25, letter));
    });
  }
  for (auto& sender : senders) sender.join();
  const auto writes = stream->writes();
  ASSERT_EQ(writes.size(), 36u);
  for (std::size_t i = 0; i < writes.size(); i += 3) {
    const char letter = writes[i].bytes.at(0);
    EXPECT_EQ(writes[i].bytes, std::string(10, letter)) << "frame " << i;
    EXPECT_EQ(writes[i + 1].bytes, std::string(10, letter)) << "frame " << i + 1;
    EXPECT_EQ(writes[i + 2].bytes, std::string(5, letter)) << "frame " << i + 2;
    EXPECT_FALSE(writes[i].fin);
    EXPECT_FALSE(writes[i + 1].fin);
    EXPECT_TRUE(writes[i + 2].fin);
  }
}

TEST(AsioWebsocketTest, AProgressCallbackThatRaisesEndsTheConnectionInsteadOfLeavingAMessageHalfSent) {
  auto stream = makeStream();
  auto websocket = connected(stream);
  ActionProgress progress;
  // 8192 bytes need two frames at the default size. The callback throws after the first, so the
  // second is never written and the peer is left with a message without fin; another message could
  // not follow it, which is why the connection is ended.
  progress.callbacks.push_back([](ActionProgress&) { throw std::runtime_error("interrupted"); });
  try {
    websocket->send(pattern(8192), &progress);
    ADD_FAILURE() << "the callback's exception was not propagated";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "interrupted");
  }
  EXPECT_EQ(stream->writes().size(), 1u);
  // System error texts differ between platforms, so the expected text is taken from the error code
  // itself and not spelled out.
  const std::string canceled = boost::system::error_code(boost::asio::error::operation_aborted).message();
  // The caller of the interrupted send gets the callback's own exception, while a later send gets
  // the text of operation_aborted and writes nothing.
  EXPECT_EQ(raised([&] { websocket->send("next"); }).what(), canceled);
  EXPECT_EQ(stream->writes().size(), 1u);
  EXPECT_FALSE(websocket->isOpen());
}

TEST(AsioWebsocketTest, AConnectionAttemptThatNeverCompletesFailsAfterTheTimeout) {
  auto stream = makeStream();
  // The false makes the connect never complete, so only the websocket's own timeout can end it.
  stream->setConnectOutcome({false, {}});
  auto websocket = makeWebsocket(stream);
  websocket->setTimeout(1);
  const auto start = std::chrono::steady_clock::now();
  const CloudError error = raised([&] { websocket->connect(RemoteAddress{"127.0.0.1:58080"}); });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Both sides are C strings, which EXPECT_EQ would compare by address; EXPECT_STREQ compares the
  // characters.
  EXPECT_STREQ(error.what(), kTimeout);
  EXPECT_EQ(error.code(), 8);
  // Only a lower bound, slightly under the timeout of 1 second, because a loaded machine can make
  // the wait longer.
  EXPECT_GE(elapsed, 900ms);
  EXPECT_GE(stream->socketCloses(), 1);
  EXPECT_FALSE(websocket->isOpen());
  // Every later operation reports the same failure.
  EXPECT_STREQ(raised([&] { websocket->send("x"); }).what(), kTimeout);
  EXPECT_STREQ(raised([&] { websocket->receive(); }).what(), kTimeout);
  EXPECT_STREQ(raised([&] { websocket->close(); }).what(), kTimeout);
  EXPECT_TRUE(stream->writes().empty());
}

struct ConnectFailureCase {
  boost::system::error_code error;
  std::string message;
};

TEST(AsioWebsocketTest, AFailedConnectRaisesTheTextOfItsError) {
  const std::string refused = boost::system::error_code(boost::asio::error::connection_refused).message();
  const ConnectFailureCase cases[] = {
      {boost::asio::error::connection_refused, refused},
      // An aborted attempt reads as a refused connection.
      {boost::asio::error::operation_aborted, refused},
      {boost::asio::error::host_not_found, boost::system::error_code(boost::asio::error::host_not_found).message()},
      {boost::asio::error::eof, kLost},
  };
  for (const ConnectFailureCase& c : cases) {
    SCOPED_TRACE(c.error.message());
    auto stream = makeStream();
    stream->setConnectOutcome({true, c.error});
    auto websocket = makeWebsocket(stream);
    const CloudError error = raised([&] { websocket->connect(RemoteAddress{"http://127.0.0.1:58080"}); });
    EXPECT_EQ(error.what(), c.message);
    EXPECT_EQ(error.code(), 8);
    EXPECT_EQ(raised([&] { websocket->receive(); }).what(), c.message);
  }
}

TEST(AsioWebsocketTest, ConnectParsesTheAddressAsAUrl) {
  auto stream = makeStream();
  auto websocket = makeWebsocket(stream);
  websocket->connect(RemoteAddress{"HTTPS://Example:8443/a?b#c"});
  const auto connects = stream->connects();
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].scheme, "https");
  EXPECT_EQ(connects[0].host, "Example");
  EXPECT_EQ(connects[0].port, "8443");
  EXPECT_EQ(connects[0].path, "/a");

  auto other = makeStream();
  auto invalid = makeWebsocket(other);
  // CUrl::parse reports this text with std::invalid_argument, which raised would reject, so
  // connect has to raise it as a CloudError. The empty list of connects shows that the address is
  // checked before the stream is asked to connect.
  const CloudError error = raised([&] { invalid->connect(RemoteAddress{"proxy:abc"}); });
  EXPECT_STREQ(error.what(), "Invalid URL: proxy:abc");
  EXPECT_EQ(error.code(), 8);
  EXPECT_TRUE(other->connects().empty());
}

TEST(AsioWebsocketTest, AccessorsReportTheStreamAndTheSettings) {
  auto stream = makeStream();
  stream->setRemoteAddress("203.0.113.9");
  auto websocket = makeWebsocket(stream);
  EXPECT_EQ(websocket->description(), "");
  EXPECT_EQ(websocket->timeout(), 5);
  EXPECT_EQ(websocket->pingInterval(), 15);
  websocket->setTimeout(10);
  EXPECT_EQ(websocket->timeout(), 10);
  EXPECT_EQ(websocket->remoteAddress(), "203.0.113.9");
  EXPECT_FALSE(websocket->isOpen());
  websocket->connect(RemoteAddress{"127.0.0.1:58080"});
  EXPECT_TRUE(websocket->isOpen());
  websocket->close();
  EXPECT_FALSE(websocket->isOpen());
}

TEST(AsioWebsocketTest, AMessageInSeveralFramesIsQueuedOnceAndMessagesKeepTheirOrder) {
  auto stream = makeStream();
  auto websocket = connected(stream);
  // The first two frames lack fin, so nothing may be handed out until "ef" completes the message;
  // one receive then returns all six letters.
  stream->pushFrame("ab", false);
  stream->pushFrame("cd", false);
  stream->pushFrame("ef", true);
  stream->pushMessage("g");
  stream->pushMessage(pattern(100000));
  EXPECT_EQ(websocket->receive(), "abcdef");
  EXPECT_EQ(websocket->receive(), "g");
  EXPECT_EQ(websocket->receive(), pattern(100000));
  // An empty message is a message too.
  stream->pushMessage("");
  EXPECT_EQ(websocket->receive(), "");
}

TEST(AsioWebsocketTest, AfterThePeerClosedReceiveAndSendRaiseEvenWithMessagesQueued) {
  auto stream = makeStream();
  auto websocket = connected(stream);
  stream->pushMessage("one");
  stream->pushMessage("two");
  stream->pushFailure(boost::asio::error::eof);
  // The two messages and the failure make three deliveries. The checks below need the failure
  // recorded in the websocket, hence the wait and the settle before them; earlier, a receive could
  // still return "one".
  ASSERT_TRUE(stream->waitUntil([](const ScriptedStream& s) { return s.delivered() == 3; }, 20000ms));
  test_support::settle(CIoContext::instance().ioContext());
  EXPECT_FALSE(websocket->isOpen());
  for (int i = 0; i < 2; ++i) {
    const CloudError error = raised([&] { websocket->receive(); });
    EXPECT_STREQ(error.what(), kLost);
    EXPECT_EQ(error.code(), 8);
  }
  EXPECT_STREQ(raised([&] { websocket->send("three"); }).what(), kLost);
  EXPECT_TRUE(stream->writes().empty());
  EXPECT_STREQ(raised([&] { websocket->close(); }).what(), kLost);
  EXPECT_NO_THROW(websocket.reset());
  EXPECT_TRUE(stream->waitUntil([](const ScriptedStream& s) { return s.socketCloses() >= 1; }, 20000ms));
}

TEST(AsioWebsocketTest, AReceiveThatIsWaitingWakesWithTheFailure) {
  auto stream = makeStream();
  auto websocket = connected(stream);
  std::thread peer([&] {
    // Let the receive start waiting first, most of the time; the outcome is
    // the same when it does not.
    std::this_thread::sleep_for(20ms);
    stream->pushFailure(boost::asio::error::connection_reset);
  });
  const CloudError error = raised([&] { websocket->receive(); });
  peer.join();
  EXPECT_EQ(error.what(), boost::system::error_code(boost::asio::error::connection_reset).message());
  EXPECT_EQ(raised([&] { websocket->close(); }).what(), std::string(error.what()));
  EXPECT_NO_THROW(websocket.reset());
}

TEST(AsioWebsocketTest, TheFirstFailureIsKept) {
  auto stream = makeStream();
  stream->setWriteError(boost::asio::error::broken_pipe);
  auto websocket = connected(stream);
  const std::string brokenPipe = boost::system::error_code(boost::asio::error::broken_pipe).message();
  EXPECT_EQ(raised([&] { websocket->send("x"); }).what(), brokenPipe);
  // A second, different failure arrives after the broken pipe; it has to be ignored, so both later
  // calls still report the broken pipe.
  stream->pushFailure(boost::asio::error::eof);
  ASSERT_TRUE(stream->waitUntil([](const ScriptedStream& s) { return s.delivered() == 1; }, 20000ms));
  test_support::settle(CIoContext::instance().ioContext());
  EXPECT_EQ(raised([&] { websocket->receive(); }).what(), brokenPipe);
  EXPECT_EQ(raised([&] { websocket->send("y"); }).what(), brokenPipe);
  EXPECT_EQ(stream->writes().size(), 1u);
}

TEST(AsioWebsocketTest, CloseRunsTheHandshakeOnceAndLaterOperationsRaise) {
  auto stream = makeStream();
  auto websocket = connected(stream);
  websocket->close();
  EXPECT_EQ(stream->closes(), 1);
  EXPECT_FALSE(websocket->isOpen());
  // A close asked for by the caller is kept like a failure, with the text of error::closed, but
  // unlike after a real failure a second close does not raise.
  const std::string closed = boost::system::error_code(boost::beast::websocket::error::closed).message();
  EXPECT_EQ(raised([&] { websocket->receive(); }).what(), closed);
  EXPECT_EQ(raised([&] { websocket->send("x"); }).what(), closed);
  // A second close has nothing left to do, nor has the destructor.
  EXPECT_NO_THROW(websocket->close());
  websocket.reset();
  EXPECT_EQ(stream->closes(), 1);
  EXPECT_TRUE(stream->waitUntil([](const ScriptedStream& s) { return s.socketCloses() == 1; }, 20000ms));
}

// Three endings: the destructor alone runs the close handshake; after a failed explicit close the
// destructor neither throws nor tries again, so closes stays 1; and a websocket that never
// connected runs no handshake.
TEST(AsioWebsocketTest, TheDestructorClosesAConnectedWebsocketAndSwallowsAFailedClose) {
  {
    auto stream = makeStream();
    auto websocket = connected(stream);
    websocket.reset();
    EXPECT_EQ(stream->closes(), 1);
    EXPECT_TRUE(stream->waitUntil([](const ScriptedStream& s) { return s.socketCloses() == 1; }, 20000ms));
  }
  {
    auto stream = makeStream();
    stream->setCloseOutcome({true, boost::asio::error::connection_reset});
    auto websocket = connected(stream);
    EXPECT_EQ(raised([&] { websocket->close(); }).what(),
              boost::system::error_code(boost::asio::error::connection_reset).message());
    EXPECT_NO_THROW(websocket.reset());
    EXPECT_EQ(stream->closes(), 1);
  }
  {
    // Never connected: nothing to close.
    auto stream = makeStream();
    auto websocket = makeWebsocket(stream);
    EXPECT_NO_THROW(websocket->close());
    websocket.reset();
    EXPECT_EQ(stream->closes(), 0);
  }
}

TEST(AsioWebsocketTest, ACloseThatIsNeverAnsweredEndsAfterTheTimeout) {
  auto stream = makeStream();
  stream->setCloseOutcome({false, {}});
  auto websocket = connected(stream);
  websocket->setTimeout(1);
  EXPECT_STREQ(raised([&] { websocket->close(); }).what(), kTimeout);
  EXPECT_GE(stream->socketCloses(), 1);
  EXPECT_NO_THROW(websocket.reset());
}

TEST(AsioWebsocketTest, AnIdleConnectionPingsAndStaysOpenWhileEachPongArrives) {
  auto stream = makeStream();
  // With 1 second between pings and 1 second to answer, reaching two pings shows that the first
  // pong ended its wait: an unanswered ping would have ended the connection.
  stream->setAnswerPings(true);
  auto websocket = makeWebsocket(stream);
  websocket->setPingInterval(1);
  websocket->setTimeout(1);
  websocket->connect(RemoteAddress{"127.0.0.1:58080"});
  ASSERT_TRUE(stream->waitUntil([](const ScriptedStream& s) { return s.pings() >= 2; }, 20000ms));
  EXPECT_TRUE(websocket->isOpen());
  stream->pushMessage("still here");
  EXPECT_EQ(websocket->receive(), "still here");
  websocket->close();
}

TEST(AsioWebsocketTest, APingWithoutPongEndsTheConnectionWithTheTimeout) {
  auto stream = makeStream();
  auto websocket = makeWebsocket(stream);
  websocket->setPingInterval(1);
  websocket->setTimeout(1);
  websocket->connect(RemoteAddress{"127.0.0.1:58080"});
  // The receive is woken by the expiry of the wait for the pong.
  const CloudError error = raised([&] { websocket->receive(); });
  EXPECT_STREQ(error.what(), kTimeout);
  EXPECT_EQ(error.code(), 8);
  EXPECT_EQ(stream->pings(), 1);
  EXPECT_GE(stream->socketCloses(), 1);
  EXPECT_FALSE(websocket->isOpen());
}

TEST(AsioWebsocketTest, AFailedPingEndsTheConnectionWithItsError) {
  auto stream = makeStream();
  stream->setPingError(boost::asio::error::broken_pipe);
  auto websocket = makeWebsocket(stream);
  websocket->setPingInterval(1);
  websocket->connect(RemoteAddress{"127.0.0.1:58080"});
  EXPECT_EQ(raised([&] { websocket->receive(); }).what(),
            boost::system::error_code(boost::asio::error::broken_pipe).message());
  EXPECT_GE(stream->socketCloses(), 1);
}

// An unrequested pong must not disturb the connection, and control frames must not surface as
// messages: the receive returns "after". The ping count stays 0 because the default interval of 15
// seconds is far longer than the test.
TEST(AsioWebsocketTest, AnUnaskedPongOrAPingFromThePeerChangesNothing) {
  auto stream = makeStream();
  auto websocket = connected(stream);
  stream->pushControl(boost::beast::websocket::frame_type::pong);
  stream->pushControl(boost::beast::websocket::frame_type::ping);
  stream->pushMessage("after");
  EXPECT_EQ(websocket->receive(), "after");
  EXPECT_TRUE(websocket->isOpen());
  EXPECT_EQ(stream->pings(), 0);
}

}  // namespace asio_websocket_test
}  // namespace vorlan
