/*
 * Runs tables of calls against a recording sender that answers from memory. runRows loads a new
 * sender with each row's reply, runs the call to its end and turns a thrown failure into text, so
 * that results and failures are compared in one way. The request the sender kept is then checked
 * against the row. methodsOf reads method names from the expected headers without making any call.
 */
#include "CallRows.hpp"

#include "QuorvaneKit/Async/Async.hpp"

namespace quorvane::testing {

awaitable<ReplyMessage> RecordingSender::sendMessage(RequestMessage message) {
  // Kept before anything can be thrown, so a failing call still counts as one message sent.
  sent.push_back(std::move(message));
  if (failure) std::rethrow_exception(failure);
  std::string header;
  if (refusal)
    header = "{\"error\":" + *refusal;
  else
    header = "{\"ok\":{\"type\":" + toJSON(qstring(sent.back().type)) + ",\"data\":" + data + "}";
  // The outer object is still open here, which puts "binary" beside "ok" or "error". Three bytes,
  // for example, add a "binary" member whose length is 3.
  if (bytes) header += ",\"binary\":{\"media_type\":" + toJSON(qstring(bytes->mediaType)) +
                       ",\"length\":" + std::to_string(bytes->data.size()) + "}";
  header += "}";
  // The newline ends the header, and the raw bytes follow it. It is written even when there are
  // none.
  co_return ReplyMessage::init(header + "\n" + (bytes ? bytes->data : std::string()));
}

std::string resultText(const BinaryPayload& p) {
  return "{\"media_type\":" + toJSON(qstring(p.mediaType)) + ",\"data\":" + toJSON(qstring(p.data)) + "}";
}

// A failure as a row writes it.
std::string failureText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const ServerError& x) {
    return "error ServerError " + x.code() + ": " + x.message();
  } catch (const TransportError& x) {
    return std::string("error TransportError ") + (x.outcome() == Outcome::mayHaveRun ? "mayHaveRun" : "didNotRun") +
           ": " + x.message();
  } catch (const CredentialError& x) {
    return "error CredentialError: " + x.message();
  } catch (const std::exception& x) {
    // Comes last, since it would also catch any more specific type derived from std::exception.
    return std::string("error other: ") + x.what();
  }
}

// Results compare as JSON values, so that a row may write members in any order.
bool sameResult(const std::string& got, const std::string& want) {
  // Failures and "nothing" are not JSON, so they must match as text.
  if (got.starts_with("error ") || want.starts_with("error ") || got == "nothing" || want == "nothing")
    return got == want;
  try {
    return fromJSON<JSONValue>(got) == fromJSON<JSONValue>(want);
  } catch (const DecodingError&) {
    return got == want;
  }
}

std::vector<std::string> runRows(const std::vector<CallRow>& rows) {
  std::vector<std::string> methods;
  for (const CallRow& r : rows) {
    SCOPED_TRACE(r.header);
    auto owner = std::make_shared<RecordingSender>();
    RecordingSender& sender = *owner;
    if (r.reply.starts_with("error "))
      sender.refusal = r.reply.substr(6);
    else
      sender.data = r.reply;
    sender.bytes = r.replyBytes;
    std::string got;
    try {
      got = runTask(r.call(sender));
    } catch (...) {
      got = failureText(std::current_exception());
    }
    EXPECT_TRUE(sameResult(got, r.result)) << "result " << got << "\n  wanted " << r.result;
    // Reading front() below needs a message. A row that sent none or several is reported, and its
    // name is left out of the returned list.
    if (sender.sent.size() != 1) {
      ADD_FAILURE() << "sent " << sender.sent.size() << " messages";
      continue;
    }
    const RequestMessage& m = sender.sent.front();
    EXPECT_EQ(m.header, r.header);
    EXPECT_EQ(m.payload, r.sentBytes);
    EXPECT_EQ(m.key, std::nullopt);
    methods.push_back(m.type);
  }
  return methods;
}

std::vector<std::string> methodsOf(const std::vector<CallRow>& rows) {
  std::vector<std::string> methods;
  for (const CallRow& r : rows) {
    JSONValue header = fromJSON<JSONValue>(r.header);
    const JSONValue* type = header.find("type");
    methods.push_back(type && type->ifString() ? std::string(type->ifString()->view()) : std::string());
  }
  return methods;
}

}  // namespace quorvane::testing
