#include <gtest/gtest.h>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Admin/ApiKeys.hpp"
#include "QuorvaneKit/Admin/BorrowedAgents.hpp"
#include "QuorvaneKit/Admin/BorrowedAutomations.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using Kind = DecodingError::Kind;

namespace {

const std::string fullKey =
    R"({"id":7,"deleted":false,"name":"Deploy","kind":"scripts","access":"readWrite","fingerprint":"SHA256:ab:cd",)"
    R"("created_at":1700000000,"last_used_at":1700000500,"last_address":"10.0.0.4"})";
const std::string bareKey =
    R"({"id":7,"deleted":true,"name":"Bot","kind":"bot","access":"fullControl","fingerprint":"f","created_at":1})";

TEST(ApiKeyWords, ToolWordsAreSnakeCaseWhileCasesAreCamelCase) {
  struct Row {
    ApiKeyTool tool;
    std::string_view word;
  };
  const Row rows[] = {
      {ApiKeyTool::listWorkspaces, "list_workspaces"},  {ApiKeyTool::search, "search"},
      {ApiKeyTool::listTasks, "list_tasks"},            {ApiKeyTool::readDocument, "read_document"},
      {ApiKeyTool::readTodayDocument, "read_today_document"}, {ApiKeyTool::createTask, "create_task"},
      {ApiKeyTool::updateTask, "update_task"},          {ApiKeyTool::writeDocument, "write_document"},
      {ApiKeyTool::editDocument, "edit_document"},      {ApiKeyTool::listServices, "list_services"},
      {ApiKeyTool::startSession, "start_session"},      {ApiKeyTool::listSessions, "list_sessions"},
      {ApiKeyTool::sessionStatus, "session_status"},    {ApiKeyTool::stopSession, "stop_session"},
  };
  auto known = ApiKeyTool::known();
  ASSERT_EQ(known.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::string json = "\"" + std::string(rows[i].word) + "\"";
    EXPECT_EQ(fromJSON<ApiKeyTool>(json), rows[i].tool) << json;
    EXPECT_EQ(toJSON(rows[i].tool), json);
    EXPECT_EQ(known[i], rows[i].tool) << "known order at " << i;
  }

  // a case name sent as a word is no known word, and travels back unchanged
  for (std::string_view name : {"readTodayDocument", "listWorkspaces", "LIST_TASKS"}) {
    auto t = ApiKeyTool::init(name);
    EXPECT_FALSE(t.isKnown()) << name;
    EXPECT_EQ(toJSON(t), "\"" + std::string(name) + "\"");
  }
}

TEST(ApiKeyWords, AccessAndActivityWordsAreCamelCase) {
  struct Row {
    std::string_view word;
    bool known;
  };
  for (auto [word, known] : std::vector<Row>{{"read", true}, {"readWrite", true}, {"application", true},
                                             {"fullControl", true}, {"read_write", false}, {"full_control", false},
                                             {"ReadWrite", false}}) {
    EXPECT_EQ(ApiKeyAccess::init(word).isKnown(), known) << word;
  }
  EXPECT_EQ(ApiKeyAccess::known().size(), 4u);
  EXPECT_EQ(ApiKeyKind::known().back(), ApiKeyKind::bot);
  EXPECT_EQ(fromJSON<ApiKeyChange>(R"("accessChanged")"), ApiKeyChange::accessChanged);
  EXPECT_FALSE(fromJSON<ApiKeyChange>(R"("access_changed")").isKnown());
  EXPECT_EQ(fromJSON<ApiKeyRefusal>(R"("tooManyCalls")"), ApiKeyRefusal::tooManyCalls);
  EXPECT_EQ(fromJSON<ApiKeyRefusal>(R"("wrongKind")"), ApiKeyRefusal::wrongKind);
  // the outcome and answer vocabularies share words but stay distinct
  EXPECT_EQ(fromJSON<ApiKeyOutcome>(R"("stopped")"), ApiKeyOutcome::stopped);
  EXPECT_EQ(fromJSON<ApiKeyAnswer>(R"("answered")"), ApiKeyAnswer::answered);
  EXPECT_FALSE(fromJSON<ApiKeyOutcome>(R"("answered")").isKnown());
}

TEST(ApiKeys, Records) {
  checkAll<Rewrite>({
      {reread<ApiKey>, fullKey},
      {reread<ApiKey>, bareKey},
      {reread<ApiKey>, R"({"id":7,"deleted":true,"name":"Bot","kind":"bot","access":"fullControl","fingerprint":"f",)"
                       R"("created_at":1,"last_used_at":null,"last_address":null,"key":"never read"})",
       bareKey},
      // words the client does not know travel back unchanged
      {reread<ApiKey>, R"({"id":1,"deleted":false,"name":"n","kind":"robot","access":"owner","fingerprint":"f","created_at":1})"},
      {reread<ApiServer>, R"({"invoke_url":"https://h:8443/api/invoke","agent_url":"https://h:8443/api/agent",)"
                          R"("certificate":"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"})"},
      {reread<ApiKeyAccessWording>, R"({"kind":"fullControl","title":"Full control","description":"Everything",)"
                                    R"("warning":"Careful","key_kinds":["scripts","bot"]})"},
      {reread<ApiKeyAccessWording>, R"({"kind":"read","title":"Read","description":"Look only","key_kinds":[]})"},
      {reread<ApiKeyToolWording>, R"({"kind":"read_today_document","did":"Read today","failed":"Couldn’t read today"})"},
      {reread<Described<ApiKeyKind>>, R"({"kind":"service","title":"Service","description":"d"})"},
      {reread<Labeled<ApiKeyRefusal>>, R"({"kind":"tooManyCalls","label":"Too many calls"})"},
  });
  checkAll<Refusal>({
      {read<ApiKey>, R"({"id":7,"deleted":false,"name":"n","kind":"bot","access":"read","created_at":1})", Kind::keyNotFound,
       "fingerprint"},
      {read<ApiKey>, R"({"id":7,"deleted":false,"name":"n","kind":"bot","access":"read","fingerprint":"f","created_at":"1"})",
       Kind::typeMismatch, "created_at"},
      {read<ApiKey>, R"({"id":7,"deleted":false,"name":"n","kind":"bot","access":"read","fingerprint":"f","created_at":1,)"
                     R"("last_used_at":"yesterday"})",
       Kind::typeMismatch, "last_used_at"},
      {read<ApiKeyAccessWording>, R"({"kind":"read","title":"Read","description":"d"})", Kind::keyNotFound, "key_kinds"},
      {read<ApiKeyToolWording>, R"({"kind":"search","did":"Searched"})", Kind::keyNotFound, "failed"},
      {read<std::vector<ApiKey>>, "[" + fullKey + R"(,{"id":8}])", Kind::keyNotFound, "[1].deleted"},
  });
}

TEST(ApiKeys, IssuedKeyNestsItsRecordAndHidesThePrivateKey) {
  const std::string pem = "-----BEGIN PRIVATE KEY-----\nMIGHAgEAsecret\n-----END PRIVATE KEY-----\n";
  const std::string json = R"({"key":)" + fullKey + R"(,"pem":")" +
                           "-----BEGIN PRIVATE KEY-----\\nMIGHAgEAsecret\\n-----END PRIVATE KEY-----\\n" + R"("})";
  auto issued = fromJSON<IssuedApiKey>(json);
  EXPECT_EQ(issued.pem, pem);
  EXPECT_EQ(issued.key.name, "Deploy");
  EXPECT_EQ(toJSON(issued), json);  // the key record is nested, not flattened beside "pem"
  EXPECT_EQ(keysOf(toJSON(issued)), (std::vector<std::string>{"key", "pem"}));

  const std::string shown = printed(issued);
  EXPECT_EQ(shown.find("MIGHAgEAsecret"), std::string::npos) << shown;
  EXPECT_NE(shown.find(R"("pem":"<redacted>")"), std::string::npos) << shown;
  EXPECT_NE(shown.find("SHA256:ab:cd"), std::string::npos) << "only the private key is hidden: " << shown;

  checkAll<Refusal>({
      {read<IssuedApiKey>, R"({"key":)" + fullKey + "}", Kind::keyNotFound, "pem"},
      {read<IssuedApiKey>, R"({"key":{"id":7},"pem":"p"})", Kind::keyNotFound, "key.deleted"},
  });
}

