/*
 * Covers the library's error types from making to printing: how an APIError or ServerError is read
 * from a reply, which outcome a code implies, how errors are caught through the common base,
 * compared and hashed, and how a chain of causes is written out. Most tests loop over a table
 * whose rows hold an input and its expected result, and print the row's name or input on failure.
 * Causes travel as exception pointers; underlying() gives the next one and errorAs looks at it as
 * a given type.
 */
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/assert/source_location.hpp>
#include <boost/system/system_error.hpp>

#include <cmath>
#include <functional>
#include <sstream>
#include <stop_token>
#include <unordered_set>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Async/AsyncStream.hpp"
#include "QuorvaneKit/Client/QuorvaneAPIClient.hpp"
#include "QuorvaneKit/Credentials/SavedCredential.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"
#include "QuorvaneKit/Live/Service.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSRequest.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The accepted form is one optional sign followed by digits up to the end of the text. Anything
// else, a date included, counts as no delay and not as an error.
TEST(APIError, ReadsRetryAfterAsSignedWholeSeconds) {
  struct Case {
    // Optional, so that an absent header and an empty one are separate cases; both give no delay.
    std::optional<std::string_view> header;
    std::optional<std::chrono::seconds> delay;
  };
  // The limits are those of a signed 64-bit count. The lowest value has a magnitude one above the
  // highest, so it can't be read as a positive number and then negated: ...808 with a minus is
  // accepted, ...809 with a minus overflows and gives no delay.
  const Case cases[] = {
      {"120", 120s},
      {"+5", 5s},
      {"-3", -3s},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"1.5", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"--5", std::nullopt},
      {"-9223372036854775808", std::chrono::seconds(INT64_MIN)},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"9223372036854775807", std::chrono::seconds(INT64_MAX)},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The status and body stay the same throughout, so the delay can depend on nothing but the
    // header.
    APIError e(429, R"({"error":"tooManyCalls"})", c.header);
    EXPECT_EQ(e.retryAfter(), c.delay) << (c.header ? *c.header : "(absent)");
  }
}

// An error may be a bare word or an object with a code. The code also serves as the message when
// that is missing or null. Without a usable code the body is ignored: the code is empty, the
// message names the status, and the outcome is mayHaveRun.
TEST(APIError, ReadsTheBodyOrFallsBack) {
  struct Case {
    std::string_view body;
    std::string_view code;
    std::string_view message;
    Outcome outcome;
  };
  // Kept in a named string because the rows hold string_views, which need it to outlive the table.
  // Its 502 is the status passed in the loop below.
  const std::string fallback = "The answer wasn’t Quorvane’s (status 502).";
  const Case cases[] = {
      {R"({"error":"spendLimitReached"})", "spendLimitReached", "spendLimitReached", Outcome::mayHaveRun},
      {R"({"error":{"code":"noModel"}})", "noModel", "noModel", Outcome::didNotRun},
      {R"({"error":{"code":"noModel","message":null}})", "noModel", "noModel", Outcome::didNotRun},
      {R"({"error":{"code":"tooManyCalls","message":"Slow down.","extra":[1,{}]}})", "tooManyCalls", "Slow down.",
       Outcome::didNotRun},
      {R"({"error":{"message":"no code"}})", "", fallback, Outcome::mayHaveRun},
      {R"({"error":5})", "", fallback, Outcome::mayHaveRun},
      {R"({"other":1})", "", fallback, Outcome::mayHaveRun},
      {"", "", fallback, Outcome::mayHaveRun},
      {"not json", "", fallback, Outcome::mayHaveRun},
  };
  for (const auto& c : cases) {
    APIError e(502, c.body, std::nullopt);
    EXPECT_EQ(e.status(), 502);
    EXPECT_EQ(e.code().rawValue, c.code) << c.body;
    EXPECT_EQ(e.message(), c.message) << c.body;
    // what() and message() have to agree, so that a handler that knows just std::exception shows
    // the same sentence.
    EXPECT_STREQ(e.what(), e.message().c_str());
    EXPECT_EQ(e.outcome(), c.outcome) << c.body;
  }
}

