#pragma once

// The actor that holds the extension's whole picture of the server for one
// domain: the client, the cached workspace list, one snapshot of document
// folders and documents per workspace, one automation list per workspace,
// the declarations text, the maps that tell which workspace holds an item,
// and the file sizes and saved texts remembered between calls.
//
// The library is an Actor (QuorvaneKit/Async/Actor.hpp). Its operations
// are coroutines that must run on it: from outside, hand one to `perform`,
// which runs it there (inside the calling task, so that cancelling the task
// reaches it) and waits. Inside the actor operations await each other
// directly. Every wait for the server gives the actor up; an operation
// reads the state afresh after each wait and holds no reference into the
// maps across one.
//
// Each section below names the source that holds it: Library.cpp makes the
// library, and one Library<Part>.cpp holds each part of its work.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Extension/FileItem.hpp"
#include "Extension/HomeMap.hpp"
#include "Extension/Node.hpp"
#include "Extension/Table.hpp"
#include "QuorvaneKit/Async/Actor.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Automations/Automations.hpp"
#include "QuorvaneKit/Core/Workspaces.hpp"
#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Documents/DocumentFiles.hpp"
#include "QuorvaneKit/Documents/DocumentFolders.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"

namespace quorvane {

class QuorvaneClient;

// Of each document a snapshot keeps what its item and the write rules read:
// a folder of hundreds of thousands is not held as full records.
struct ListedDocument {
  std::int64_t id = 0;
  std::int64_t revision = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;
  std::optional<std::int64_t> folderID;
  qstring title;
  std::string name;  // its file name in its directory
  bool locked = false;
};

// How long a fetched workspace list, snapshot or automation list is served.
inline constexpr std::chrono::seconds cacheLifetime{2};
// How long the declarations text is served.
inline constexpr std::chrono::seconds declarationsLifetime{60};
// How long a time anchor stays valid.
inline constexpr std::chrono::seconds timeAnchorLifetime{30};
// The client's call timeout and lanes.
inline constexpr std::chrono::seconds libraryCallTimeout{120};
inline constexpr int libraryRequestLanes = 4;
inline constexpr int libraryTransferLanes = 4;

// The first line of every automation's file.
inline constexpr std::string_view referenceLine = "/// <reference path=\"quorvane.d.ts\" />\n";
// The fixed "tsconfig.json".
inline constexpr std::string_view configurationText =
    "{\n  \"compilerOptions\": {\n    \"target\": \"es2022\",\n    \"lib\": [\"es2022\"],\n"
    "    \"moduleDetection\": \"force\",\n    \"noEmit\": true\n  }\n}\n";
inline constexpr std::string_view declarationsFileName = "quorvane.d.ts";
inline constexpr std::string_view configurationFileName = "tsconfig.json";
inline constexpr std::string_view automationsFolderName = "Automations";

class Library : public std::enable_shared_from_this<Library> {
 public:
  // An instant of the clock that keeps running while the computer sleeps.
  using Instant = std::chrono::nanoseconds;

  // The two clocks the library reads; tests give their own.
  struct Clocks {
    std::function<Instant()> monotonic;  // cache ages
    std::function<double()> wall;        // seconds since 1970, for time anchors
  };
  static Clocks systemClocks();

  // Of each workspace only what its folder's item shows is kept, side by
  // side in the reply's order: a list of hundreds of thousands is held as
  // little more than its names. These records' own functions are in
  // LibraryCaches.cpp.
  struct Workspaces {
    Instant fetched{};
    // The workspaces of the reply that are not deleted, each once.
    std::vector<std::int64_t> order;
    // At the positions of `order`: each one's revision, and where its file
    // name ends in `nameText`.
    std::vector<std::int64_t> revisions;
    std::vector<std::uint32_t> nameEnds;
    std::string nameText;
    // The positions of `order`, in the order of their ids.
    std::vector<std::uint32_t> byID;

    // Where the workspace `id` is in `order`; none when it is not listed.
    std::optional<std::size_t> find(std::int64_t id) const;
    bool contains(std::int64_t id) const { return find(id).has_value(); }
    std::string_view name(std::size_t position) const;
  };

  struct Snapshot {
    Instant fetched{};
    std::unordered_map<std::int64_t, DocumentFolder> folders;
    std::unordered_map<std::int64_t, ListedDocument> documents;
    std::unordered_map<std::int64_t, std::string> folderNames;
    std::unordered_map<std::optional<std::int64_t>, std::vector<Node>> directories;
    // Loaded on demand; touched only on the actor.
    std::unordered_map<std::int64_t, std::shared_ptr<const Table>> tables;