TEST(ApiKeys, Requests) {
  EXPECT_EQ(toJSON(CreateApiKeyRequest{.name = "CI", .kind = ApiKeyKind::scripts, .access = ApiKeyAccess::readWrite}),
            R"({"name":"CI","kind":"scripts","access":"readWrite"})");
  EXPECT_EQ(toJSON(RenameApiKeyRequest{.id = 3, .name = ""}), R"({"id":3,"name":""})");
  EXPECT_EQ(toJSON(SetApiKeyAccessRequest{.id = 3, .access = ApiKeyAccess::init("owner")}), R"({"id":3,"access":"owner"})");
  EXPECT_EQ(toJSON(RevokeApiKeyRequest{.id = 3}), R"({"id":3})");
  EXPECT_EQ(toJSON(ListApiKeyEventsRequest{}), "{}");
  EXPECT_EQ(toJSON(ListApiKeyEventsRequest{.offset = std::nullopt, .limit = 50}), R"({"limit":50})");
  EXPECT_EQ(toJSON(ListApiKeyEventsRequest{.offset = 0, .limit = 50}), R"({"offset":0,"limit":50})");
}

TEST(ApiKeyActivity, Cases) {
  checkAll<Rewrite>({
      {reread<ApiKeyActivity>, R"({"kind":"changed","change":"created"})"},
      {reread<ApiKeyActivity>, R"({"kind":"changed","change":"transferred"})"},
      // the digest key keeps its digits attached
      {reread<ApiKeyActivity>, R"({"kind":"ran","outcome":"succeeded","script_sha256":"9f86d0","script_bytes":120,"duration_ms":35})"},
      {reread<ApiKeyActivity>, R"({"duration_ms":35,"script_bytes":120,"script_sha256":"9f86d0","outcome":"failed","kind":"ran"})",
       R"({"kind":"ran","outcome":"failed","script_sha256":"9f86d0","script_bytes":120,"duration_ms":35})"},
      {reread<ApiKeyActivity>, R"({"kind":"answered","answer":"stopped","duration_ms":0})"},
      {reread<ApiKeyActivity>, R"({"kind":"refused","refusal":"tooManyCalls"})"},
      {reread<ApiKeyActivity>, R"({"kind":"usedService","service":"Photos","function":"search","at":"Mac","outcome":"succeeded"})"},
      {reread<ApiKeyActivity>, R"({"kind":"usedService","service":"Photos","function":"search","outcome":"stopped"})"},
      {reread<ApiKeyActivity>, R"({"kind":"usedService","service":"Photos","function":"search","at":null,"outcome":"stopped"})",
       R"({"kind":"usedService","service":"Photos","function":"search","outcome":"stopped"})"},
      // the payload-less case writes "kind" alone, whatever came beside it
      {reread<ApiKeyActivity>, R"({"kind":"listedServices"})"},
      {reread<ApiKeyActivity>, R"({"kind":"listedServices","count":4,"change":"created"})", R"({"kind":"listedServices"})"},
      {reread<ApiKeyActivity>, R"({"kind":"calledTool","tool":"read_today_document","outcome":"succeeded","duration_ms":12})"},
      {reread<ApiKeyActivity>, R"({"kind":"calledTool","tool":"summarize","outcome":"failed","duration_ms":12})"},
  });

  auto ran = fromJSON<ApiKeyActivity>(R"({"kind":"ran","outcome":"succeeded","script_sha256":"ab","script_bytes":2,"duration_ms":1})");
  ASSERT_EQ(ran.kind(), ApiKeyActivity::Case::ran);
  EXPECT_EQ(ran.as<ApiKeyActivity::Ran>()->scriptSha256, "ab");
  auto tool = fromJSON<ApiKeyActivity>(R"({"kind":"calledTool","tool":"list_tasks","outcome":"succeeded","duration_ms":1})");
  ASSERT_EQ(tool.kind(), ApiKeyActivity::Case::calledTool);
  EXPECT_EQ(tool.as<ApiKeyActivity::CalledTool>()->tool, ApiKeyTool::listTasks);

  EXPECT_EQ(toJSON(ApiKeyActivity{ApiKeyActivity::UsedService{
                .service = "Notes", .function = "append", .at = std::nullopt, .outcome = ApiKeyOutcome::failed}}),
            R"({"kind":"usedService","service":"Notes","function":"append","outcome":"failed"})");
  EXPECT_EQ(toJSON(ApiKeyActivity{ApiKeyActivity::ListedServices{}}), R"({"kind":"listedServices"})");
}

