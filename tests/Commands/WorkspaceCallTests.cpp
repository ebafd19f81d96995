// Change feed and workspace calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"

namespace quorvane::testing {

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

TEST(WorkspaceCalls, SendTheirRecordsAndReadTheirResults) { runRows(workspaceCallRows()); }

}  // namespace quorvane::testing
