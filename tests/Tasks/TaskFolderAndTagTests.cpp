/*
 * Pins the JSON form of task folders, tags and the requests that change them. Records are read and
 * written back through checkAll tables, with separate rows for texts that must be refused;
 * requests are built in code and compared with exact text in both directions by expectWire.
 * Throughout, an unset optional means a missing key, while false and empty lists are written out.
 */
#include <gtest/gtest.h>

#include "QuorvaneKit/Tasks/TaskFoldersAndTags.hpp"
#include "support/RecordChecks.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// The eight required members and no others; "color" and "symbol" are the optional ones. It also
// serves as the expected output when those two arrive as null.
constexpr std::string_view plainFolder =
    R"({"id":1,"revision":2,"workspace_id":3,"title":"Errands","description":"","sort_order":0,"deleted":false,"pinned":true})";

// Colors and symbols are open word lists: "mauve" and "unicorn" read without error and are written
// back as they came.
TEST(TaskFolder, Record) {
  checkAll<Rewrite>({
      {reread<TaskFolder>, plainFolder},
      {reread<TaskFolder>,
       R"({"id":1,"revision":2,"workspace_id":3,"title":"Errands","description":"d","sort_order":4,"deleted":true,)"
       R"("pinned":false,"color":"teal","symbol":"cart"})"},
      // unknown words are kept; nulls read as absent
      {reread<TaskFolder>,
       R"({"id":1,"revision":2,"workspace_id":3,"title":"Errands","description":"","sort_order":0,"deleted":false,)"
       R"("pinned":true,"color":"mauve","symbol":"unicorn"})"},
      {reread<TaskFolder>,
       R"({"id":1,"revision":2,"workspace_id":3,"title":"Errands","description":"","sort_order":0,"deleted":false,)"
       R"("pinned":true,"color":null,"symbol":null})",
       plainFolder},
  });
  auto folder = fromJSON<TaskFolder>(
      R"({"id":1,"revision":2,"workspace_id":3,"title":"Errands","description":"","sort_order":0,"deleted":false,)"
      R"("pinned":true,"color":"mauve"})");
  // A rewrite cannot show whether a word was recognized, so the color is inspected directly:
  // present, not known, with its text intact.
  EXPECT_FALSE(folder.color->isKnown());
  EXPECT_EQ(folder.color->rawValue(), "mauve");
  auto other = fromJSON<TaskFolder>(plainFolder);
  auto bumped = other;
  // The revision counts in equality, so two folders with the same content but revisions 2 and 3
  // are different.
  bumped.revision += 1;
  EXPECT_NE(other, bumped);
  // The color row marks the limit of the tolerance for unknown words: any string is kept, but a
  // number is a typeMismatch even though the member is optional.
  checkAll<Refusal>({
      {reread<TaskFolder>, R"({"id":1,"revision":2,"workspace_id":3,"title":"E","sort_order":0,"deleted":false,"pinned":true})",
       Kind::keyNotFound, "description"},
      {reread<TaskFolder>, R"({"id":1,"revision":2,"workspace_id":3,"title":"E","description":"","sort_order":0,"deleted":false})",
       Kind::keyNotFound, "pinned"},
      {reread<TaskFolder>,
       R"({"id":1,"revision":2,"workspace_id":3,"title":"E","description":"","sort_order":0,"deleted":false,"pinned":true,)"
       R"("color":3})",
       Kind::typeMismatch, "color"},
  });
}

// Designated initializers must name the members in declaration order, so reordering a request
// struct can stop these lines from compiling.
TEST(TaskFolder, Requests) {
  // With no color set the request carries just the two ids; the key is left out and not written as
  // null.
  expectWire(SetTaskFolderColorRequest{.workspaceID = 1, .folderID = 2, .color = std::nullopt},
             R"({"workspace_id":1,"folder_id":2})");
  expectWire(SetTaskFolderColorRequest{.workspaceID = 1, .folderID = 2, .color = PaletteColor::red},
             R"({"workspace_id":1,"folder_id":2,"color":"red"})");
  expectWire(SetTaskFolderSymbolRequest{.workspaceID = 1, .folderID = 2, .symbol = std::nullopt},
             R"({"workspace_id":1,"folder_id":2})");
  // An unlisted symbol can be sent as well as read, since init keeps the word it was given.
  expectWire(SetTaskFolderSymbolRequest{.workspaceID = 1, .folderID = 2, .symbol = ListSymbol::init("unicorn")},
             R"({"workspace_id":1,"folder_id":2,"symbol":"unicorn"})");
  // The list is required, so without folders it is still written, as [].
  expectWire(ReorderTaskFoldersRequest{.workspaceID = 1, .folderIDs = {}}, R"({"workspace_id":1,"folder_ids":[]})");
  // The order of the ids is the content of this request. The descending 5, 4 would reveal a writer
  // that sorts them.
  expectWire(ReorderTaskFoldersRequest{.workspaceID = 1, .folderIDs = {5, 4}}, R"({"workspace_id":1,"folder_ids":[5,4]})");
  expectWire(SetTaskFolderDescriptionRequest{.workspaceID = 1, .folderID = 2, .description = ""},
             R"({"workspace_id":1,"folder_id":2,"description":""})");
  // False is a value of its own here and must be written; leaving it out would make the request
  // unreadable, as the refusal below shows.
  expectWire(SetTaskFolderPinnedRequest{.workspaceID = 1, .folderID = 2, .pinned = false},
             R"({"workspace_id":1,"folder_id":2,"pinned":false})");
  expectWire(RenameTaskFolderRequest{.workspaceID = 1, .folderID = 2, .title = "Home"},
             R"({"workspace_id":1,"folder_id":2,"title":"Home"})");
  expectWire(CreateTaskFolderRequest{.workspaceID = 1, .title = "Home"}, R"({"workspace_id":1,"title":"Home"})");
  expectWire(DeleteTaskFolderRequest{.workspaceID = 1, .folderID = 2}, R"({"workspace_id":1,"folder_id":2})");
  expectWire(ListTaskFoldersRequest{.workspaceID = 1}, R"({"workspace_id":1})");
  // Null is not taken for an empty list: a required list given as null fails with valueNotFound,
  // while a missing member fails with keyNotFound.
  checkAll<Refusal>({
      {reread<SetTaskFolderPinnedRequest>, R"({"workspace_id":1,"folder_id":2})", Kind::keyNotFound, "pinned"},
      {reread<ReorderTaskFoldersRequest>, R"({"workspace_id":1,"folder_ids":null})", Kind::valueNotFound, "folder_ids"},
  });
}

