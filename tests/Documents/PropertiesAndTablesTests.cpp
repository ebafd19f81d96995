/*
 * Checks how folder properties, table rows, columns, conditions and the requests around them read
 * from and write to JSON. A property is the unusual record: its data type and options lie beside
 * its own members in one object, so an unknown type keeps that whole object, and writing has to
 * merge the kept copy with the property's current fields without doubling a key. Those tests read
 * a property, write it, and read the output again. The table tests go from a cell and its value up
 * to a row, and from columns and conditions to a listing request.
 */
#include <gtest/gtest.h>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Documents/FolderProperties.hpp"
#include "QuorvaneKit/Documents/Tables.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using Kind = DecodingError::Kind;

namespace {

// A fragment without braces, so that a test can append further members. Later checks compare
// against these values, such as the id 4 and the name "Stage".
const std::string own = R"("id":4,"folder_id":2,"name":"Stage","sort_order":1)";
// A property object: the own members above, then `rest`, which closes the object.
std::string property(const std::string& rest) { return "{" + own + rest; }

TEST(FolderProperties, DataTypesStandInThePropertysObject) {
  // data_type and options have no enclosing key of their own in the text, yet they decode into the
  // separate propertyType value.
  auto choice = golden<DocumentFolderProperty>(property(
      R"(,"formula":{"source":"a+b","update_mode":"whenChanged","error":"no b"},"data_type":"choice","options":[)"
      R"({"id":1,"property_id":4,"name":"Open","color":"green","sort_order":0},)"
      R"({"id":2,"property_id":4,"name":"Done","sort_order":1}]})"));
  ASSERT_EQ(choice.propertyType.kind(), PropertyType::Case::choice);
  const auto& options = choice.propertyType.as<PropertyType::Choice>()->options;
  // The lines below index elements 0 and 1, so the test has to stop here if the list is shorter.
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].color, PaletteColor::green);
  EXPECT_FALSE(options[1].color.has_value());

  // These six types have no options. Together with choice above they make seven, the count that
  // PropertyDataType::known() is held to further down.
  for (const char* word : {"text", "integer", "decimal", "currency", "checkbox", "date"}) {
    auto p = golden<DocumentFolderProperty>(property(std::string(R"(,"data_type":")") + word + "\"}"));
    EXPECT_NE(p.propertyType.kind(), PropertyType::Case::unrecognized) << word;
  }
  // A choice without options still writes the key with an empty list; the failure rows show that
  // leaving the key out is an error.
  golden<DocumentFolderProperty>(property(R"(,"data_type":"choice","options":[]})"));

  // an "options" member beside a type without options is dropped
  writesAs<DocumentFolderProperty>(property(R"(,"data_type":"date","options":[{"id":1}]})"),
                                   property(R"(,"data_type":"date"})"));
  // a null formula is no formula
  writesAs<DocumentFolderProperty>(property(R"(,"formula":null,"data_type":"text"})"), property(R"(,"data_type":"text"})"));

  // unknown update modes and colours are kept
  auto odd = golden<DocumentFolderProperty>(property(
      R"(,"formula":{"source":"x","update_mode":"hourly"},"data_type":"choice","options":[)"
      R"({"id":1,"property_id":4,"name":"O","color":"mauve","sort_order":0}]})"));
  EXPECT_FALSE(odd.formula->updateMode.isKnown());
  EXPECT_FALSE(odd.formula->error.has_value());

  // two properties that differ only in their formula's error differ
  auto fixed = choice;
  // The error "no b" is cleared in the copy alone. All else stays equal, so the inequality below
  // can come from this one field.
  fixed.formula->error.reset();
  EXPECT_NE(fixed, choice);
}

