/*
 * Supplies the change-feed tests with complete JSON records, a page assembled from them, and a
 * helper that spoils one member at a time. recordLists pairs each list key with its record;
 * changeList joins those pairs into a page, and tests loop over the same pairs to break one list
 * after another. The constants are inline and initialised in the order they are defined, so
 * recordLists must stay below the records it copies. Several records refer to each other by id,
 * and tests check some of their values, so edits here can reach tests in other files.
 */
#pragma once

// Complete records of every area, as the server writes them (every optional
// present, members in wire order), and the small checks the tests share.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane::changefeed {

namespace fixture {

// today_folder_id 4 is the id of the task folder below. The emoji stand directly in these
// literals, so the file has to be saved and compiled as UTF-8.
inline const std::string workspace =
    R"({"id":1,"revision":2,"title":"Home","emoji":"🏠","color":"blue","about_document_id":3,"today_folder_id":4,"sort_order":5,"deleted":false})";
// Restore tests remove the title to get a failing payload and set revision to 3 to get an unequal
// task, so the title must stay present and the revision must stay other than 3.
inline const std::string task =
    R"({"id":10,"revision":2,"workspace_id":1,"task_folder_id":4,"title":"Call back","description":"About the roof","created_at":100,)"
    R"("status":"incomplete","closed_at":200,"priority":"high","size":3,"assignee":{"kind":"agent","workspace_id":1},)"
    R"("start_date":"2026-01-02","start_time":"09:30","due_date":"2026-01-03","due_time":"17:00","deleted":false,"tag_ids":[7,8]})";
// The page test checks the title "Errands". Id 4 is also the task's folder and the record_id of
// the removal in changeList.
inline const std::string taskFolder =
    R"({"id":4,"revision":1,"workspace_id":1,"title":"Errands","description":"Out and about","sort_order":1,"deleted":false,"pinned":true,"color":"green","symbol":"cart"})";
// Id 7 is the tag that the task carries and that the saved view asks for under "with".
inline const std::string tag =
    R"({"id":7,"revision":1,"workspace_id":1,"name":"urgent","group_name":"Flags","group_symbol":"flag","sort_order":2,"created_at":100})";
// The tag filter is a nested object with two id lists, while priorities are words and sizes are
// numbers.
inline const std::string savedTaskView =
    R"({"id":5,"revision":1,"workspace_id":1,"name":"Soon","scope":"inbox","tags":{"with":[7],"without":[8]},"priorities":["high","urgent"],)"
    R"("sizes":[1,3],"sort":"dueDate","descending":false,"sort_order":1,"symbol":"clock"})";
// The listed form of a document: it has an opening and a size but no contents. quorvaneDocument,
// further down, has the same id 20 and carries the contents instead.
inline const std::string document =
    R"({"id":20,"revision":3,"workspace_id":1,"deleted":false,"title":"Plan","opening":"First line","size":1024,"modified":300,"date":"2026-01-02","folder_id":30,"pinned":false,"locked":true})";
// Id 30 is the folder_id of both document records.
inline const std::string documentFolder =
    R"({"id":30,"revision":1,"workspace_id":1,"parent_id":29,"title":"Notes","sort_order":1,"deleted":false,"representation":"table","pinned":false})";
// Triggers are plain strings, and "task:create" is spelled as the hook kind in the vocabulary is.
inline const std::string automation =
    R"({"id":40,"revision":1,"workspace_id":1,"kind":"general","name":"Tidy","description":"Tidies up","triggers":["manual","task:create"],)"
    R"("script":"export default 1;","read_only":false,"accepts_arguments":true,"enabled":true,"color":"orange","symbol":"tools",)"
    R"("created_at":100,"modified":200,"deleted":false,"last_run_at":250,"last_failed_at":240,"last_error":"Timed out"})";
// The restore test reaches the name "Ada" through a check-in, which carries this record whole.
inline const std::string agent =
    R"({"id":50,"revision":1,"created_at":100,"name":"Ada","color":"purple","emoji":"🤖","directive":"Help out","activity":"Reading",)"
    R"("foreground_started":110,"context_tokens":4000,"read_through":7,"unread":true,"unread_count":2,"last_message_at":120,)"
    R"("last_message_excerpt":"Done","pinned":false,"sort_order":1,"endpoint_model_id":3,"proactivity":"low","check_in":"Daily","following_count":0})";
inline const std::string agentSkill =
    R"({"id":60,"revision":1,"workspace_id":1,"name":"Summarise","description":"Short summaries","prompt":"Summarise this.","agent_can_use":true,"created_at":100})";
// The input member nests an object whose kinds use the camel-case word "documentFolder", not the
// list key "document_folders".
inline const std::string workflow =
    R"({"id":70,"revision":1,"workspace_id":1,"name":"Review","description":"Reviews a folder","script":"run();",)"
    R"("input":{"label":"Folder","kinds":["documentFolder"]},"color":"teal","symbol":"checklist","pinned":true,"created_at":100,"modified":200,"deleted":false})";
// The page test checks id 80. Content and actions are nested, so reading this record also covers
// an object with its own kind and a list of objects; the one action points at task 10.
inline const std::string agentMessage =
    R"({"id":80,"revision":1,"workspace_id":1,"run_id":9,"run_description":"Morning run","run_part":"step","sent_at":100,"sender":"agent",)"
    R"("message_content":{"kind":"text","text":"Hello"},"reaction":"👍","reacted_at":110,"attachment_count":0,"action_summary":"Made a task",)"
    R"("actions":[{"verb":"created","noun":"task","workspace_id":1,"item_id":10,"count":1,"text":"Call back","link":"mock"}],)"
    R"("reply_to":79,"switched_workspace_id":2,"switched_workspace_title":"Work","excerpt":"Hello","excerpt_verb":"said",)"
    R"("reaction_excerpt":"Liked","reaction_excerpt_verb":"reacted","unread":false})";
// The status is an object told apart by "state" rather than by "kind".
inline const std::string feed =
    R"({"id":90,"revision":1,"deleted":false,"url":"mock","title":"News","sort_order":1,"full_page_policy":"whenExcerpt",)"
    R"("status":{"state":"refreshed","at":100,"added":3},"created_at":50,"unread":3,"icon_id":4})";
// feed_id 90 is the feed above, and the snapshot is again an object with a "state".
inline const std::string article =
    R"({"id":91,"revision":1,"deleted":false,"feed_id":90,"read":false,"saved":true,"url":"mock","title":"Headline","author":"Reporter",)"
    R"("published_at":100,"published_precision":"day","snapshot":{"state":"captured","final_url":"mock","page_title":"Headline",)"
    R"("fetched_at":101,"truncated":false},"created_at":102,"modified":103})";
// Used where a document travels whole, in restored items and link embeds, and not in the page's
// document list.
inline const std::string quorvaneDocument =
    R"({"id":20,"revision":3,"workspace_id":1,"deleted":false,"title":"Plan","contents":"# Plan","modified":300,"date":"2026-01-02","folder_id":30,"pinned":false,"locked":false})";

// The fourteen record lists of a page: key and one complete record, in wire order.
struct RecordList {
  // The member name inside "records". Tests also build the expected error paths from it, as in
  // "records.tasks".
  std::string key;
  // A single object without brackets; changeList wraps it in an array.
  std::string record;
};
// One test compares the number of entries with the number of known change kinds, so a new list
// needs a new kind as well. A key that the reader does not know would leave the real list missing
// and fail the page.
inline const std::vector<RecordList> recordLists = {
    {"workspaces", workspace},         {"tasks", task},
    {"task_folders", taskFolder},      {"tags", tag},
    {"saved_task_views", savedTaskView}, {"documents", document},
    {"document_folders", documentFolder}, {"automations", automation},
    {"agents", agent},                 {"agent_skills", agentSkill},
    {"workflows", workflow},           {"agent_messages", agentMessage},
    {"feeds", feed},                   {"articles", article},
};

// A page with one record in every list, one removal and one change entry.
inline std::string changeList() {
  std::string records = "{";
  for (const auto& l : recordLists) {
    // The text starts as "{", with size 1, so the first entry gets no comma and each later one
    // does.
    if (records.size() > 1) records += ',';
    // Key and record go in unescaped, so both must already be valid JSON text. For feeds this adds
    // "feeds":[{...}].
    records += '"' + l.key + "\":[" + l.record + ']';
  }
  records += '}';
  // Adjacent literals join before + applies, so the records follow the whole head of the page. The
  // removal's change_id 9 is the id of the one change entry, which ties the removal to its cause.
  return R"({"cursor":"c:42","more":true,"reset":false,)"
         R"("removed":[{"id":3,"kind":"taskFolder","record_id":4,"workspace_id":1,"change_id":9}],)"
         R"("records":)" +
         records + R"(,"changes":[{"id":9,"cause":"apiKey","cause_name":"Backup script","made_at":1700000000}]})";
}

// Entries do not share one shape. A task size has a number as its kind, 3, the value the task
// record holds in "size"; a color is named by "key" and nests its color parts; agent_reactions
// lists bare strings; and the two templates at the end are single strings, not lists.
inline const std::string vocabulary =
    R"({"permissions":[{"kind":"quorvane:read","title":"Read","description":"Reads your data"}],)"
    R"("hooks":[{"kind":"task:create","group":"Tasks","extension_clause":"when a task is made","automation_clause":"a task is made"}],)"
    R"("task_priorities":[{"kind":"high","label":"High"}],)"
    R"("version_changes":[{"kind":"edited","label":"Edited"}],)"
    R"("task_sizes":[{"kind":3,"label":"Medium","color":"blue"}],)"
    R"("session_statuses":[{"kind":"needsAttention","label":"Needs you"}],)"
    R"("session_stops":[{"kind":"finished","label":"Finished"}],)"
    R"("colors":[{"key":"teal","label":"Teal","color":{"red":0.25,"green":0.5,"blue":1.0},"dark":{"red":0.0,"green":0.1,"blue":0.2},)"
    R"("gradient":[{"red":1.0,"green":0.0,"blue":0.0},{"red":0.0,"green":0.0,"blue":1.0}],"surface":{"red":0.9,"green":0.9,"blue":0.95}}],)"
    R"("list_symbols":[{"kind":"star","label":"Star"}],)"
    R"("client_icons":[{"kind":"tablet","label":"Tablet"}],)"
    R"("tiers":[{"kind":"agent","title":"Agent","description":"For agents"}],)"
    R"("spend_periods":[{"kind":"day","title":"Day","description":"Each day"}],)"
    R"("providers":[{"kind":"anthropic","label":"Anthropic","provider_identifier":"anthropic","chat":true,"decisions":false,"default_model":"m1"}],)"
    R"("web_search_providers":[{"kind":"brave","label":"Brave","provider_identifier":"brave","key_url":"mock","price_per_search":0.005}],)"
    R"("dialects":[{"kind":"messages","label":"Messages"}],)"
    R"("decision_dialects":[{"kind":"systemOne","label":"System one"}],)"
    R"("agent_reactions":["👍","mock"],)"
    R"("pairing_openers":[{"kind":"localClients","label":"Local clients"}],)"
    R"("telemetry_ranges":[{"kind":"sixHours","label":"Six hours"}],)"
    R"("telemetry_sections":[{"kind":"performance","title":"Performance","description":"How fast"}],)"
    R"("security_events":[{"kind":"clientPaired","label":"Client paired"}],)"
    R"("api_key_kinds":[{"kind":"bot","title":"Bot","description":"For bots"}],)"
    R"("api_key_access":[{"kind":"readWrite","title":"Read and write","description":"Changes data","warning":"Careful","key_kinds":["scripts","bot"]}],)"
    R"("api_key_changes":[{"kind":"renamed","label":"Renamed"}],)"
    R"("api_key_outcomes":[{"kind":"failed","label":"Failed"}],)"
    R"("api_key_answers":[{"kind":"answered","label":"Answered"}],)"
    R"("api_key_refusals":[{"kind":"tooManyCalls","label":"Too many calls"}],)"
    R"("api_key_tools":[{"kind":"list_workspaces","did":"Listed workspaces","failed":"Couldn’t list workspaces"}],)"
    R"("embed_kinds":[{"kind":"documentFolder","label":"Folder"}],)"
    R"("property_data_types":[{"kind":"integer","label":"Number"}],)"
    R"("formula_update_modes":[{"kind":"continuously","label":"Continuously"}],)"
    R"("automation_kinds":[{"kind":"general","label":"General"}],)"
    R"("feed_rules_template":"rules","automation_template":"export default async () => {};"})";

}  // namespace fixture

