// Document folder, property, table row and version calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/DocumentFolderCalls.hpp"

namespace quorvane::testing {

namespace {

// Checks the client calls for document folders, their properties and options, table rows and
// versions against a table of expected JSON. Each row pairs a lambda that makes one call on a
// supplied sender with the record that call should produce, and some rows add a canned answer and
// the outcome expected from it. The lambdas take the sender as a parameter, so building the table
// makes no call. The test at the end hands the whole table to runRows, and a new case therefore
// needs just a new row.
const char* const folder =
    R"({"id":9,"revision":3,"workspace_id":2,"parent_id":1,"title":"Books","sort_order":2,"deleted":false,"representation":"table","pinned":false})";

}  // namespace

// The sample ids differ by role, with workspace 2, folder 9, property 3, option 6 and document 4,
// so two ids swapped inside a call would change its record instead of going unnoticed. Many calls
// appear twice, once with an optional argument absent and once with it set. For example,
// createDocumentFolder with std::nullopt expects no parent_id key, while the same call with 1
// expects "parent_id":1. Keep both halves of such a pair when a signature changes.
std::vector<CallRow> documentFolderCallRows() {
  // The type given to row is the result the call should yield, and the strings after the lambda
  // are the expected record, the answer to feed back and the expected outcome, in that order. An
  // answer that starts with "error " stands for a failure: the notFound body of the delete row
  // becomes "error ServerError notFound: No such folder." An answer of the wrong shape ends as a
  // TransportError marked mayHaveRun instead. In the first row, std::string("[") is needed because
  // two plain C strings can't be joined with +. The vector copies its rows from the initializer
  // list, so CallRow must stay copyable.
  return {
      row<list<DocumentFolder>>([](auto& s) { return listDocumentFolders(s, 2); },
                                R"({"type":"listDocumentFolders","args":{"workspace_id":2}})",
                                std::string("[") + folder + "]"),
      row<DocumentFolder>([](auto& s) { return createDocumentFolder(s, 2, "Books", std::nullopt); },
                          R"({"type":"createDocumentFolder","args":{"workspace_id":2,"title":"Books"}})", folder),
      row<DocumentFolder>([](auto& s) { return createDocumentFolder(s, 2, "Books", 1); },
                          R"({"type":"createDocumentFolder","args":{"workspace_id":2,"title":"Books","parent_id":1}})"),
      row<DocumentFolder>([](auto& s) { return renameDocumentFolder(s, 2, 9, "Reading"); },
                          R"({"type":"renameDocumentFolder","args":{"workspace_id":2,"folder_id":9,"title":"Reading"}})"),
      row<list<DocumentFolder>>([](auto& s) { return moveDocumentFolder(s, 2, 9, std::nullopt, std::nullopt); },
                                R"({"type":"moveDocumentFolder","args":{"workspace_id":2,"folder_id":9}})"),
      row<list<DocumentFolder>>([](auto& s) { return moveDocumentFolder(s, 2, 9, 1, 5); },
                                R"({"type":"moveDocumentFolder","args":{"workspace_id":2,"folder_id":9,"parent_id":1,"before_id":5}})"),
      // The moved folder alone is not the list this call answers.
      row<list<DocumentFolder>>([](auto& s) { return moveDocumentFolder(s, 2, 9, std::nullopt, 5); },
                                R"({"type":"moveDocumentFolder","args":{"workspace_id":2,"folder_id":9,"before_id":5}})",
                                folder, "error TransportError mayHaveRun: The answer couldn’t be read."),
      row<DocumentFolder>(
          [](auto& s) { return setDocumentFolderRepresentation(s, 2, 9, DocumentFolderRepresentation::init("board")); },
          R"({"type":"setDocumentFolderRepresentation","args":{"workspace_id":2,"folder_id":9,"representation":"board"}})"),
      row<DocumentFolder>([](auto& s) { return setDocumentFolderPinned(s, 2, 9, true); },
                          R"({"type":"setDocumentFolderPinned","args":{"workspace_id":2,"folder_id":9,"pinned":true}})"),
      row<DocumentFolder>([](auto& s) { return deleteDocumentFolder(s, 2, 9); },
                          R"({"type":"deleteDocumentFolder","args":{"workspace_id":2,"folder_id":9}})",
                          "error " R"({"code":"notFound","message":"No such folder."})",
                          "error ServerError notFound: No such folder."),

      row<list<DocumentFolderProperty>>([](auto& s) { return listDocumentFolderProperties(s, 2, 9); },
                                        R"({"type":"listDocumentFolderProperties","args":{"workspace_id":2,"folder_id":9}})"),
      row<DocumentFolderProperty>(
          [](auto& s) { return createDocumentFolderProperty(s, 2, 9, "Pages", PropertyDataType::integer, std::nullopt, {}); },
          R"({"type":"createDocumentFolderProperty","args":{"workspace_id":2,"folder_id":9,"name":"Pages","data_type":"integer","options":[]}})"),
      row<DocumentFolderProperty>(
          [](auto& s) {
            // Covers the call with everything filled in, where the row before it passes no formula
            // and no options. There the formula key is left out but options is still sent as [],
            // so an absent value and an empty list are written differently. Here formula sits
            // between data_type and options, and the second option, parsed without a color, goes
            // out as {"name":"Unread"} with no color key. The two raw strings of the expected
            // record are adjacent literals that the compiler joins, so no comma may come between
            // them.
            return createDocumentFolderProperty(s, 2, 9, "State", PropertyDataType::choice,
                                                fromJSON<FormulaDefinition>(R"({"source":"1","update_mode":"continuously"})"),
                                                {fromJSON<NewPropertyOption>(R"({"name":"Read","color":"green"})"),
                                                 fromJSON<NewPropertyOption>(R"({"name":"Unread"})")});
          },
          R"({"type":"createDocumentFolderProperty","args":{"workspace_id":2,"folder_id":9,"name":"State","data_type":"choice",)"
          R"("formula":{"source":"1","update_mode":"continuously"},"options":[{"name":"Read","color":"green"},{"name":"Unread"}]}})"),
      row<DocumentFolderProperty>([](auto& s) { return renameDocumentFolderProperty(s, 2, 9, 3, "Length"); },
                                  R"({"type":"renameDocumentFolderProperty","args":{"workspace_id":2,"folder_id":9,"property_id":3,"name":"Length"}})"),
      row<DocumentFolderProperty>(
          [](auto& s) { return setDocumentFolderPropertyType(s, 2, 9, 3, PropertyDataType::init("rating")); },
          R"({"type":"setDocumentFolderPropertyType","args":{"workspace_id":2,"folder_id":9,"property_id":3,"data_type":"rating"}})"),
      row<DocumentFolderProperty>([](auto& s) { return setDocumentFolderPropertyFormula(s, 2, 9, 3, std::nullopt); },
                                  R"({"type":"setDocumentFolderPropertyFormula","args":{"workspace_id":2,"folder_id":9,"property_id":3}})"),
      row<DocumentFolderProperty>(
          [](auto& s) {
            // Forms a pair with the row above, which passes std::nullopt and expects a record that
            // ends after property_id, with no formula key and no null. Given a formula, the call
            // nests it whole as an object. Its source, pages*2, is expected back as the same text,
            // neither evaluated nor rewritten, next to its update_mode.
            return setDocumentFolderPropertyFormula(s, 2, 9, 3,
                                                    fromJSON<FormulaDefinition>(R"({"source":"pages*2","update_mode":"whenChanged"})"));
          },
          R"({"type":"setDocumentFolderPropertyFormula","args":{"workspace_id":2,"folder_id":9,"property_id":3,"formula":{"source":"pages*2","update_mode":"whenChanged"}}})"),
      row<list<DocumentFolderProperty>>([](auto& s) { return moveDocumentFolderProperty(s, 2, 9, 3, std::nullopt); },
                                        R"({"type":"moveDocumentFolderProperty","args":{"workspace_id":2,"folder_id":9,"property_id":3}})"),
      row<list<DocumentFolderProperty>>([](auto& s) { return moveDocumentFolderProperty(s, 2, 9, 3, 1); },
                                        R"({"type":"moveDocumentFolderProperty","args":{"workspace_id":2,"folder_id":9,"property_id":3,"before_id":1}})",
                                        "[]"),
      row<DocumentFolderProperty>([](auto& s) { return deleteDocumentFolderProperty(s, 2, 9, 3); },
                                  R"({"type":"deleteDocumentFolderProperty","args":{"workspace_id":2,"folder_id":9,"property_id":3}})"),

      row<DocumentFolderProperty>([](auto& s) { return createPropertyOption(s, 2, 9, 3, "Later", std::nullopt); },
                                  R"({"type":"createPropertyOption","args":{"workspace_id":2,"folder_id":9,"property_id":3,"name":"Later"}})"),
      row<DocumentFolderProperty>([](auto& s) { return createPropertyOption(s, 2, 9, 3, "Later", PaletteColor::init("mauve")); },
                                  R"({"type":"createPropertyOption","args":{"workspace_id":2,"folder_id":9,"property_id":3,"name":"Later","color":"mauve"}})"),
      row<DocumentFolderProperty>([](auto& s) { return renamePropertyOption(s, 2, 9, 3, 6, "Soon"); },
                                  R"({"type":"renamePropertyOption","args":{"workspace_id":2,"folder_id":9,"property_id":3,"option_id":6,"name":"Soon"}})"),
      row<DocumentFolderProperty>([](auto& s) { return setPropertyOptionColor(s, 2, 9, 3, 6, std::nullopt); },
                                  R"({"type":"setPropertyOptionColor","args":{"workspace_id":2,"folder_id":9,"property_id":3,"option_id":6}})"),
      row<DocumentFolderProperty>([](auto& s) { return setPropertyOptionColor(s, 2, 9, 3, 6, PaletteColor::init("red")); },
                                  R"({"type":"setPropertyOptionColor","args":{"workspace_id":2,"folder_id":9,"property_id":3,"option_id":6,"color":"red"}})"),
      row<DocumentFolderProperty>([](auto& s) { return movePropertyOption(s, 2, 9, 3, 6, std::nullopt); },
                                  R"({"type":"movePropertyOption","args":{"workspace_id":2,"folder_id":9,"property_id":3,"option_id":6}})"),
      row<DocumentFolderProperty>([](auto& s) { return movePropertyOption(s, 2, 9, 3, 6, 2); },
                                  R"({"type":"movePropertyOption","args":{"workspace_id":2,"folder_id":9,"property_id":3,"option_id":6,"before_id":2}})"),
      row<DocumentFolderProperty>([](auto& s) { return deletePropertyOption(s, 2, 9, 3, 6); },
                                  R"({"type":"deletePropertyOption","args":{"workspace_id":2,"folder_id":9,"property_id":3,"option_id":6}})"),

      row<list<TableRow>>([](auto& s) { return listTableRows(s, 2, 9, {}, std::nullopt); },
                          R"({"type":"listTableRows","args":{"workspace_id":2,"folder_id":9,"filters":[]}})",
                          R"([{"document_id":4,"folder_id":9,"title":"Dune","cells":[{"property_id":3,"value":{"type":"integer","value":412}}]}])"),
      row<list<TableRow>>(
          [](auto& s) {
            // The inner braces make a list of one filter, property 3 greater than 100, and the
            // last argument sorts by title in descending order. Filters and sort follow different
            // rules when there is nothing to send: the previous listTableRows row passes {} and
            // std::nullopt and expects "filters":[] but no sort key. A column's fields depend on
            // its kind, so the property column carries a property_id and the title column has
            // none. The typed value {"type":"integer","value":100} must keep its type tag on the
            // way out.
            return listTableRows(
                s, 2, 9,
                {fromJSON<TableFilter>(
                    R"({"column":{"kind":"property","property_id":3},"condition":{"kind":"greaterThan","value":{"type":"integer","value":100}}})")},
                fromJSON<TableSort>(R"({"column":{"kind":"title"},"descending":true})"));
          },
          R"({"type":"listTableRows","args":{"workspace_id":2,"folder_id":9,"filters":[{"column":{"kind":"property","property_id":3},)"
          R"("condition":{"kind":"greaterThan","value":{"type":"integer","value":100}}}],"sort":{"column":{"kind":"title"},"descending":true}}})"),
      row<TableRow>([](auto& s) { return getTableRow(s, 2, 9, 4); },
                    R"({"type":"getTableRow","args":{"workspace_id":2,"folder_id":9,"document_id":4}})"),
      row<TableRow>([](auto& s) { return setDocumentValue(s, 2, 9, 4, 3, std::nullopt); },
                    R"({"type":"setDocumentValue","args":{"workspace_id":2,"folder_id":9,"document_id":4,"property_id":3}})"),
      row<TableRow>(
          [](auto& s) { return setDocumentValue(s, 2, 9, 4, 3, fromJSON<PropertyValue>(R"({"type":"checkbox","value":true})")); },
          R"({"type":"setDocumentValue","args":{"workspace_id":2,"folder_id":9,"document_id":4,"property_id":3,"value":{"type":"checkbox","value":true}}})"),

      row<list<VersionSummary>>(
          [](auto& s) { return listVersions(s, 2, fromJSON<VersionTarget>(R"({"kind":"document","document_id":4})")); },
          R"({"type":"listVersions","args":{"workspace_id":2,"item":{"kind":"document","document_id":4}}})"),
      row<Version>([](auto& s) { return getVersion(s, 2, 30); },
                   R"({"type":"getVersion","args":{"workspace_id":2,"version_id":30}})"),
      row<RestoredItem>([](auto& s) { return restoreVersion(s, 2, 30); },
                        R"({"type":"restoreVersion","args":{"workspace_id":2,"version_id":30}})"),
      // A kind of restored item this client does not know is kept whole.
      row<RestoredItem>([](auto& s) { return restoreVersion(s, 2, 31); },
                        R"({"type":"restoreVersion","args":{"workspace_id":2,"version_id":31}})",
                        R"({"kind":"diagram","diagram":{"id":1}})"),
      row<list<DeletedItem>>([](auto& s) { return listDeletedItems(s, 2); },
                             R"({"type":"listDeletedItems","args":{"workspace_id":2}})"),
  };
}

// Runs the table as one test, so the rows share a single test name and a failing call has to be
// found by its row. The JSON samples inside the lambdas are parsed when a lambda is invoked, not
// while the table is being built.
TEST(DocumentFolderCalls, SendTheirRecordsAndReadTheirResults) { runRows(documentFolderCallRows()); }

}  // namespace quorvane::testing