TEST(APIError, OutcomeGoesByTheExactCode) {
  // Codes are matched letter for letter: "stopped" means the request did not run, but "Stopped" is
  // an unknown word. Unknown codes count as mayHaveRun, the careful choice, because a caller that
  // wrongly believed nothing had run might repeat an action.
  const std::pair<std::string_view, Outcome> cases[] = {
      {"stopped", Outcome::didNotRun},
      {"Stopped", Outcome::mayHaveRun},
      {"temporarily_unavailable", Outcome::didNotRun},
      {"temporarilyUnavailable", Outcome::mayHaveRun},
      {"badRequest", Outcome::didNotRun},
      {"unauthorized", Outcome::mayHaveRun},
      {"internal", Outcome::mayHaveRun},
  };
  for (const auto& [code, outcome] : cases) {
    std::string body = R"({"error":{"code":")" + std::string(code) + R"("}})";
    EXPECT_EQ(APIError(400, body, std::nullopt).outcome(), outcome) << code;
  }
  EXPECT_EQ(APIError::Code("badRequest"), APIError::Code::badRequest);
  // The word on the wire has an underscore while the constant's name does not, so the one can't be
  // derived from the other.
  EXPECT_EQ(APIError::Code::temporarilyUnavailable.rawValue, "temporarily_unavailable");
}

// A null field is the same as none, and unknown members are skipped. The code and message are both
// required, and the code must be a text.
TEST(ServerError, DecodesCodeMessageAndField) {
  auto e = fromJSON<ServerError>(R"({"code":"notFound","message":"Gone.","field":null,"more":1})");
  EXPECT_EQ(e, ServerError("notFound", "Gone."));
  EXPECT_FALSE(e.field());
  EXPECT_EQ(fromJSON<ServerError>(R"({"code":"c","message":"m","field":"title"})").field(), "title");
  EXPECT_THROW(fromJSON<ServerError>(R"({"code":"notFound"})"), DecodingError);
  EXPECT_THROW(fromJSON<ServerError>(R"({"code":1,"message":"m"})"), DecodingError);
}

// The code or reason stays out of what(): "http500" does not appear beside "boom".
TEST(Errors, DescriptionIsTheMessage) {
  TransportError t(Outcome::didNotRun, "The client was closed.");
  CredentialError c(CredentialError::Reason::refused, "The server refused this client.");
  ServerError s("http500", "boom");
  EXPECT_STREQ(t.what(), "The client was closed.");
  EXPECT_STREQ(c.what(), "The server refused this client.");
  EXPECT_STREQ(s.what(), "boom");
}