TEST(FolderProperties, UnknownTypesKeepTheWholeObject) {
  // Four ways to have no known type: an unfamiliar word, a wrong capital, a null, and no data_type
  // at all. The last row merely closes the object after the own members.
  for (const std::string& json : {
           property(R"(,"data_type":"relation","target":{"folder":9},"formula":{"source":"x","update_mode":"continuously"}})"),
           property(R"(,"data_type":"Text"})"),
           property(R"(,"data_type":null})"),
           property("}")}) {
    auto p = fromJSON<DocumentFolderProperty>(json);
    EXPECT_EQ(p.propertyType.kind(), PropertyType::Case::unrecognized) << json;
    // An unknown type does not stop the own members from being read into their fields.
    EXPECT_EQ(p.id, 4);
    EXPECT_EQ(p.name, "Stage");
    // an unchanged property goes out as it came in, each member once
    std::string out = toJSON(p);
    // Both texts are parsed before they are compared, so layout does not count, only the members
    // and their values.
    EXPECT_EQ(fromJSON<JSONValue>(out), fromJSON<JSONValue>(json)) << out;
    // The raw text is counted because parsing can hide a doubled key. The bound is at most one,
    // not exactly one, since some of the inputs have no data_type or formula.
    for (const char* key : {"id", "folder_id", "name", "sort_order", "data_type", "formula"}) {
      EXPECT_LE(countKey(out, key), 1) << key << " in " << out;
    }
    // Reading the output gives an equal property, so the kept object has to survive the write and
    // not just the fields.
    EXPECT_EQ(fromJSON<DocumentFolderProperty>(out), p);
  }

  // a changed property writes its current own members; the kept value adds
  // only what the property does not hold itself
  const std::string kept =
      property(R"(,"data_type":"relation","target":9,"formula":{"source":"x","update_mode":"continuously"}})");
  auto p = fromJSON<DocumentFolderProperty>(kept);
  p.name = "Phase";
  p.sortOrder = 7;
  // The kept object still holds a formula. Clearing the field must win over it, or a removed
  // formula would come back on the next write.
  p.formula.reset();
  // name and sort_order come from the changed fields, while data_type and target come from the
  // kept object. The formula is in neither place that counts: the field is empty, and the kept one
  // is passed over.
  EXPECT_EQ(toJSON(p), R"({"id":4,"folder_id":2,"name":"Phase","sort_order":7,"data_type":"relation","target":9})");
  // the type on its own writes back the whole object it kept
  EXPECT_EQ(fromJSON<JSONValue>(toJSON(p.propertyType)), fromJSON<JSONValue>(kept));
}

// Equality after a write is harder for these inputs, because their text changes on the way out
// while the property must not.
TEST(FolderProperties, AKeptPropertyReadsBackEqualAfterOneWrite) {
  // Own members that the property writes otherwise than they came (an
  // explicit null is no formula, and is not written) are kept as written.
  for (const std::string& json : {
           property(R"(,"formula":null})"),
           property(R"(,"formula":null,"data_type":"relation","target":9})"),
           property(R"(,"data_type":"relation","formula":{"source":"x","update_mode":"hourly","error":null}})"),
       }) {
    auto p = fromJSON<DocumentFolderProperty>(json);
    ASSERT_EQ(p.propertyType.kind(), PropertyType::Case::unrecognized) << json;
    std::string out = toJSON(p);
    // With "formula":null in the input the key is gone from out, so the value read from the
    // shorter text has to equal the one read from the longer.
    EXPECT_EQ(fromJSON<DocumentFolderProperty>(out), p) << json << " wrote " << out;
    // A second write changes nothing more: the text has settled after the first.
    EXPECT_EQ(toJSON(fromJSON<DocumentFolderProperty>(out)), out);
    // A null formula gives a count of 0, a real one gives 1. In the third row the null belongs to
    // "error", so the search does not match and 1 is expected.
    EXPECT_EQ(countKey(out, "formula"), json.find("\"formula\":null") == std::string::npos ? 1 : 0) << out;
  }
}

TEST(FolderProperties, Failures) {
  // Missing and null options are told apart: the first is keyNotFound, the second valueNotFound. A
  // null data_type, in contrast, is no failure but an unknown type, as the tests above show.
  expectFailures<DocumentFolderProperty>({
      {property(R"(,"data_type":3})"), Kind::typeMismatch, "data_type"},
      {property(R"(,"data_type":"choice"})"), Kind::keyNotFound, "options"},
      {property(R"(,"data_type":"choice","options":null})"), Kind::valueNotFound, "options"},
      {property(R"(,"data_type":"choice","options":[{"id":1,"property_id":4,"name":"O"}]})"), Kind::keyNotFound,
       "options[0].sort_order"},
      {property(R"(,"data_type":"choice","options":[{"id":1,"property_id":4,"name":"O","color":1,"sort_order":0}]})"),
       Kind::typeMismatch, "options[0].color"},
      {property(R"(,"formula":{"source":"x"},"data_type":"text"})"), Kind::keyNotFound, "formula.update_mode"},
      {property(R"(,"formula":"x","data_type":"text"})"), Kind::typeMismatch, "formula"},
      // own members are required even when the type is unknown
      {R"({"id":4,"folder_id":2,"name":"Stage","data_type":"relation"})", Kind::keyNotFound, "sort_order"},
  });
}

