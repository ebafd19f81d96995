/*
 * Pins the JSON form of the automation, extension and service account models by sending literal
 * JSON through fromJSON and toJSON. Tables carry most cases: a Rewrite row names the text expected
 * back, a Refusal row the error kind and the path where reading stops. Values built in code go
 * through expectWire, which checks writing and reading against one text. Those comparisons are
 * made on strings, so key order, omitted optionals and escaped slashes all count. The tests share
 * a few constant samples and no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Automations/AutomationRuns.hpp"
#include "QuorvaneKit/Automations/Automations.hpp"
#include "QuorvaneKit/Automations/Extensions.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// The mock transport's "listAutomations" record, every member present.
constexpr std::string_view mockAutomation =
    R"({"id":1,"revision":1,"workspace_id":1,"kind":"general","name":"mock","description":"mock",)"
    R"("triggers":["manual"],"script":"mock","read_only":false,"accepts_arguments":false,"enabled":false,)"
    R"("color":"blue","symbol":"home","created_at":1,"modified":1,"deleted":false,"last_run_at":1,)"
    R"("last_failed_at":1,"last_error":"mock"})";

// Leaves out the five optional members color, symbol, last_run_at, last_failed_at and last_error.
// Its keys stand in the order the writer uses, so it can serve both as input and as the expected
// output.
constexpr std::string_view bareAutomation =
    R"({"id":2,"revision":5,"workspace_id":3,"kind":"general","name":"n","description":"",)"
    R"("triggers":[],"script":"s","read_only":true,"accepts_arguments":true,"enabled":true,)"
    R"("created_at":10,"modified":11,"deleted":false})";

// The last check compares text, so it holds only while the writer emits the members in the
// sample's order and without spaces. Reordering the members of the record would break it even if
// nothing was lost.
TEST(Automation, MockSampleIsAGoldenFixture) {
  Automation a = fromJSON<Automation>(mockAutomation);
  EXPECT_EQ(a.kind, AutomationKind::general);
  ASSERT_EQ(a.triggers.size(), 1u);
  EXPECT_EQ(a.triggers[0].kind(), AutomationTrigger::Case::manual);
  EXPECT_EQ(a.color, PaletteColor::blue);
  EXPECT_EQ(a.symbol, ListSymbol::home);
  EXPECT_EQ(a.lastError, qstring("mock"));
  EXPECT_EQ(toJSON(a), mockAutomation);
}

TEST(Automation, OptionalsAbsentOrNullAndKeptWords) {
  // A row without a third text must come back unchanged, because check falls back to the input
  // when written is empty. The second row names the bare record instead: its five nulls and the
  // unknown member extra must all vanish. In the third row Home differs from the known symbol home
  // just by its capital, and must not be corrected to it.
  checkAll<Rewrite>({
      {reread<Automation>, bareAutomation},
      // null optionals read as empty and are never written as null
      {reread<Automation>,
       R"({"id":2,"revision":5,"workspace_id":3,"kind":"general","name":"n","description":"","triggers":[],)"
       R"("script":"s","read_only":true,"accepts_arguments":true,"enabled":true,"color":null,"symbol":null,)"
       R"("created_at":10,"modified":11,"deleted":false,"last_run_at":null,"last_failed_at":null,"last_error":null,"extra":1})",
       bareAutomation},
      // words the client does not know are written back unchanged
      {reread<Automation>,
       R"({"id":2,"revision":5,"workspace_id":3,"kind":"scheduled","name":"n","description":"","triggers":[],)"
       R"("script":"s","read_only":true,"accepts_arguments":true,"enabled":true,"color":"mauve","symbol":"Home",)"
       R"("created_at":10,"modified":11,"deleted":false})"},
  });
  // The rewritten text shows only that nothing was written for the optionals. This looks at the
  // record itself, where all five must be empty.
  Automation a = fromJSON<Automation>(bareAutomation);
  EXPECT_FALSE(a.color || a.symbol || a.lastRunAt || a.lastFailedAt || a.lastError);
}

// A trigger is read from any JSON value. The exact word manual has its own case, other strings
// become hooks, and whatever is not a string is kept as unrecognized. None of them may fail the
// list, not even null.
TEST(Automation, EveryTriggerShapeSurvivesARoundTrip) {
  auto t = fromJSON<std::vector<AutomationTrigger>>(
      R"(["manual","Manual","task:startdate","task:start","agent:turn:start","x:y","",3,{"a":[1]},null,true])");
  using C = AutomationTrigger::Case;
  // Entry i answers for element i of the text above: one manual, six hooks, then four unrecognized
  // values for the number, the object, null and true.
  const C expected[] = {C::manual, C::hook, C::hook, C::hook, C::hook, C::hook,
                        C::hook, C::unrecognized, C::unrecognized, C::unrecognized, C::unrecognized};
  // Has to stop the test on a mismatch, since the loop and the fixed indexes after it would
  // otherwise read past the end.
  ASSERT_EQ(t.size(), std::size(expected));
  for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].kind(), expected[i]) << i;
  // task:start is the beginning of task:startdate, so matching by prefix would confuse the two.
  // Elements 2 and 3 hold the longer and the shorter word to catch that in both directions.
  EXPECT_EQ(*t[2].as<HookKind>(), HookKind::taskStartdate);  // never taskStart
  EXPECT_EQ(*t[3].as<HookKind>(), HookKind::taskStart);
  // Element 1 is Manual with a capital. It is neither the manual trigger nor a known hook word, so
  // the hook carries it as an unknown kind and the text below gets it back unchanged.
  EXPECT_FALSE(t[1].as<HookKind>()->isKnown());
  EXPECT_EQ(toJSON(t), R"(["manual","Manual","task:startdate","task:start","agent:turn:start","x:y","",3,{"a":[1]},null,true])");

  // a hook holding the word "manual" is written as the manual trigger
  AutomationTrigger hook = AutomationTrigger::hook(HookKind::init("manual"));
  EXPECT_EQ(toJSON(hook), R"("manual")");
  // Writing loses the difference between the two cases: the hook and the manual trigger have the
  // same text, and that text reads as manual. Such a hook therefore does not come back as the
  // value it was.
  EXPECT_EQ(fromJSON<AutomationTrigger>(toJSON(hook)).kind(), C::manual);
}

// The seven full records spoil one member each, so the reported kind and path can come only from
// that member. A missing key gives keyNotFound, a null where a value is required gives
// valueNotFound, and a value of another JSON type gives typeMismatch. Nothing is converted: the
// string "2" is no id and the number 1 is no boolean. An optional such as color may be null, but
// it may not be a number.
TEST(Automation, RefusesMissingNullAndMistypedMembers) {
  // The first row lacks much more than id, yet the path is id, because reading ends at the first
  // member that fails. The last row works the same way one level down: id is present, so the path
  // names the next key, revision, in element 0.
  checkAll<Refusal>({
      {reread<Automation>, R"({"revision":1})", Kind::keyNotFound, "id"},
      {reread<Automation>,
       R"({"id":null,"revision":5,"workspace_id":3,"kind":"general","name":"n","description":"","triggers":[],"script":"s","read_only":true,"accepts_arguments":true,"enabled":true,"created_at":10,"modified":11,"deleted":false})",
       Kind::valueNotFound, "id"},
      {reread<Automation>,
       R"({"id":"2","revision":5,"workspace_id":3,"kind":"general","name":"n","description":"","triggers":[],"script":"s","read_only":true,"accepts_arguments":true,"enabled":true,"created_at":10,"modified":11,"deleted":false})",
       Kind::typeMismatch, "id"},
      {reread<Automation>,
       R"({"id":2,"revision":5,"workspace_id":3,"kind":"general","name":"n","description":"","triggers":[],"script":"s","read_only":1,"accepts_arguments":true,"enabled":true,"created_at":10,"modified":11,"deleted":false})",
       Kind::typeMismatch, "read_only"},
      {reread<Automation>,
       R"({"id":2,"revision":5,"workspace_id":3,"kind":"general","name":"n","description":"","triggers":"manual","script":"s","read_only":true,"accepts_arguments":true,"enabled":true,"created_at":10,"modified":11,"deleted":false})",
       Kind::typeMismatch, "triggers"},
      {reread<Automation>,
       R"({"id":2,"revision":5,"workspace_id":3,"kind":7,"name":"n","description":"","triggers":[],"script":"s","read_only":true,"accepts_arguments":true,"enabled":true,"created_at":10,"modified":11,"deleted":false})",
       Kind::typeMismatch, "kind"},
      {reread<Automation>,
       R"({"id":2,"revision":5,"workspace_id":3,"kind":"general","name":"n","description":"","triggers":[],"script":"s","read_only":true,"accepts_arguments":true,"enabled":true,"color":1,"created_at":10,"modified":11,"deleted":false})",
       Kind::typeMismatch, "color"},
      {reread<Automation>,
       R"({"id":2,"revision":5,"workspace_id":3,"kind":"general","name":"n","description":"","triggers":[],"script":"s","read_only":true,"accepts_arguments":true,"enabled":true,"created_at":10,"modified":11,"deleted":false,"last_run_at":"yesterday"})",
       Kind::typeMismatch, "last_run_at"},
      // one bad element fails the whole list reply
      {reread<std::vector<Automation>>, R"([{"id":1}])", Kind::keyNotFound, "[0].revision"},
  });
}

// expectWire reads each text back as well and compares it with the value, so a member that is
// dropped on either side shows up here.
TEST(AutomationRequests, WriteExactlyTheirKeys) {
  std::vector<AutomationTrigger> triggers{AutomationTrigger::manual(), AutomationTrigger(HookKind::taskCreate)};
  // The members are filled by position. The three booleans in a row are false, true, false, for
  // read_only, accepts_arguments and enabled, so swapping two neighbours would change the text.
  UpdateAutomationRequest update{1, 2, "n", "d", triggers, "s", false, true, false, std::nullopt, std::nullopt};
  // The two empty optionals at the end, color and symbol, must leave no key behind, not even one
  // with null.
  expectWire(update,
             R"({"workspace_id":1,"automation_id":2,"name":"n","description":"d","triggers":["manual","task:create"],)"
             R"("script":"s","read_only":false,"accepts_arguments":true,"enabled":false})");
  // The same request with both optionals set: they are added after enabled, and the rest of the
  // text stays as it was.
  update.color = PaletteColor::teal;
  update.symbol = ListSymbol::legal;
  expectWire(update,
             R"({"workspace_id":1,"automation_id":2,"name":"n","description":"d","triggers":["manual","task:create"],)"
             R"("script":"s","read_only":false,"accepts_arguments":true,"enabled":false,"color":"teal","symbol":"legal"})");

  // a create carries no "enabled"
  expectWire(CreateAutomationRequest{1, "n", "", {}, "s", true, false, std::nullopt, ListSymbol::bug},
             R"({"workspace_id":1,"name":"n","description":"","triggers":[],"script":"s","read_only":true,"accepts_arguments":false,"symbol":"bug"})");
  // Three different numbers show that each ID lands under its own key. With equal ones, mixing up
  // the source and the target workspace would go unnoticed.
  expectWire(MoveAutomationRequest{1, 2, 3}, R"({"workspace_id":1,"automation_id":2,"to_workspace_id":3})");
  expectWire(DeleteAutomationRequest{1, 2}, R"({"workspace_id":1,"automation_id":2})");
  expectWire(ListAutomationsRequest{4}, R"({"workspace_id":4})");
  expectWire(AutomationFile{7, "Nightly"}, R"({"automation_id":7,"name":"Nightly"})");
}

// Renaming an automation means sending its whole record back. The hook word task:new, the object
// with every and the color mauve must pass from the record into the request untouched, or a mere
// rename would drop them.
TEST(AutomationRequests, AnUpdateBuiltFromARecordKeepsTriggersItDoesNotKnow) {
  Automation a = fromJSON<Automation>(
      R"({"id":2,"revision":5,"workspace_id":3,"kind":"general","name":"n","description":"","triggers":["task:new",{"every":"1h"},"manual"],)"
      R"("script":"s","read_only":true,"accepts_arguments":true,"enabled":true,"color":"mauve","created_at":10,"modified":11,"deleted":false})");
  // The request takes the workspace first and the automation second, while the record's JSON
  // begins with the automation's own id. Here they are 3 and 2, so swapped arguments would show in
  // the text.
  UpdateAutomationRequest r{a.workspaceID, a.id, "renamed", a.description, a.triggers, "new script",
                            a.readOnly, a.acceptsArguments, a.enabled, a.color, a.symbol};
  expectWire(r, R"({"workspace_id":3,"automation_id":2,"name":"renamed","description":"","triggers":["task:new",{"every":"1h"},"manual"],)"
                R"("script":"new script","read_only":true,"accepts_arguments":true,"enabled":true,"color":"mauve"})");
}

// The four members are all required. kind has to be a string, but its word is written back as it
// came. A missing clause and a null group are told apart by the error kind.
TEST(HookWording, MockSampleAndUnknownKinds) {
  checkAll<Rewrite>({
      {reread<HookWording>, R"({"kind":"launch","group":"mock","extension_clause":"mock","automation_clause":"mock"})"},
      {reread<HookWording>, R"({"kind":"calendar:event","group":"g","extension_clause":"e","automation_clause":"a"})"},
  });
  checkAll<Refusal>({
      {reread<HookWording>, R"({"kind":"launch","group":"mock","extension_clause":"mock"})", Kind::keyNotFound, "automation_clause"},
      {reread<HookWording>, R"({"kind":"launch","group":null,"extension_clause":"mock","automation_clause":"m"})", Kind::valueNotFound, "group"},
      {reread<HookWording>, R"({"kind":1,"group":"g","extension_clause":"e","automation_clause":"a"})", Kind::typeMismatch, "kind"},
  });
}

// The member kind picks the case. A known word keeps just the members of its case, while an
// unknown word, another letter case, a null or a missing kind keeps the whole object as
// unrecognized.
TEST(AutomationReference, CasesUnknownWordsAndFailures) {
  using C = AutomationReference::Case;
  struct Row {
    const char* json;
    C kind;
    const char* written;
  };
  // The second row puts name before kind, so the choice of case cannot depend on the order of
  // keys. Its member extra has no place in the name case and is gone from the written text,
  // whereas n in the third row survives, because path is no known kind.
  const Row rows[] = {
      {R"({"kind":"id","automation_id":7})", C::id, R"({"kind":"id","automation_id":7})"},
      {R"({"name":"Nightly","kind":"name","extra":true})", C::name, R"({"kind":"name","name":"Nightly"})"},
      {R"({"kind":"path","path":"/a","n":[1,2]})", C::unrecognized, R"({"kind":"path","path":"/a","n":[1,2]})"},
      {R"({"kind":"ID","automation_id":7})", C::unrecognized, R"({"kind":"ID","automation_id":7})"},
      {R"({"automation_id":7})", C::unrecognized, R"({"automation_id":7})"},
      {R"({"kind":null,"name":"x"})", C::unrecognized, R"({"kind":null,"name":"x"})"},
  };
  for (const auto& r : rows) {
    auto ref = fromJSON<AutomationReference>(r.json);
    EXPECT_EQ(ref.kind(), r.kind) << r.json;
    // Member order is free in a value kept whole, which is why these rows do not use the plain
    // text comparison of Rewrite.
    expectSameJSON(toJSON(ref), r.written);
  }
  EXPECT_EQ(fromJSON<AutomationReference>(R"({"kind":"id","automation_id":7})").as<AutomationReference::Id>()->automationID, 7);
  // Once kind names a known case, that case's members are binding: a missing automation_id or a
  // numeric name fails instead of falling back to unrecognized. A kind that is a number fails too,
  // although a null or absent one is accepted above. The last row is not an object at all.
  checkAll<Refusal>({
      {reread<AutomationReference>, R"({"kind":"id"})", Kind::keyNotFound, "automation_id"},
      {reread<AutomationReference>, R"({"kind":"name","name":3})", Kind::typeMismatch, "name"},
      {reread<AutomationReference>, R"({"kind":3})", Kind::typeMismatch, "kind"},
      {reread<AutomationReference>, R"("id")", Kind::typeMismatch, ""},
  });
}

TEST(AutomationRuns, RequestsAndTheirOptionalMembers) {
  expectWire(RunAutomationRequest{3, AutomationReference(AutomationReference::Id{7}), std::nullopt},
             R"({"workspace_id":3,"automation":{"kind":"id","automation_id":7}})");
  // An empty object counts as arguments: it is written as {} and must read back as present, unlike
  // the request before it, which has no args key.
  expectWire(RunAutomationRequest{3, AutomationReference(AutomationReference::Name{"n"}), JSONValue(JSONValue::Object{})},
             R"({"workspace_id":3,"automation":{"kind":"name","name":"n"},"args":{}})");
  // a held JSON null is written as null, and reads back as no arguments
  RunAutomationRequest withNull{3, AutomationReference(AutomationReference::Id{7}), JSONValue(nullptr)};
  // expectWire does not fit here, since it needs the text to read back as the same value, and the
  // null comes back as no arguments. So writing and reading are checked separately.
  EXPECT_EQ(toJSON(withNull), R"({"workspace_id":3,"automation":{"kind":"id","automation_id":7},"args":null})");
  EXPECT_FALSE(fromJSON<RunAutomationRequest>(toJSON(withNull)).args.has_value());

  expectWire(ListAutomationRunsRequest{1, 2, std::nullopt, std::nullopt}, R"({"workspace_id":1,"automation_id":2})");
  // failed_only is written although it is false: an optional is left out for being empty, not for
  // what it holds.
  expectWire(ListAutomationRunsRequest{1, 2, 50, false}, R"({"workspace_id":1,"automation_id":2,"limit":50,"failed_only":false})");
  expectWire(ListAutomationRunSummariesRequest{1700000000}, R"({"since":1700000000})");
  expectWire(RunScriptRequest{"return 1", std::nullopt}, R"({"script":"return 1"})");
  expectWire(RunScriptRequest{"x", ApiKeyAccess::readWrite}, R"({"script":"x","access":"readWrite"})");
  // read_write is not the known word readWrite. It must go out as given rather than be turned into
  // the known spelling, and the next check makes sure that reading does not take it for the known
  // one either.
  expectWire(RunScriptRequest{"x", ApiKeyAccess::init("read_write")}, R"({"script":"x","access":"read_write"})");
  EXPECT_FALSE(fromJSON<RunScriptRequest>(R"({"script":"x","access":"read_write"})").access->isKnown());
  expectWire(ListToolsRequest{ToolMode::readOnly}, R"({"mode":"readOnly"})");
  expectWire(ListToolsRequest{ToolMode::init("safe")}, R"({"mode":"safe"})");
  expectWire(SendNotificationRequest{"t", std::nullopt}, R"({"title":"t"})");
  expectWire(SendNotificationRequest{"t", "m"}, R"({"title":"t","message":"m"})");
}

// A run's trigger may be a word or, as with the cron object, something else that is kept. The
// third row gives error as null, so it needs a second text without that member. The summary kind
// webhook must likewise return as the word it was.
TEST(AutomationRuns, SamplesAndOddTriggers) {
  checkAll<Rewrite>({
      {reread<AutomationRun>, R"({"id":1,"automation_id":1,"trigger":"manual","started_at":1,"duration_ms":1,"error":"mock","result":"mock"})"},
      {reread<AutomationRun>, R"({"id":1,"automation_id":1,"trigger":{"cron":"*"},"started_at":1,"duration_ms":1})"},
      {reread<AutomationRun>, R"({"id":1,"automation_id":1,"trigger":"day:start","started_at":1,"duration_ms":1,"error":null})",
       R"({"id":1,"automation_id":1,"trigger":"day:start","started_at":1,"duration_ms":1})"},
      {reread<AutomationRunSummary>,
       R"({"automation_id":1,"workspace_id":1,"kind":"general","name":"mock","runs":1,"failures":1,"last_run_at":1,"last_error":"mock"})"},
      {reread<AutomationRunSummary>,
       R"({"automation_id":1,"workspace_id":1,"kind":"webhook","name":"mock","runs":0,"failures":0,"last_run_at":0})"},
  });
  // last_run_at is required in a summary, though an automation may lack it; the sample with no
  // runs holds 0. The value 1.5 for runs is a JSON number but not a whole one, so it is reported
  // as dataCorrupted and not as typeMismatch.
  checkAll<Refusal>({
      {reread<AutomationRun>, R"({"id":1,"automation_id":1,"started_at":1,"duration_ms":1})", Kind::keyNotFound, "trigger"},
      {reread<AutomationRunSummary>, R"({"automation_id":1,"workspace_id":1,"kind":"general","name":"mock","runs":1,"failures":1})",
       Kind::keyNotFound, "last_run_at"},
      {reread<std::vector<AutomationRunSummary>>,
       R"([{"automation_id":1,"workspace_id":1,"kind":"general","name":"mock","runs":1.5,"failures":1,"last_run_at":1}])",
       Kind::dataCorrupted, "[0].runs"},
  });
}

// A null input_schema is a value in its own right and is written back as null, unlike the null of
// an optional member, which disappears. Leaving the key out is an error. Rows are compared as
// text, so a schema added here must list its keys in the order the writer gives them.
TEST(ToolListing, InputSchemaIsRequiredButMayBeNull) {
  checkAll<Rewrite>({
      {reread<ToolListing>,
       R"({"name":"search","description":"d","input_schema":null,"read_only":true,"destructive":false,"open_world":false,"starts_session":false})"},
      {reread<ToolListing>,
       R"({"name":"search","description":"d","input_schema":{"properties":{},"type":"object"},"read_only":true,"destructive":false,"open_world":true,"starts_session":true})"},
  });
  checkAll<Refusal>({
      {reread<ToolListing>, R"({"name":"s","description":"d","read_only":true,"destructive":false,"open_world":false,"starts_session":false})",
       Kind::keyNotFound, "input_schema"},
      {reread<ToolListing>, R"({"name":"s","description":"d","input_schema":{},"read_only":true,"destructive":false,"open_world":false})",
       Kind::keyNotFound, "starts_session"},
  });
}

// Hashed containers rely on equal values having equal hashes. The test therefore builds one hook
// in two ways and expects both equality and the same hash.
TEST(AutomationModel, EqualValuesHashAlike) {
  Automation a = fromJSON<Automation>(mockAutomation);
  Automation b = a;
  EXPECT_EQ(wire::hashOf(a), wire::hashOf(b));
  // b gets its second trigger from the word, c below gets it from the constant. If the hash or the
  // comparison depended on how the hook was made, the two records would differ.
  b.triggers.push_back(AutomationTrigger(HookKind::init("task:create")));
  EXPECT_NE(a, b);
  Automation c = a;
  c.triggers.push_back(AutomationTrigger(HookKind::taskCreate));
  EXPECT_EQ(b, c);  // hooks compare by their word
  EXPECT_EQ(wire::hashOf(b), wire::hashOf(c));
  // the same object held by two different cases is two different values
  AutomationReference id(AutomationReference::Id{7});
  // other is no known kind, so this object is kept whole as unrecognized. It carries the same
  // automation_id 7 as the id case and still must not compare equal to it.
  AutomationReference kept = fromJSON<AutomationReference>(R"({"kind":"other","automation_id":7})");
  EXPECT_NE(id, kept);
}

// ---------------------------------------------------------------- extensions and accounts

constexpr std::string_view fullManifest =
    R"({"identifier":"com.example.mail","name":"Mail","version":3,"description":"d","author":"a","icon":"icon.png",)"
    R"("permissions":["quorvane:read","network","teleport"],"hooks":["task:create","moon:rise"],)"
    R"("service":{"description":"s","functions":{"list":{},"send":{"description":"Send","args":"{to: string}","returns":"void","read_only":false,"effect":"sends"}},"types":{"Mail":"{}"}},)"
    R"("secret":{"label":"API token","hint":"From settings"}})";

// Leaves out the optional icon. It is used alone and also as the installed member of a preview, so
// a change here reaches both rows.
constexpr std::string_view summary =
    R"({"id":9,"name":"Mail","version":3,"script_identifier":"com.example.mail","description":"d","author":"a","priority":0})";

TEST(ExtensionManifest, RoundTripsAndOptionalMembers) {
  // The rows hold string_views, some of them into std::string temporaries joined in place. Those
  // live until the end of the full expression, which spans the whole checkAll call; storing the
  // table in a variable first would leave the views dangling. In the third row the nulls and the
  // unknown license must vanish.
  checkAll<Rewrite>({
      {reread<ExtensionManifest>, fullManifest},
      {reread<ExtensionManifest>, R"({"identifier":"i","name":"n","version":1,"permissions":[],"hooks":[]})"},
      {reread<ExtensionManifest>,
       R"({"identifier":"i","name":"n","version":1,"description":null,"author":null,"icon":null,"permissions":[],"hooks":[],"service":null,"secret":null,"license":"MIT"})",
       R"({"identifier":"i","name":"n","version":1,"permissions":[],"hooks":[]})"},
      {reread<SecretManifest>, R"({"label":"Token"})"},
      {reread<ExtensionPreview>, std::string(R"({"script":"export {}","manifest":)") + std::string(fullManifest) + "}"},
      {reread<ExtensionPreview>,
       std::string(R"({"script":"s","manifest":{"identifier":"i","name":"n","version":1,"permissions":[],"hooks":[]},"installed":)") +
           std::string(summary) + "}"},
      {reread<ExtensionSummary>, summary},
      {reread<ExtensionSummary>,
       R"({"id":9,"name":"Mail","version":3,"script_identifier":"com.example.mail","description":"d","author":"a","icon":"i","priority":-2})"},
  });
  ExtensionManifest m = fromJSON<ExtensionManifest>(fullManifest);
  ASSERT_EQ(m.permissions.size(), 3u);
  EXPECT_EQ(m.permissions[0], ExtensionPermissionKind::quorvaneRead);
  // teleport, and moon:rise among the hooks, are outside the known words. They do not fail the
  // manifest and they keep their place in the list, so the indexes still match the text.
  EXPECT_FALSE(m.permissions[2].isKnown());
  EXPECT_FALSE(m.hooks[1].isKnown());
  // Stops the test before the lines below look into an empty optional.
  ASSERT_TRUE(m.service);
  EXPECT_EQ(m.service->functions.size(), 2u);
  // An empty optional does not equal false, so this shows that read_only was both present and
  // false. The function list has no members in the sample and leaves it empty, which the next line
  // checks.
  EXPECT_EQ(m.service->functions.at("send").readOnly, false);
  EXPECT_FALSE(m.service->functions.at("list").readOnly.has_value());
}

TEST(ExtensionManifest, RefusesMissingListsAndSummaryMembers) {
  // permissions and hooks are required even when there is nothing to list: [] passes in the test
  // above, a missing key fails here. Paths join members with dots and give list positions in
  // brackets, so permissions[1] is the number 4 after the word network. An optional object such as
  // service, secret or installed may be absent, but once present its own required members are
  // enforced.
  checkAll<Refusal>({
      {reread<ExtensionManifest>, R"({"identifier":"i","name":"n","version":1,"hooks":[]})", Kind::keyNotFound, "permissions"},
      {reread<ExtensionManifest>, R"({"identifier":"i","name":"n","version":1,"permissions":[]})", Kind::keyNotFound, "hooks"},
      {reread<ExtensionManifest>, R"({"identifier":"i","name":"n","version":"1","permissions":[],"hooks":[]})", Kind::typeMismatch, "version"},
      {reread<ExtensionManifest>, R"({"identifier":"i","name":"n","version":1,"permissions":["network",4],"hooks":[]})",
       Kind::typeMismatch, "permissions[1]"},
      {reread<ExtensionManifest>, R"({"identifier":"i","name":"n","version":1,"permissions":[],"hooks":[],"service":{}})",
       Kind::keyNotFound, "service.functions"},
      {reread<ExtensionManifest>, R"({"identifier":"i","name":"n","version":1,"permissions":[],"hooks":[],"secret":{"hint":"h"}})",
       Kind::keyNotFound, "secret.label"},
      {reread<ExtensionSummary>, R"({"id":9,"name":"Mail","version":3,"script_identifier":"x","author":"a","priority":0})",
       Kind::keyNotFound, "description"},
      {reread<ExtensionPreview>,
       R"({"script":"s","manifest":{"identifier":"i","name":"n","version":1,"permissions":[],"hooks":[]},"installed":{"id":9,"name":"Mail","version":3,"script_identifier":"x","description":"d","priority":0}})",
       Kind::keyNotFound, "installed.author"},
  });
}

TEST(ExtensionRequests, WriteEveryRequiredKey) {
  // the writer escapes the solidus
  expectWire(PreviewExtensionRequest{"https://example.com/x.ts"}, R"({"source_url":"https:\/\/example.com\/x.ts"})");
  expectWire(PreviewExtensionScriptRequest{""}, R"({"script":""})");
  expectWire(RegisterExtensionRequest{"s", false}, R"({"script":"s","allow_overwrite":false})");
  expectWire(UninstallExtensionRequest{9}, R"({"extension_id":9})");
  // The outer braces are the request, the inner ones an empty list. The key must be written with
  // [] and not be left out.
  expectWire(ListExtensionHooksRequest{{}}, R"({"extension_ids":[]})");
  // The IDs go out in the given order and with their duplicates: nothing sorts them or removes the
  // second 3.
  expectWire(ListExtensionPermissionsRequest{{3, 1, 3}}, R"({"extension_ids":[3,1,3]})");
  expectWire(ListExtensionServiceFunctionsRequest{{2}}, R"({"extension_ids":[2]})");
  expectWire(SetExtensionPermissionRequest{9, ExtensionPermissionKind::serviceSessions, false},
             R"({"extension_id":9,"permission":"service:sessions","enabled":false})");
  expectWire(SetExtensionPermissionRequest{9, ExtensionPermissionKind::init("camera"), true},
             R"({"extension_id":9,"permission":"camera","enabled":true})");
  expectWire(SetExtensionHookRequest{9, HookKind::agentTurnEnd, true}, R"({"extension_id":9,"hook":"agent:turn:end","enabled":true})");
  expectWire(SearchExtensionRegistriesRequest{""}, R"({"query":""})");

  // arguments: absent, a held null (written as null, read back as absent), any other value
  expectWire(CallExtensionRequest{"com.example.mail", "send", std::nullopt}, R"({"identifier":"com.example.mail","name":"send"})");
  CallExtensionRequest withNull{"i", "f", JSONValue(nullptr)};
  // As with the arguments of an automation run, the null is written but reads back as absent, so
  // the two directions are checked apart.
  EXPECT_EQ(toJSON(withNull), R"({"identifier":"i","name":"f","args":null})");
  EXPECT_FALSE(fromJSON<CallExtensionRequest>(toJSON(withNull)).args.has_value());
  expectWire(CallExtensionRequest{"i", "f", JSONValue(JSONValue::Array{1, "two", false})},
             R"({"identifier":"i","name":"f","args":[1,"two",false]})");
}

TEST(ExtensionPermissions, WordsRecordsAndCallResults) {
  struct Word {
    const char* word;
    ExtensionPermissionKind expected;
  };
  const Word words[] = {
      {"quorvane:read", ExtensionPermissionKind::quorvaneRead},   {"quorvane:write", ExtensionPermissionKind::quorvaneWrite},
      {"service:clients", ExtensionPermissionKind::serviceClients}, {"service:use", ExtensionPermissionKind::serviceUse},
      {"service:sessions", ExtensionPermissionKind::serviceSessions}, {"feed:filter", ExtensionPermissionKind::feedFilter},
      {"notifications", ExtensionPermissionKind::notifications},
  };
  for (const auto& w : words) {
    auto k = ExtensionPermissionKind::init(w.word);
    // Compares the case and the word separately. Equality that goes by the word, as it does for
    // hooks, would not show that the word was matched to its constant.
    EXPECT_EQ(k.kase(), w.expected.kase()) << w.word;
    EXPECT_EQ(k.rawValue(), w.word);
  }
  // Matching is exact: a capital letter, a trailing space or an underscore in place of the colon
  // makes the word unknown. The word itself must be kept as it is, without trimming or folding.
  for (const char* odd : {"Quorvane:read", "network ", "quorvane_read", ""}) {
    auto k = ExtensionPermissionKind::init(odd);
    EXPECT_FALSE(k.isKnown()) << odd;
    EXPECT_EQ(k.rawValue(), odd);
  }
  auto known = ExtensionPermissionKind::known();
  // known lists sixteen kinds in a fixed order, of which the table above spells out seven. Adding
  // a kind changes this count, and adding it at either end also changes the checks of the first
  // and last entry.
  ASSERT_EQ(known.size(), 16u);
  EXPECT_EQ(known.front(), ExtensionPermissionKind::quorvaneRead);
  EXPECT_EQ(known.back(), ExtensionPermissionKind::feedFilter);

  // result may hold any JSON value, and a null there is written back as null. That sets it apart
  // from an optional member, and from the empty object below, which fails because the key is
  // missing.
  checkAll<Rewrite>({
      {reread<ExtensionPermission>, R"({"id":1,"extension_id":9,"permission":"intelligence","enabled":true})"},
      {reread<ExtensionHook>, R"({"id":1,"extension_id":9,"hook":"planet:spin","enabled":false})"},
      {reread<ExtensionOfferedFunction>, R"({"extension_id":9,"name":"send","description":""})"},
      {reread<ExtensionCallResult>, R"({"result":null})"},
      {reread<ExtensionCallResult>, R"({"result":{"ok":[1,null]}})"},
      {reread<ExtensionCallResult>, R"({"result":"text"})"},
      {reread<ExtensionCallResult>, R"({"result":2.5})"},
      {reread<ExtensionCallResult>, R"({"result":false})"},
  });
  EXPECT_TRUE(fromJSON<ExtensionCallResult>(R"({"result":null})").result.isNull());
  checkAll<Refusal>({
      {reread<ExtensionCallResult>, R"({})", Kind::keyNotFound, "result"},
      {reread<ExtensionPermission>, R"({"id":1,"extension_id":9,"permission":3,"enabled":true})", Kind::typeMismatch, "permission"},
      {reread<std::vector<ExtensionHook>>, R"([{"id":1,"extension_id":9,"hook":"launch","enabled":"yes"}])", Kind::typeMismatch,
       "[0].enabled"},
  });
}

// One registry result is embedded in a section and in an update, so the same manifest text is read
// at three depths.
TEST(ExtensionRegistries, SectionsResultsAndUpdates) {
  // source_url has no slash in it on purpose of the comparison: the writer escapes slashes, and
  // each row using this text would then need a second one.
  const std::string result = R"({"manifest":{"identifier":"i","name":"n","version":2,"permissions":["x:y"],"hooks":["z"]},"source_url":"r:x.ts"})";
  // A section can carry results and an error together, as in the fourth row. A null error is
  // dropped on writing, so the third row names the shorter text.
  checkAll<Rewrite>({
      {reread<RegistryResult>, result},
      {reread<RegistrySection>, R"({"extension_id":4,"name":"Main","results":[],"error":"timed out"})"},
      {reread<RegistrySection>, R"({"extension_id":4,"name":"Main","results":[],"error":null})",
       R"({"extension_id":4,"name":"Main","results":[]})"},
      {reread<RegistrySection>, R"({"extension_id":4,"name":"Main","results":[)" + result + R"(],"error":"partial"})"},
      {reread<ExtensionUpdate>, R"({"extension_id":9,"registry_extension_id":4,"result":)" + result + "}"},
  });
  // A section that reports an error still needs its results key. The second row shows a path
  // through a list and two objects: the entry at position 0 has a manifest without hooks.
  checkAll<Refusal>({
      {reread<RegistrySection>, R"({"extension_id":4,"name":"Main","error":"e"})", Kind::keyNotFound, "results"},
      {reread<RegistrySection>, R"({"extension_id":4,"name":"Main","results":[{"manifest":{"identifier":"i","name":"n","version":2,"permissions":[]},"source_url":"u"}]})",
       Kind::keyNotFound, "results[0].manifest.hooks"},
      {reread<ExtensionUpdate>, R"({"extension_id":9,"registry_extension_id":4})", Kind::keyNotFound, "result"},
  });
}

TEST(ServiceAccounts, AccountHostCases) {
  using C = AccountHost::Case;
  struct Row {
    const char* json;
    C kind;
    const char* written;
  };
  // The orphaned case has no members, so extension_id 3 is dropped when it is written. The third
  // row has no kind and is kept whole, although its two members would fit the extension case: the
  // case is not guessed from the members. Extension with a capital is likewise unknown.
  const Row rows[] = {
      {R"({"kind":"extension","extension_id":3,"identifier":"com.x"})", C::extension, R"({"kind":"extension","extension_id":3,"identifier":"com.x"})"},
      {R"({"kind":"orphaned","extension_id":3})", C::orphaned, R"({"kind":"orphaned"})"},
      {R"({"extension_id":3,"identifier":"com.x"})", C::unrecognized, R"({"extension_id":3,"identifier":"com.x"})"},
      {R"({"kind":"Extension","extension_id":3,"identifier":"com.x"})", C::unrecognized, R"({"kind":"Extension","extension_id":3,"identifier":"com.x"})"},
      {R"({"kind":"cloud","region":"eu"})", C::unrecognized, R"({"kind":"cloud","region":"eu"})"},
  };
  for (const auto& r : rows) {
    auto h = fromJSON<AccountHost>(r.json);
    EXPECT_EQ(h.kind(), r.kind) << r.json;
    expectSameJSON(toJSON(h), r.written);
  }
  EXPECT_EQ(toJSON(AccountHost(AccountHost::Orphaned{})), R"({"kind":"orphaned"})");
  // An object of a known kind that lacks a member is refused instead of being kept as
  // unrecognized, and so is a kind that is not a string.
  checkAll<Refusal>({
      {reread<AccountHost>, R"({"kind":"extension","extension_id":3})", Kind::keyNotFound, "identifier"},
      {reread<AccountHost>, R"({"kind":2})", Kind::typeMismatch, "kind"},
  });
}

// Holds the optional icon, secret_label, secret_hint and credential_failed_at, so the round trip
// covers them. The second row of the next test leaves out the first three and gives the last as
// null.
constexpr std::string_view account =
    R"({"id":5,"host":{"kind":"extension","extension_id":3,"identifier":"com.x"},)"
    R"("service":{"id":1,"identifier":"mail","version":2,"title":"Mail","icon":"i","unit":"inbox","sign_in":"oauth","secret_label":"l","secret_hint":"h","created_at":7},)"
    R"("description":"me@example.com","credential_failed_at":8,"created_at":9})";

TEST(ServiceAccounts, RecordsRoundTrip) {
  // The slashes of the url go out escaped, so the last row has to name its written text. An
  // unfamiliar sign_in such as passkey must come back unchanged.
  checkAll<Rewrite>({
      {reread<RedactedServiceAccount>, account},
      {reread<RedactedServiceAccount>,
       R"({"id":5,"host":{"kind":"orphaned"},"service":{"id":1,"identifier":"mail","version":2,"title":"Mail","unit":"inbox","sign_in":"passkey","created_at":7},"description":"","credential_failed_at":null,"created_at":9})",
       R"({"id":5,"host":{"kind":"orphaned"},"service":{"id":1,"identifier":"mail","version":2,"title":"Mail","unit":"inbox","sign_in":"passkey","created_at":7},"description":"","created_at":9})"},
      {reread<AccountService>, R"({"extension_id":3,"name":"mail","title":"Mail","unit":"inbox","sign_in":"secret"})"},
      {reread<AccountService>,
       R"({"extension_id":3,"name":"mail","title":"Mail","unit":"inbox","icon":"i","error":"e","sign_in":"OAuth","sign_in_hint":"h","secret_label":"l"})"},
      {reread<ServiceAuthentication>, R"({"url":"https://sign.in/x"})", R"({"url":"https:\/\/sign.in\/x"})"},
  });
  // The row above proves only that OAuth is written back. This shows that its capitals keep it
  // from being taken for a known word.
  EXPECT_FALSE(fromJSON<AccountService>(R"({"extension_id":3,"name":"m","title":"M","unit":"u","sign_in":"OAuth"})").signIn.isKnown());
  // The first two rows give service as an empty object, which lacks required members of its own.
  // The path still names host, because host is read first and its failure ends the reading. The
  // third row has a good host and so gets as far as service.
  checkAll<Refusal>({
      {reread<RedactedServiceAccount>,
       R"({"id":5,"host":{"kind":"extension","extension_id":3},"service":{},"description":"","created_at":9})", Kind::keyNotFound,
       "host.identifier"},
      {reread<RedactedServiceAccount>,
       R"({"id":5,"host":{"kind":1},"service":{},"description":"","created_at":9})", Kind::typeMismatch, "host.kind"},
      {reread<RedactedServiceAccount>,
       R"({"id":5,"host":{"kind":"orphaned"},"service":{"id":1,"identifier":"mail","version":2,"title":"Mail","unit":"inbox","created_at":7},"description":"","created_at":9})",
       Kind::keyNotFound, "service.sign_in"},
  });
  expectWire(DeleteServiceAccountRequest{12}, R"({"account_id":12})");
  expectWire(BeginServiceAuthenticationRequest{3}, R"({"extension_id":3})");
}

// The same value has two outputs. toJSON must contain the secret, since that is the request's
// content, while describe and the stream operator must put a placeholder in its place.
TEST(ServiceAccounts, SecretsAreWrittenButNeverPrinted) {
  AddSecretAccountRequest add{3, "hunter2-token"};
  CompleteServiceAuthenticationRequest complete{3, "auth-code-123"};
  expectWire(add, R"({"extension_id":3,"secret":"hunter2-token"})");
  expectWire(complete, R"({"extension_id":3,"code":"auth-code-123"})");

  // Only the secret's value is replaced; the key and extension_id stay readable, so the printed
  // request can still be told from others.
  EXPECT_EQ(describe(add), R"({"extension_id":3,"secret":"<redacted>"})");
  EXPECT_EQ(describe(complete), R"({"extension_id":3,"code":"<redacted>"})");
  std::ostringstream os;
  os << add << ' ' << complete;
  // The searches use just the first part of each secret, so a value that is masked only towards
  // its end is noticed too. The last check makes sure the stream was not simply left without these
  // members.
  EXPECT_EQ(os.str().find("hunter2"), std::string::npos);
  EXPECT_EQ(os.str().find("auth-code"), std::string::npos);
  EXPECT_NE(os.str().find("<redacted>"), std::string::npos);
  // a secret manifest is only the prompt: nothing in it is hidden
  EXPECT_EQ(describe(SecretManifest{"Token", "h"}), R"({"label":"Token","hint":"h"})");
}

}  // namespace
