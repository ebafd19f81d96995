// The mock transport's requests and posts, called as a client's lanes call
// them.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QuorvaneKit/Transport/Mock/MockReplyTable.hpp"
#include "QuorvaneKit/Transport/Mock/MockTransport.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;

JSONValue jsonValue(std::string_view text) { return fromJSON<JSONValue>(text); }

JSONValue::Object replies(std::string_view text) { return fromJSON<JSONValue::Object>(text); }

// The message lives as long as the request.
awaitable<ReplyMessage> carry(Transport transport, RequestMessage message) {
  auto answering = transport.request(message);
  co_return co_await std::move(answering);
}

// Blocks until the mock has answered. Leaving payload out sends none at all, while "" sends a
// payload of zero bytes; the mock tells the two apart, as the import rows below show.
ReplyMessage ask(const Transport& t, std::string header, std::optional<std::string> payload = std::nullopt) {
  RequestMessage m;
  m.header = std::move(header);
  // Differs from the type in every header used here, so an answer naming the right method can only
  // come from reading the header's JSON.
  m.type = "ignored by the mock";
  m.payload = std::move(payload);
  return runTask(carry(t, std::move(m)));
}

// header("about") gives {"type":"about","args":{}}. The method is put in unescaped, so it must be
// text that needs no JSON escaping.
std::string header(std::string_view method) { return R"({"type":")" + std::string(method) + R"(","args":{}})"; }

// Builds the reply header expected for an ordinary call, with the data one level down beside the
// method's name. Like header(), it inserts the method unescaped.
std::string okWith(std::string_view method, const JSONValue& data) {
  return R"({"ok":{"type":")" + std::string(method) + R"(","data":)" + toJSON(data) + "}}";
}

