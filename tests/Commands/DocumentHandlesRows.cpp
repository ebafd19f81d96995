// Written by tools/catalogue from handles.table. Do not edit.

// Every method of the handles of DocumentHandles, through the recording sender: the header it
// sends (held identifiers 2, 5 and 9, outermost first; its own arguments 101, "a2", ...
// by position) and the result it gives.

#include "HandleRows.hpp"
#include "QuorvaneKit/Commands/DocumentHandles.hpp"

namespace quorvane::testing {

std::vector<CallRow> documentHandlesRows() {
  return {
      // DocumentHandle.
      row<QuorvaneDocument>([](RecordingSender& s) { return workspace(s, 2).document(5).get(); },
                            R"({"type":"getDocument","args":{"workspace_id":2,"document_id":5}})"),
      row<QuorvaneDocument>([](RecordingSender& s) { return workspace(s, 2).document(5).edit("a1"); },
                            R"({"type":"editDocument","args":{"workspace_id":2,"document_id":5,"contents":"a1"}})"),
      row<DocumentFile>([](RecordingSender& s) { return workspace(s, 2).document(5).getFile(); },
                        R"({"type":"getDocumentFile","args":{"workspace_id":2,"document_id":5}})"),
      row<QuorvaneDocument>([](RecordingSender& s) { return workspace(s, 2).document(5).patch(sample<std::vector<DocumentEdit>>(), 102); },
                            std::string(R"({"type":"patchDocument","args":{"workspace_id":2,"document_id":5,"edits":)") + toJSON(sample<std::vector<DocumentEdit>>()) + R"(,"revision":102}})"),
      row<QuorvaneDocument>([](RecordingSender& s) { return workspace(s, 2).document(5).rename("a1"); },
                            R"({"type":"renameDocument","args":{"workspace_id":2,"document_id":5,"title":"a1"}})"),
      row<QuorvaneDocument>([](RecordingSender& s) { return workspace(s, 2).document(5).setPinned(true); },
                            R"({"type":"setDocumentPinned","args":{"workspace_id":2,"document_id":5,"pinned":true}})"),
      row<QuorvaneDocument>([](RecordingSender& s) { return workspace(s, 2).document(5).setLocked(true); },
                            R"({"type":"setDocumentLocked","args":{"workspace_id":2,"document_id":5,"locked":true}})"),
      row<QuorvaneDocument>([](RecordingSender& s) { return workspace(s, 2).document(5).setDate("a1"); },
                            R"({"type":"setDocumentDate","args":{"workspace_id":2,"document_id":5,"date":"a1"}})"),
      row<QuorvaneDocument>([](RecordingSender& s) { return workspace(s, 2).document(5).delete_(); },
                            R"({"type":"deleteDocument","args":{"workspace_id":2,"document_id":5}})"),
      row<QuorvaneDocument>([](RecordingSender& s) { return workspace(s, 2).document(5).move(101); },
                            R"({"type":"moveDocument","args":{"workspace_id":2,"document_id":5,"folder_id":101}})"),
      // DocumentFolderHandle.
      row<DocumentFolder>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).rename("a1"); },
                          R"({"type":"renameDocumentFolder","args":{"workspace_id":2,"folder_id":5,"title":"a1"}})"),
      row<std::vector<DocumentFolder>>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).move(101, 102); },
                                       R"({"type":"moveDocumentFolder","args":{"workspace_id":2,"folder_id":5,"parent_id":101,"before_id":102}})"),
      row<DocumentFolder>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).setRepresentation(sample<DocumentFolderRepresentation>()); },
                          std::string(R"({"type":"setDocumentFolderRepresentation","args":{"workspace_id":2,"folder_id":5,"representation":)") + toJSON(sample<DocumentFolderRepresentation>()) + R"(}})"),
      row<DocumentFolder>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).setPinned(true); },
                          R"({"type":"setDocumentFolderPinned","args":{"workspace_id":2,"folder_id":5,"pinned":true}})"),
      row<DocumentFolder>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).delete_(); },
                          R"({"type":"deleteDocumentFolder","args":{"workspace_id":2,"folder_id":5}})"),
      row<std::vector<DocumentFolderProperty>>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).listProperties(); },
                                               R"({"type":"listDocumentFolderProperties","args":{"workspace_id":2,"folder_id":5}})"),
      row<DocumentFolderProperty>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).createProperty("a1", sample<PropertyDataType>(), sample<FormulaDefinition>(), sample<std::vector<NewPropertyOption>>()); },
                                  std::string(R"({"type":"createDocumentFolderProperty","args":{"workspace_id":2,"folder_id":5,"name":"a1","data_type":)") + toJSON(sample<PropertyDataType>()) + R"(,"formula":)" + toJSON(sample<FormulaDefinition>()) + R"(,"options":)" + toJSON(sample<std::vector<NewPropertyOption>>()) + R"(}})"),
      row<std::vector<TableRow>>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).listRows(sample<std::vector<TableFilter>>(), sample<TableSort>()); },
                                 std::string(R"({"type":"listTableRows","args":{"workspace_id":2,"folder_id":5,"filters":)") + toJSON(sample<std::vector<TableFilter>>()) + R"(,"sort":)" + toJSON(sample<TableSort>()) + R"(}})"),
      row<TableRow>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).getRow(101); },
                    R"({"type":"getTableRow","args":{"workspace_id":2,"folder_id":5,"document_id":101}})"),
      row<TableRow>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).setValue(101, 102, sample<PropertyValue>()); },
                    std::string(R"({"type":"setDocumentValue","args":{"workspace_id":2,"folder_id":5,"document_id":101,"property_id":102,"value":)") + toJSON(sample<PropertyValue>()) + R"(}})"),
      // PropertyHandle.
      row<DocumentFolderProperty>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).property(9).rename("a1"); },
                                  R"({"type":"renameDocumentFolderProperty","args":{"workspace_id":2,"folder_id":5,"property_id":9,"name":"a1"}})"),
      row<DocumentFolderProperty>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).property(9).setType(sample<PropertyDataType>()); },
                                  std::string(R"({"type":"setDocumentFolderPropertyType","args":{"workspace_id":2,"folder_id":5,"property_id":9,"data_type":)") + toJSON(sample<PropertyDataType>()) + R"(}})"),
      row<DocumentFolderProperty>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).property(9).setFormula(sample<FormulaDefinition>()); },
                                  std::string(R"({"type":"setDocumentFolderPropertyFormula","args":{"workspace_id":2,"folder_id":5,"property_id":9,"formula":)") + toJSON(sample<FormulaDefinition>()) + R"(}})"),
      row<std::vector<DocumentFolderProperty>>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).property(9).move(101); },
                                               R"({"type":"moveDocumentFolderProperty","args":{"workspace_id":2,"folder_id":5,"property_id":9,"before_id":101}})"),
      row<DocumentFolderProperty>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).property(9).delete_(); },
                                  R"({"type":"deleteDocumentFolderProperty","args":{"workspace_id":2,"folder_id":5,"property_id":9}})"),
      row<DocumentFolderProperty>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).property(9).createOption("a1", sample<PaletteColor>()); },
                                  std::string(R"({"type":"createPropertyOption","args":{"workspace_id":2,"folder_id":5,"property_id":9,"name":"a1","color":)") + toJSON(sample<PaletteColor>()) + R"(}})"),
      row<DocumentFolderProperty>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).property(9).renameOption(101, "a2"); },
                                  R"({"type":"renamePropertyOption","args":{"workspace_id":2,"folder_id":5,"property_id":9,"option_id":101,"name":"a2"}})"),
      row<DocumentFolderProperty>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).property(9).setOptionColor(101, sample<PaletteColor>()); },
                                  std::string(R"({"type":"setPropertyOptionColor","args":{"workspace_id":2,"folder_id":5,"property_id":9,"option_id":101,"color":)") + toJSON(sample<PaletteColor>()) + R"(}})"),
      row<DocumentFolderProperty>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).property(9).moveOption(101, 102); },
                                  R"({"type":"movePropertyOption","args":{"workspace_id":2,"folder_id":5,"property_id":9,"option_id":101,"before_id":102}})"),
      row<DocumentFolderProperty>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).property(9).deleteOption(101); },
                                  R"({"type":"deletePropertyOption","args":{"workspace_id":2,"folder_id":5,"property_id":9,"option_id":101}})"),
  };
}

}  // namespace quorvane::testing