// The optional group members belong between "name" and "sort_order", and the rows add them one at
// a time to fix that place. In the last row both are null and "deleted", which a tag does not
// have, is dropped.
TEST(Tag, Record) {
  checkAll<Rewrite>({
      {reread<Tag>, R"({"id":1,"revision":2,"workspace_id":3,"name":"home","sort_order":0,"created_at":1700000000})"},
      {reread<Tag>, R"({"id":1,"revision":2,"workspace_id":3,"name":"home","group_name":"Places","sort_order":0,)"
                    R"("created_at":1700000000})"},
      {reread<Tag>, R"({"id":1,"revision":2,"workspace_id":3,"name":"home","group_name":"Places","group_symbol":"unicorn",)"
                    R"("sort_order":0,"created_at":1700000000})"},
      {reread<Tag>, R"({"id":1,"revision":2,"workspace_id":3,"name":"home","group_name":null,"group_symbol":null,)"
                    R"("sort_order":0,"created_at":1700000000,"deleted":false})",
       R"({"id":1,"revision":2,"workspace_id":3,"name":"home","sort_order":0,"created_at":1700000000})"},
  });
  // "created_at" has no default. The group symbol may be absent, but when it is present it must be
  // a string.
  checkAll<Refusal>({
      {reread<Tag>, R"({"id":1,"revision":2,"workspace_id":3,"name":"home","sort_order":0})", Kind::keyNotFound, "created_at"},
      {reread<Tag>, R"({"id":1,"revision":2,"workspace_id":3,"name":"home","group_symbol":1,"sort_order":0,"created_at":1})",
       Kind::typeMismatch, "group_symbol"},
  });
}

TEST(Tag, Requests) {
  expectWire(CreateTagRequest{.workspaceID = 1, .name = "home", .groupName = std::nullopt}, R"({"workspace_id":1,"name":"home"})");
  expectWire(CreateTagRequest{.workspaceID = 1, .name = "home", .groupName = "Places"},
             R"({"workspace_id":1,"name":"home","group_name":"Places"})");
  // The group name is optional in this request, so an unset one leaves only the workspace and tag
  // ids.
  expectWire(SetTagGroupRequest{.workspaceID = 1, .tagID = 2, .groupName = std::nullopt}, R"({"workspace_id":1,"tag_id":2})");
  // Here the group name identifies the group and is required; the symbol is the optional part and
  // disappears when unset.
  expectWire(SetTagGroupSymbolRequest{.workspaceID = 1, .groupName = "Places", .symbol = std::nullopt},
             R"({"workspace_id":1,"group_name":"Places"})");
  expectWire(SetTagGroupSymbolRequest{.workspaceID = 1, .groupName = "", .symbol = ListSymbol::home},
             R"({"workspace_id":1,"group_name":"","symbol":"home"})");
  // The three ids have different values, so a mix-up between workspace, tag and task would show in
  // the text.
  expectWire(SetTaggedRequest{.workspaceID = 1, .tagID = 2, .taskID = 3, .tagged = false},
             R"({"workspace_id":1,"tag_id":2,"task_id":3,"tagged":false})");
  expectWire(ReorderTagsRequest{.workspaceID = 1, .tagIDs = {}}, R"({"workspace_id":1,"tag_ids":[]})");
  expectWire(RenameTagRequest{.workspaceID = 1, .tagID = 2, .name = "house"}, R"({"workspace_id":1,"tag_id":2,"name":"house"})");
  expectWire(DeleteTagRequest{.workspaceID = 1, .tagID = 2}, R"({"workspace_id":1,"tag_id":2})");
  expectWire(ListTagsRequest{.workspaceID = 1}, R"({"workspace_id":1})");
  // Omitting "tagged" is refused and not read as false, so a sender has to state which of the two
  // it wants.
  checkAll<Refusal>({
      {reread<SetTagGroupSymbolRequest>, R"({"workspace_id":1,"symbol":"home"})", Kind::keyNotFound, "group_name"},
      {reread<SetTaggedRequest>, R"({"workspace_id":1,"tag_id":2,"task_id":3})", Kind::keyNotFound, "tagged"},
  });
}

}  // namespace
