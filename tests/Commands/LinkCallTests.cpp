// Service account and link calls.

#include "CallRows.hpp"
#include "QuorvaneKit/Commands/LinkCalls.hpp"
#include "QuorvaneKit/Commands/ServiceAccountCalls.hpp"

namespace quorvane::testing {

std::vector<CallRow> serviceAccountCallRows() {
  return {
      row<list<AccountService>>([](auto& s) { return listAccountServices(s); }, R"({"type":"listAccountServices"})"),
      row<ServiceAuthentication>([](auto& s) { return beginServiceAuthentication(s, 14); },
                                 R"({"type":"beginServiceAuthentication","args":{"extension_id":14}})",
                                 R"({"url":"https://example.org/auth?state=1"})"),
      row<RedactedServiceAccount>([](auto& s) { return completeServiceAuthentication(s, 14, "c0de"); },
                                  R"({"type":"completeServiceAuthentication","args":{"extension_id":14,"code":"c0de"}})"),
      row<RedactedServiceAccount>([](auto& s) { return addSecretAccount(s, 14, "s3cret"); },
                                  R"({"type":"addSecretAccount","args":{"extension_id":14,"secret":"s3cret"}})"),
      row<RedactedServiceAccount>([](auto& s) { return addSecretAccount(s, 14, ""); },
                                  R"({"type":"addSecretAccount","args":{"extension_id":14,"secret":""}})",
                                  "error " R"({"code":"validationFailed","message":"The secret is empty.","field":"secret"})",
                                  "error ServerError validationFailed: The secret is empty."),
      row<list<RedactedServiceAccount>>([](auto& s) { return listServiceAccounts(s); }, R"({"type":"listServiceAccounts"})"),
      row<RedactedServiceAccount>([](auto& s) { return deleteServiceAccount(s, 8); },
                                  R"({"type":"deleteServiceAccount","args":{"account_id":8}})"),
  };
}

std::vector<CallRow> linkCallRows() {
  return {
      row<Embed>([](auto& s) { return resolveLink(s, "quorvane://task/40"); },
                 R"({"type":"resolveLink","args":{"link":"quorvane:\/\/task\/40"}})"),
      row<list<ResolvedLink>>([](auto& s) { return resolveLinks(s, {}); }, R"({"type":"resolveLinks","args":{"links":[]}})",
                              "[]"),
      row<list<ResolvedLink>>([](auto& s) { return resolveLinks(s, {"quorvane://task/40", "x"}); },
                              R"({"type":"resolveLinks","args":{"links":["quorvane:\/\/task\/40","x"]}})"),
      row<list<TextSection>>([](auto& s) { return resolveEmbeds(s, ""); }, R"({"type":"resolveEmbeds","args":{"text":""}})",
                             R"([{"kind":"markdown","text":"Hello"},{"kind":"chart","id":1}])"),
      row<list<Embed>>([](auto& s) { return backlinksOf(s, "quorvane://document/4"); },
                       R"({"type":"backlinksOf","args":{"link":"quorvane:\/\/document\/4"}})"),
  };
}

TEST(ServiceAccountCalls, SendTheirRecordsAndReadTheirResults) { runRows(serviceAccountCallRows()); }
TEST(LinkCalls, SendTheirRecordsAndReadTheirResults) { runRows(linkCallRows()); }

}  // namespace quorvane::testing