TEST(FolderProperties, Requests) {
  // The create request writes "options":[] even for a date, unlike the property record, which
  // drops options beside such a type. The unset formula is left out.
  EXPECT_EQ(toJSON(CreateDocumentFolderPropertyRequest{.workspaceID = 1,
                                                       .folderID = 2,
                                                       .name = "Due",
                                                       .dataType = PropertyDataType::date,
                                                       .formula = std::nullopt,
                                                       .options = {}}),
            R"({"workspace_id":1,"folder_id":2,"name":"Due","data_type":"date","options":[]})");
  // Options in a create request have no id, property_id or sort_order, unlike the options of a
  // property that was read.
  golden<CreateDocumentFolderPropertyRequest>(
      R"({"workspace_id":1,"folder_id":2,"name":"Stage","data_type":"choice",)"
      R"("formula":{"source":"x","update_mode":"continuously"},"options":[{"name":"Open"},{"name":"Done","color":"blue"}]})");
  // An empty beforeID leaves its key out of the request; no null is written in its place.
  EXPECT_EQ(toJSON(MoveDocumentFolderPropertyRequest{.workspaceID = 1, .folderID = 2, .propertyID = 3, .beforeID = {}}),
            R"({"workspace_id":1,"folder_id":2,"property_id":3})");
  // An empty formula is likewise left out, so this text holds nothing but the three identifiers.
  EXPECT_EQ(toJSON(SetDocumentFolderPropertyFormulaRequest{.workspaceID = 1, .folderID = 2, .propertyID = 3, .formula = {}}),
            R"({"workspace_id":1,"folder_id":2,"property_id":3})");
  // "rating" is not among the types read above, yet the request carries it on unchanged.
  golden<SetDocumentFolderPropertyTypeRequest>(R"({"workspace_id":1,"folder_id":2,"property_id":3,"data_type":"rating"})");
  golden<RenameDocumentFolderPropertyRequest>(R"({"workspace_id":1,"folder_id":2,"property_id":3,"name":"n"})");

  EXPECT_EQ(toJSON(NewPropertyOption{.name = "Open", .color = {}}), R"({"name":"Open"})");
  EXPECT_EQ(toJSON(SetPropertyOptionColorRequest{.workspaceID = 1, .folderID = 2, .propertyID = 3, .optionID = 4, .color = {}}),
            R"({"workspace_id":1,"folder_id":2,"property_id":3,"option_id":4})");
  EXPECT_EQ(toJSON(MovePropertyOptionRequest{.workspaceID = 1, .folderID = 2, .propertyID = 3, .optionID = 4, .beforeID = {}}),
            R"({"workspace_id":1,"folder_id":2,"property_id":3,"option_id":4})");
  golden<CreatePropertyOptionRequest>(R"({"workspace_id":1,"folder_id":2,"property_id":3,"name":"n","color":"pink"})");
  golden<RenamePropertyOptionRequest>(R"({"workspace_id":1,"folder_id":2,"property_id":3,"option_id":4,"name":"n"})");
  golden<DeletePropertyOptionRequest>(R"({"workspace_id":1,"folder_id":2,"property_id":3,"option_id":4})");

  std::vector<std::string> words;
  for (const auto& m : FormulaUpdateMode::known()) words.emplace_back(m.rawValue());
  // This fixes both the words and their order, so adding or moving an update mode has to be
  // matched here.
  EXPECT_EQ(words, (std::vector<std::string>{"whenChanged", "continuously"}));
  EXPECT_EQ(PropertyDataType::known().size(), 7u);
}

// This has to stand before rowJSON, which is built from it: namespace-scope variables of one file
// are initialised from top to bottom.
const std::string cellJSON = R"({"property_id":1,"value":{"type":"text","value":"mock"}})";
const std::string rowJSON = R"({"document_id":1,"folder_id":1,"title":"mock","cells":[)" + cellJSON + "]}";