// Each row gets a mock of its own, built from the row's replies. An entry there replaces the
// built-in sample of that method or adds a method the mock lacks. Unknown methods and misplaced
// payloads are answered with an "error" header, so they count as replies here and not as
// exceptions.
TEST(MockRequest, Answers) {
  struct Row {
    std::string name;
    std::string header;
    // nullopt sends no payload; "" sends an empty one, which is enough for a call that requires
    // bytes.
    std::optional<std::string> payload;
    // A JSON object from method name to reply data; "{}" leaves just the built-in samples.
    std::string replies;
    std::string answer;                   // the reply header, as JSON
    std::optional<std::string> bytes;     // its payload
  };
  // Taken from the table itself, so the row below follows any change to the sample.
  const std::string vocabulary = toJSON(*mockReply("$vocabulary"));
  // For a download the reply data is not sent as "data": it becomes the "binary" member, and its
  // length decides the payload. So {"media_type":"image/png","length":3} for getImage gives that
  // object under "binary" and three zero bytes.
  const Row rows[] = {
      {"built-in sample", header("listTasks"), {}, "{}", okWith("listTasks", *mockReply("listTasks")), {}},
      {"a reply of the caller's", header("listTasks"), {}, R"({"listTasks":{"tasks":[],"offset":0,"total":0}})",
       R"({"ok":{"type":"listTasks","data":{"tasks":[],"offset":0,"total":0}}})", {}},
      {"a method only the caller knows", header("newMethod"), {}, R"({"newMethod":[1,2]})",
       R"({"ok":{"type":"newMethod","data":[1,2]}})", {}},
      {"the other members of the header are ignored", R"({"args":{"x":1},"type":"about","key":"k","extra":[1]})", {},
       "{}", R"({"ok":{"type":"about","data":{"hostname":"mock","version":"mock"}}})", {}},
      {"a special name is a name like any other", header("$vocabulary"), {}, "{}",
       R"({"ok":{"type":"$vocabulary","data":)" + vocabulary + "}}", {}},
      {"an unknown method", header("noSuchMethod"), {}, "{}",
       R"({"error":{"code":"notFound","message":"There’s no command noSuchMethod."}})", {}},
      {"names are exact", header("About"), {}, "{}",
       R"({"error":{"code":"notFound","message":"There’s no command About."}})", {}},
      {"an upload without bytes", header("uploadImage"), {}, "{}",
       R"({"error":{"code":"badRequest","message":"uploadImage takes a binary payload."}})", {}},
      {"an import without bytes", header("writeDatabaseImport"), {}, "{}",
       R"({"error":{"code":"badRequest","message":"writeDatabaseImport takes a binary payload."}})", {}},
      {"bytes for a call that takes none", header("listTasks"), "xyz", "{}",
       R"({"error":{"code":"badRequest","message":"listTasks takes no binary payload."}})", {}},
      {"bytes for a download", header("getImage"), "xyz", "{}",
       R"({"error":{"code":"badRequest","message":"getImage takes no binary payload."}})", {}},
      {"an upload", header("uploadImage"), "png", "{}", R"({"ok":{"type":"uploadImage","data":{"image_id":1}}})", {}},
      {"an import", header("writeDatabaseImport"), "", "{}", R"({"ok":{"type":"writeDatabaseImport","data":null}})",
       {}},
      {"a download", header("getImage"), {}, "{}",
       R"({"ok":{"type":"binary"},"binary":{"media_type":"mock","length":1}})", std::string(1, '\0')},
      {"an export", header("readDatabaseExport"), {}, "{}",
       R"({"ok":{"type":"binary"},"binary":{"media_type":"mock","length":1}})", std::string(1, '\0')},
      {"a download of the caller's", header("getImage"), {}, R"({"getImage":{"media_type":"image/png","length":3}})",
       R"({"ok":{"type":"binary"},"binary":{"media_type":"image/png","length":3}})", std::string(3, '\0')},
      {"an empty download", header("getImage"), {}, R"({"getImage":{"length":0,"media_type":"a"}})",
       R"({"ok":{"type":"binary"},"binary":{"length":0,"media_type":"a"}})", std::string()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto reply = ask(Transport::mock(replies(r.replies)), r.header, r.payload);
    // Compared as parsed values, so spacing in the header text does not matter; the raw text is
    // printed if they differ.
    EXPECT_EQ(jsonValue(reply.header), jsonValue(r.answer)) << reply.header;
    // Both sides are optionals, and nullopt is not equal to an empty string: the empty download
    // must carry a payload of size 0, and the ordinary replies must carry none.
    EXPECT_EQ(reply.payload, r.bytes);
    // The header is what a real reply would carry: it reads back.
    EXPECT_NO_THROW(ReplyMessage::declaredLength(reply.header));
  }
}

// Input the mock cannot decode makes the request throw a DecodingError, unlike an unknown method,
// which gets an error reply. The end of the test checks the other side of the length limit:
// 67108864 bytes are answered, 67108865 are refused.
TEST(MockRequest, Refusals) {
  struct Row {
    std::string name;
    std::string header;
    std::string replies;
    DecodingError::Kind kind;
    // The member that could not be decoded, counted from the value being read: "length" and not
    // "getImage.length". Empty means the value as a whole was wrong.
    std::string path;
  };
  // The first four rows break the request's header; the others break the caller's own data for a
  // download, which is checked when the call is made.
  const Row rows[] = {
      {"a header that is not JSON", "type: about", "{}", DecodingError::Kind::dataCorrupted, ""},
      {"a header that is not an object", R"(["about"])", "{}", DecodingError::Kind::typeMismatch, ""},
      {"a header without a type", R"({"args":{}})", "{}", DecodingError::Kind::keyNotFound, "type"},
      {"a type that is no text", R"({"type":7})", "{}", DecodingError::Kind::typeMismatch, "type"},
      {"a download that announces no bytes", header("getImage"), R"({"getImage":"mock"})",
       DecodingError::Kind::typeMismatch, ""},
      {"a download without its length", header("getImage"), R"({"getImage":{"media_type":"mock"}})",
       DecodingError::Kind::keyNotFound, "length"},
      {"a download with a length that is no integer", header("readDatabaseExport"),
       R"({"readDatabaseExport":{"media_type":"mock","length":"1"}})", DecodingError::Kind::typeMismatch, "length"},
      {"a negative length", header("getImage"), R"({"getImage":{"media_type":"mock","length":-1}})",
       DecodingError::Kind::dataCorrupted, "length"},
      {"a length no reply may carry", header("getImage"), R"({"getImage":{"media_type":"mock","length":67108865}})",
       DecodingError::Kind::dataCorrupted, "length"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    try {
      ask(Transport::mock(replies(r.replies)), r.header);
      // Reached only when ask() returned. It records a failure without throwing, so the loop goes
      // on to the next row.
      ADD_FAILURE() << "answered";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), r.kind) << e.what();
      EXPECT_EQ(e.path(), r.path) << e.what();
    }
  }
  // The largest length a reply may carry is answered.
  auto largest = ask(Transport::mock(replies(R"({"getImage":{"media_type":"m","length":67108864}})")), header("getImage"));
  // Must stop the test on failure, since the next line dereferences the payload.
  ASSERT_TRUE(largest.payload);
  EXPECT_EQ(largest.payload->size(), 64u << 20);
}

