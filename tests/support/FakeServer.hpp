#pragma once

// A fake workspace server on a local socket, for the file presenter's tests,
// benchmarks and for trying the `quorvane-files` command by hand. It keeps
// workspaces, document folders, documents with their text, table folders
// with properties and cells, automations and the documentation text in
// memory, answers the calls the extension makes (reads and writes), and logs every change in a
// change feed whose cursor moves on with each one. It speaks through
// TestPeer (plain POSIX and Boost.JSON), never through the client's own
// framing or coding.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestPeer.hpp"

namespace quorvane::testing {

class FakeServer {
 public:
  // Listens at "<private temporary folder>/quorvaned.sock".
  FakeServer();
  // Listens at `path` (its folder must exist).
  explicit FakeServer(std::string path);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  const std::string& socketPath() const { return path_; }
  TestPeer& peer() { return *peer_; }

  // Writes "<group>/Files/<domain>.json": a local credential for this
  // server's socket (0600 in a 0700 folder) with the server's key, or with
  // `key` when given (to try a wrong one).
  void writeCredential(const std::filesystem::path& group, const std::string& domain,
                       std::optional<std::string> key = std::nullopt) const;
  // From now on only a handshake with this key is accepted (by default
  // any key is); the credentials written carry it. Another key is refused
  // with `reason` (none: a refusal without one).
  void requireKey(std::string key,
                  std::optional<std::string> reason = "This client\u2019s key isn\u2019t known to the server.");

  // The server goes away (its socket with it, every connection closed) and
  // comes back at the same path with the same model, as a restarted
  // server does. Only for a server made at a path of the test's.
  void stopListening();
  void listenAgain();

  // ---- The model. Every change is logged in the change feed. ----
  std::int64_t addWorkspace(std::string title);
  std::int64_t addFolder(std::int64_t workspace, std::string title, std::optional<std::int64_t> parent = std::nullopt,
                         std::int64_t sortOrder = 0, bool table = false);
  std::int64_t addDocument(std::int64_t workspace, std::string title, std::string text,
                           std::optional<std::int64_t> folder = std::nullopt);
  // A text property of a table folder, or a computed one.
  std::int64_t addProperty(std::int64_t folder, std::string name, std::int64_t sortOrder = 0, bool formula = false);
  void setCell(std::int64_t document, std::int64_t property, std::string text);
  std::int64_t addAutomation(std::int64_t workspace, std::string name, std::string script);
  void setDocumentation(std::string text);

  void renameWorkspace(std::int64_t id, std::string title);
  void deleteWorkspace(std::int64_t id);
  void renameFolder(std::int64_t id, std::string title);
  void setFolderOrder(std::int64_t id, std::int64_t sortOrder);
  void deleteFolder(std::int64_t id);
  void setText(std::int64_t document, std::string text);
  void renameDocument(std::int64_t document, std::string title);
  void setLocked(std::int64_t document, bool locked);
  // Into another folder of its workspace, or into another workspace.
  void moveDocument(std::int64_t document, std::optional<std::int64_t> folder,
                    std::optional<std::int64_t> workspace = std::nullopt);
  void deleteDocument(std::int64_t document);
  void setScript(std::int64_t automation, std::string script);
  void deleteAutomation(std::int64_t automation);

  // Another client edits an automation's other members.
  void setAutomationDetails(std::int64_t automation, std::string description, bool enabled,
                            std::optional<std::string> color = std::nullopt, std::optional<std::string> symbol = std::nullopt);

  std::string text(std::int64_t document) const;
  std::int64_t revision(std::int64_t document) const;
  std::string script(std::int64_t automation) const;
  // Records as the server answers them (documents with their text);
  // std::out_of_range for an id never made. Deleted ones say so.
  boost::json::object documentRecord(std::int64_t document) const;
  boost::json::object folderRecord(std::int64_t folder) const;
  boost::json::object automationRecord(std::int64_t automation) const;
  // The id of the live document, folder or automation of that title or
  // name in the workspace.
  std::optional<std::int64_t> findDocument(std::int64_t workspace, std::string_view title) const;
  std::optional<std::int64_t> findFolder(std::int64_t workspace, std::string_view title) const;
  std::optional<std::int64_t> findAutomation(std::int64_t workspace, std::string_view name) const;