    // The folder's table as held here: null for a folder that is not a
    // table (or not here), none for a table not loaded yet.
    std::optional<std::shared_ptr<const Table>> heldTable(std::int64_t folderID) const;
  };

  struct Automations {
    Instant fetched{};
    std::unordered_map<std::int64_t, Automation> all;
    std::unordered_map<std::int64_t, std::string> names;
    std::vector<std::int64_t> order;
  };

  enum class HomeKind : std::uint8_t { folder, document, automation };

  // What a lookup found: the holding workspace, the record and the cached
  // value it lives in (which keeps the record alive).
  template <class Record, class List>
  struct Found {
    std::int64_t workspaceID = 0;
    const Record* record = nullptr;
    std::shared_ptr<const List> list;
  };
  using FoundDocument = Found<ListedDocument, Snapshot>;
  using FoundFolder = Found<DocumentFolder, Snapshot>;
  using FoundAutomation = Found<Automation, Automations>;

  struct Contents {
    std::string bytes;
    FileItemPtr item;
  };

  struct ContentVersion {
    std::string text;
    bool hasTable = false;
  };

  // Making it, and running on it (Library.cpp). No connection is opened
  // and nothing is fetched here.
  static std::shared_ptr<Library> init(std::optional<ClientCredential> credential);
  Library(std::optional<ClientCredential> credential, Clocks clocks);
  // Tests: a library that calls through a client made elsewhere.
  Library(std::shared_ptr<QuorvaneClient> client, Clocks clocks);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Runs one operation on the actor, inside the calling task, and waits.
  template <class T>
  awaitable<T> perform(awaitable<T> operation) const {
    return actor_.perform(std::move(operation));
  }

  // The actor itself: a task started on it (startTask) awaits the actor's
  // operations directly, with no hop on and off for each.
  const boost::asio::any_io_executor& actor() const { return actor_.strand(); }

  const std::shared_ptr<QuorvaneClient>& client() const { return client_; }

  // ---- On the actor only. ----

  // Workspace list, snapshots and tables (LibraryCaches.cpp).
  awaitable<std::shared_ptr<const Workspaces>> workspaces();
  awaitable<std::shared_ptr<const Snapshot>> snapshot(std::int64_t workspaceID);
  // None for a folder that is not a table.
  awaitable<std::shared_ptr<const Table>> table(std::optional<std::int64_t> folderID, std::int64_t workspaceID);

  // Automation lists (none when the server has no automations) and
  // declarations (LibraryCaches.cpp).
  awaitable<std::shared_ptr<const Automations>> automations(std::int64_t workspaceID);
  awaitable<std::string> declarations();

  // Item lookups (LibraryLookups.cpp).
  awaitable<std::int64_t> workspaceID(HomeKind kind, std::int64_t id);
  awaitable<FoundDocument> document(std::int64_t id);
  awaitable<FoundFolder> folder(std::int64_t id);
  awaitable<FoundAutomation> automation(std::int64_t id);

  // Items, children and the working set (LibraryItems.cpp); contents
  // (LibraryContents.cpp).
  awaitable<FileItemPtr> item(Node node);
  // The item of a folder or document whose snapshot, table and file size
  // are all held fresh, built with no wait and nothing changed; none when
  // `item` would have to fetch something (or for other kinds of node).
  FileItemPtr cachedItem(Node node) const;
  awaitable<std::vector<Node>> children(Node node);
  awaitable<std::vector<FileItemPtr>> childItems(Node node);
  awaitable<std::vector<FileItemPtr>> workingSet();
  awaitable<Contents> contents(Node node);

  // Sync anchors (LibraryAnchors.cpp): never fail; none from `changes`
  // when the anchor expired.
  awaitable<std::string> currentSyncAnchor();
  awaitable<std::optional<std::string>> changes(std::string anchor);

  // Document files: versions, sizes and saved texts (LibraryDocuments.cpp).
  // A document's content version with the digest of its row in `table`, if
  // it is a table's.
  static ContentVersion contentVersionOf(const ListedDocument& summary, const Table* table);
  awaitable<ContentVersion> contentVersion(FoundDocument found);
  awaitable<std::int64_t> documentFileSize(std::int64_t workspaceID, std::int64_t documentID, std::string version);
  // The sizes of a table folder's documents in `snap` that are not kept
  // for their versions yet, measured as documentFileSize does, up to
  // libraryRequestLanes at once; the first failure fails it.
  awaitable<void> measureTableSizes(std::int64_t workspaceID, std::shared_ptr<const Snapshot> snap, std::int64_t folderID);
  awaitable<void> didSaveDocument(std::int64_t documentID, std::int64_t revision, std::string contents, bool changed);

