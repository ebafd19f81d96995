/*
 * Checks how calls are turned into messages and how replies are turned back into typed results,
 * all on strings in memory, with no connection opened. A message is one line of JSON, a newline
 * and, if that header announces one, a binary payload; the first tests build such messages and
 * split replies of the same shape. Later ones go on from the split reply to the decoded value, or
 * to the ServerError or TransportError it ends in. The last test sends the same bodies through
 * several readers and compares what they come to, so it holds no expected results. The tests share
 * small helpers but no state.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "QuorvaneKit/Core/Workspaces.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/BulkMethods.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"

namespace quorvane {
namespace {

// The message constants are views, while the tables below hold owned strings and build some of
// them by concatenation.
std::string str(std::string_view v) { return std::string(v); }

// Only the status and the body matter to the decoding tested here, so the other three members stay
// unset.
Answer answer(int status, std::string body) {
  return Answer{status, std::move(body), std::nullopt, std::nullopt, std::nullopt};
}

// The newline ends the header even when nothing follows it, so a frame without a payload is still
// a complete header line.
TEST(RequestMessage, WithoutArgumentsHoldsOnlyTheType) {
  auto m = RequestMessage::init("listWorkspaces", std::nullopt);
  EXPECT_EQ(m.header, R"({"type":"listWorkspaces"})");
  EXPECT_EQ(m.frame(), "{\"type\":\"listWorkspaces\"}\n");
  EXPECT_FALSE(m.payload);
  EXPECT_FALSE(m.key);
}

TEST(RequestMessage, WritesTypeArgsKeyAndBinaryInOrder) {
  auto m = RequestMessage::init("renameWorkspace", RenameWorkspaceRequest{7, "a/b"}, std::string("k1"),
                                BinaryPayload{"image/png", "xyz"});
  // The header is compared as text, so the order of the members and the escaping of each slash as
  // \/ are part of what is checked. The length, 3, is the size of "xyz", which stays out of the
  // JSON and follows the newline in the frame.
  EXPECT_EQ(m.header,
            R"({"type":"renameWorkspace","args":{"id":7,"title":"a\/b"},"key":"k1","binary":{"media_type":"image\/png","length":3}})");
  EXPECT_EQ(m.payload, "xyz");
  EXPECT_EQ(m.key, "k1");
  EXPECT_EQ(m.frame(), m.header + "\nxyz");
}

TEST(RequestMessage, EmptyPayloadIsAnnouncedWithLengthZero) {
  auto m = RequestMessage::init("uploadImage", JSONValue(JSONValue::Object{}), std::nullopt, BinaryPayload{"image/gif", ""});
  EXPECT_EQ(m.header, R"({"type":"uploadImage","args":{},"binary":{"media_type":"image\/gif","length":0}})");
  // With no payload bytes to follow, the newline that ends the header is the frame's last
  // character. The announced length of 0 is what tells this message from one without a payload.
  EXPECT_EQ(m.frame().back(), '\n');
}

// A request given as JSON text must name its type and must not involve a payload, since the text
// has no place for the bytes. Rows with an error must be refused with those words; a row without
// one must be accepted.
TEST(RequestMessage, FromJSON) {
  const std::string carries = " carries a binary payload, so it isn’t written as JSON; use its own method.";
  struct Case {
    std::string_view json;
    std::optional<std::string> error;  // the CredentialError's message
  };
  // Either of two things marks a request as binary: its type, as for getImage, which has no
  // "binary" member here, or the mere presence of that member, as for listWorkspaces, where it is
  // null. Text that isn't JSON, or isn't an object, gets the same words as a missing type.
  const Case cases[] = {
      {R"({"type":"getImage","args":{"image_id":1}})", "getImage" + carries},
      {R"({"type":"listWorkspaces","binary":null})", "listWorkspaces" + carries},
      {R"([1,2])", str(messages::requestNeedsType)},
      {R"({"type":7})", str(messages::requestNeedsType)},
      {R"({"args":{}})", str(messages::requestNeedsType)},
      {R"(not json)", str(messages::requestNeedsType)},
      {R"({"type":"listWorkspaces","key":7})", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.error) {
      try {
        RequestMessage::init(c.json);
        ADD_FAILURE() << c.json;
      } catch (const CredentialError& e) {
        EXPECT_EQ(e.reason(), CredentialError::Reason::invalid);
        EXPECT_EQ(e.message(), *c.error);
        // Text that failed to parse gives no underlying error either: the refusal stands on its
        // own.
        EXPECT_FALSE(e.underlying());
      }
    } else {
      auto m = RequestMessage::init(c.json);
      EXPECT_EQ(m.type, "listWorkspaces");
      // The accepted row has the number 7 as its key. Only a string becomes the message's key, but
      // the member itself stays in the header, as the comparison on the next line requires.
      EXPECT_FALSE(m.key);
      // Both sides are parsed first, so that this checks the content and not the spacing or
      // escaping.
      EXPECT_EQ(boost::json::parse(m.header), boost::json::parse(c.json));
    }
  }
  // The text is written anew, not passed through: the spaces between its tokens go, while a member
  // the client has no use for, "zz", is kept with its values.
  auto keyed = RequestMessage::init(" { \"type\" : \"x\", \"key\": \"\", \"zz\": [1, 2.5, \"/\"] } ");
  EXPECT_EQ(keyed.key, "");
  EXPECT_EQ(keyed.header.find(' '), std::string::npos);
  EXPECT_EQ(boost::json::parse(keyed.header), boost::json::parse(R"({"type":"x","key":"","zz":[1,2.5,"/"]})"));
}

TEST(BulkMethodNames, MembershipIsExact) {
  for (auto name : {"readDatabaseExport", "writeDatabaseImport", "getImage", "uploadImage"})
    EXPECT_TRUE(bulkMethodNames.contains(name)) << name;
  // Names that differ only in capitals or by a trailing space must not match.
  for (auto name : {"GetImage", "getImage ", "getimage", "listWorkspaces", ""}) EXPECT_FALSE(bulkMethodNames.contains(name)) << name;
  // The loop above can't notice a name added to the set; the count does, so a new bulk method has
  // to be entered here too.
  EXPECT_EQ(bulkMethodNames.size(), 4u);
}

// The body is cut at its first newline, and what follows must have exactly the length the header
// declares. With a length of 3, "abc" passes, while "abcd" or no payload at all is refused.
// Without a declaration nothing may follow the newline.
TEST(ReplyMessage, SplitsAnHTTPSBody) {
  struct Case {
    std::string body;
    std::optional<std::string> header, payload, error;
  };
  const std::string hdr = R"({"ok":{"type":"getImage"},"binary":{"media_type":"image/png","length":3}})";
  const std::string zero = R"({"ok":{},"binary":{"media_type":"a","length":0}})";
  // A declared length of 0 gives a payload that is present but empty, whether or not the newline
  // was sent. The last row fails earlier than the other refusals, as its header isn't JSON, and so
  // has the other message.
  const Case cases[] = {
      {R"({"ok":{"type":"x","data":1}})", R"({"ok":{"type":"x","data":1}})", std::nullopt, std::nullopt},
      {"{\"ok\":{}}\n", "{\"ok\":{}}", std::nullopt, std::nullopt},
      {hdr + "\nabc", hdr, "abc", std::nullopt},
      {zero, zero, "", std::nullopt},
      {zero + "\n", zero, "", std::nullopt},
      {hdr, std::nullopt, std::nullopt, str(messages::replyUnreadable)},
      {hdr + "\nabcd", std::nullopt, std::nullopt, str(messages::replyUnreadable)},
      {"{\"ok\":{}}\nextra", std::nullopt, std::nullopt, str(messages::replyUnreadable)},
      {"nope\n", std::nullopt, std::nullopt, str(messages::answerUnreadable)},
  };
  for (const auto& c : cases) {
    if (c.error) {
      try {
        ReplyMessage::init(c.body);
        ADD_FAILURE() << c.body;
      } catch (const TransportError& e) {
        EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
        EXPECT_EQ(e.message(), *c.error) << c.body;
      }
    } else {
      auto r = ReplyMessage::init(c.body);
      // The header is dereferenced unchecked, so each row without an error must give one.
      EXPECT_EQ(r.header, *c.header);
      // Both sides are optionals, so an absent payload and an empty one count as different.
      EXPECT_EQ(r.payload, c.payload);
    }
  }
}

// The length is judged from the header alone, before any payload is at hand. No declaration, or a
// null one, is no error and gives no length.
TEST(ReplyMessage, DeclaredLength) {
  struct Case {
    std::string_view header;
    std::optional<std::uint64_t> length;
    std::optional<std::string_view> error;
  };
  // 67108864 (64 × 1024 × 1024) is the largest length accepted, and one more is refused. A length
  // of -1 is reported as too large and not as unreadable, whereas a missing length, or a "binary"
  // that isn't an object, makes the header unreadable.
  const Case cases[] = {
      {R"({"ok":{}})", std::nullopt, std::nullopt},
      {R"({"binary":null})", std::nullopt, std::nullopt},
      {R"({"binary":{"media_type":"image/png","length":67108864}})", 67108864, std::nullopt},
      {R"({"binary":{"media_type":"image/png","length":67108865}})", std::nullopt, messages::replyTooLarge},
      {R"({"binary":{"media_type":"image/png","length":-1}})", std::nullopt, messages::replyTooLarge},
      {R"({"binary":{"media_type":"image/png"}})", std::nullopt, messages::answerUnreadable},
      {R"({"binary":"png"})", std::nullopt, messages::answerUnreadable},
      {R"([])", std::nullopt, messages::answerUnreadable},
  };
  for (const auto& c : cases) {
    if (c.error) {
      try {
        ReplyMessage::declaredLength(c.header);
        ADD_FAILURE() << c.header;
      } catch (const TransportError& e) {
        // The outcome is mayHaveRun even for a reply that is only too large: an answer came, so
        // the call can't be reported as one that did not run.
        EXPECT_EQ(e.message(), *c.error) << c.header;
        EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
        // Only an unreadable header carries the decoding error.
        EXPECT_EQ(bool(errorAs<DecodingError>(e.underlying())), *c.error == messages::answerUnreadable);
      }
    } else {
      EXPECT_EQ(ReplyMessage::declaredLength(c.header), c.length) << c.header;
    }
  }
}

TEST(ReplyMessage, BinaryPayloadOfADownload) {
  // These replies are built member by member, without the splitting and length checks of init, so
  // each one reaches binaryPayload as written.
  ReplyMessage withBinary{R"({"binary":{"media_type":"image/png","length":2}})", "hi"};
  EXPECT_EQ(withBinary.binaryPayload(), (BinaryPayload{"image/png", "hi"}));

  // A successful reply that brings no bytes is an error for a download, with a code made from the
  // status, 200.
  ReplyMessage without{R"({"ok":{"type":"getImage","data":null}})", std::nullopt};
  try {
    without.binaryPayload();
    ADD_FAILURE();
  } catch (const ServerError& e) {
    EXPECT_EQ(e, ServerError("http200", str(messages::noBinaryPayload)));
  }
  // The refusal comes first: although this reply also declares and holds a payload, the caller
  // gets the server's error and not the bytes.
  ReplyMessage refused{R"({"error":{"code":"notFound","message":"No image."},"binary":{"media_type":"a","length":1}})", "x"};
  EXPECT_THROW(
      try { refused.binaryPayload(); } catch (const ServerError& e) {
        EXPECT_EQ(e.code(), "notFound");
        // Thrown again so that EXPECT_THROW sees it; swallowed here, the exception would count as
        // not thrown.
        throw;
      },
      ServerError);
  // The payload is there, but without a media type the declaration can't be read, which is a
  // transport failure and not the server's refusal.
  ReplyMessage unreadable{R"({"binary":{"length":1}})", "x"};
  EXPECT_THROW(unreadable.binaryPayload(), TransportError);
}

TEST(BinaryPayload, RecognisesImages) {
  using namespace std::string_literals;
  // The s suffix keeps the whole length of each literal: made from a plain pointer, the GIF89a and
  // RIFF strings would end at their first zero byte. Two rows are a signature cut one byte short,
  // which must not be recognised.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"\x89PNG\r\n\x1a\n and more"s, "image/png"},
      {"\xFF\xD8\xFF"s, "image/jpeg"},
      {"GIF87a"s, "image/gif"},
      {"GIF89a\x00\x01 anything"s, "image/gif"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\x00\x00\x00WEB"s, std::nullopt},
      {"\x89PNG\r\n\x1a"s, std::nullopt},
      {"hello"s, std::nullopt},
      {""s, std::nullopt},
  };
  for (const auto& [bytes, type] : cases) {
    auto p = BinaryPayload::init(bytes);
    EXPECT_EQ(p ? std::optional(p->mediaType) : std::nullopt, type);
    if (p) {
      // The signature is only looked at, not removed: the payload keeps all the bytes.
      EXPECT_EQ(p->data, bytes);
    }
  }
}

// ------------------------------------------------------------ envelope

TEST(DecodeReply, TurnsAnswersIntoResultsOrErrors) {
  using Workspaces = std::vector<Workspace>;
  // A reply without "data" is fine where the result is ignored or optional, as the next two lines
  // show; the table below has the same body fail for a Workspace.
  EXPECT_TRUE(decodeReply<Workspaces>(answer(200, R"({"ok":{"type":"listWorkspaces","data":[]}})")).empty());
  EXPECT_NO_THROW(decodeReply<Ignored>(answer(200, R"({"ok":{"type":"x"}})")));
  EXPECT_FALSE(decodeReply<std::optional<std::int64_t>>(answer(200, R"({"ok":{"type":"x"}})")));
  // An "error" without a message doesn't count as a refusal, so the result beside it is still
  // read. With both code and message it wins over "ok", as a row below shows.
  EXPECT_EQ(decodeReply<std::int64_t>(answer(200, R"({"ok":{"data":5},"error":{"code":"x"}})")), 5);

  struct Case {
    int status;
    std::string body;
    std::string kind;  // "server" or "transport"
    std::string code;
    std::string message;
    std::optional<std::string> field{};
  };
  // With status 200, a null or missing "ok" is a ServerError with code http200, but an "ok" that
  // is there and doesn't fit is a TransportError. With other statuses the code is "http" and the
  // status, and the body becomes the message, its invalid bytes replaced by U+FFFD. A well-formed
  // error in the body takes precedence over the status: the 404 row gives notFound.
  const Case cases[] = {
      {200, R"({"ok":{"type":"x"}})", "transport", "", str(messages::answerUnreadable)},
      {200, R"({"ok":null})", "server", "http200", str(messages::replyUnreadable)},
      {200, R"({})", "server", "http200", str(messages::replyUnreadable)},
      {200, R"({"error":{"code":"notFound","message":"No such thing.","field":"id"},"ok":{"data":[]}})", "server", "notFound",
       "No such thing.", "id"},
      {404, R"({"error":{"code":"notFound","message":"No such thing."}})", "server", "notFound", "No such thing."},
      {200, R"({"error":{"code":"notFound"}})", "server", "http200", str(messages::replyUnreadable)},
      {500, "oops", "server", "http500", "oops"},
      {500, "", "server", "http500", ""},
      {502, "bad \xFF bytes", "server", "http502", "bad \xEF\xBF\xBD bytes"},
      {200, "not json", "transport", "", str(messages::answerUnreadable)},
      {200, R"({"ok":5})", "transport", "", str(messages::answerUnreadable), std::nullopt},
  };
  for (const auto& c : cases) {
    try {
      decodeReply<Workspace>(answer(c.status, c.body));
      ADD_FAILURE() << c.body;
    } catch (const ServerError& e) {
      // Each handler checks that it is the one the row expects, so an error of the wrong type
      // fails the test even if its words are right.
      EXPECT_EQ(c.kind, "server") << c.body;
      EXPECT_EQ(e, ServerError(c.code, c.message, c.field)) << c.body;
    } catch (const TransportError& e) {
      EXPECT_EQ(c.kind, "transport") << c.body;
      EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
      EXPECT_EQ(e.message(), c.message);
      EXPECT_TRUE(errorAs<DecodingError>(e.underlying())) << c.body;
    }
  }
}

TEST(DecodeReply, CheckRefusalAndDecodeAnswer) {
  // Looks only for a refusal: with status 200, a body that isn't even JSON passes, and reading it
  // is left to the decoder.
  EXPECT_NO_THROW(checkRefusal(answer(200, "anything")));
  EXPECT_THROW(checkRefusal(answer(200, R"({"error":{"code":"c","message":"m"}})")), ServerError);
  EXPECT_THROW(checkRefusal(answer(401, "")), ServerError);
  // Here the text is the bare value, with no "ok" around it. A number in quotes is not taken for a
  // number.
  EXPECT_EQ(decodeAnswer<std::int64_t>("12"), 12);
  EXPECT_THROW(decodeAnswer<std::int64_t>("\"12\""), TransportError);
  // Decoding a result uses the header alone, so a payload beside it does no harm.
  ReplyMessage reply{R"({"ok":{"type":"x","data":3}})", "ignored payload"};
  EXPECT_EQ(reply.decode<std::int64_t>(), 3);
}

// Every kind of result the wire reads still decodes as a call's result;
// others are refused before any decoder is tried.
static_assert(!detail::IsReadable<int>::value && !detail::IsReadable<std::string>::value);
// The check looks inside containers at every depth: the float lies in a map in an optional and
// still rules the type out.
static_assert(!detail::IsReadable<std::vector<int>>::value && !detail::IsReadable<std::optional<std::map<qstring, float>>>::value);
static_assert(!detail::IsReadable<std::vector<bool>>::value);

// Reads the text as a T and writes it back, so results of different types can be compared as
// strings in one table.
template <class T>
std::string readAs(std::string_view data) {
  ReplyMessage reply{R"({"ok":{"type":"x","data":)" + std::string(data) + "}}", std::nullopt};
  return toJSON(reply.decode<T>());
}

TEST(DecodeReply, ReadsEveryKindOfResult) {
  // Ignored takes whatever it is given and writes null. The reads run while the table is being
  // built, so a decoder that throws ends the test before any row is compared.
  const std::pair<std::string, std::string> cases[] = {
      {readAs<std::int64_t>("7"), "7"},
      {readAs<double>("1.5"), "1.5"},
      {readAs<bool>("true"), "true"},
      {readAs<qstring>(R"("a")"), R"("a")"},
      {readAs<JSONValue>(R"({"a":[1]})"), R"({"a":[1]})"},
      {readAs<Ignored>(R"({"a":1})"), "null"},
      {readAs<std::vector<std::int64_t>>("[1,2]"), "[1,2]"},
      {readAs<std::optional<qstring>>("null"), "null"},
      {readAs<std::map<qstring, std::vector<qstring>>>(R"({"k":["v"]})"), R"({"k":["v"]})"},
      {readAs<PaletteColor>(R"("ultraviolet")"), R"("ultraviolet")"},
      {readAs<BinaryHeader>(R"({"media_type":"text","length":3})"), R"({"media_type":"text","length":3})"},
  };
  for (const auto& [read, expected] : cases) EXPECT_EQ(read, expected);
}

// What a decode came to, for comparing two readers: the value, or the
// error's kind and words.
template <class T, class Decode>
std::string outcomeOf(Decode decode) {
  // Only these two kinds of error count as outcomes; any other exception passes through and fails
  // the test.
  try {
    T value = decode();
    return "value " + toJSON(value);
  } catch (const ServerError& e) {
    return "server " + e.code() + ": " + e.message();
  } catch (const TransportError& e) {
    std::string underlying;
    // The decoding error's own words are included, so two readers must agree on the reason for a
    // failure and not just on its kind.
    if (const auto* d = errorAs<DecodingError>(e.underlying())) underlying = d->what();
    return "transport " + e.message() + " (" + underlying + ")";
  }
}

// A reply read off a socket for a call of "x", as a call reads it.
ReplyMessage callReply(const std::string& body) {
  // The values of these three are not looked at afterwards: the tests compare only what the
  // returned message decodes to.
  std::optional<std::uint64_t> length;
  bool tooLarge = false, otherMethod = false;
  return ReplyMessage::read(body, length, tooLarge, "x", otherMethod);
}

// Replies are read straight from their text when the direct reader can
// vouch for them, else through a tree: both must always come to the same.
TEST(DecodeReply, DirectReadingAgreesWithTheTree) {
  const std::string bodies[] = {
      R"({"ok":{"type":"x","data":5}})",
      R"(  {"ok" : {"data" : 5 , "type":"x"}}  )",
      R"({"ok":{"type":"x"}})",
      R"({"ok":{"data":null}})",
      R"({"ok":{}})",
      R"({"ok":{"data":5,"data":6}})",
      R"({"ok":{"data":5},"ok":{"data":6}})",
      R"({"ok":{"d\u0061ta":7}})",
      R"({"\u006fk":{"data":8}})",
      R"({"ok":{"data":5}} x)",
      R"({"ok":{"data":5}}{})",
      R"({"ok":{"data":5.0}})",
      R"({"ok":{"data":1e2}})",
      R"({"ok":{"data":-0}})",
      R"({"ok":{"data":9223372036854775807}})",
      R"({"ok":{"data":9223372036854775808}})",
      R"({"ok":{"data":"5"}})",
      R"({"ok":{"data":5},"error":{"code":"c","message":"m"}})",
      R"({"error":{"code":"c","message":"m"},"ok":{"data":5}})",
      R"({"ok":{"data":5},"error":null})",
      R"({"ok":{"data":5},"error":{"code":"c"}})",
      R"({"ok":{"data":5,"error":{"code":"c","message":"m"}}})",
      R"({"ok":null})",
      R"({"ok":[]})",
      R"({"ok":5})",
      R"({"other":1})",
      R"({})",
      R"([])",
      R"(null)",
      "",
      R"({"ok":{"data":5},"extra":{"deep":[1,2,{"x":"\u00e9"}],"t":true,"f":false,"n":null}})",
      "{\"ok\":{\"data\":5},\"extra\":\"\xFF\"}",
      "{\"ok\":{\"data\":5},\"extra\":\"\xC3\xA9\"}",
      R"({"ok":{"data":5},"extra":"\ud800"})",
      R"({"ok":{"data":5},"extra":[1,]})",
      R"({"ok":{"data":5},"extra":01})",
      R"({"ok":{"data":5,}})",
  };
  using T = std::optional<std::int64_t>;
  for (const auto& body : bodies) {
    // The outcome all the others are measured against. T is optional, so that a missing or null
    // "data" can be a value and not only an error.
    auto tree = outcomeOf<T>([&] {
      T out{};
      detail::decodeReplyData(200, body, &detail::readReplyData<T>, &out);
      return out;
    });
    EXPECT_EQ(outcomeOf<T>([&] { return decodeReply<T>(answer(200, body)); }), tree) << body;
    // Read off a socket: the declaration first, then the result; for a
    // call's reply in the same pass as where its result lies.
    auto socket = outcomeOf<T>([&] {
      // Reading and decoding both happen inside the lambda, because a bad body may be refused at
      // either step and both must count as the outcome.
      std::optional<std::uint64_t> length;
      bool tooLarge = false;
      return ReplyMessage::read(body, length, tooLarge).decode<T>();
    });
    EXPECT_EQ(socket, tree) << body;
    EXPECT_EQ(outcomeOf<T>([&] { return callReply(body).decode<T>(); }), tree) << body;
  }

  // A record: its own members' errors and paths come from the tree.
  const std::string records[] = {
      R"({"ok":{"data":{"media_type":"image/png","length":3}}})",
      R"({"ok":{"data":{"length":3,"media_type":"image/png","more":[]}}})",
      R"({"ok":{"data":{"media_type":"image/png"}}})",
      R"({"ok":{"data":{"media_type":"image/png","length":"3"}}})",
      R"({"ok":{"data":{"media_type":"image/png","length":3,"length":4}}})",
      R"({"ok":{"data":null}})",
      R"({"ok":{"type":"x"}})",
  };
  for (const auto& body : records) {
    // The same comparison for a type with required members: the bodies leave one out, give it the
    // wrong type, repeat it or add an unknown one.
    auto tree = outcomeOf<BinaryHeader>([&] {
      BinaryHeader out{};
      detail::decodeReplyData(200, body, &detail::readReplyData<BinaryHeader>, &out);
      return out;
    });
    EXPECT_EQ(outcomeOf<BinaryHeader>([&] { return decodeReply<BinaryHeader>(answer(200, body)); }), tree) << body;
    EXPECT_EQ(outcomeOf<BinaryHeader>([&] { return callReply(body).decode<BinaryHeader>(); }), tree) << body;
  }
}

}  // namespace
}  // namespace quorvane
