// Services as the application builds them: their manifests, and calls from
// the server with good and bad arguments.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Live/Service.hpp"
#include "QuorvaneKit/Live/Traced/Sessions/ServiceUsage.hpp"
#include "QuorvaneKit/Live/Traced/Sessions/Sessions.hpp"
#include "Traced/tests/Live/TracingCases.hpp"

namespace quorvane {
namespace {

// Parses both the expected text and the service's own output, so that comparisons are between
// values and the line breaks inside the raw literals don't matter.
JSONValue jsonValue(std::string_view text) { return fromJSON<JSONValue>(text); }

// What each function of the test service was called with.
struct Calls {
  // One count for all the functions together, raised first thing in each body. A test can thus
  // tell whether any body was entered, but not which one.
  std::atomic<int> count{0};
};

// Builds a service whose functions differ in what they take (a record, an empty record, nothing)
// and in what they return. Each body holds its own copy of the shared pointer, so the counter
// lives on even when the service is gone before a call runs.
Service counting(std::shared_ptr<Calls> calls) {
  std::map<std::string, ServedFunction> functions;
  // The constructor takes the description, the read-only flag, the effect and then the body. The
  // manifest test pins where each one ends up.
  functions.emplace("tally", ServedFunction(std::string("Counts the tags."), true, std::nullopt,
                                            [calls](Tally t) -> awaitable<PlanUsage> {
                                              ++calls->count;
                                              // Each result field comes from a different argument
                                              // field, so a member lost or swapped in conversion
                                              // shows: the name becomes the label, the number of
                                              // tags the usage, and the count the reset time.
                                              co_return PlanUsage{.label = t.name,
                                                                  .used = static_cast<double>(t.tags.size()),
                                                                  .resetsAt = t.count};
                                            }));
  functions.emplace("note", ServedFunction(std::nullopt, false, std::string("Writes a note."),
                                           [calls](Tally) -> awaitable<void> {
                                             ++calls->count;
                                             co_return;
                                           }));
  functions.emplace("status", ServedFunction(std::nullopt, false, std::nullopt, [calls]() -> awaitable<SessionStatus> {
                      ++calls->count;
                      co_return SessionStatus(SessionStatus::idle);
                    }));
  functions.emplace("ping", ServedFunction(std::nullopt, false, std::nullopt, [calls]() -> awaitable<void> {
                      ++calls->count;
                      co_return;
                    }));
  functions.emplace("broken", ServedFunction(std::nullopt, false, std::nullopt, [calls]() -> awaitable<PlanUsage> {
                      ++calls->count;
                      // The body itself succeeds. NaN has no form in JSON, so the failure comes
                      // later, when the result is written.
                      co_return PlanUsage{.label = "x", .used = std::nan(""), .resetsAt = std::nullopt};
                    }));
  functions.emplace("refuse", ServedFunction(std::nullopt, false, std::nullopt, [calls](Empty) -> awaitable<void> {
                      ++calls->count;
                      throw ServiceError("Not today.");
                      // Never reached, but needed: without a co_return the lambda would be no
                      // coroutine and would throw when called instead of when awaited.
                      co_return;
                    }));
  return Service("counter", std::string("Counts things."), std::move(functions), {"/home/me/projects"},
                 {SessionMode{.identifier = "plan", .title = "Plan", .description = std::nullopt}}, {});
}

TEST(Service, ManifestListsEachFunctionWithItsSchemas) {
  Service s = counting(std::make_shared<Calls>());
  EXPECT_EQ(s.name(), "counter");
  JSONValue manifest = jsonValue(toJSON(s.manifest()));
  // Shared by "tally" and "note", which take the same record. A field that may be absent carries
  // "optional", and the others carry no such mark.
  const char* tally = R"({"kind":"object","fields":{
      "name":{"type":{"kind":"string"}},"count":{"type":{"kind":"integer"}},
      "tags":{"type":{"kind":"array","items":{"kind":"string"}}},"note":{"type":{"kind":"string"},"optional":true}}})";
  const char* plan = R"({"kind":"object","fields":{
      "label":{"type":{"kind":"string"}},"used":{"type":{"kind":"number"}},
      "resets_at":{"type":{"kind":"integer"},"optional":true}}})";
  // What isn't set is left out instead of written as null or false: "note" has no "read_only" and
  // "status" no "effect". "ping" takes nothing and has no "args", while "refuse" takes an empty
  // record and has "args" without fields. A void result is described as null.
  std::string expected = std::string(R"({"name":"counter","description":"Counts things.","functions":{
      "tally":{"description":"Counts the tags.","read_only":true,"args":)") + tally + R"(,"returns":)" + plan + R"(},
      "note":{"effect":"Writes a note.","args":)" + tally + R"(,"returns":{"kind":"null"}},
      "status":{"returns":{"kind":"string"}},
      "ping":{"returns":{"kind":"null"}},
      "broken":{"returns":)" + plan + R"(},
      "refuse":{"args":{"kind":"object","fields":{}},"returns":{"kind":"null"}}},
      "modes":[{"identifier":"plan","title":"Plan"}],
      "directories":["/home/me/projects"]})";
  // The functions went through a std::map, which sorts them by name, while the expected text lists
  // them in another order. The comparison must therefore be between values and not between texts.
  EXPECT_EQ(manifest, jsonValue(expected)) << toJSON(s.manifest());
}