TEST(ApiKeyActivity, UnknownKindsAreKeptWhole) {
  checkAll<Keep>({
      {reread<ApiKeyActivity>, R"({"kind":"exported","what":{"rows":3},"duration_ms":5})"},
      {reread<ApiKeyActivity>, R"({"change":"created"})"},
      {reread<ApiKeyActivity>, R"({"kind":null,"change":"created"})"},
      {reread<ApiKeyActivity>, R"({"kind":"Changed","change":"created"})"},
  });
  auto odd = fromJSON<ApiKeyActivity>(R"({"kind":"exported","rows":3})");
  EXPECT_EQ(odd.kind(), ApiKeyActivity::Case::unrecognized);
}

TEST(ApiKeyActivity, KnownKindsWithBadPayloadsFail) {
  checkAll<Refusal>({
      {read<ApiKeyActivity>, R"({"kind":"ran","outcome":"succeeded"})", Kind::keyNotFound, "script_sha256"},
      {read<ApiKeyActivity>, R"({"kind":"ran","outcome":"succeeded","script_sha_256":"x","script_bytes":1,"duration_ms":1})",
       Kind::keyNotFound, "script_sha256"},
      {read<ApiKeyActivity>, R"({"kind":"changed"})", Kind::keyNotFound, "change"},
      {read<ApiKeyActivity>, R"({"kind":"changed","change":null})", Kind::valueNotFound, "change"},
      {read<ApiKeyActivity>, R"({"kind":"calledTool","tool":"search","outcome":"succeeded","duration_ms":"12"})",
       Kind::typeMismatch, "duration_ms"},
      {read<ApiKeyActivity>, R"({"kind":"usedService","service":"s","function":"f","at":3,"outcome":"failed"})",
       Kind::typeMismatch, "at"},
      {read<ApiKeyActivity>, R"({"kind":7,"change":"created"})", Kind::typeMismatch, "kind"},
      {read<ApiKeyActivity>, R"(["kind","changed"])", Kind::typeMismatch, ""},
  });
}