// The record tests' shared checks.
using quorvane::testing::expectFailures;
using quorvane::testing::Failure;
using quorvane::testing::golden;
using quorvane::testing::keeps;
using quorvane::testing::writesAs;

// `json` (an object) with the member `key` replaced by `value`, or removed
// when `value` is empty. Member order is lost, which reading ignores.
inline std::string withMember(const std::string& json, const std::string& key, const std::optional<JSONValue>& value,
                              const std::string& inside = {}) {
  // Works on a parsed value, so the text passed in stays unchanged and one fixture can be altered
  // many times.
  JSONValue v = fromJSON<JSONValue>(json);
  // A pointer, because `inside` may move it one level down. std::get throws if the text is not an
  // object.
  auto* target = &std::get<JSONValue::Object>(v.variant());
  // `inside` is taken as one key, not a dotted path, and must name a member that holds an object,
  // since std::get throws for anything else. With "records" and key "tasks", the change lands on
  // records.tasks.
  if (!inside.empty()) target = &std::get<JSONValue::Object>((*target)[qstring(inside)].variant());
  // An empty optional and a null are different requests: std::nullopt removes the member, while
  // JSONValue() is a value, so the member stays and becomes null. Tests rely on this to tell
  // keyNotFound from valueNotFound.
  if (value)
    (*target)[qstring(key)] = *value;
  else
    target->erase(qstring(key));
  return toJSON(v);
}

}  // namespace quorvane::changefeed
