// Every typed call over a client made on the mock transport.

#include <gtest/gtest.h>

#include <set>

#include "Mock/CallRows/AllRows.hpp"
#include "QuorvaneKit/Transport/MockReplyTable.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/CatalogueMethods.hpp"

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

}  // namespace