TEST(ApiKeyEvents, ActivityIsNestedUnderItsOwnKey) {
  const std::string event =
      R"({"id":11,"created_at":1700000000,"api_key_id":7,"api_key_name":"Deploy","address":"10.0.0.4",)"
      R"("activity":{"kind":"refused","refusal":"revoked"}})";
  auto e = fromJSON<ApiKeyEvent>(event);
  EXPECT_EQ(e.activity.kind(), ApiKeyActivity::Case::refused);
  EXPECT_EQ(keysOf(toJSON(e)),
            (std::vector<std::string>{"id", "created_at", "api_key_id", "api_key_name", "address", "activity"}));

  checkAll<Rewrite>({
      {reread<ApiKeyEvent>, event},
      {reread<ApiKeyEventPage>, R"({"total":0,"events":[]})"},
      {reread<ApiKeyEventPage>, R"({"total":40,"events":[)" + event + "]}"},
  });
  // an activity kept whole stays whole inside its event
  checkAll<Keep>({{reread<ApiKeyEvent>, R"({"id":1,"created_at":2,"api_key_id":3,"api_key_name":"k","activity":{"kind":"new","x":[1]}})"}});

  checkAll<Refusal>({
      // members beside the event's own are not its activity
      {read<ApiKeyEvent>, R"({"id":1,"created_at":2,"api_key_id":3,"api_key_name":"k","kind":"listedServices"})", Kind::keyNotFound,
       "activity"},
      {read<ApiKeyEventPage>, R"({"total":1,"events":[{"id":1,"created_at":2,"api_key_id":3,"api_key_name":"k",)"
                              R"("activity":{"kind":"answered","answer":"answered"}}]})",
       Kind::keyNotFound, "events[0].activity.duration_ms"},
      {read<ApiKeyEventPage>, R"({"events":[]})", Kind::keyNotFound, "total"},
  });
}

TEST(ApiKeyAsks, ReplyIsANestedUnionOnStatus) {
  checkAll<Rewrite>({
      {reread<ApiKeyAsk>, R"({"api_key_id":7,"api_key_name":"Deploy","question":"Ship it?","reply":{"status":"waiting"}})"},
      {reread<ApiKeyAsk>, R"({"api_key_id":7,"api_key_name":"Deploy","question":"Ship it?","reply":{"status":"answered","text":"Yes"}})"},
      {reread<ApiKeyAsk>, R"({"api_key_id":7,"api_key_name":"Deploy","question":"Ship it?","reply":{"status":"unanswered","reason":"Busy"}})"},
  });
  checkAll<Refusal>({
      {read<ApiKeyAsk>, R"({"api_key_id":7,"api_key_name":"Deploy","question":"q"})", Kind::keyNotFound, "reply"},
      {read<ApiKeyAsk>, R"({"api_key_id":7,"api_key_name":"Deploy","question":"q","reply":{"status":"answered"}})", Kind::keyNotFound,
       "reply.text"},
      {read<ApiKeyAsk>, R"({"api_key_id":"7","api_key_name":"Deploy","question":"q","reply":{"status":"waiting"}})", Kind::typeMismatch,
       "api_key_id"},
  });
}

}  // namespace
