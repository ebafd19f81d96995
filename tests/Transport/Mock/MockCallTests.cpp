// Every typed call over a client made on the mock transport.

#include <gtest/gtest.h>

#include <set>

#include "Transport/Mock/CallRows/AllRows.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/CatalogueMethods.hpp"
#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"
#include "QuorvaneKit/Core/Workspaces.hpp"
#include "QuorvaneKit/Transport/Mock/MockReplyTable.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;

// What each call gave, as JSON, or the failure it threw.
std::map<std::string, std::string> runAll(const std::shared_ptr<QuorvaneClient>& client) {
  std::map<std::string, std::string> results;
  for (const auto& row : allMockCallRows()) {
    try {
      results[std::string(row.method)] = runTask(row.call(*client));
    } catch (const std::exception& e) {
      results[std::string(row.method)] = std::string("failed: ") + e.what();
    }
  }
  return results;
}

// An optional free-form member whose sample is null reads as absent, and is
// then left out when written: members that are null count as absent.
JSONValue withoutNulls(const JSONValue& v) {
  if (const auto* a = v.ifArray()) {
    JSONValue::Array out;
    for (const auto& e : *a) out.push_back(withoutNulls(e));
    return out;
  }
  if (const auto* o = v.ifObject()) {
    JSONValue::Object out;
    for (const auto& [k, e] : *o)
      if (!e.isNull()) out.emplace(k, withoutNulls(e));
    return out;
  }
  return v;
}

bool sameValue(std::string_view got, const JSONValue& want) {
  return withoutNulls(fromJSON<JSONValue>(got)) == withoutNulls(want);
}

TEST(MockCalls, EveryTypedCallDecodesItsSample) {
  std::set<std::string> methods;
  for (const auto& row : allMockCallRows()) methods.insert(std::string(row.method));
  EXPECT_EQ(methods, std::set<std::string>(catalogueMethodNames.begin(), catalogueMethodNames.end()));

  auto client = QuorvaneClient::make(Transport::mock(), 10s);
  for (const auto& [method, got] : runAll(client)) {
    SCOPED_TRACE(method);
    ASSERT_FALSE(got.starts_with("failed: ")) << got;
    // Decoded and written again, the result is the sample itself: nothing
    // of it was lost or misread.
    EXPECT_TRUE(sameValue(got, *mockReply(method))) << got << "\n  wanted " << toJSON(*mockReply(method));
  }
}

TEST(MockCalls, AReplyOfTheCallersChangesOnlyItsCall) {
  const JSONValue about = fromJSON<JSONValue>(R"({"hostname":"elsewhere","version":"2.0"})");
  const JSONValue image = fromJSON<JSONValue>(R"({"media_type":"image/png","length":4})");
  auto client = QuorvaneClient::make(Transport::mock({{"about", about}, {"getImage", image}}), 10s);
  int changed = 0;
  for (const auto& [method, got] : runAll(client)) {
    SCOPED_TRACE(method);
    ASSERT_FALSE(got.starts_with("failed: ")) << got;
    if (method == "about") {
      EXPECT_TRUE(sameValue(got, about)) << got;
    } else if (method == "getImage") {
      EXPECT_TRUE(sameValue(got, image)) << got;
    } else {
      EXPECT_TRUE(sameValue(got, *mockReply(method))) << got;
      continue;
    }
    ++changed;
  }
  EXPECT_EQ(changed, 2);
}

awaitable<std::vector<Workspace>> workspacesOf(std::shared_ptr<QuorvaneClient> client) {
  auto listing = listWorkspaces(*client);
  co_return co_await std::move(listing);
}

// A reply is best made from a record: written with toJSON and read back as
// a JSONValue, it holds every member the call needs.
TEST(MockCalls, AReplyMadeFromARecordIsWhatTheCallGives) {
  const Workspace work{.id = 7, .revision = 3, .title = qstring("Work"), .color = PaletteColor::green, .sortOrder = 2};
  const JSONValue reply = fromJSON<JSONValue>(toJSON(std::vector<Workspace>{work}));
  auto client = QuorvaneClient::make(Transport::mock({{"listWorkspaces", reply}}), 10s);
  EXPECT_EQ(runTask(workspacesOf(client)), std::vector<Workspace>{work});
}

// A reply written by hand that lacks a member: the error says which record
// lacks which member, and where in the reply.
TEST(MockCalls, AReplyThatLacksAMemberNamesTheRecordAndTheMember) {
  const JSONValue reply = fromJSON<JSONValue>(R"([{"id":7,"title":"Work","color":"green","sort_order":2,"deleted":false}])");
  auto client = QuorvaneClient::make(Transport::mock({{"listWorkspaces", reply}}), 10s);
  try {
    runTask(workspacesOf(client));
    FAIL() << "the reply was read";
  } catch (const Error& e) {
    ASSERT_TRUE(e.underlying()) << e;
    try {
      std::rethrow_exception(e.underlying());
    } catch (const DecodingError& cause) {
      EXPECT_EQ(cause.kind(), DecodingError::Kind::keyNotFound);
      EXPECT_EQ(cause.path(), "ok.data[0].revision");
      EXPECT_EQ(cause.detail(), "the member is missing from Workspace");
    }
  }
}

}  // namespace