  // Write rules that read the server's picture (LibraryWriteRules.cpp; the
  // rules of names and texts alone are in WriteRules.hpp). A destination is
  // where a document or document folder is to live: a workspace, and a
  // folder of it or its top level.
  struct Destination {
    std::int64_t workspaceID = 0;
    std::optional<std::int64_t> folderID;
  };
  awaitable<Destination> checkDestination(Node parent);
  // The item of the container with exactly this file name, or none.
  awaitable<FileItemPtr> existingItem(std::string name, Node container);
  // Refuses when the document has values in its folder's table.
  awaitable<void> checkTableEmpty(ListedDocument summary, std::int64_t workspaceID);

  // Writes (LibraryCreate.cpp, LibraryModify.cpp, LibraryDelete.cpp): the
  // item to show, and whether the platform must fetch its contents again
  // instead of keeping the bytes it has.
  struct Written {
    FileItemPtr item;
    bool fetchContent = false;
  };
  awaitable<Written> create(Node parent, std::string name, bool isFolder, std::optional<std::string> contents,
                            bool mayAlreadyExist);
  // The one way a document's text reaches the server.
  awaitable<DocumentFile> saveDocument(std::int64_t workspaceID, DocumentFileTarget target, std::string text);
  awaitable<Written> modify(Node node, std::optional<Node> parent, std::optional<std::string> name,
                            std::optional<std::string> contents);
  // An item that is gone already counts as deleted.
  awaitable<void> delete_(Node node, bool recursive);

  // ---- Cache maintenance for the write path (on the actor; here). ----
  void dropSnapshot(std::int64_t workspaceID) {
    snapshots_.erase(workspaceID);
    ++snapshotDrops_[workspaceID];
  }
  void dropAutomations(std::int64_t workspaceID) { automationLists_.erase(workspaceID); }
  std::optional<bool> automationsSupported() const { return automationsSupported_; }

 private:
  struct Declarations {
    Instant fetched{};
    std::string text;
  };
  struct Measured {
    std::string version;
    std::int64_t size = 0;
  };
  struct Saved {
    std::string version;
    std::string text;
  };

  // What a listing in progress has read already: the workspace list, and
  // the snapshot of the workspace it is in, with that workspace's id. The
  // listing goes on from these answers instead of the caches, where they
  // may have expired while it worked (a long list, a slow server): it never
  // fetches them again, and never takes a list fetched again meanwhile for
  // the one it showed.
  struct Listing {
    std::shared_ptr<const Workspaces> workspaces;
    std::int64_t workspaceID = 0;
    std::shared_ptr<const Snapshot> snapshot;
  };
  // Where a search found an item: the workspace, and the snapshot it loaded
  // there on the way (none when the home was known).
  struct Located {
    std::int64_t workspaceID = 0;
    std::shared_ptr<const Snapshot> snapshot;
  };

  // Library.cpp: cache ages, the client, the home maps.
  bool fresh(Instant fetched, std::chrono::nanoseconds lifetime) const;
  std::shared_ptr<QuorvaneClient> requireClient() const;
  HomeMap& homes(HomeKind kind);

  // LibraryCaches.cpp.
  // The workspace's snapshot, held fresh or fetched, for a workspace of `list`.
  awaitable<std::shared_ptr<const Snapshot>> snapshotListed(std::int64_t workspaceID, std::shared_ptr<const Workspaces> list);
  // The folder's table as `snapshot` holds it, else as the workspace's
  // fresh snapshot does, else fetched.
  awaitable<std::shared_ptr<const Table>> tableIn(std::shared_ptr<const Snapshot> snapshot, std::optional<std::int64_t> folderID,
                                                  std::int64_t workspaceID);
  // The workspace's snapshot when it is held fresh; none otherwise.
  std::shared_ptr<const Snapshot> freshSnapshot(std::int64_t workspaceID) const;

  // LibraryLookups.cpp. What the lookups give when the answer is held
  // fresh, with no wait; none where they would fetch or fail.
  std::optional<FoundDocument> cachedDocument(std::int64_t id) const;
  std::optional<FoundFolder> cachedFolder(std::int64_t id) const;
  awaitable<Located> locate(HomeKind kind, std::int64_t id);
  // A folder or document (`records` of the snapshot holding it): held
  // fresh, else searched for. Its home is forgotten when the workspace the
  // search names no longer holds it.
  template <class Record>
  awaitable<Found<Record, Snapshot>> lookUp(HomeKind kind, std::unordered_map<std::int64_t, Record> Snapshot::*records,
                                            std::int64_t id);

