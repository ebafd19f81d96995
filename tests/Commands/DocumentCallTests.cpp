// Document calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/DocumentCalls.hpp"

namespace quorvane::testing {

namespace {

// A complete document as the server would send it, used as the reply to getDocument, to
// createDocument with a folder and to deleteDocument. The two raw strings are joined into one
// object, so the first has to end with the comma between "modified" and "folder_id". Its
// identifiers, document 4 in workspace 2 and folder 9, are the ones those rows send.
const char* const document =
    R"({"id":4,"revision":7,"workspace_id":2,"deleted":false,"title":"Plan","contents":"# Plan","modified":1700000000,)"
    R"("folder_id":9,"pinned":true,"locked":false})";

}  // namespace

// Rows for the document calls, visible outside this file, unlike the sample above. Several methods
// have more than one row, to show an optional argument both absent and given: moveDocument without
// a folder sends just the two identifiers, and with 9 it adds "folder_id":9. All rows of a method
// must still have the same shape, so an "args" record may lose members but may not vanish in one
// row and appear in another.
std::vector<CallRow> documentCallRows() {
  // Absent, empty and filled arguments are kept apart. For listDocuments, nullopt leaves "ids"
  // out, an empty list sends "ids":[] and {4, 5} sends "ids":[4,5]; an empty query is likewise
  // sent as "". The summary that can't be read fails as a TransportError with mayHaveRun, not as a
  // ServerError, because the server did answer and the request may have taken effect. A file kind
  // unknown to this client, such as "symlink", goes out with its name unchanged.
  return {
      row<list<DocumentSummary>>([](auto& s) { return searchDocuments(s, 2, "plan"); },
                                 R"({"type":"searchDocuments","args":{"workspace_id":2,"query":"plan"}})"),
      row<list<DocumentSummary>>([](auto& s) { return searchDocuments(s, 2, ""); },
                                 R"({"type":"searchDocuments","args":{"workspace_id":2,"query":""}})", "[]"),
      row<list<DocumentSummary>>(
          [](auto& s) { return listDocuments(s, 2, std::nullopt, std::nullopt, std::nullopt); },
          R"({"type":"listDocuments","args":{"workspace_id":2}})"),
      row<list<DocumentSummary>>(
          [](auto& s) { return listDocuments(s, 2, "2024-01-01", "2024-01-31", list<std::int64_t>{}); },
          R"({"type":"listDocuments","args":{"workspace_id":2,"date_from":"2024-01-01","date_to":"2024-01-31","ids":[]}})",
          "[]"),
      row<list<DocumentSummary>>([](auto& s) { return listDocuments(s, 2, std::nullopt, std::nullopt, list<std::int64_t>{4, 5}); },
                                 R"({"type":"listDocuments","args":{"workspace_id":2,"ids":[4,5]}})"),
      // A summary without its required size does not pass as a summary.
      row<list<DocumentSummary>>(
          [](auto& s) { return listDocuments(s, 2, std::nullopt, std::nullopt, std::nullopt); },
          R"({"type":"listDocuments","args":{"workspace_id":2}})",
          R"([{"id":4,"revision":1,"workspace_id":2,"deleted":false,"title":"x","opening":"","modified":1,"pinned":false,"locked":false}])",
          "error TransportError mayHaveRun: The answer couldn’t be read."),
      row<QuorvaneDocument>([](auto& s) { return getDocument(s, 2, 4); },
                            R"({"type":"getDocument","args":{"workspace_id":2,"document_id":4}})", document),

      row<DocumentFile>([](auto& s) { return getDocumentFile(s, 2, 4); },
                        R"({"type":"getDocumentFile","args":{"workspace_id":2,"document_id":4}})",
                        R"({"document_id":4,"revision":7,"contents":"# Plan\n"})"),
      row<DocumentFileSave>(
          [](auto& s) { return saveDocumentFile(s, 2, fromJSON<DocumentFileTarget>(R"({"kind":"document","document_id":4})"), "# Plan\n"); },
          R"({"type":"saveDocumentFile","args":{"workspace_id":2,"target":{"kind":"document","document_id":4},"contents":"# Plan\n"}})",
          R"({"outcome":"saved","file":{"document_id":4,"revision":8,"contents":"# Plan\n"}})"),
      row<DocumentFileSave>(
          [](auto& s) { return saveDocumentFile(s, 2, fromJSON<DocumentFileTarget>(R"({"kind":"new","name":"Notes.md"})"), ""); },
          R"({"type":"saveDocumentFile","args":{"workspace_id":2,"target":{"kind":"new","name":"Notes.md"},"contents":""}})",
          R"({"outcome":"ineligible","reason":"excluded"})"),
      // An outcome this client does not know is returned, not thrown.
      row<DocumentFileSave>(
          [](auto& s) {
            // The target is read from JSON and must come out in the header with the same members.
            // Here folder_id 9 is given and sent; in the Notes.md row above it is absent and stays
            // out. The reply's outcome "queued" and its "ticket" belong to neither of the outcomes
            // in the rows before.
            return saveDocumentFile(s, 2, fromJSON<DocumentFileTarget>(R"({"kind":"new","name":"a.md","folder_id":9})"), "x");
          },
          R"({"type":"saveDocumentFile","args":{"workspace_id":2,"target":{"kind":"new","name":"a.md","folder_id":9},"contents":"x"}})",
          R"({"outcome":"queued","ticket":12})"),
      row<DocumentFiles>([](auto& s) { return listDocumentFiles(s, 2); },
                         R"({"type":"listDocumentFiles","args":{"workspace_id":2}})",
                         R"({"automations_directory":"Automations","automation_support":["ts"],"folders":[],"documents":[],"automations":[]})"),
      row<FileTitle>([](auto& s) { return readFileName(s, "Plan.md", FileKind::document); },
                     R"({"type":"readFileName","args":{"name":"Plan.md","kind":"document"}})",
                     R"({"outcome":"eligible","title":"Plan"})"),
      row<FileTitle>([](auto& s) { return readFileName(s, "x", FileKind::init("symlink")); },
                     R"({"type":"readFileName","args":{"name":"x","kind":"symlink"}})"),

      row<QuorvaneDocument>([](auto& s) { return editDocument(s, 2, 4, "# New"); },
                            R"({"type":"editDocument","args":{"workspace_id":2,"document_id":4,"contents":"# New"}})"),
      row<QuorvaneDocument>([](auto& s) { return patchDocument(s, 2, 4, {}, std::nullopt); },
                            R"({"type":"patchDocument","args":{"workspace_id":2,"document_id":4,"edits":[]}})"),
      row<QuorvaneDocument>(
          [](auto& s) {
            // Edits must reach the server in the order given, here the replace before the append,
            // because a later edit may work on text that an earlier one changed. Each kind sends
            // its own members: old_text and new_text for a replace, text for an append. The 7 is
            // the optional revision; the row before passes nullopt and its header has no
            // "revision", while its empty edit list is still sent as [].
            return patchDocument(s, 2, 4,
                                 {fromJSON<DocumentEdit>(R"({"kind":"replace","old_text":"a","new_text":"b"})"),
                                  fromJSON<DocumentEdit>(R"({"kind":"append","text":"c"})")},
                                 7);
          },
          R"({"type":"patchDocument","args":{"workspace_id":2,"document_id":4,"edits":[{"kind":"replace","old_text":"a","new_text":"b"},{"kind":"append","text":"c"}],"revision":7}})"),
      row<QuorvaneDocument>([](auto& s) { return createDocument(s, 2, "Plan", "", std::nullopt); },
                            R"({"type":"createDocument","args":{"workspace_id":2,"title":"Plan","contents":""}})"),
      row<QuorvaneDocument>([](auto& s) { return createDocument(s, 2, "Plan", "# Plan", 9); },
                            R"({"type":"createDocument","args":{"workspace_id":2,"title":"Plan","contents":"# Plan","folder_id":9}})",
                            document),
      row<QuorvaneDocument>([](auto& s) { return ensureDayDocument(s, 2, "2024-03-01"); },
                            R"({"type":"ensureDayDocument","args":{"workspace_id":2,"date":"2024-03-01"}})"),
      row<QuorvaneDocument>([](auto& s) { return renameDocument(s, 2, 4, "Plan B"); },
                            R"({"type":"renameDocument","args":{"workspace_id":2,"document_id":4,"title":"Plan B"}})"),
      row<QuorvaneDocument>([](auto& s) { return renameDocument(s, 2, 4, "Plan"); },
                            R"({"type":"renameDocument","args":{"workspace_id":2,"document_id":4,"title":"Plan"}})",
                            "error " R"({"code":"validationFailed","message":"A title can’t be empty.","field":"title"})",
                            "error ServerError validationFailed: A title can’t be empty."),
      row<QuorvaneDocument>([](auto& s) { return setDocumentPinned(s, 2, 4, true); },
                            R"({"type":"setDocumentPinned","args":{"workspace_id":2,"document_id":4,"pinned":true}})"),
      row<QuorvaneDocument>([](auto& s) { return setDocumentLocked(s, 2, 4, false); },
                            R"({"type":"setDocumentLocked","args":{"workspace_id":2,"document_id":4,"locked":false}})"),
      row<QuorvaneDocument>([](auto& s) { return setDocumentDate(s, 2, 4, std::nullopt); },
                            R"({"type":"setDocumentDate","args":{"workspace_id":2,"document_id":4}})"),
      row<QuorvaneDocument>([](auto& s) { return setDocumentDate(s, 2, 4, "2024-03-01"); },
                            R"({"type":"setDocumentDate","args":{"workspace_id":2,"document_id":4,"date":"2024-03-01"}})"),
      row<QuorvaneDocument>([](auto& s) { return deleteDocument(s, 2, 4); },
                            R"({"type":"deleteDocument","args":{"workspace_id":2,"document_id":4}})", document),
      row<QuorvaneDocument>([](auto& s) { return moveDocument(s, 2, 4, std::nullopt); },
                            R"({"type":"moveDocument","args":{"workspace_id":2,"document_id":4}})"),
      row<QuorvaneDocument>([](auto& s) { return moveDocument(s, 2, 4, 9); },
                            R"({"type":"moveDocument","args":{"workspace_id":2,"document_id":4,"folder_id":9}})"),
  };
}

// Runs the rows against their calls, the failing ones included: for those, the wanted result is
// the error's text, so a call that returned normally would not match.
TEST(DocumentCalls, SendTheirRecordsAndReadTheirResults) { runRows(documentCallRows()); }

}  // namespace quorvane::testing
