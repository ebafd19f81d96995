// Server, API key, session message, pairing, mesh, script, automation, tool and diagram calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/ServerCalls.hpp"

namespace quorvane::testing {

// Checks the requests and results of calls that deal with the server itself: its keys, session
// messages, pairing and mesh state, and the scripts, automations, tools and diagrams it runs. Rows
// pair a call with its expected JSON, and those returning qstring give their reply as a quoted
// JSON string, because the result is the text inside the quotes.
std::vector<CallRow> serverCallRows() {
  // Absent, empty and null are three different things here. listSessionMessages with nullopt sends
  // no ids key, while an empty list sends "ids":[]. callTool given a default JSONValue sends
  // "arguments":null and does not drop the key, whereas renderMermaid without a width leaves the
  // key out.
  return {
      row<ApiServer>([](auto& s) { return getApiServer(s); }, R"({"type":"getApiServer"})"),
      row<IssuedApiKey>(
          [](auto& s) { return createApiKey(s, "CI", ApiKeyKind::init("bot"), ApiKeyAccess::init("read")); },
          R"({"type":"createApiKey","args":{"name":"CI","kind":"bot","access":"read"}})"),
      row<list<SessionMessage>>([](auto& s) { return listSessionMessages(s, 4, std::nullopt); },
                                R"({"type":"listSessionMessages","args":{"session_id":4}})"),
      row<list<SessionMessage>>([](auto& s) { return listSessionMessages(s, 4, list<std::int64_t>{}); },
                                R"({"type":"listSessionMessages","args":{"session_id":4,"ids":[]}})", "[]"),
      row<AboutResponse>([](auto& s) { return about(s); }, R"({"type":"about"})",
                         R"({"hostname":"studio","version":"3.2"})"),
      row<WebBundle>([](auto& s) { return webBundle(s); }, R"({"type":"webBundle"})"),
      row<WebBundleHash>([](auto& s) { return webBundleHash(s); }, R"({"type":"webBundleHash"})"),

      row<PairingCode>(
          [](auto& s) { return beginPairing(s, PairingAddress::init("mesh"), ClientAccess::init("satellite")); },
          R"({"type":"beginPairing","args":{"address":"mesh","access":"satellite"}})"),
      row<PairingAccess>([](auto& s) { return getPairingAccess(s); }, R"({"type":"getPairingAccess"})"),
      row<MeshStatus>([](auto& s) { return getMeshStatus(s); }, R"({"type":"getMeshStatus"})"),
      row<MeshStatus>([](auto& s) { return signInToTailscale(s); }, R"({"type":"signInToTailscale"})"),
      row<MeshStatus>([](auto& s) { return signOutOfTailscale(s); }, R"({"type":"signOutOfTailscale"})"),

      row<qstring>([](auto& s) { return runScript(s, "return 1", std::nullopt); },
                   R"({"type":"runScript","args":{"script":"return 1"}})", R"("1")"),
      row<qstring>([](auto& s) { return runScript(s, "", ApiKeyAccess::init("fullControl")); },
                   R"({"type":"runScript","args":{"script":"","access":"fullControl"}})", R"("")"),
      // Data that is not text is unreadable, not an empty result.
      row<qstring>([](auto& s) { return runScript(s, "x", std::nullopt); },
                   R"({"type":"runScript","args":{"script":"x"}})", "{}",
                   "error TransportError mayHaveRun: The answer couldn’t be read."),
      row<qstring>(
          [](auto& s) { return runAutomation(s, 3, fromJSON<AutomationReference>(R"({"kind":"id","automation_id":8})"), std::nullopt); },
          R"({"type":"runAutomation","args":{"workspace_id":3,"automation":{"kind":"id","automation_id":8}}})",
          R"("done")"),
      row<qstring>(
          [](auto& s) {
            // The inner "args" holds the automation's own arguments and sits inside the call's
            // args object, so the name appears at two levels. The null within [1,null] has to
            // survive parsing and writing, and the row above, which passes nullopt, expects no
            // inner "args" at all.
            return runAutomation(s, 3, fromJSON<AutomationReference>(R"({"kind":"name","name":"Nightly"})"),
                                 fromJSON<JSONValue>(R"({"n":[1,null]})"));
          },
          R"({"type":"runAutomation","args":{"workspace_id":3,"automation":{"kind":"name","name":"Nightly"},"args":{"n":[1,null]}}})",
          R"("done")"),
      row<list<ToolListing>>([](auto& s) { return listTools(s, ToolMode::init("readOnly")); },
                             R"({"type":"listTools","args":{"mode":"readOnly"}})"),
      row<ToolOutput>([](auto& s) { return callTool(s, ToolMode::init("all"), "grep", JSONValue()); },
                      R"({"type":"callTool","args":{"mode":"all","name":"grep","arguments":null}})"),
      row<RenderedMermaid>([](auto& s) { return renderMermaid(s, "graph TD", 640, MermaidFormat::init("svg")); },
                           R"({"type":"renderMermaid","args":{"source":"graph TD","width":640,"format":"svg"}})"),
      row<RenderedMermaid>([](auto& s) { return renderMermaid(s, "graph TD", std::nullopt, MermaidFormat::init("png")); },
                           R"({"type":"renderMermaid","args":{"source":"graph TD","format":"png"}})"),
  };
}

// Building the table makes no calls; the lambdas are only stored there for runRows to work
// through.
TEST(ServerCalls, SendTheirRecordsAndReadTheirResults) { runRows(serverCallRows()); }

}  // namespace quorvane::testing
