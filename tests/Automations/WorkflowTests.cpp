/*
 * Checks that workflow records, requests, steps and blocks keep their agreed JSON form. JSON text
 * is read into a typed value and written out again, and the result is compared with expected text;
 * refused inputs are matched by error kind and by the path of the member at fault. The rules held
 * here are that null and absent optional members read alike, unknown kinds and words survive a
 * round trip, and equal values hash alike. The sample workflows and the table of blocks are shared
 * between tests, so changing one can affect several of them.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Automations/WorkflowBlocks.hpp"
#include "QuorvaneKit/Automations/Workflows.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// The third kind, "note", is not a word EmbedKind knows, so a round trip of this sample also shows
// that unknown words are kept. The text is embedded in a builder reply further down as well, so it
// must stay one complete JSON object.
constexpr std::string_view fullWorkflow =
    R"({"id":4,"revision":2,"workspace_id":1,"name":"Triage","description":"d","script":"export {}",)"
    R"("input":{"label":"Task","kinds":["task","documentFolder","note"]},"color":"teal","symbol":"inbox",)"
    R"("pinned":true,"created_at":10,"modified":11,"deleted":false})";

// Leaves out input, color and symbol. It serves both as an input and as the expected output for a
// record that spells those three as null.
constexpr std::string_view bareWorkflow =
    R"({"id":4,"revision":2,"workspace_id":1,"name":"Triage","description":"","script":"",)"
    R"("pinned":false,"created_at":10,"modified":11,"deleted":true})";

TEST(Workflow, RecordsRoundTrip) {
  // The row with two JSON texts gives the input first and the expected output second: explicit
  // nulls for input, color and symbol are read as absent and their keys disappear on writing. An
  // empty kinds list, by contrast, is written back as an empty list.
  checkAll<Rewrite>({
      {reread<Workflow>, fullWorkflow},
      {reread<Workflow>, bareWorkflow},
      {reread<Workflow>,
       R"({"id":4,"revision":2,"workspace_id":1,"name":"Triage","description":"","script":"","input":null,"color":null,"symbol":null,)"
       R"("pinned":false,"created_at":10,"modified":11,"deleted":true})",
       bareWorkflow},
      {reread<WorkflowItemInput>, R"({"label":"Item","kinds":[]})"},
      {reread<WorkflowItemInput>, R"({"label":"Item"})"},
  });
  Workflow w = fromJSON<Workflow>(fullWorkflow);
  // Fatal on failure, because the next lines dereference both optionals.
  ASSERT_TRUE(w.input && w.input->kinds);
  EXPECT_EQ((*w.input->kinds)[1], EmbedKind::documentFolder);
  // Index 2 is "note": the unknown word takes its place in the list instead of being dropped or
  // refusing the record.
  EXPECT_FALSE((*w.input->kinds)[2].isKnown());
  // an absent kind list and an empty one are different values
  EXPECT_NE(fromJSON<WorkflowItemInput>(R"({"label":"Item","kinds":[]})"), fromJSON<WorkflowItemInput>(R"({"label":"Item"})"));
  // Paths run from the outer member to the inner one, so an input object without its label is
  // reported as "input.label". The number 0 is not accepted for the boolean pinned, and an
  // optional member of the wrong type, such as symbol 7, is refused rather than treated as absent.
  checkAll<Refusal>({
      {reread<Workflow>,
       R"({"id":4,"revision":2,"workspace_id":1,"name":"T","description":"","script":"","input":{"kinds":[]},"pinned":false,"created_at":10,"modified":11,"deleted":true})",
       Kind::keyNotFound, "input.label"},
      {reread<Workflow>,
       R"({"id":4,"revision":2,"workspace_id":1,"name":"T","description":"","script":"","pinned":0,"created_at":10,"modified":11,"deleted":true})",
       Kind::typeMismatch, "pinned"},
      {reread<Workflow>,
       R"({"id":4,"revision":2,"workspace_id":1,"name":"T","description":"","script":"","input":{"label":"l","kinds":"task"},"pinned":false,"created_at":10,"modified":11,"deleted":true})",
       Kind::typeMismatch, "input.kinds"},
      {reread<Workflow>,
       R"({"id":4,"revision":2,"workspace_id":1,"name":"T","description":"","script":"","symbol":7,"pinned":false,"created_at":10,"modified":11,"deleted":true})",
       Kind::typeMismatch, "symbol"},
  });
}

// Both colours are built separately from the same unknown word. Equality therefore has to rest on
// the word itself, and the hash has to agree with it.
TEST(Workflow, TwoUnknownColoursWithOneWordAreEqual) {
  Workflow a = fromJSON<Workflow>(std::string(fullWorkflow));
  // Copied before the colours are set, so that color is the one member that could make the two
  // differ.
  Workflow b = a;
  a.color = PaletteColor::init("mauve");
  b.color = PaletteColor::init("mauve");
  EXPECT_EQ(a, b);
  EXPECT_EQ(wire::hashOf(a), wire::hashOf(b));
  // Searches for the one pair instead of comparing the whole record, since the rest of the text is
  // covered by the round trip above.
  EXPECT_EQ(toJSON(a).find(R"("color":"mauve")") != std::string::npos, true);
}

TEST(WorkflowInput, NullsInFreeFormMembers) {
  // a held JSON null is written as null; reading null gives an absent member
  WorkflowInput in{std::nullopt, JSONValue(nullptr), std::nullopt, std::nullopt};
  // This is the one-way case: the held null is written out, but reading that same text back gives
  // an empty input, not the value that was written.
  EXPECT_EQ(toJSON(in), R"({"value":null})");
  EXPECT_EQ(fromJSON<WorkflowInput>(R"({"value":null})"), WorkflowInput{});
  expectWire(WorkflowInput{}, "{}");
  // null entries of the values map are kept
  WorkflowInput values = fromJSON<WorkflowInput>(R"({"values":{"b":null,"a":[1]},"state":{"step":2},"item":"task:4"})");
  // Fatal on failure, because the following lines look inside the optional map.
  ASSERT_TRUE(values.values);
  ASSERT_EQ(values.values->size(), 2u);
  EXPECT_TRUE(values.values->at("b").isNull());
  expectSameJSON(toJSON(values), R"({"values":{"a":[1],"b":null},"state":{"step":2},"item":"task:4"})");

  // An input that is present but empty still writes its key, as "input":{}. With std::nullopt, as
  // in the next check, the key is left out, so the two requests differ on the wire.
  expectWire(RunWorkflowRequest{1, 4, "start", WorkflowInput{}, std::nullopt},
             R"({"workspace_id":1,"workflow_id":4,"handler":"start","input":{}})");
  expectWire(RunWorkflowRequest{1, 4, "start", std::nullopt, "task:9"},
             R"({"workspace_id":1,"workflow_id":4,"handler":"start","item":"task:9"})");
  // Free-form members still have an outer shape: item must be a string, so an object is refused,
  // and values must be an object, so an array is refused.
  checkAll<Refusal>({
      {reread<RunWorkflowRequest>, R"({"workspace_id":1,"workflow_id":4,"handler":"h","item":{"id":1}})", Kind::typeMismatch, "item"},
      {reread<WorkflowInput>, R"({"values":[1]})", Kind::typeMismatch, "values"},
  });
}

TEST(WorkflowRequests, WriteTheirKeys) {
  // Empty strings are real values and are written; the three std::nullopt members leave no key
  // behind. Mixing the two up would make clearing a description look like not sending one.
  expectWire(UpdateWorkflowRequest{1, 4, "", "", "", std::nullopt, std::nullopt, std::nullopt},
             R"({"workspace_id":1,"workflow_id":4,"name":"","description":"","script":""})");
  expectWire(UpdateWorkflowRequest{1, 4, "n", "d", "s", WorkflowItemInput{"Task", std::vector<EmbedKind>{EmbedKind::task}},
                                   PaletteColor::red, ListSymbol::star},
             R"({"workspace_id":1,"workflow_id":4,"name":"n","description":"d","script":"s","input":{"label":"Task","kinds":["task"]},"color":"red","symbol":"star"})");
  // The label is written alone when the kind list is absent. An empty list would have added
  // "kinds":[] and meant something different.
  expectWire(CreateWorkflowRequest{1, "n", "d", "s", WorkflowItemInput{"Anything", std::nullopt}, std::nullopt, std::nullopt},
             R"({"workspace_id":1,"name":"n","description":"d","script":"s","input":{"label":"Anything"}})");
  expectWire(ListWorkflowsRequest{7}, R"({"workspace_id":7})");
  expectWire(DeleteWorkflowRequest{7, 8}, R"({"workspace_id":7,"workflow_id":8})");
  // False is written out like true, because leaving it off would lose the request to unpin.
  expectWire(SetWorkflowPinnedRequest{7, 8, false}, R"({"workspace_id":7,"workflow_id":8,"pinned":false})");
}

TEST(WorkflowStep, CasesAndKeptObjects) {
  using C = WorkflowStep::Case;
  // Holds the input text, the case it must read as, and the text expected when it is written
  // again, which differs from the input where members are dropped.
  struct Row {
    const char* json;
    C kind;
    const char* written;
  };
  // Kinds are matched exactly, so "Page" and "page " with a trailing space are both unrecognized.
  // So are objects whose kind is missing or null. A known kind sheds what it does not hold: the
  // note beside "done" and the null page state are gone from the expected text. The page row must
  // stay first, since it is read again by index after the loop.
  const Row rows[] = {
      {R"({"kind":"page","page":{"title":"mock","blocks":[{"kind":"heading","text":"mock"}],"state":null}})", C::page,
       R"({"kind":"page","page":{"title":"mock","blocks":[{"kind":"heading","text":"mock"}]}})"},
      {R"({"kind":"block","block":{"kind":"text","text":"Saved."}})", C::block, R"({"kind":"block","block":{"kind":"text","text":"Saved."}})"},
      {R"({"kind":"message","text":""})", C::message, R"({"kind":"message","text":""})"},
      {R"({"kind":"done","note":1})", C::done, R"({"kind":"done"})"},
      {R"({"kind":"mock","text":"mock"})", C::unrecognized, R"({"kind":"mock","text":"mock"})"},
      {R"({})", C::unrecognized, R"({})"},
      {R"({"kind":null})", C::unrecognized, R"({"kind":null})"},
      {R"({"kind":"Page","page":{"blocks":[]}})", C::unrecognized, R"({"kind":"Page","page":{"blocks":[]}})"},
      {R"({"kind":"page ","page":{"blocks":[]}})", C::unrecognized, R"({"kind":"page ","page":{"blocks":[]}})"},
      // a block of an unknown kind on a page is kept whole
      {R"({"kind":"page","page":{"blocks":[{"kind":"chart","series":[1,2]}]}})", C::page,
       R"({"kind":"page","page":{"blocks":[{"kind":"chart","series":[1,2]}]}})"},
  };
  for (const auto& r : rows) {
    WorkflowStep s = fromJSON<WorkflowStep>(r.json);
    EXPECT_EQ(s.kind(), r.kind) << r.json;
    // An unrecognized step is compared by JSON content, because it carries a kept object. Known
    // steps are compared as exact text, which also pins the order of their keys.
    if (r.kind == C::unrecognized)
      expectSameJSON(toJSON(s), r.written);
    else
      EXPECT_EQ(toJSON(s), r.written);
  }
  WorkflowStep page = fromJSON<WorkflowStep>(rows[0].json);
  const auto* p = page.as<WorkflowStep::Page>();
  // The pointer is null when the step holds another case, so the test must stop here before using
  // it.
  ASSERT_TRUE(p);
  EXPECT_EQ(p->page.title, qstring("mock"));
  EXPECT_FALSE(p->page.state.has_value());
  EXPECT_EQ(p->page.blocks.at(0).kind(), WorkflowBlock::Case::heading);

  // A kind that is missing or null gives an unrecognized step, but a kind of the wrong type, such
  // as 1, is an error. Once the kind is known, a bad payload is an error too and does not fall
  // back to unrecognized. The path goes through the payload member: a page without blocks is
  // reported as "page.blocks".
  checkAll<Refusal>({
      {reread<WorkflowStep>, R"({"kind":1})", Kind::typeMismatch, "kind"},
      {reread<WorkflowStep>, R"([])", Kind::typeMismatch, ""},
      {reread<WorkflowStep>, R"({"kind":"message"})", Kind::keyNotFound, "text"},
      {reread<WorkflowStep>, R"({"kind":"page","blocks":[]})", Kind::keyNotFound, "page"},
      {reread<WorkflowStep>, R"({"kind":"page","page":{"title":"t"}})", Kind::keyNotFound, "page.blocks"},
      {reread<WorkflowStep>, R"({"kind":"page","page":{"title":3,"blocks":[]}})", Kind::typeMismatch, "page.title"},
      {reread<WorkflowStep>, R"({"kind":"block","block":{"kind":"heading"}})", Kind::keyNotFound, "block.text"},
      {reread<WorkflowStep>, R"({"kind":"block","block":"heading"})", Kind::typeMismatch, "block"},
  });
}

TEST(WorkflowStep, PageStateIsCarriedAsReceived) {
  // False and 0 are states in their own right and must not be taken for an absent one. Null is the
  // exception: reading it leaves the state absent, so the key is gone from the output.
  checkAll<Rewrite>({
      {reread<WorkflowPage>, R"({"blocks":[],"state":{"step":2}})"},
      {reread<WorkflowPage>, R"({"blocks":[],"state":false})"},
      {reread<WorkflowPage>, R"({"blocks":[],"state":0})"},
      {reread<WorkflowPage>, R"({"blocks":[],"state":null})", R"({"blocks":[]})"},
  });
  // A null state can be made in code though reading does not produce one. It is written as null,
  // and the check after it shows that it comes back absent.
  WorkflowPage built{std::nullopt, {}, JSONValue(nullptr)};
  EXPECT_EQ(toJSON(built), R"({"blocks":[],"state":null})");
  EXPECT_FALSE(fromJSON<WorkflowPage>(toJSON(built)).state.has_value());
}

TEST(WorkflowStep, EqualityAndHashingByCase) {
  auto page = fromJSON<WorkflowStep>(R"({"kind":"page","page":{"blocks":[]}})");
  // Holds the same JSON as the page above but wrapped as an unrecognized object, so that just the
  // case tells the two apart. They must be unequal even though they describe the same text.
  WorkflowStep kept(Unrecognized{fromJSON<JSONValue>(R"({"kind":"page","page":{"blocks":[]}})")});
  EXPECT_NE(page, kept);
  // The two texts differ in the order of their members alone. Kept objects compare by content, so
  // the steps are equal and must then share a hash.
  auto a = fromJSON<WorkflowStep>(R"({"kind":"future","x":[1,{"y":2}]})");
  auto b = fromJSON<WorkflowStep>(R"({"x":[1,{"y":2}],"kind":"future"})");
  EXPECT_EQ(a, b);
  EXPECT_EQ(wire::hashOf(a), wire::hashOf(b));
  EXPECT_EQ(toJSON(WorkflowStep(WorkflowStep::Done{})), R"({"kind":"done"})");
  EXPECT_EQ(toJSON(WorkflowStep(WorkflowStep::Message{"Hi"})), R"({"kind":"message","text":"Hi"})");
  // Done has no payload and this message has an empty one. The hash therefore has to take in the
  // case, or the two could easily collide.
  EXPECT_NE(wire::hashOf(WorkflowStep(WorkflowStep::Done{})), wire::hashOf(WorkflowStep(WorkflowStep::Message{""})));
}

TEST(WorkflowProgress, OptionalMembersAndNullValues) {
  // Null means different things at different depths. As a member of the progress object it reads
  // as absent, so four nulls rewrite to {}; as an entry in values it is data and is kept. An empty
  // values map also stays apart from an absent one.
  checkAll<Rewrite>({
      {reread<WorkflowProgress>, R"({})"},
      {reread<WorkflowProgress>, R"({"values":{}})"},
      {reread<WorkflowProgress>, R"({"values":{"a":null}})"},
      {reread<WorkflowProgress>,
       R"({"page":{"title":"t","blocks":[{"kind":"divider"}],"state":[1]},"values":{"n":"x"},"error":"boom","item":"task:1"})"},
      {reread<WorkflowProgress>, R"({"page":null,"values":null,"error":null,"item":null})", R"({})"},
  });
  // The temporary progress lives until the end of the full expression, so reaching into its map
  // here is valid; a reference kept beyond this statement would dangle.
  EXPECT_TRUE(fromJSON<WorkflowProgress>(R"({"values":{"a":null}})").values->at("a").isNull());
  checkAll<Refusal>({
      {reread<WorkflowProgress>, R"({"values":"a=1"})", Kind::typeMismatch, "values"},
      {reread<WorkflowProgress>, R"({"error":500})", Kind::typeMismatch, "error"},
  });
}

TEST(WorkflowBuilder, RequestsRepliesAndRoles) {
  std::vector<WorkflowBuilderMessage> messages{{WorkflowBuilderRole::user, "Make it"}, {WorkflowBuilderRole::builder, "Done?"}};
  // The message list is not optional: with no messages it is written as [], while the absent
  // workflow_id and progress leave no key.
  expectWire(AskWorkflowBuilderRequest{1, std::nullopt, {}, std::nullopt}, R"({"workspace_id":1,"messages":[]})");
  expectWire(AskWorkflowBuilderRequest{1, 4, messages, WorkflowProgress{std::nullopt, std::nullopt, "e", std::nullopt}},
             R"({"workspace_id":1,"workflow_id":4,"messages":[{"role":"user","text":"Make it"},{"role":"builder","text":"Done?"}],"progress":{"error":"e"}})");
  // Roles are matched with regard to letter case, so "User" is unknown, yet it is written back as
  // received and does not refuse the message.
  auto odd = fromJSON<WorkflowBuilderMessage>(R"({"role":"User","text":"x"})");
  EXPECT_FALSE(odd.role.isKnown());
  EXPECT_EQ(toJSON(odd), R"({"role":"User","text":"x"})");

  // A null workflow or question is read as absent, but a question with no choices keeps its empty
  // list. The last row splices the full sample workflow into a reply to check the nested record.
  checkAll<Rewrite>({
      {reread<WorkflowBuilderReply>, R"({"text":"Here","ready":false})"},
      {reread<WorkflowBuilderReply>, R"({"text":"Here","workflow":null,"question":null,"ready":true})", R"({"text":"Here","ready":true})"},
      {reread<WorkflowBuilderReply>, R"({"text":"Here","question":{"text":"Which?","choices":[]},"ready":false})"},
      {reread<WorkflowBuilderReply>, std::string(R"({"text":"Here","workflow":)") + std::string(fullWorkflow) + R"(,"ready":true})"},
  });
  // The workflow here has just an id, so several members are missing; the error names revision,
  // the next one in order. Reordering how the record is read could change this path.
  checkAll<Refusal>({
      {reread<WorkflowBuilderReply>, R"({"text":"Here"})", Kind::keyNotFound, "ready"},
      {reread<WorkflowBuilderReply>, R"({"text":"Here","question":{"text":"Which?"},"ready":true})", Kind::keyNotFound, "question.choices"},
      {reread<WorkflowBuilderReply>, R"({"text":"Here","workflow":{"id":1},"ready":true})", Kind::keyNotFound, "workflow.revision"},
  });
  // The order of choices counts. The extra parentheses are needed because the preprocessor would
  // otherwise split the braced values at their commas.
  EXPECT_NE((WorkflowQuestion{"q", {"a", "b"}}), (WorkflowQuestion{"q", {"b", "a"}}));
}

// ---------------------------------------------------------------- blocks

using C = WorkflowBlock::Case;

// Pairs a block's expected case with JSON that serves as both input and expected output. The
// button row of the table below must stay at index 3, because the round-trip test picks it by
// position.
struct KindRow {
  C kind;
  const char* json;
};

// One full object of every kind: each reads as its case and writes back byte for byte.
const KindRow everyKind[] = {
    {C::heading, R"({"kind":"heading","text":"mock"})"},
    {C::text, R"({"kind":"text","text":"mock"})"},
    {C::item, R"({"kind":"item","title":"Invoice","detail":"Due today","buttons":[{"text":"Pay","handler":"pay","value":{"id":[1,null]},"style":"primary"}]})"},
    {C::button, R"({"kind":"button","text":"Go","handler":"go","value":null,"style":"danger"})"},
    {C::textField, R"({"kind":"textField","name":"title","label":"Title","value":"v","placeholder":"p","multiline":true})"},
    {C::checkbox, R"({"kind":"checkbox","name":"done","label":"Done","checked":false})"},
    {C::select, R"({"kind":"select","name":"size","label":"Size","options":[{"value":"s","label":"Small"}],"value":"s"})"},
    {C::checklist, R"({"kind":"checklist","name":"steps","title":"Steps","items":[{"value":"a","label":"A","detail":"d","checked":true}],"submit":{"text":"Save","handler":"save"}})"},
    {C::link, R"({"kind":"link","text":"Docs","destination":""})"},
    {C::row, R"({"kind":"row","blocks":[{"kind":"button","text":"A","handler":"a"},{"kind":"button","text":"B","handler":"b"}]})"},
    {C::section, R"({"kind":"section","title":"mock","subtitle":"s","blocks":[],"compact":true})"},
    {C::divider, R"({"kind":"divider"})"},
    {C::note, R"({"kind":"note","text":"mock","tone":"warning"})"},
    {C::setting, R"({"kind":"setting","title":"Notify","subtitle":"s","control":{"kind":"checkbox","name":"n","label":"On"},"value":"on"})"},
    {C::pager, R"({"kind":"pager","page":3,"pages":9,"more":true})"},
    {C::form, R"({"kind":"form","title":"New","subtitle":"s","fields":[{"kind":"textField","name":"t","label":"T"}],"submit":{"text":"Create","handler":"create"}})"},
    {C::review, R"({"kind":"review","title":"t","subtitle":"s","items":[{"title":"One"},{"title":"Two","buttons":[]}],"empty":"Nothing"})"},
    {C::choices, R"({"kind":"choices","title":"t","subtitle":"s","options":[{"value":"y","label":"Yes"}],"items":[{"name":"a","title":"A","detail":"d","value":"y"}],"submit":{"text":"OK","handler":"ok"},"empty":"e","compact":false})"},
    {C::summary, R"({"kind":"summary","title":"Totals","subtitle":"s","facts":[{"label":"Sum","value":"3"}],"buttons":[{"text":"Share","handler":"share","style":"secondary"}]})"},
};

TEST(WorkflowBlock, EveryKindRoundTrips) {
  for (const auto& row : everyKind) {
    if (row.kind == C::button) continue;  // its null value is dropped: below
    WorkflowBlock b = fromJSON<WorkflowBlock>(row.json);
    EXPECT_EQ(b.kind(), row.kind) << row.json;
    EXPECT_EQ(toJSON(b), row.json);
    // Reads the written text once more and compares the values, which also exercises equality for
    // each kind in the loop.
    EXPECT_EQ(fromJSON<WorkflowBlock>(toJSON(b)), b) << row.json;
  }
  // a button's null value reads as no value and is not written
  EXPECT_EQ(reread<WorkflowBlock>(everyKind[3].json), R"({"kind":"button","text":"Go","handler":"go","style":"danger"})");
}

TEST(WorkflowBlock, KnownKindsWriteOnlyTheirKnownMembers) {
  // Members a known kind does not hold are dropped, such as the style on a divider or the level on
  // a heading, and kind is written first wherever it stood in the input. Unknown words inside a
  // known block are kept: "danger" is a button style but not a note tone, and still survives.
  // Empty lists and false flags are written back, not treated as absent.
  checkAll<Rewrite>({
      {reread<WorkflowBlock>, R"({"kind":"divider","style":"primary"})", R"({"kind":"divider"})"},
      {reread<WorkflowBlock>, R"({"text":"mock","level":2,"kind":"heading"})", R"({"kind":"heading","text":"mock"})"},
      {reread<WorkflowBlock>, R"({"kind":"note","text":"mock","tone":"danger"})"},
      {reread<WorkflowBlock>, R"({"kind":"note","text":"mock","tone":"Info"})"},
      {reread<WorkflowBlock>, R"({"kind":"note","text":"mock","tone":null})", R"({"kind":"note","text":"mock"})"},
      {reread<WorkflowBlock>, R"({"kind":"review","items":[]})"},
      {reread<WorkflowBlock>, R"({"kind":"summary","title":"mock","facts":[]})"},
      {reread<WorkflowBlock>, R"({"kind":"section","blocks":[],"compact":false})"},
      {reread<WorkflowBlock>, R"({"kind":"section","blocks":[]})"},
      {reread<WorkflowBlock>, R"({"kind":"item","title":"t","buttons":[]})"},
      {reread<WorkflowBlock>, R"({"kind":"item","title":"t"})"},
      {reread<WorkflowBlock>, R"({"kind":"button","text":"t","handler":"h","style":"Primary"})"},
      {reread<WorkflowBlock>, R"({"kind":"button","text":"t","handler":"h","value":[1,{"a":"b"}]})"},
      {reread<WorkflowBlock>, R"({"kind":"checkbox","name":"n","label":"l"})"},
      {reread<WorkflowBlock>, R"({"kind":"select","name":"n","label":"l","options":[]})"},
      {reread<WorkflowBlock>, R"({"kind":"pager","page":3})"},
      {reread<WorkflowBlock>, R"({"kind":"setting","title":"t","control":null})", R"({"kind":"setting","title":"t"})"},
      {reread<WorkflowBlock>, R"({"kind":"checklist","name":"n","items":[]})"},
      {reread<WorkflowBlock>, R"({"kind":"choices","options":[],"items":[],"empty":"None yet"})"},
      {reread<WorkflowButton>, R"({"text":"t","handler":"h"})"},
  });
  auto note = fromJSON<WorkflowBlock>(R"({"kind":"note","text":"mock","tone":"danger"})");
  EXPECT_FALSE(note.as<WorkflowNote>()->tone->isKnown());
  auto button = fromJSON<WorkflowBlock>(R"({"kind":"button","text":"t","handler":"h","style":"danger"})");
  EXPECT_EQ(*button.as<WorkflowButton>()->style, WorkflowButtonStyle::danger);
  // Having an empty button list and having no button list are different values, matching the
  // different texts they write.
  EXPECT_NE(fromJSON<WorkflowBlock>(R"({"kind":"item","title":"t","buttons":[]})"),
            fromJSON<WorkflowBlock>(R"({"kind":"item","title":"t"})"));
}

TEST(WorkflowBlock, UnknownKindsAreKeptWholeAtAnyDepth) {
  // Near misses of a known kind, such as "TextField" and "text_field" for "textField", get no
  // correction. They are kept as unrecognized, with their members intact, as are objects whose
  // kind is missing or null.
  const char* kept[] = {
      R"({"kind":"mock","value":3})",
      R"({"kind":"TextField","name":"n","label":"l"})",
      R"({"kind":"text_field","name":"n","label":"l"})",
      R"({"text":"mock"})",
      R"({"kind":null,"text":"mock"})",
  };
  for (const char* json : kept) {
    WorkflowBlock b = fromJSON<WorkflowBlock>(json);
    EXPECT_EQ(b.kind(), C::unrecognized) << json;
    expectSameJSON(toJSON(b), json);
  }
  auto row = fromJSON<WorkflowBlock>(R"({"kind":"row","blocks":[{"kind":"text","text":"a"},{"kind":"gauge","v":0.5}]})");
  // Refers into the row read just above, so that value must outlive this reference.
  const auto& blocks = row.as<WorkflowRow>()->blocks;
  ASSERT_EQ(blocks.size(), 2u);
  // An unknown child keeps its place in the list and leaves its parent a normal row; the known
  // text block beside it is still read as such.
  EXPECT_EQ(blocks[1].kind(), C::unrecognized);
  EXPECT_EQ(toJSON(row), R"({"kind":"row","blocks":[{"kind":"text","text":"a"},{"kind":"gauge","v":0.5}]})");
}

TEST(WorkflowBlock, RefusesBadPayloadsOfKnownKinds) {
  // The error kinds are distinct: a heading with no text is keyNotFound, with a null text it is
  // valueNotFound, and a page of 1.5 is dataCorrupted, while the string "3" is typeMismatch. One
  // bad child of a known kind refuses the whole block, and list positions count from zero: a
  // second child lacking its text is reported as "blocks[1].text".
  checkAll<Refusal>({
      {reread<WorkflowBlock>, R"({"kind":7})", Kind::typeMismatch, "kind"},
      {reread<WorkflowBlock>, R"("heading")", Kind::typeMismatch, ""},
      {reread<WorkflowBlock>, R"({"kind":"heading"})", Kind::keyNotFound, "text"},
      {reread<WorkflowBlock>, R"({"kind":"heading","text":null})", Kind::valueNotFound, "text"},
      {reread<WorkflowBlock>, R"({"kind":"row"})", Kind::keyNotFound, "blocks"},
      {reread<WorkflowBlock>, R"({"kind":"row","blocks":[{"kind":"text","text":"a"},{"kind":"heading"}]})", Kind::keyNotFound,
       "blocks[1].text"},
      {reread<WorkflowBlock>, R"({"kind":"row","blocks":[{"kind":"row","blocks":["x"]}]})", Kind::typeMismatch, "blocks[0].blocks[0]"},
      {reread<WorkflowBlock>, R"({"kind":"link","text":"mock"})", Kind::keyNotFound, "destination"},
      {reread<WorkflowBlock>, R"({"kind":"form","fields":[]})", Kind::keyNotFound, "submit"},
      {reread<WorkflowBlock>, R"({"kind":"form","fields":[],"submit":{"text":"t"}})", Kind::keyNotFound, "submit.handler"},
      {reread<WorkflowBlock>, R"({"kind":"select","name":"n","label":"l"})", Kind::keyNotFound, "options"},
      {reread<WorkflowBlock>, R"({"kind":"select","name":"n","label":"l","options":["s"]})", Kind::typeMismatch, "options[0]"},
      {reread<WorkflowBlock>, R"({"kind":"checkbox","name":"n","label":"l","checked":"yes"})", Kind::typeMismatch, "checked"},
      {reread<WorkflowBlock>, R"({"kind":"pager","page":"3"})", Kind::typeMismatch, "page"},
      {reread<WorkflowBlock>, R"({"kind":"pager","page":1.5})", Kind::dataCorrupted, "page"},
      {reread<WorkflowBlock>, R"({"kind":"note","text":"t","tone":1})", Kind::typeMismatch, "tone"},
      {reread<WorkflowBlock>, R"({"kind":"section","blocks":[],"compact":"yes"})", Kind::typeMismatch, "compact"},
      {reread<WorkflowBlock>, R"({"kind":"summary","title":"t"})", Kind::keyNotFound, "facts"},
      {reread<WorkflowBlock>, R"({"kind":"summary","title":"t","facts":[{"label":"l"}]})", Kind::keyNotFound, "facts[0].value"},
      {reread<WorkflowBlock>, R"({"kind":"setting","title":"t","control":{"kind":"checkbox","name":"n"}})", Kind::keyNotFound,
       "control.label"},
      {reread<WorkflowBlock>, R"({"kind":"choices","options":[],"items":[{"name":"n"}]})", Kind::keyNotFound, "items[0].title"},
  });
}

TEST(WorkflowBlock, ContainersNestInEachOther) {
  // Containers accept other containers, including their own kind, and the written text must show
  // the same nesting.
  checkAll<Rewrite>({
      // a section inside a form inside a setting's control
      {reread<WorkflowBlock>,
       R"({"kind":"setting","title":"t","control":{"kind":"form","fields":[{"kind":"section","blocks":[{"kind":"divider"},{"kind":"link","text":"a","destination":"quorvane:x"}]}],"submit":{"text":"s","handler":"h"}}})"},
      // a section holding a row holding a section
      {reread<WorkflowBlock>,
       R"({"kind":"section","blocks":[{"kind":"row","blocks":[{"kind":"section","title":"inner","blocks":[{"kind":"pager","page":0}]}]}]})"},
      // forms in forms, settings in settings
      {reread<WorkflowBlock>,
       R"({"kind":"form","fields":[{"kind":"form","fields":[{"kind":"setting","title":"a","control":{"kind":"setting","title":"b"}}],"submit":{"text":"i","handler":"i"}}],"submit":{"text":"o","handler":"o"}})"},
  });
  auto setting = fromJSON<WorkflowBlock>(R"({"kind":"setting","title":"t","control":{"kind":"checkbox","name":"n","label":"l"}})");
  const auto* s = setting.as<WorkflowSetting>();
  ASSERT_TRUE(s && s->control);
  // The star unwraps the optional and the arrow then goes through the box to the block inside it.
  EXPECT_EQ((*s->control)->kind(), C::checkbox);
  EXPECT_EQ((*s->control)->as<WorkflowCheckbox>()->name, qstring("n"));
}

// Wraps one text block in the given number of rows. A row adds two JSON levels, its object and its
// blocks array, and the leaf adds one, so a depth of 200 gives 401 levels and a depth of 300 gives
// 601. A depth of zero returns the bare leaf.
std::string nestedRows(int depth) {
  std::string json;
  for (int i = 0; i < depth; ++i) json += R"({"kind":"row","blocks":[)";
  json += R"({"kind":"text","text":"leaf"})";
  for (int i = 0; i < depth; ++i) json += "]}";
  return json;
}

TEST(WorkflowBlock, DeepNestingReadsUpToTheLimitAndFailsBeyondIt) {
  // within the reader's depth limit: reads, compares, hashes, prints and frees
  std::string deep = nestedRows(200);
  // Read twice on purpose, so that the comparison and the hash work on two separately built trees
  // instead of on a copy.
  WorkflowBlock a = fromJSON<WorkflowBlock>(deep);
  WorkflowBlock b = fromJSON<WorkflowBlock>(deep);
  EXPECT_EQ(a, b);
  EXPECT_EQ(wire::hashOf(a), wire::hashOf(b));
  EXPECT_EQ(toJSON(a), deep);
  std::ostringstream os;
  os << a;
  EXPECT_EQ(os.str(), deep);

  // settings nest one JSON level per block: the deepest chain the reader takes
  std::string settings;
  // Opens 500 objects without closing them. With the divider inside, that makes 501 levels, and
  // the 500 braces appended afterwards close the settings.
  for (int i = 0; i < 500; ++i) settings += R"({"kind":"setting","title":"t","control":)";
  settings += R"({"kind":"divider"})";
  settings += std::string(500, '}');
  WorkflowBlock chain = fromJSON<WorkflowBlock>(settings);
  EXPECT_EQ(chain, fromJSON<WorkflowBlock>(settings));
  EXPECT_EQ(toJSON(chain), settings);

  // hostile nesting is a decoding error, not a crash
  for (int depth : {300, 5000}) {
    // The failure is recorded only if the read returns normally, and it does not stop the loop, so
    // the second depth is still tried. An exception of another type would escape and fail the
    // test.
    try {
      fromJSON<WorkflowBlock>(nestedRows(depth));
      ADD_FAILURE() << "read " << depth << " levels";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), Kind::dataCorrupted) << e.what();
    }
  }
  // also through a page and a step
  std::string step = R"({"kind":"page","page":{"blocks":[)" + nestedRows(400) + "]}}";
  // The 400 rows make 801 levels, and the step object, page object and blocks array bring that to
  // 804. The limit must hold for blocks reached through outer records too.
  EXPECT_THROW(fromJSON<WorkflowStep>(step), DecodingError);
}

TEST(WorkflowBlock, CasesDecideEqualityAndValuesAreShared) {
  auto heading = fromJSON<WorkflowBlock>(R"({"kind":"heading","text":"mock"})");
  auto text = fromJSON<WorkflowBlock>(R"({"kind":"text","text":"mock"})");
  // Both blocks hold the same text, so the case alone has to make them unequal and give them
  // different hashes.
  EXPECT_NE(heading, text);
  EXPECT_NE(wire::hashOf(heading), wire::hashOf(text));

  // a copy shares its box; building a new block leaves the copies alone
  WorkflowRow first{{heading, text}};
  WorkflowRow second = first;
  // Replaces the element in the second row instead of changing a shared block in place. The first
  // row must still hold the original heading.
  second.blocks[0] = WorkflowBlock(WorkflowHeading{"changed"});
  EXPECT_EQ(first.blocks[0], heading);
  EXPECT_EQ(toJSON(WorkflowBlock(first)), R"({"kind":"row","blocks":[{"kind":"heading","text":"mock"},{"kind":"text","text":"mock"}]})");
  EXPECT_EQ(toJSON(WorkflowBlock(second)), R"({"kind":"row","blocks":[{"kind":"heading","text":"changed"},{"kind":"text","text":"mock"}]})");

  // blocks built in code write what they hold
  WorkflowSetting setting{"Notify", std::nullopt, WorkflowBlockBox(WorkflowBlock(WorkflowCheckbox{"n", "On", true})), std::nullopt};
  EXPECT_EQ(toJSON(WorkflowBlock(setting)),
            R"({"kind":"setting","title":"Notify","control":{"kind":"checkbox","name":"n","label":"On","checked":true}})");
  EXPECT_EQ(toJSON(WorkflowBlock(WorkflowDivider{})), R"({"kind":"divider"})");
  EXPECT_EQ(toJSON(WorkflowBlock(Unrecognized{fromJSON<JSONValue>(R"({"kind":"x"})")})), R"({"kind":"x"})");

  // equal blocks from different text hash alike
  auto x = fromJSON<WorkflowBlock>(R"({"kind":"section","blocks":[{"kind":"weird","a":1,"b":2}]})");
  // Members are reordered in the known section and in the unknown block inside it, so equality and
  // hashing must ignore text order at both depths.
  auto y = fromJSON<WorkflowBlock>(R"({"blocks":[{"b":2,"a":1,"kind":"weird"}],"kind":"section"})");
  EXPECT_EQ(x, y);
  EXPECT_EQ(wire::hashOf(x), wire::hashOf(y));
}

TEST(WorkflowBlock, DividerAndEnumerationsOnTheirOwn) {
  // Read by itself, a divider has no members to look for, so it takes whatever JSON value it is
  // given, null included. It writes {} alone; the kind appears when it is wrapped in a block.
  for (const char* any : {"{}", "3", R"("x")", "null", "[1]"}) EXPECT_EQ(fromJSON<WorkflowDivider>(any), WorkflowDivider{}) << any;
  EXPECT_EQ(toJSON(WorkflowDivider{}), "{}");

  // Asks for an unrecognized tone but with a word that is known. The result must equal the known
  // tone and hash like it, so how a value was made does not matter, just its word.
  auto info = WorkflowNoteTone::unrecognized("info");
  EXPECT_EQ(info.rawValue(), "info");
  EXPECT_EQ(info, WorkflowNoteTone::info);
  EXPECT_EQ(std::hash<WorkflowNoteTone>()(info), std::hash<WorkflowNoteTone>()(WorkflowNoteTone(WorkflowNoteTone::info)));
  // A note written without its enclosing block has no kind member.
  EXPECT_EQ(toJSON(WorkflowNote{"t", info}), R"({"text":"t","tone":"info"})");
  EXPECT_FALSE(WorkflowButtonStyle::init("PRIMARY").isKnown());
  // Must be updated whenever a button style is added or removed.
  EXPECT_EQ(WorkflowButtonStyle::known().size(), 3u);
}

}  // namespace