TEST(Tables, CellsAndRows) {
  auto cell = golden<DocumentCell>(cellJSON);
  EXPECT_EQ(cell.value.as<PropertyValue::Text>()->value, "mock");
  auto row = golden<TableRow>(rowJSON);
  ASSERT_EQ(row.cells.size(), 1u);
  golden<TableRow>(R"({"document_id":1,"folder_id":1,"title":"mock","cells":[]})");

  // a decimal written as a whole number is still a decimal
  auto d = fromJSON<DocumentCell>(R"({"property_id":2,"value":{"type":"decimal","value":5}})");
  // The 5 has no decimal point, so the case is taken from the "type" word and not from how the
  // number looks.
  ASSERT_EQ(d.value.kind(), PropertyValue::Case::decimal);
  EXPECT_EQ(d.value.as<PropertyValue::Decimal>()->value, 5.0);
  // values of unknown types ride along untouched
  keeps<DocumentCell>(R"({"property_id":2,"value":{"type":"rating","value":4,"max":5}})");

  auto swapped = fromJSON<TableRow>(
      R"({"document_id":1,"folder_id":1,"title":"mock","cells":[{"property_id":1,"value":{"type":"integer","value":1}},)"
      R"({"property_id":2,"value":{"type":"checkbox","value":false}}]})");
  auto reordered = swapped;
  // The same two cells in the other order make a different row: cell order is part of a row's
  // value.
  std::swap(reordered.cells[0], reordered.cells[1]);
  EXPECT_NE(swapped, reordered);

  // "value" occurs twice in the last path because a cell's value is itself an object, with a type
  // and a value of its own.
  expectFailures<TableRow>({
      {R"({"document_id":1,"folder_id":1,"title":"mock"})", Kind::keyNotFound, "cells"},
      {R"({"document_id":1,"folder_id":1,"title":"mock","cells":[{"property_id":1}]})", Kind::keyNotFound, "cells[0].value"},
      {R"({"document_id":1,"folder_id":1,"title":"mock","cells":[{"property_id":1,"value":{"type":"integer"}}]})",
       Kind::keyNotFound, "cells[0].value.value"},
  });
}

TEST(Tables, Columns) {
  // A title column has no property, so a stray property_id is dropped and not kept, the kind being
  // known.
  writesAs<TableColumn>(R"({"kind":"title","property_id":3})", R"({"kind":"title"})");
  auto p = golden<TableColumn>(R"({"kind":"property","property_id":3})");
  EXPECT_EQ(p.as<TableColumn::Property>()->propertyID, 3);
  // A property_id alone does not make a property column; without a kind the object is kept as
  // unrecognized.
  EXPECT_EQ(keeps<TableColumn>(R"({"property_id":3})").kind(), TableColumn::Case::unrecognized);
  EXPECT_EQ(keeps<TableColumn>(R"({"kind":"created","format":"day"})").kind(), TableColumn::Case::unrecognized);
  // The last row is a bare string instead of an object, so the mismatch lies at the root and there
  // is no key to name.
  expectFailures<TableColumn>({
      {R"({"kind":"property"})", Kind::keyNotFound, "property_id"},
      {R"({"kind":"property","property_id":"3"})", Kind::typeMismatch, "property_id"},
      {R"({"kind":2})", Kind::typeMismatch, "kind"},
      {R"("title")", Kind::typeMismatch, ""},
  });
}