TEST(Service, AnEmptyServiceHasOnlyItsName) {
  Service bare("bare", std::nullopt, {}, {}, {}, {});
  // Compared as text, so this also pins that empty functions, modes and directories leave no empty
  // members behind.
  EXPECT_EQ(toJSON(bare.manifest()), R"({"name":"bare"})");
  Service described("described", std::string("Does little."), {}, {}, {}, {});
  EXPECT_EQ(toJSON(described.manifest()), R"({"name":"described","description":"Does little."})");
}

TEST(Service, CallsConvertArgumentsAndResults) {
  auto calls = std::make_shared<Calls>();
  Service s = counting(calls);
  // Extra members are ignored, as any reader does.
  JSONValue r = runTask(s.call("tally", jsonValue(R"({"name":"n","count":4,"tags":["a","b"],"extra":1})")));
  // Two tags give 2.0 and the count of 4 comes back as the reset time, under its JSON name
  // "resets_at".
  EXPECT_EQ(r, jsonValue(R"({"label":"n","used":2.0,"resets_at":4})"));
  EXPECT_EQ(runTask(s.call("note", jsonValue(R"({"name":"n","count":1,"tags":[]})"))), JSONValue());
  // A result that is a single word answers a JSON string.
  EXPECT_EQ(runTask(s.call("status", jsonValue("[1,2]"))), JSONValue("idle"));
  // Without an argument record, whatever arguments come are ignored.
  EXPECT_EQ(runTask(s.call("ping", jsonValue(R"({"anything":true})"))), JSONValue());
  // One for each of the four calls above, so even the ones with ignored arguments ran their
  // bodies.
  EXPECT_EQ(calls->count, 4);
}

struct BadCall {
  const char* function;
  const char* args;
  const char* messageStart;
};

TEST(Service, BadCallsFailWithoutRunningTheFunction) {
  // The first three find the function but can't read its arguments: a missing "count", a number as
  // the name, and null in place of an object. The last two find no function, and "Tally" shows
  // that case counts in names.
  const BadCall cases[] = {
      {"tally", R"({"name":"n","tags":[]})", "The arguments aren’t what the function takes: A required member is missing"},
      {"tally", R"({"name":7,"count":1,"tags":[]})", "The arguments aren’t what the function takes: A value has the wrong type"},
      {"tally", "null", "The arguments aren’t what the function takes: "},
      {"missing", "{}", "counter has no function missing."},
      {"Tally", "{}", "counter has no function Tally."},
  };
  for (const auto& c : cases) {
    // A new counter for each case, so a body that ran by mistake is charged to the case that
    // caused it.
    auto calls = std::make_shared<Calls>();
    Service s = counting(calls);
    try {
      runTask(s.call(c.function, jsonValue(c.args)));
      ADD_FAILURE() << c.function << " " << c.args << " succeeded";
    } catch (const ServiceError& e) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The message may go on with details that the table leaves open.
      EXPECT_EQ(e.message().rfind(c.messageStart, 0), 0u) << e.message();
    }
    EXPECT_EQ(calls->count, 0) << c.function << " " << c.args;
  }
}

TEST(Service, FailuresOfTheFunctionAndOfItsResultPassUnchanged) {
  auto calls = std::make_shared<Calls>();
  Service s = counting(calls);
  try {
    runTask(s.call("refuse", jsonValue("{}")));
    ADD_FAILURE() << "refuse succeeded";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e, ServiceError("Not today."));
  }
  // A result that cannot be written is not the caller's mistake.
  EXPECT_THROW(runTask(s.call("broken", JSONValue())), EncodingError);
  // Both bodies were entered: "refuse" counts before it throws, and "broken" fails only after it
  // has returned.
  EXPECT_EQ(calls->count, 2);
}

TEST(Service, ACallOutlivesTheServiceItWasMadeOn) {
  auto calls = std::make_shared<Calls>();
  auto s = std::make_unique<Service>(counting(calls));
  // The service is destroyed between making the call and awaiting it, so the awaitable must itself
  // keep whatever the function needs. A reference back into the service would dangle here.
  awaitable<JSONValue> pending = s->call("ping", JSONValue());
  s.reset();
  EXPECT_EQ(runTask(std::move(pending)), JSONValue());
}

TEST(Service, ARecordThatCannotBeTracedStopsTheWholeService) {
  std::map<std::string, ServedFunction> functions;
  functions.emplace("fine", ServedFunction(std::nullopt, false, std::nullopt, []() -> awaitable<void> { co_return; }));
  // One function with a type that refers to itself is enough to refuse the service, even though
  // "fine" could be served.
  functions.emplace("loop", ServedFunction(std::nullopt, false, std::nullopt,
                                           [](SelfList l) -> awaitable<SelfList> { co_return l; }));
  try {
    Service s("loops", std::nullopt, std::move(functions), {}, {}, {});
    ADD_FAILURE() << "built " << toJSON(s.manifest());
  } catch (const ServiceTypeError& e) {
    EXPECT_EQ(e.message(), "SelfList refers to itself.");
  }
}

TEST(Service, OnlyAnnouncedDirectoriesAreOffered) {
  Service s = counting(std::make_shared<Calls>());
  // The directory must match the announced text exactly. A trailing slash, a path that climbs out
  // through "..", the parent and the empty string are all turned down, and a service that
  // announces nothing offers nothing.
  EXPECT_TRUE(s.offersDirectory("/home/me/projects"));
  for (const char* d : {"/home/me/projects/", "/home/me/projects/../../..", "/home/me", "", "/etc"})
    EXPECT_FALSE(s.offersDirectory(d)) << d;
  EXPECT_FALSE(Service("none", std::nullopt, {}, {}, {}, {}).offersDirectory("/home/me/projects"));
}

}  // namespace
}  // namespace quorvane