  // LibraryItems.cpp.
  // The items of a container, each built from the answers the listing read.
  awaitable<std::vector<FileItemPtr>> itemsOf(Node container, Listing listing);
  // A folder or document of `snapshot`, the workspace `workspaceID`'s.
  awaitable<FileItemPtr> itemIn(std::int64_t workspaceID, std::shared_ptr<const Snapshot> snapshot, Node node);
  FileItemPtr workspaceItemOf(const Workspaces& list, std::int64_t id) const;
  // The item of the workspace at `position` of the list, which it holds and
  // reads its parts from: the items of a long listing share the list.
  static FileItemPtr listedWorkspaceItem(std::shared_ptr<const Workspaces> list, std::size_t position);
  // The same for a document of a snapshot, which it holds with `found`.
  static FileItemPtr listedDocumentItem(FoundDocument found, ContentVersion version, std::int64_t size);
  static FileItemPtr automationsFolderItem(std::int64_t workspaceID);
  // The parts of the items that need no wait.
  FileItemPtr documentItemOf(const FoundDocument& found, ContentVersion version, std::int64_t size) const;
  FileItemPtr folderItemOf(Node node, const FoundFolder& found) const;

  // The item of a document as found, with the version worked out for it.
  awaitable<FileItemPtr> documentItem(FoundDocument found, ContentVersion version);
  FileItemPtr automationItem(const FoundAutomation& found) const;
  // quorvane.d.ts or tsconfig.json with the text they show.
  FileItemPtr supportItem(Node node, std::string_view text) const;
  // The workspace is listed and its automations are available.
  awaitable<void> checkAutomationsOf(std::int64_t workspaceID);

  // LibraryDocuments.cpp. The size measured for this version of the
  // document's file, when it is held; none otherwise.
  std::optional<std::int64_t> cachedFileSize(std::int64_t documentID, std::string_view version) const;

  // LibraryWriteRules.cpp.
  // Throws FilesError::collision when an automation of the list other than
  // `except` has this name once both are lower-cased by the full Unicode
  // mapping.
  static void checkAutomationNameFree(const Automations* list, std::string_view name,
                                      std::optional<std::int64_t> except = std::nullopt);

  // LibraryContents.cpp.
  awaitable<Contents> documentContents(std::int64_t id);

  // LibraryModify.cpp and LibraryDelete.cpp: the write paths of each kind
  // of item.
  awaitable<Written> modifyFolder(std::int64_t id, std::optional<Node> parent, std::optional<std::string> name);
  awaitable<Written> modifyDocument(std::int64_t id, std::optional<Node> parent, std::optional<std::string> name,
                                    std::optional<std::string> contents);
  awaitable<Written> modifyAutomation(std::int64_t id, std::optional<Node> parent, std::optional<std::string> name,
                                      std::optional<std::string> contents);
  awaitable<void> deleteItem(Node node, bool recursive);

  Actor actor_;
  const std::shared_ptr<QuorvaneClient> client_;
  const Clocks clocks_;
  std::shared_ptr<const Workspaces> workspaceList_;
  std::unordered_map<std::int64_t, std::shared_ptr<Snapshot>> snapshots_;
  // Drops per workspace: a snapshot fetched across a write is not kept.
  std::unordered_map<std::int64_t, std::uint64_t> snapshotDrops_;
  std::unordered_map<std::int64_t, std::shared_ptr<const Automations>> automationLists_;
  std::optional<bool> automationsSupported_;
  std::optional<Declarations> declarations_;
  std::unordered_map<std::int64_t, Measured> rowFileSizes_;
  std::unordered_map<std::int64_t, Saved> savedFiles_;
  HomeMap folderHomes_;
  HomeMap documentHomes_;
  HomeMap automationHomes_;
};

// Library.cpp: tasks and the lock rule.

// Starts `work` as a task of its own on `strand` and returns the task's
// context, whose stop source cancels it. The task starts later, never
// inside this call, even when the caller runs on that strand. What it
// throws is dropped: `work` reports its own end.
std::shared_ptr<TaskContext> startTask(awaitable<void> work, boost::asio::any_io_executor strand);

// The lock rule: a locked document counts as locked here unless the app
// group's preference "keepsDocumentsUnlocked" reads true; preferences that
// cannot be opened keep it locked.
inline constexpr std::string_view keepsDocumentsUnlockedKey = "keepsDocumentsUnlocked";
bool isLocked(const ListedDocument& summary);
// Throws FilesError::notPermitted with the lock message when it is locked.
void checkUnlocked(const ListedDocument& summary);

// Anchor texts (LibraryAnchors.cpp).
std::string timeAnchor(double secondsSince1970);
std::string cursorAnchor(std::string_view cursor);

}  // namespace quorvane
