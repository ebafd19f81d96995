// Service account calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/ServiceAccountCalls.hpp"

namespace quorvane::testing {

// Pairs calls for linking service accounts to an extension with the JSON record each should send.
// A row may also script the answer and the outcome text expected from it. The test at the end
// hands the whole table to runRows, so covering another call means adding a row here.
std::vector<CallRow> serviceAccountCallRows() {
  // A call without parameters sends no "args" key at all. The empty secret still goes out as
  // "secret":"", so the refusal comes from the scripted answer and not from a check before
  // sending; the validationFailed code and its message then reappear in the expected ServerError
  // text.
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

TEST(ServiceAccountCalls, SendTheirRecordsAndReadTheirResults) { runRows(serviceAccountCallRows()); }

}  // namespace quorvane::testing