// Starts `work` once the task has been cancelled.
template <class T>
T runCancelled(std::function<awaitable<T>()> work) {
  // Holds the work back until cancel() has been called, so that the work meets a task already
  // cancelled, whatever the timing of the threads.
  auto gate = std::make_shared<std::promise<void>>();
  auto opened = gate->get_future().share();
  // Takes its state as parameters because a coroutine keeps those in its own frame; captures would
  // stay in the lambda object.
  auto body = [](std::shared_future<void> opened, std::function<awaitable<T>()> work) -> awaitable<T> {
    // Blocks the thread instead of suspending, so the cancellation is left for `work` to notice.
    // The task must therefore run on another thread: the gate is opened only after spawnTask has
    // returned.
    opened.wait();
    auto running = work();
    co_return co_await std::move(running);
  };
  auto task = spawnTask(body(opened, std::move(work)));
  // Has to come before the gate opens; the other way round the work could finish before it was
  // cancelled.
  task.cancel();
  gate->set_value();
  return task.get();
}

TEST(MockTransport, ACancelledTaskGetsNoAnswer) {
  Transport t = Transport::mock();
  RequestMessage m;
  m.header = header("about");
  // The result type is spelled out because it cannot be deduced from a lambda passed as a
  // std::function. Capturing by reference works as runCancelled waits for the task before it
  // returns.
  EXPECT_THROW(runCancelled<ReplyMessage>([&] { return carry(t, m); }), CancellationError);
  EXPECT_THROW(runCancelled<Answer>([&] { return t.post("api/docs", "{}"); }), CancellationError);
}

// The path picks both the entry read and the member that wraps it: api/invoke puts "invoke" under
// "result", api/agent puts "ask" under "reply", and the others here put "docs" under "docs".
// Without an entry the value is null for the first and "mock" for the rest.
TEST(MockPost, Answers) {
  struct Row {
    std::string path;
    std::string replies;
    std::string body;
  };
  const Row rows[] = {
      {"api/invoke", "{}", R"({"result":null})"},
      {"api/invoke", R"({"invoke":{"sum":3}})", R"({"result":{"sum":3}})"},
      {"api/agent", "{}", R"({"reply":"mock"})"},
      {"api/agent", R"({"ask":"Hello."})", R"({"reply":"Hello."})"},
      {"api/docs", "{}", R"({"docs":"mock"})"},
      {"api/docs", R"({"docs":"# Docs"})", R"({"docs":"# Docs"})"},
      {"anything/else", R"({"docs":"# Docs","ask":"no","invoke":"no"})", R"({"docs":"# Docs"})"},
      // Posts never read the built-in table or the method replies.
      {"api/invoke", R"({"about":1,"runScript":"x"})", R"({"result":null})"},
      {"api/agent", R"({"invoke":"no","docs":"no"})", R"({"reply":"mock"})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path + " " + r.replies);
    Transport t = Transport::mock(replies(r.replies));
    // The body is not JSON, so a mock that parsed it could not give these answers.
    Answer a = runTask(t.post(r.path, "this body is not read"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(jsonValue(a.body), jsonValue(r.body)) << a.body;
    EXPECT_EQ(a.retryAfter, std::nullopt);
    EXPECT_EQ(a.contentType, std::nullopt);
  }
}

// Four threads share one transport and make 50 calls each, alternating a caller's reply (odd n)
// with a built-in download (even n). All 4 * 50 = 200 answers must be right, so a reply mixed up
// between threads shows in the count.
TEST(MockTransport, ManyTasksAtOnce) {
  Transport t = Transport::mock(replies(R"({"about":{"hostname":"h","version":"v"}})"));
  const JSONValue about = jsonValue(okWith("about", jsonValue(R"({"hostname":"h","version":"v"})")));
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < 50; ++n) {
        auto reply = ask(t, header(n % 2 ? "about" : "getImage"));
        // The two kinds are told apart by different parts of the reply: the header for "about",
        // the single zero byte for "getImage".
        bool ok = n % 2 ? jsonValue(reply.header) == about : reply.payload == std::string(1, '\0');
        if (ok) ++right;
      }
    });
  // The threads use t, about and right by reference, so they must end before the count is read and
  // before those go out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(right, 200);
}

}  // namespace