TEST(Tables, ListingRequests) {
  // An empty filter list is written as [], while an unset sort is left out. Reading agrees: a
  // request without filters fails below, one without sort does not.
  EXPECT_EQ(toJSON(ListTableRowsRequest{.workspaceID = 1, .folderID = 2, .filters = {}, .sort = std::nullopt}),
            R"({"workspace_id":1,"folder_id":2,"filters":[]})");
  writesAs<ListTableRowsRequest>(R"({"workspace_id":1,"folder_id":2,"filters":[],"sort":null})",
                                 R"({"workspace_id":1,"folder_id":2,"filters":[]})");
  // The two filters show both kinds of operand: greaterOrEqual compares with a typed value,
  // notContains with plain text.
  golden<ListTableRowsRequest>(
      R"({"workspace_id":1,"folder_id":2,"filters":[)"
      R"({"column":{"kind":"property","property_id":3},"condition":{"kind":"greaterOrEqual","value":{"type":"currency","value":9.5}}},)"
      R"({"column":{"kind":"title"},"condition":{"kind":"notContains","text":"draft"}}],)"
      R"("sort":{"column":{"kind":"title"},"descending":true}})");
  golden<GetTableRowRequest>(R"({"workspace_id":1,"folder_id":2,"document_id":3})");
  // descending has no default, so a sort that names just its column is an error. The last path
  // runs through the list index into the nested condition.
  expectFailures<ListTableRowsRequest>({
      {R"({"workspace_id":1,"folder_id":2})", Kind::keyNotFound, "filters"},
      {R"({"workspace_id":1,"folder_id":2,"filters":[],"sort":{"column":{"kind":"title"}}})", Kind::keyNotFound,
       "sort.descending"},
      {R"({"workspace_id":1,"folder_id":2,"filters":[{"column":{"kind":"title"},"condition":{"kind":"contains"}}]})",
       Kind::keyNotFound, "filters[0].condition.text"},
  });
}

TEST(TableConditions, EveryWord) {
  // Ten conditions in three shapes: two without an operand, two with a text, and six with a typed
  // value.
  const std::pair<std::string, TableCondition::Case> forms[] = {
      {R"({"kind":"isEmpty"})", TableCondition::Case::isEmpty},
      {R"({"kind":"isNotEmpty"})", TableCondition::Case::isNotEmpty},
      {R"({"kind":"equals","value":{"type":"choice","value":2}})", TableCondition::Case::equals},
      {R"({"kind":"notEquals","value":{"type":"choice","value":2}})", TableCondition::Case::notEquals},
      {R"({"kind":"contains","text":"a"})", TableCondition::Case::contains},
      {R"({"kind":"notContains","text":"a"})", TableCondition::Case::notContains},
      {R"({"kind":"greaterThan","value":{"type":"date","value":"2024-01-01"}})", TableCondition::Case::greaterThan},
      {R"({"kind":"greaterOrEqual","value":{"type":"integer","value":3}})", TableCondition::Case::greaterOrEqual},
      {R"({"kind":"lessThan","value":{"type":"decimal","value":0.5}})", TableCondition::Case::lessThan},
      {R"({"kind":"lessOrEqual","value":{"type":"currency","value":10.25}})", TableCondition::Case::lessOrEqual},
  };
  for (const auto& [json, kase] : forms) EXPECT_EQ(golden<TableCondition>(json).kind(), kase) << json;

  // A condition without an operand drops a stray text, just as a title column drops a property_id.
  writesAs<TableCondition>(R"({"kind":"isNotEmpty","text":"x"})", R"({"kind":"isNotEmpty"})");
  // "Equals" with a capital is no known kind, so its empty value object is kept. Under "equals"
  // the same object would lack its members and fail.
  for (const char* j : {R"({"kind":"between","low":1,"high":2})", R"({"text":"a"})", R"({"kind":"Equals","value":{}})"}) {
    EXPECT_EQ(keeps<TableCondition>(j).kind(), TableCondition::Case::unrecognized) << j;
  }

  // the same operand under two different tests is two different conditions
  PropertyValue two = PropertyValue::Choice{2};
  // Both sides are wrapped in TableCondition so that one type is compared with itself; the operand
  // is equal, so the case must make the difference.
  EXPECT_NE(TableCondition(TableCondition::Equals{two}), TableCondition(TableCondition::NotEquals{two}));

  // An operand must be a typed object: the bare 3 fails at value, while an object with a type but
  // no value fails one level deeper, at value.value.
  expectFailures<TableCondition>({
      {R"({"kind":"contains"})", Kind::keyNotFound, "text"},
      {R"({"kind":"contains","text":3})", Kind::typeMismatch, "text"},
      {R"({"kind":"greaterThan","value":3})", Kind::typeMismatch, "value"},
      {R"({"kind":"equals","value":{"type":"text"}})", Kind::keyNotFound, "value.value"},
      {R"({"kind":1})", Kind::typeMismatch, "kind"},
  });
}

}  // namespace