// Every error the library throws is caught through one base, and also as a
// plain std::exception (one base, so that catch is not ambiguous), and is
// still the type it was thrown as, description unchanged.
TEST(Errors, EachIsCaughtThroughTheCommonBase) {
  // Each row knows how to raise its error and how to recognise it again. The test function gets
  // the base reference, so its dynamic_cast proves that the object was not sliced to Error on the
  // way.
  struct Case {
    std::string_view name;
    std::function<void()> raise;
    std::function<bool(const Error&)> isTheThrownType;
    std::string description;
  };
  // Some rows throw directly, others go through library code that fails by itself, such as reading
  // the text "seven" as an integer. The LoadingError row shows that its what() is the fixed
  // sentence for the code, not the inner words it was given.
  const Case cases[] = {
      {"ServerError", [] { throw ServerError("notFound", "Gone.", "id"); },
       [](const Error& e) { return dynamic_cast<const ServerError*>(&e) != nullptr; }, "Gone."},
      {"TransportError", [] { throw TransportError(Outcome::mayHaveRun, "Lost."); },
       [](const Error& e) { return dynamic_cast<const TransportError*>(&e) != nullptr; }, "Lost."},
      {"CredentialError", [] { throw CredentialError(CredentialError::Reason::denied, "No."); },
       [](const Error& e) { return dynamic_cast<const CredentialError*>(&e) != nullptr; }, "No."},
      {"APIError", [] { throw APIError(429, R"({"error":{"code":"tooManyCalls","message":"Slow down."}})", "3"); },
       [](const Error& e) { return dynamic_cast<const APIError*>(&e) != nullptr; }, "Slow down."},
      {"CancellationError",
       [] {
         // The stop is requested before the check, so checkCancellation throws at once and no
         // second thread is needed.
         std::stop_source stop;
         stop.request_stop();
         checkCancellation(stop.get_token());
       },
       [](const Error& e) { return dynamic_cast<const CancellationError*>(&e) != nullptr; }, CancellationError().what()},
      {"DecodingError", [] { (void)fromJSON<std::int64_t>("\"seven\""); },
       [](const Error& e) { return dynamic_cast<const DecodingError*>(&e) != nullptr; },
       "A value has the wrong type: expected an integer, found text"},
      {"EncodingError", [] { (void)toJSON(std::nan("")); },
       [](const Error& e) { return dynamic_cast<const EncodingError*>(&e) != nullptr; },
       "A number that isn’t finite can’t be written as JSON."},
      {"LoadingError", [] { throw LoadingError(LoadingError::Code::timedOut, "inner words"); },
       [](const Error& e) { return dynamic_cast<const LoadingError*>(&e) != nullptr; },
       std::string(LoadingError::sentence(LoadingError::Code::timedOut))},
      {"SocketFailure", [] { throw SocketFailure(SocketFailure::timedOut); },
       [](const Error& e) { return dynamic_cast<const SocketFailure*>(&e) != nullptr; },
       SocketFailure(SocketFailure::timedOut).what()},
      {"Evicted", [] { throw Evicted(EvictionReason(EvictionReason::replaced)); },
       [](const Error& e) { return dynamic_cast<const Evicted*>(&e) != nullptr; }, "Another session took this one’s place."},
      {"ServiceError", [] { throw ServiceError("No such thing."); },
       [](const Error& e) { return dynamic_cast<const ServiceError*>(&e) != nullptr; }, "No such thing."},
      {"ServiceTypeError", [] { tracing::Raise::refersToItself("Node"); },
       [](const Error& e) { return dynamic_cast<const ServiceTypeError*>(&e) != nullptr; }, "Node refers to itself."},
      {"ConcurrentWaitError", [] { throw ConcurrentWaitError(); },
       [](const Error& e) { return dynamic_cast<const ConcurrentWaitError*>(&e) != nullptr; },
       "Another task is already waiting for the next element of this sequence."},
      {"UsageError of a moved-from sequence",
       [] {
         AsyncStream<int> stream([]() -> awaitable<std::optional<int>> { co_return std::nullopt; });
         // Leaves `stream` without its source. The awaitable from next() is dropped without being
         // awaited, so the UsageError must come from the call itself and not from running it.
         AsyncStream<int> moved(std::move(stream));
         (void)stream.next();
       },
       [](const Error& e) { return dynamic_cast<const UsageError*>(&e) != nullptr; }, "This sequence was moved from."},
      {"UsageError of an API client without a credential",
       [] { QuorvaneAPIClient client{std::shared_ptr<APICredential>()}; },
       [](const Error& e) { return dynamic_cast<const UsageError*>(&e) != nullptr; }, "A QuorvaneAPIClient needs a credential."},
      {"UsageError of a saved credential without one",
       [] { SavedCredential saved{std::shared_ptr<CloudCredential>()}; },
       [](const Error& e) { return dynamic_cast<const UsageError*>(&e) != nullptr; },
       "A saved cloud credential needs its credential."},
  };
  for (const auto& c : cases) {
    bool caught = false;
    // Raised twice for each row: here to be caught as the library's Error, and again below as
    // std::exception.
    try {
      c.raise();
    } catch (const Error& e) {
      caught = true;
      EXPECT_TRUE(c.isTheThrownType(e)) << c.name;
      EXPECT_EQ(std::string_view(e.what()), c.description) << c.name;
    } catch (...) {
      // Reports a foreign type by name and lets the loop go on with the remaining rows.
      ADD_FAILURE() << c.name << " was not caught as a library error";
    }
    // Catches the case where raise() returned without throwing, which neither handler would
    // notice.
    EXPECT_TRUE(caught) << c.name;
    try {
      c.raise();
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string_view(e.what()), c.description) << c.name;
    }
  }
}