  // ---- Behaviour. ----
  // Saves keep what this makes of the text sent (by default the text itself).
  void setSaveRewrite(std::function<std::string(const std::string&)> rewrite);
  // Without automations the server refuses "listAutomations" as an unknown command.
  void setAutomationsSupported(bool supported);
  // The next `times` calls of `method` are refused with this code and message.
  void failNext(std::string method, std::string code, std::string message, int times = 1);
  // The next `times` calls of `method` are read and never answered: the
  // call changes nothing, and its connection stays open and silent until
  // the server stops.
  void stallNext(std::string method, int times = 1);
  // The next `times` calls of `method` are carried out, then their
  // connection is closed with no answer written: the change is made, and
  // the client never hears of it.
  void loseAnswerNext(std::string method, int times = 1);
  // How "saveDocumentFile" answers: saved, ineligible, or with an outcome
  // the client does not know.
  enum class SaveAnswer { saved, ineligible, unknown };
  void setSaveAnswer(SaveAnswer answer);
  // Every answer waits this long first.
  void setLatency(std::chrono::microseconds latency);
  // Runs on the server's thread once each answer is made, before it is
  // written: a test moves its own clock there, as if the answer took that
  // long to come, or changes the model for the calls after this one.
  void afterAnswer(std::function<void(std::string_view method)> hook);
  // While held, "listDocuments" answers with the documents as they were
  // when holding began (a listing that lags behind the files).
  void holdListings(bool hold);

  // ---- What was asked. ----
  int calls(std::string_view method) const;
  int totalCalls() const;
  void resetCalls();
  // The arguments of every call of `method`, in order.
  std::vector<boost::json::object> argumentsOf(std::string_view method) const;
  // Every call's method since the last reset, in the order they came.
  std::vector<std::string> callOrder() const;
  // The head of the change feed.
  std::string cursor() const;

  // A small sample: two workspaces with folders, documents, a table folder
  // and automations, and the documentation text.
  void seedSample();

 private:
  struct Workspace {
    std::int64_t id, revision;
    std::string title;
    std::int64_t sortOrder;
    bool deleted = false;
  };
  struct Folder {
    std::int64_t id, revision, workspace;
    std::optional<std::int64_t> parent;
    std::string title;
    std::int64_t sortOrder;
    bool table;
    bool deleted = false;
  };
  struct Document {
    std::int64_t id, revision, workspace;
    std::optional<std::int64_t> folder;
    std::string title, text;
    std::int64_t modified;
    bool locked = false;
    bool deleted = false;
  };
  struct Property {
    std::int64_t id, folder;
    std::string name;
    std::int64_t sortOrder;
    bool formula;
  };
  struct Automation {
    std::int64_t id, revision, workspace;
    std::string name, script;
    std::int64_t createdAt, modified;
    bool deleted = false;
    std::string description;
    boost::json::array triggers{"manual"};
    bool readOnly = false, acceptsArguments = false, enabled = true;
    std::optional<std::string> color, symbol;
  };
  struct ChangeEntry {
    std::int64_t id;
    std::string kind;  // the feed's word: "workspace", "document", ...
    std::int64_t record;
    std::optional<std::int64_t> workspace;
    bool removed;
    std::int64_t madeAt;
  };
  struct Failure {
    std::string code, message;
    int times;
  };
  enum class Fault { stall, loseAnswer };
  struct Faults {
    Fault fault;
    int times;
  };

