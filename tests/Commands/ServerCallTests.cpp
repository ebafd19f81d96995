// Server, pairing, tool, change feed and workspace calls.

#include "CallRows.hpp"
#include "QuorvaneKit/Commands/ServerCalls.hpp"
#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"

namespace quorvane::testing {

std::vector<CallRow> serverCallRows() {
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

std::vector<CallRow> workspaceCallRows() {
  return {
      row<ChangeList>([](auto& s) { return listChanges(s, std::nullopt, {}, std::nullopt, std::nullopt); },
                      R"({"type":"listChanges","args":{"kinds":[]}})"),
      row<ChangeList>(
          [](auto& s) {
            return listChanges(s, "c42", {ChangeKind::init("document"), ChangeKind::init("chapter")}, 7, 1);
          },
          R"({"type":"listChanges","args":{"cursor":"c42","kinds":["document","chapter"],"workspace_id":7,"limit":1}})"),

      row<list<Workspace>>([](auto& s) { return listWorkspaces(s); }, R"({"type":"listWorkspaces"})"),
      row<Workspace>([](auto& s) { return createWorkspace(s, "Home", std::nullopt, std::nullopt); },
                     R"({"type":"createWorkspace","args":{"title":"Home"}})"),
      row<Workspace>([](auto& s) { return createWorkspace(s, "Home", "🏠", PaletteColor::init("teal")); },
                     R"({"type":"createWorkspace","args":{"title":"Home","emoji":"🏠","color":"teal"}})"),
      row<Workspace>([](auto& s) { return deleteWorkspace(s, 5); }, R"({"type":"deleteWorkspace","args":{"id":5}})",
                     "error " R"({"code":"notFound","message":"No such workspace."})",
                     "error ServerError notFound: No such workspace."),
      row<Workspace>([](auto& s) { return renameWorkspace(s, 5, "Work"); },
                     R"({"type":"renameWorkspace","args":{"id":5,"title":"Work"}})"),
      row<Workspace>([](auto& s) { return setWorkspaceEmoji(s, 5, std::nullopt); },
                     R"({"type":"setWorkspaceEmoji","args":{"id":5}})"),
      row<Workspace>([](auto& s) { return setWorkspaceColor(s, 5, PaletteColor::init("ultraviolet")); },
                     R"({"type":"setWorkspaceColor","args":{"id":5,"color":"ultraviolet"}})"),
      row<Workspace>([](auto& s) { return setWorkspaceTodayFolder(s, 5, std::nullopt); },
                     R"({"type":"setWorkspaceTodayFolder","args":{"id":5}})"),
      row<Workspace>([](auto& s) { return setWorkspaceTodayFolder(s, 5, 9); },
                     R"({"type":"setWorkspaceTodayFolder","args":{"id":5,"folder_id":9}})"),
      row<QuorvaneDocument>([](auto& s) { return addAboutDocument(s, 5); },
                            R"({"type":"addAboutDocument","args":{"workspace_id":5}})"),
      row<list<Workspace>>([](auto& s) { return reorderWorkspaces(s, {3, 1, 2}); },
                           R"({"type":"reorderWorkspaces","args":{"ids":[3,1,2]}})", "[]"),
  };
}

TEST(ServerCalls, SendTheirRecordsAndReadTheirResults) { runRows(serverCallRows()); }
TEST(WorkspaceCalls, SendTheirRecordsAndReadTheirResults) { runRows(workspaceCallRows()); }

}  // namespace quorvane::testing