// Errors that are equal hash alike, and the examples that differ compare
// unequal: an eviction by its reason's word (canonically equivalent words
// are one word), a service error by its message.
TEST(Errors, EvictionsAndServiceErrorsHashAsTheyCompare) {
  struct Evictions {
    // The reasons are stored as given, and the Evicted errors are made from them in the loop.
    EvictionReason a, b;
    bool equal;
  };
  // The third row writes the same word in two ways: é as one code point, bytes C3 A9, and as a
  // plain e followed by a combining accent, bytes CC 81. They count as equal, so a hash over the
  // raw bytes would not do.
  const Evictions evictions[] = {
      {EvictionReason(EvictionReason::replaced), EvictionReason::init("replaced"), true},
      {EvictionReason(EvictionReason::replaced), EvictionReason(EvictionReason::revoked), false},
      {EvictionReason::init("caf\xC3\xA9"), EvictionReason::init("cafe\xCC\x81"), true},
      {EvictionReason::init(""), EvictionReason::init("gone"), false},
  };
  for (const auto& c : evictions) {
    Evicted a(c.a), b(c.b);
    EXPECT_EQ(a == b, c.equal) << a << " / " << b;
    // Hashes are compared for equal pairs alone; unequal errors are allowed to collide.
    if (c.equal) {
      EXPECT_EQ(std::hash<Evicted>()(a), std::hash<Evicted>()(b)) << a;
    }
  }
  // A lookup needs both the hash and the comparison to agree, so finding one spelling through the
  // other tests them together.
  std::unordered_set<Evicted> seen{Evicted(EvictionReason::init("cafe\xCC\x81"))};
  EXPECT_TRUE(seen.contains(Evicted(EvictionReason::init("caf\xC3\xA9"))));

  struct Messages {
    std::string a, b;
    bool equal;
  };
  // The second row differs by its full stop alone: service errors are compared by the whole text.
  const Messages messages[] = {
      {"Gone.", "Gone.", true},
      {"Gone.", "Gone", false},
      {"", "", true},
  };
  for (const auto& c : messages) {
    ServiceError a(c.a), b(c.b);
    EXPECT_EQ(a == b, c.equal) << c.a << " / " << c.b;
    if (c.equal) {
      EXPECT_EQ(std::hash<ServiceError>()(a), std::hash<ServiceError>()(b)) << c.a;
    }
  }
  // Two equal errors collapse into one entry.
  std::unordered_set<ServiceError> errors{ServiceError("Gone."), ServiceError("Gone.")};
  EXPECT_EQ(errors.size(), 1u);
}

// Takes the base type on purpose: the output must still begin with the name of the actual type, as
// in "TransportError(", so printing can't depend on the static type.
std::string printed(const Error& e) {
  std::ostringstream os;
  os << e;
  return os.str();
}

// The description is the error's own sentence; the cause is one level down,
// and printing the error writes the whole chain, however deep.
TEST(Errors, PrintingAnErrorWritesItsChain) {
  try {
    // The entry has an id but no revision, so reading stops at "ok.data[0].revision". The path
    // starts at the reply's outer object, not at the data.
    ReplyMessage reply{R"({"ok":{"type":"listDocuments","data":[{"id":1}]}})", std::nullopt};
    (void)reply.decode<std::vector<DocumentSummary>>();
    // Reached when the reply could be read after all; without it the test would pass with nothing
    // thrown.
    ADD_FAILURE() << "read";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The answer couldn’t be read.");
    const auto* cause = errorAs<DecodingError>(e.underlying());
    // Stops here if the cause has another type, since the next lines use the pointer.
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->path(), "ok.data[0].revision");
    // The outer sentence comes first and the cause follows after "underlying:", so the detail
    // appears in print though what() leaves it out.
    EXPECT_EQ(printed(e), "TransportError(mayHaveRun: The answer couldn’t be read., underlying: " + std::string(cause->what()) + ")");
  }

  // The chain is built from the inside out, because an error receives its cause when it is made:
  // the socket failure goes into `closed`, and that into `ended`.
  auto socket = std::make_exception_ptr(SocketFailure(SocketFailure::closedBeforeReply));
  auto closed = std::make_exception_ptr(TransportError(Outcome::mayHaveRun, std::string(messages::serverClosedConnection), socket));
  TransportError ended(Outcome::mayHaveRun, "The session ended.", closed);
  // Each library error opens a bracket that closes after its cause, which is why two stand at the
  // end. The socket failure is written as its description alone.
  EXPECT_EQ(printed(ended),
            "TransportError(mayHaveRun: The session ended., underlying: TransportError(mayHaveRun: The server closed the "
            "connection., underlying: the socket closed before the reply))");
  CredentialError credential(CredentialError::Reason::notKept, "Not kept.",
                             std::make_exception_ptr(Evicted(EvictionReason(EvictionReason::revoked))));
  // An eviction prints the word of its reason as well as the sentence that belongs to it.
  EXPECT_EQ(printed(credential),
            "CredentialError(notKept: Not kept., underlying: Evicted(revoked: The server no longer knows this client.))");
  // A foreign error at the bottom is written as its description.
  TransportError foreign(Outcome::didNotRun, "Lost.", std::make_exception_ptr(std::runtime_error("inner words")));
  EXPECT_EQ(printed(foreign), "TransportError(didNotRun: Lost., underlying: inner words)");
  // An error with neither an outcome nor a cause here prints as its bare sentence, without a type
  // name.
  EXPECT_EQ(printed(UsageError("Wrong.")), "Wrong.");
}