  void logChange(std::string kind, std::int64_t record, std::optional<std::int64_t> workspace, bool removed = false);
  std::int64_t tick();
  // After an edit of a workspace, folder, document or automation: its next
  // revision, a tick of the clock (its modified time too, when stamped) and
  // the change feed's entry.
  enum class Stamp { clockOnly, modified };
  template <class Record>
  void changed(Record& record, std::string kind, std::optional<std::int64_t> workspace, Stamp stamp,
               bool removed = false);
  // A test's edit of the record `id` (which must exist), under the lock:
  // `apply` changes it, then it is changed() in its workspace.
  template <class Record, class Apply>
  void edit(std::map<std::int64_t, Record>& records, std::int64_t id, const char* kind, Stamp stamp, Apply apply,
            bool removed = false);
  // A test's deletion of the record `id`: marked deleted, a removal in the feed.
  template <class Record>
  void remove(std::map<std::int64_t, Record>& records, std::int64_t id, const char* kind);
  PeerReply answer(const PeerRequest& request);
  // The answer of a call, under the lock: the call's own, from the table of
  // calls in answerLocked.
  PeerReply answerLocked(const std::string& method, const boost::json::object& args);
  struct Call;
  PeerReply listWorkspacesCall(const Call& call);
  PeerReply documentationCall(const Call& call);
  PeerReply changesSince(const Call& call);
  PeerReply listDocumentFoldersCall(const Call& call);
  PeerReply listDocumentsCall(const Call& call);
  PeerReply getDocumentFileCall(const Call& call);
  PeerReply listDocumentFolderPropertiesCall(const Call& call);
  PeerReply listTableRowsCall(const Call& call);
  PeerReply listAutomationsCall(const Call& call);
  PeerReply saveDocumentFileCall(const Call& call);
  PeerReply renameDocumentCall(const Call& call);
  PeerReply moveDocumentCall(const Call& call);
  PeerReply deleteDocumentCall(const Call& call);
  PeerReply createDocumentFolderCall(const Call& call);
  PeerReply renameDocumentFolderCall(const Call& call);
  PeerReply moveDocumentFolderCall(const Call& call);
  PeerReply deleteDocumentFolderCall(const Call& call);
  PeerReply createAutomationCall(const Call& call);
  PeerReply updateAutomationCall(const Call& call);
  PeerReply moveAutomationCall(const Call& call);
  PeerReply deleteAutomationCall(const Call& call);
  const Folder* tableFolder(const Call& call) const;
  PeerReply documentChanged(const Call& call, Document& d);
  static bool hasAutomationMembers(const Call& call);
  PeerReply automationWritten(const Call& call, Automation& a);
  boost::json::value documentRecordJSON(const Document& d) const;
  boost::json::value workspaceJSON(const Workspace& w) const;
  boost::json::value folderJSON(const Folder& f) const;
  boost::json::value documentJSON(const Document& d) const;
  boost::json::value automationJSON(const Automation& a) const;
  boost::json::value propertyJSON(const Property& p) const;
  bool folderIsLive(std::int64_t workspace, std::optional<std::int64_t> folder) const;

  std::unique_ptr<TestPeer> peer_;
  std::string path_;
  std::function<PeerReply(const boost::json::object&)> handshake_;
  mutable std::mutex mutex_;
  std::string key_ = "fake-server-key";
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::int64_t nextID_ = 1;
  std::int64_t clock_ = 1750000000;
  std::map<std::int64_t, Workspace> workspaces_;
  std::map<std::int64_t, Folder> folders_;
  std::map<std::int64_t, Document> documents_;
  std::map<std::int64_t, Property> properties_;
  std::map<std::int64_t, std::map<std::int64_t, std::string>> cells_;  // document -> property -> text
  std::map<std::int64_t, Automation> automations_;
  std::string documentation_ = "declare const quorvane: unknown;\n";
  std::vector<ChangeEntry> feed_;
  std::optional<std::map<std::int64_t, Document>> heldDocuments_;
  bool automationsSupported_ = true;
  SaveAnswer saveAnswer_ = SaveAnswer::saved;
  std::map<std::string, Failure, std::less<>> failures_;
  std::map<std::string, Faults, std::less<>> faults_;
  std::function<std::string(const std::string&)> saveRewrite_;
  std::chrono::microseconds latency_{0};
  std::function<void(std::string_view)> afterAnswer_;
  std::map<std::string, int, std::less<>> calls_;
  std::map<std::string, std::vector<boost::json::object>, std::less<>> arguments_;
  std::vector<std::string> order_;
};

}  // namespace quorvane::testing
