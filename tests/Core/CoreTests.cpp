#include <gtest/gtest.h>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Core/ServerErrorCode.hpp"
#include "QuorvaneKit/Core/WorkspaceModules.hpp"
#include "QuorvaneKit/Core/WorkspaceSearch.hpp"
#include "QuorvaneKit/Core/Workspaces.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using Kind = DecodingError::Kind;

namespace {

const std::string fullWorkspace =
    R"({"id":3,"revision":9,"title":"Home","emoji":"🏠","color":"teal","about_document_id":12,)"
    R"("today_folder_id":4,"sort_order":2,"deleted":false})";

TEST(Workspaces, FullAndMinimalObjects) {
  auto ws = golden<Workspace>(fullWorkspace);
  EXPECT_EQ(ws.color, PaletteColor::teal);
  EXPECT_EQ(ws.aboutDocumentID, 12);

  // empty optionals leave their keys out; a false flag is still written
  writesAs<Workspace>(
      R"({"id":3,"revision":9,"title":"Home","emoji":null,"color":"red","about_document_id":null,)"
      R"("sort_order":2,"deleted":false,"extra":[1]})",
      R"({"id":3,"revision":9,"title":"Home","color":"red","sort_order":2,"deleted":false})");

  // a colour outside the palette is kept and written back
  auto odd = golden<Workspace>(R"({"id":1,"revision":1,"title":"t","color":"mauve","sort_order":0,"deleted":true})");
  EXPECT_FALSE(odd.color.isKnown());
  EXPECT_EQ(odd.color.rawValue(), "mauve");
}

TEST(Workspaces, RequiredMembers) {
  const std::string rest = R"("title":"t","color":"red","sort_order":0,"deleted":false)";
  expectFailures<Workspace>({
      {"{" + rest + R"(,"revision":1})", Kind::keyNotFound, "id"},
      {"{" + rest + R"(,"id":1,"revision":"1"})", Kind::typeMismatch, "revision"},
      {R"({"id":1,"revision":1,"title":"t","color":5,"sort_order":0,"deleted":false})", Kind::typeMismatch, "color"},
      {R"({"id":1,"revision":1,"title":"t","sort_order":0,"deleted":false})", Kind::keyNotFound, "color"},
      {R"({"id":1,"revision":1,"title":"t","color":"red","sort_order":0,"deleted":null})", Kind::valueNotFound, "deleted"},
      {"{" + rest + R"(,"id":1,"revision":1,"emoji":7})", Kind::typeMismatch, "emoji"},
  });
}

TEST(Workspaces, Requests) {
  EXPECT_EQ(toJSON(SetWorkspaceEmojiRequest{.id = 4, .emoji = std::nullopt}), R"({"id":4})");
  EXPECT_EQ(toJSON(SetWorkspaceEmojiRequest{.id = 4, .emoji = "🌿"}), R"({"id":4,"emoji":"🌿"})");
  // the today folder goes under "folder_id", not the workspace's own key
  EXPECT_EQ(toJSON(SetWorkspaceTodayFolderRequest{.id = 4, .folderID = std::nullopt}), R"({"id":4})");
  EXPECT_EQ(toJSON(SetWorkspaceTodayFolderRequest{.id = 4, .folderID = 8}), R"({"id":4,"folder_id":8})");
  EXPECT_EQ(toJSON(SetWorkspaceColorRequest{.id = 4, .color = PaletteColor::init("ochre")}),
            R"({"id":4,"color":"ochre"})");
  EXPECT_EQ(toJSON(RenameWorkspaceRequest{.id = 4, .title = ""}), R"({"id":4,"title":""})");

  EXPECT_EQ(toJSON(ReorderWorkspacesRequest{.ids = {}}), R"({"ids":[]})");
  golden<ReorderWorkspacesRequest>(R"({"ids":[3,1,3,2]})");  // order and duplicates kept
  expectFailures<ReorderWorkspacesRequest>({{"{}", Kind::keyNotFound, "ids"}});
}

TEST(WorkspaceModules, UnknownModulesTravelBack) {
  auto setting = golden<ModuleSetting>(R"({"module":"calendar","title":"Calendar","description":"Days","enabled":true})");
  EXPECT_FALSE(setting.module.isKnown());
  EXPECT_EQ(toJSON(SetModuleEnabledRequest{.workspaceID = 2, .module = setting.module, .enabled = false}),
            R"({"workspace_id":2,"module":"calendar","enabled":false})");
  EXPECT_EQ(toJSON(ListWorkspaceModulesRequest{.workspaceID = 2}), R"({"workspace_id":2})");

  auto known = Module::known();
  ASSERT_EQ(known.size(), 2u);
  EXPECT_EQ(known[0].rawValue(), "agents");
  EXPECT_EQ(known[1].rawValue(), "sessions");
  EXPECT_FALSE(Module::init("Agents").isKnown());

  EXPECT_TRUE(fromJSON<std::vector<ModuleSetting>>("[]").empty());
  golden<ModuleDocumentationResponse>(R"({"modules":[]})");
  golden<ModuleDocumentationResponse>(R"({"modules":[{"name":"tasks","summary":"To-dos","declarations":"declare x"}]})");
}

TEST(WorkspaceModules, Failures) {
  expectFailures<ModuleSetting>({
      {R"({"module":"agents","title":"A","description":"d","enabled":1})", Kind::typeMismatch, "enabled"},
      {R"({"module":"agents","title":"A","description":"d","enabled":0})", Kind::typeMismatch, "enabled"},
      {R"({"module":"agents","title":"A","description":"d","enabled":"true"})", Kind::typeMismatch, "enabled"},
      {R"({"module":"agents","title":"A","enabled":true})", Kind::keyNotFound, "description"},
      {R"({"module":null,"title":"A","description":"d","enabled":true})", Kind::valueNotFound, "module"},
  });
  expectFailures<ModuleDocumentationResponse>({
      {R"({"modules":{}})", Kind::typeMismatch, "modules"},
      {R"({"modules":[{"name":"n","summary":"s"}]})", Kind::keyNotFound, "modules[0].declarations"},
  });
}

TEST(WorkspaceSearch, Results) {
  auto r = golden<SearchResult>(
      R"({"id":5,"entity_kind":"taskFolder","entity_id":8,"workspace_id":1,"title":"Inbox","contents":"…","status":"open"})");
  EXPECT_EQ(r.entityKind, SearchEntityKind::taskFolder);
  EXPECT_EQ(fromJSON<SearchEntityKind>(R"("documentFolder")"), SearchEntityKind::documentFolder);
  EXPECT_FALSE(fromJSON<SearchEntityKind>(R"("task_folder")").isKnown());

  // a missing or null title reads as absent and is left out
  const std::string untitled = R"({"id":5,"entity_kind":"poll","entity_id":8,"workspace_id":1,"contents":"c","status":"s"})";
  auto a = golden<SearchResult>(untitled);
  EXPECT_FALSE(a.title.has_value());
  EXPECT_EQ(a.entityKind.rawValue(), "poll");
  writesAs<SearchResult>(
      R"({"id":5,"entity_kind":"poll","entity_id":8,"workspace_id":1,"title":null,"contents":"c","status":"s"})", untitled);

  // same identity, different values
  auto b = a;
  b.status = "closed";
  EXPECT_EQ(a.id, b.id);
  EXPECT_NE(a, b);

  expectFailures<SearchResult>({
      {R"({"id":5,"entity_kind":"task","entity_id":8,"workspace_id":1,"contents":"c"})", Kind::keyNotFound, "status"},
      {R"({"id":5,"entity_kind":"task","entity_id":"8","workspace_id":1,"contents":"c","status":"s"})", Kind::typeMismatch,
       "entity_id"},
  });
  EXPECT_EQ(toJSON(SearchWorkspaceRequest{.workspaceID = 1, .query = ""}), R"({"workspace_id":1,"query":""})");
  EXPECT_EQ(toJSON(SearchWorkspaceRequest{.workspaceID = 1, .query = "  two words "}),
            R"({"workspace_id":1,"query":"  two words "})");
}

TEST(ServerErrorCodes, TypedViewOfTheCodeText) {
  EXPECT_EQ(ServerErrorCode::init("notFound"), ServerErrorCode::notFound);
  for (const char* raw : {"NotFound", "not_found", "http401", "http403", ""}) {
    auto code = ServerErrorCode::init(raw);
    EXPECT_FALSE(code.isKnown()) << raw;
    EXPECT_EQ(code.rawValue(), raw);
    EXPECT_EQ(toJSON(code), std::string("\"").append(raw) + "\"");
  }
  auto known = ServerErrorCode::known();
  ASSERT_EQ(known.size(), 7u);
  EXPECT_EQ(known.front().rawValue(), "badRequest");
  EXPECT_EQ(known.back().rawValue(), "notAuthorized");
  // equality and hashing go by the word alone
  EXPECT_EQ(ServerErrorCode::unrecognized("notFound"), ServerErrorCode::notFound);
  EXPECT_TRUE(hashesAlike(ServerErrorCode::unrecognized("notFound"), ServerErrorCode(ServerErrorCode::notFound)));
  EXPECT_NE(ServerErrorCode::unauthorized, ServerErrorCode::notAuthorized);
}

}  // namespace