// Boost's own description ends with the file, line and function that raised
// the error on the machine that built the library; the chain keeps the
// message and the code, and drops the place.
TEST(Errors, ASystemErrorPrintsItsMessageAndCodeWithoutItsPlace) {
  // Static, because an error_code keeps a pointer to the location and not a copy; the pointer
  // travels with each copy of the code, into the exceptions below as well.
  static constexpr boost::source_location here = BOOST_CURRENT_LOCATION;
  boost::system::error_code refused;
  refused.assign(boost::asio::error::connection_refused, &here);
  // Makes sure that Boost's own text does contain the file name. If it did not, the later checks
  // that the name is absent would prove nothing.
  ASSERT_NE(std::string(boost::system::system_error(refused).what()).find(here.file_name()), std::string::npos);
  // The wording is taken from the system and not written out here. The number is written out: 111
  // is the value of "connection refused" on Linux, so the table expects that platform.
  const std::string message = refused.message();
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::string shown;
  };
  // The expected form is an optional prefix and a colon, the message, then the category and number
  // in square brackets. A std::system_error gets the same form with its own category, as in
  // [generic:2] for a missing file.
  const Case cases[] = {
      {"with a place", std::make_exception_ptr(boost::system::system_error(refused)), message + " [system:111]"},
      {"with a place and a prefix", std::make_exception_ptr(boost::system::system_error(refused, "connecting to /run/x.sock")),
       "connecting to /run/x.sock: " + message + " [system:111]"},
      {"without a place",
       std::make_exception_ptr(boost::system::system_error(boost::system::error_code(boost::asio::error::connection_refused))),
       message + " [system:111]"},
      {"a standard one", std::make_exception_ptr(std::system_error(ENOENT, std::generic_category(), "/no/such/file")),
       "/no/such/file: No such file or directory [generic:2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown = printed(TransportError(Outcome::didNotRun, "Lost.", c.error));
    EXPECT_EQ(shown, "TransportError(didNotRun: Lost., underlying: " + c.shown + ")");
    // The comparison above covers these already; they say outright which details must stay out of
    // the text, the file and the function.
    EXPECT_EQ(shown.find(here.file_name()), std::string::npos);
    EXPECT_EQ(shown.find(here.function_name()), std::string::npos);
  }
}

// The members of a decoding error survive its new base.
TEST(Errors, ADecodingErrorKeepsItsKindPathAndDetail) {
  // The first element reads well and the second does not, so the path "[1]" also shows that
  // positions count from zero.
  try {
    (void)fromJSON<std::vector<std::int64_t>>("[1,true]");
    ADD_FAILURE() << "read";
  } catch (const Error& base) {
    // Caught as the base and cast back, the way a handler for all library errors would get at the
    // details.
    const auto* e = dynamic_cast<const DecodingError*>(&base);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(e->path(), "[1]");
    // The path is part of the description too, so a log that keeps just what() still shows where
    // reading failed.
    EXPECT_NE(std::string_view(e->what()).find(e->path()), std::string_view::npos) << e->what();
  }
}

}  // namespace
}  // namespace quorvane
