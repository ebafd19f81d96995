// Extension calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/ExtensionCalls.hpp"

namespace quorvane::testing {

// Checks the client calls that register, list, configure, preview and invoke extensions against a
// table of expected JSON records. Each row holds a lambda that makes one call on the sender passed
// to it, followed by the record expected from that call and, in some rows, a canned answer and the
// outcome it should lead to. Nothing is called while the table is built. The test at the end
// passes all the rows to runRows, so adding a case means adding a row here.
std::vector<CallRow> extensionCallRows() {
  // A call without arguments, such as listExtensions, expects a record with no args key at all,
  // while an empty id list is still sent as "extension_ids":[]. Calls typed void are also fed
  // answers like [true] or {"uninstalled":14} with no error expected, yet an "error " answer must
  // still surface as a ServerError. HookKind::init("feed:new") shows that a hook name given as
  // text is sent unchanged. The preview URL is expected with each slash written as \/, which is
  // the same character in JSON. In the last row the keys go in as days, all and are expected back
  // as all, days.
  return {
      row<void>([](auto& s) { return registerExtension(s, "export default {}", false); },
                R"({"type":"registerExtension","args":{"script":"export default {}","allow_overwrite":false}})"),
      row<void>([](auto& s) { return registerExtension(s, "x", true); },
                R"({"type":"registerExtension","args":{"script":"x","allow_overwrite":true}})",
                "error " R"({"code":"validationFailed","message":"The script has no manifest.","field":"script"})",
                "error ServerError validationFailed: The script has no manifest."),
      row<void>([](auto& s) { return sendNotification(s, "Done", std::nullopt); },
                R"({"type":"sendNotification","args":{"title":"Done"}})"),
      row<void>([](auto& s) { return sendNotification(s, "Done", "All synced."); },
                R"({"type":"sendNotification","args":{"title":"Done","message":"All synced."}})", "[true]"),
      row<void>([](auto& s) { return uninstallExtension(s, 14); }, R"({"type":"uninstallExtension","args":{"extension_id":14}})",
                R"({"uninstalled":14})"),
      row<list<ExtensionSummary>>([](auto& s) { return listExtensions(s); }, R"({"type":"listExtensions"})"),
      row<list<ExtensionPermission>>([](auto& s) { return listExtensionPermissions(s, {}); },
                                     R"({"type":"listExtensionPermissions","args":{"extension_ids":[]}})", "[]"),
      row<list<ExtensionPermission>>([](auto& s) { return listExtensionPermissions(s, {14, 15}); },
                                     R"({"type":"listExtensionPermissions","args":{"extension_ids":[14,15]}})"),
      row<void>([](auto& s) { return setExtensionPermission(s, 14, ExtensionPermissionKind::quorvaneWrite, true); },
                R"({"type":"setExtensionPermission","args":{"extension_id":14,"permission":"quorvane:write","enabled":true}})"),
      row<list<ExtensionHook>>([](auto& s) { return listExtensionHooks(s, {}); },
                               R"({"type":"listExtensionHooks","args":{"extension_ids":[]}})"),
      row<list<ExtensionOfferedFunction>>([](auto& s) { return listExtensionServiceFunctions(s, {14}); },
                                          R"({"type":"listExtensionServiceFunctions","args":{"extension_ids":[14]}})"),
      row<void>([](auto& s) { return setExtensionHook(s, 14, HookKind::taskCreate, false); },
                R"({"type":"setExtensionHook","args":{"extension_id":14,"hook":"task:create","enabled":false}})"),
      row<void>([](auto& s) { return setExtensionHook(s, 14, HookKind::init("feed:new"), true); },
                R"({"type":"setExtensionHook","args":{"extension_id":14,"hook":"feed:new","enabled":true}})"),
      row<list<RegistrySection>>([](auto& s) { return searchExtensionRegistries(s, "calendar"); },
                                 R"({"type":"searchExtensionRegistries","args":{"query":"calendar"}})"),
      row<list<ExtensionUpdate>>([](auto& s) { return listExtensionUpdates(s); }, R"({"type":"listExtensionUpdates"})"),
      row<list<ExtensionUpdate>>([](auto& s) { return checkExtensionUpdates(s); }, R"({"type":"checkExtensionUpdates"})", "[]"),
      row<ExtensionPreview>([](auto& s) { return previewExtension(s, "https://example.org/ext.ts"); },
                            R"({"type":"previewExtension","args":{"source_url":"https:\/\/example.org\/ext.ts"}})"),
      row<ExtensionPreview>([](auto& s) { return previewExtensionScript(s, "export default {}"); },
                            R"({"type":"previewExtensionScript","args":{"script":"export default {}"}})"),
      row<ExtensionCallResult>([](auto& s) { return callExtension(s, "org.example.cal", "today", std::nullopt); },
                               R"({"type":"callExtension","args":{"identifier":"org.example.cal","name":"today"}})"),
      // An explicit null is a value: it is sent, unlike an absent one.
      row<ExtensionCallResult>([](auto& s) { return callExtension(s, "org.example.cal", "today", JSONValue()); },
                               R"({"type":"callExtension","args":{"identifier":"org.example.cal","name":"today","args":null}})"),
      row<ExtensionCallResult>(
          [](auto& s) { return callExtension(s, "org.example.cal", "add", fromJSON<JSONValue>(R"({"days":[1,2],"all":true})")); },
          R"({"type":"callExtension","args":{"identifier":"org.example.cal","name":"add","args":{"all":true,"days":[1,2]}}})"),
  };
}

// Runs all the extension rows under one test name. In the callExtension rows, keep the two levels
// of args apart: the outer one holds the arguments of the call itself, and the inner one holds the
// value passed on to the extension's function.
TEST(ExtensionCalls, SendTheirRecordsAndReadTheirResults) { runRows(extensionCallRows()); }

}  // namespace quorvane::testing
