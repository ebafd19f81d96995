// The workspace list, each workspace's snapshot of folders and documents,
// table values, automation lists and the declarations text.

#include <algorithm>
#include <deque>
#include <exception>
#include <numeric>
#include <utility>

#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"
#include "QuorvaneKit/Admin/Administration.hpp"
#include "QuorvaneKit/Async/ChildTask.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/AutomationCalls.hpp"
#include "QuorvaneKit/Commands/DocumentCalls.hpp"
#include "QuorvaneKit/Commands/DocumentFolderCalls.hpp"
#include "QuorvaneKit/Commands/SearchCalls.hpp"
#include "QuorvaneKit/Documents/DocumentRequests.hpp"
#include "QuorvaneKit/Documents/FolderProperties.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"

namespace quorvane {

namespace {

// Waits for a call started beside the current one and drops its outcome.
template <class T>
awaitable<void> abandon(ChildTask<T> child) {
  child.cancel();
  try {
    auto joining = child.join();
    co_await std::move(joining);
  } catch (...) {
  }
}

// Runs `beside` as a child while `here` runs in the caller, and gives both
// values. When `here` fails, the child is cancelled and waited for before
// the failure goes on.
template <class A, class B>
awaitable<std::pair<A, B>> alongside(awaitable<A> beside, awaitable<B> here) {
  auto starting = ChildTask<A>::start(std::move(beside));
  auto child = co_await std::move(starting);
  B b{};
  std::exception_ptr failure;
  try {
    b = co_await std::move(here);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    auto abandoning = abandon(std::move(child));
    co_await std::move(abandoning);
    std::rethrow_exception(failure);
  }
  auto joining = child.join();
  A a = co_await std::move(joining);
  co_return std::pair<A, B>{std::move(a), std::move(b)};
}

// The workspaces of a reply as the list keeps them, deleted ones left out,
// in the reply's order. Each record is read whole, and refused as a full
// record would be, but only these parts of it are kept: a long list is
// never held as full records beside the reply's text. A deque grows
// without copying what it holds.
struct ListedWorkspace {
  std::int64_t id = 0;
  std::int64_t revision = 0;
  qstring title;
};
struct ListedWorkspaces {
  std::deque<ListedWorkspace> kept;
  void add(Workspace& w) {
    if (!w.deleted) kept.push_back(ListedWorkspace{w.id, w.revision, std::move(w.title)});
  }
};

// A reply's list read one `Record` at a time into what a listing keeps
// (`add`), so that the full records never stand all at once; by both readers.
template <class Record, class Listed>
void decodeEach(wire::Reader& r, Listed& out) {
  out.kept.clear();
  if (!r.enterArray()) return;
  Record record;
  do {
    decode(r, record);
    out.add(record);
  } while (r.nextElement());
}

template <class Record, class Listed>
void decodeEach(wire::In in, Listed& out) {
  if (!in.v->is_array()) wire::mismatch(in, "a list");
  const auto& a = in.v->get_array();
  out.kept.clear();
  for (std::size_t i = 0; i < a.size(); ++i) {
    wire::Path p{in.path, {}, i, true};
    Record record;
    decode(wire::In{&a[i], &p}, record);
    out.add(record);
  }
}

void decode(wire::Reader& r, ListedWorkspaces& out) { decodeEach<Workspace>(r, out); }
void decode(wire::In in, ListedWorkspaces& out) { decodeEach<Workspace>(in, out); }

// The documents of a reply as a snapshot keeps them, deleted ones left
// out, in the reply's order; each record is read whole, as the workspaces
// are above.
struct ListedDocuments {
  std::deque<ListedDocument> kept;
  void add(DocumentSummary& d) {
    if (!d.deleted)
      kept.push_back(ListedDocument{d.id, d.revision, d.size, d.modified, d.folderID, std::move(d.title), {}, d.locked});
  }
};

void decode(wire::Reader& r, ListedDocuments& out) { decodeEach<DocumentSummary>(r, out); }
void decode(wire::In in, ListedDocuments& out) { decodeEach<DocumentSummary>(in, out); }

// The list of a reply's workspaces, the reply's records given back as they
// are taken. A repeated id keeps its first record, and appears once.
void buildList(ListedWorkspaces& reply, Library::Workspaces& list) {
  const std::size_t n = reply.kept.size();
  // Repeats are found among the records sorted by id, the earliest first.
  std::vector<std::uint32_t> byID(n);
  std::iota(byID.begin(), byID.end(), 0u);
  std::stable_sort(byID.begin(), byID.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return reply.kept[a].id < reply.kept[b].id; });
  std::vector<bool> repeated(n);
  std::size_t titleBytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && reply.kept[byID[i]].id == reply.kept[byID[i - 1]].id) repeated[byID[i]] = true;
    titleBytes += reply.kept[i].title.size();
  }
  list.order.reserve(n);
  list.revisions.reserve(n);
  list.nameEnds.reserve(n);
  list.nameText.reserve(titleBytes + titleBytes / 16);
  // Where each record of the reply went in the list.
  std::vector<std::uint32_t> at(n);
  NameSet used;
  for (std::size_t i = 0; i < n; ++i) {
    ListedWorkspace w = std::move(reply.kept.front());
    reply.kept.pop_front();
    if (repeated[i]) continue;
    at[i] = std::uint32_t(list.order.size());
    list.order.push_back(w.id);
    list.revisions.push_back(w.revision);
    list.nameText += uniqueName(w.id, w.title.view(), "", used);
    list.nameEnds.push_back(std::uint32_t(list.nameText.size()));
  }
  std::size_t kept = 0;
  for (std::uint32_t i : byID)
    if (!repeated[i]) byID[kept++] = at[i];
  byID.resize(kept);
  list.byID = std::move(byID);
  list.byID.shrink_to_fit();
  list.order.shrink_to_fit();
  list.revisions.shrink_to_fit();
  list.nameEnds.shrink_to_fit();
  list.nameText.shrink_to_fit();
}

// The records move into the map (a large list is not held twice), and the
// reply's own storage is given back.
template <class R>
std::vector<const R*> firstOfEachID(std::vector<R>& records, std::unordered_map<std::int64_t, R>& byID) {
  std::vector<const R*> kept;
  kept.reserve(records.size());
  byID.reserve(records.size());
  for (R& r : records) {
    if (r.deleted) continue;
    // try_emplace leaves the record alone when the id is taken.
    auto [it, inserted] = byID.try_emplace(r.id, std::move(r));
    if (inserted) kept.push_back(&it->second);
  }
  std::vector<R>().swap(records);
  return kept;
}

}  // namespace

awaitable<std::shared_ptr<const Library::Workspaces>> Library::workspaces() {
  if (workspaceList_ && fresh(workspaceList_->fetched, cacheLifetime)) co_return workspaceList_;
  auto client = requireClient();
  // Read into only what the list keeps: the typed call would hold every
  // workspace's full record at once.
  auto calling = client->call<ListedWorkspaces>("listWorkspaces");
  ListedWorkspaces reply = co_await std::move(calling);

  auto list = std::make_shared<Workspaces>();
  list->fetched = clocks_.monotonic();
  buildList(reply, *list);
  workspaceList_ = list;
  co_return list;
}

std::optional<std::size_t> Library::Workspaces::find(std::int64_t id) const {
  auto it = std::lower_bound(byID.begin(), byID.end(), id, [this](std::uint32_t p, std::int64_t v) { return order[p] < v; });
  if (it == byID.end() || order[*it] != id) return std::nullopt;
  return *it;
}

std::string_view Library::Workspaces::name(std::size_t position) const {
  const std::size_t from = position == 0 ? 0 : nameEnds[position - 1];
  return std::string_view(nameText).substr(from, nameEnds[position] - from);
}

std::shared_ptr<const Library::Snapshot> Library::freshSnapshot(std::int64_t workspaceID) const {
  if (auto it = snapshots_.find(workspaceID); it != snapshots_.end() && fresh(it->second->fetched, cacheLifetime))
    return it->second;
  return nullptr;
}

awaitable<std::shared_ptr<const Library::Snapshot>> Library::snapshot(std::int64_t workspaceID) {
  if (auto held = freshSnapshot(workspaceID)) co_return held;
  auto listing = workspaces();
  auto list = co_await std::move(listing);
  auto snapping = snapshotListed(workspaceID, std::move(list));
  co_return co_await std::move(snapping);
}

awaitable<std::shared_ptr<const Library::Snapshot>> Library::snapshotListed(std::int64_t workspaceID,
                                                                            std::shared_ptr<const Workspaces> list) {
  if (auto held = freshSnapshot(workspaceID)) co_return held;
  if (!list->contains(workspaceID)) throw FilesError::noSuchItem();
  if (!automationsSupported_) {
    auto settling = automations(workspaceID);
    co_await std::move(settling);
  }
  auto client = requireClient();
  const std::uint64_t drops = snapshotDrops_[workspaceID];

  // Read into only what the snapshot keeps, as the workspace list is.
  auto documentsCall = client->call<ListedDocuments>("listDocuments", ListDocumentsRequest{.workspaceID = workspaceID});
  auto foldersCall = listDocumentFolders(*client, workspaceID);
  auto listingBoth = alongside(std::move(documentsCall), std::move(foldersCall));
  auto replies = co_await std::move(listingBoth);
  std::deque<ListedDocument>& documentReply = replies.first.kept;
  std::vector<DocumentFolder>& folderReply = replies.second;

  auto snap = std::make_shared<Snapshot>();
  snap->fetched = clocks_.monotonic();
  std::vector<const DocumentFolder*> folders = firstOfEachID(folderReply, snap->folders);
  std::vector<const ListedDocument*> documents;
  documents.reserve(documentReply.size());
  snap->documents.reserve(documentReply.size());
  // A repeated id keeps its first record; each record is given back as it is taken.
  while (!documentReply.empty()) {
    ListedDocument d = std::move(documentReply.front());
    documentReply.pop_front();
    auto [it, inserted] = snap->documents.try_emplace(d.id, std::move(d));
    if (inserted) documents.push_back(&it->second);
  }
  std::stable_sort(folders.begin(), folders.end(), [](const DocumentFolder* a, const DocumentFolder* b) {
    return a->sortOrder != b->sortOrder ? a->sortOrder < b->sortOrder : a->id < b->id;
  });
  {
    std::vector<std::pair<std::string, const ListedDocument*>> keyed;
    keyed.reserve(documents.size());
    for (const ListedDocument* d : documents) keyed.emplace_back(titleOrderKey(d->title.view()), d);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second->id < b.second->id;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) documents[i] = keyed[i].second;
  }

  // Each directory's folders and documents, in their orders.
  struct Directory {
    std::vector<const DocumentFolder*> folders;
    std::vector<const ListedDocument*> documents;
  };
  std::unordered_map<std::optional<std::int64_t>, Directory> directories;
  for (const DocumentFolder* f : folders) directories[f->parentID].folders.push_back(f);
  for (const ListedDocument* d : documents) directories[d->folderID].documents.push_back(d);
  bool showsAutomations = automationsSupported_ == true;
  std::vector<std::pair<std::int64_t, std::string_view>> titles;
  for (auto& [key, dir] : directories) {
    NameSet claimed;
    if (!key && showsAutomations) claimed.insert(automationsFolderName);
    titles.clear();
    for (const DocumentFolder* f : dir.folders) titles.emplace_back(f->id, f->title.view());
    for (auto& [id, name] : uniqueNames(titles, "", claimed)) snap->folderNames.insert_or_assign(id, std::move(name));
    for (const ListedDocument* d : dir.documents)
      snap->documents.at(d->id).name = uniqueName(d->id, d->title.view(), ".md", claimed);
    std::vector<Node>& children = snap->directories[key];
    children.reserve(dir.folders.size() + dir.documents.size());
    for (const DocumentFolder* f : dir.folders) children.push_back(Node::folder(f->id));
    for (const ListedDocument* d : dir.documents) children.push_back(Node::document(d->id));
  }

  // A workspace listed before has its homes held already.
  if (!snapshots_.contains(workspaceID)) {
    folderHomes_.reserve(snap->folders.size());
    documentHomes_.reserve(snap->documents.size());
  }
  for (const auto& [id, f] : snap->folders) folderHomes_.set(id, workspaceID);
  for (const auto& [id, d] : snap->documents) documentHomes_.set(id, workspaceID);
  // A write while it was fetched may be missing from it: it answers the
  // one who asked, and the next one fetches again.
  if (snapshotDrops_[workspaceID] == drops) snapshots_[workspaceID] = snap;
  co_return snap;
}

std::optional<std::shared_ptr<const Table>> Library::Snapshot::heldTable(std::int64_t folderID) const {
  auto folderIt = folders.find(folderID);
  if (folderIt == folders.end()) return nullptr;
  if (folderIt->second.representation.rawValue() != "table") return nullptr;
  if (auto it = tables.find(folderID); it != tables.end()) return it->second;
  return std::nullopt;
}

awaitable<std::shared_ptr<const Table>> Library::table(std::optional<std::int64_t> folderID, std::int64_t workspaceID) {
  if (!folderID) co_return nullptr;
  if (auto current = freshSnapshot(workspaceID))
    if (auto held = current->heldTable(*folderID)) co_return *held;
  auto snapping = snapshot(workspaceID);
  auto snap = co_await std::move(snapping);
  auto loading = tableIn(std::move(snap), folderID, workspaceID);
  co_return co_await std::move(loading);
}

awaitable<std::shared_ptr<const Table>> Library::tableIn(std::shared_ptr<const Snapshot> snap, std::optional<std::int64_t> folderID,
                                                         std::int64_t workspaceID) {
  if (!folderID) co_return nullptr;
  std::optional<std::shared_ptr<const Table>> held = snap->heldTable(*folderID);
  if (held) co_return *held;
  // A table loaded since, into the workspace's newer snapshot, serves too.
  if (auto current = freshSnapshot(workspaceID); current && current != snap)
    if (auto loaded = current->heldTable(*folderID); loaded && *loaded) co_return *loaded;
  auto client = requireClient();

  auto rowsCall = listTableRows(*client, workspaceID, *folderID, {}, std::nullopt);
  auto propertiesCall = listDocumentFolderProperties(*client, workspaceID, *folderID);
  auto fetching = alongside(std::move(rowsCall), std::move(propertiesCall));
  auto replies = co_await std::move(fetching);
  std::vector<TableRow>& rows = replies.first;

  auto table = std::make_shared<Table>();
  table->properties = std::move(replies.second);
  for (auto& row : rows) table->cells.try_emplace(row.documentID, std::move(row.cells));
  // Into whichever snapshot of the workspace there is by now.
  if (auto it = snapshots_.find(workspaceID); it != snapshots_.end()) it->second->tables[*folderID] = table;
  co_return table;
}

awaitable<std::shared_ptr<const Library::Automations>> Library::automations(std::int64_t workspaceID) {
  if (automationsSupported_ == false) co_return nullptr;
  if (auto it = automationLists_.find(workspaceID); it != automationLists_.end() && fresh(it->second->fetched, cacheLifetime))
    co_return it->second;
  std::vector<Automation> reply;
  std::exception_ptr failure;
  try {
    auto client = requireClient();
    auto calling = listAutomations(*client, workspaceID);
    reply = co_await std::move(calling);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A server that has never listed automations and does not know the
    // command has none, for the life of this library.
    const ServerError* refusal = errorAs<ServerError>(failure);
    if (refusal && refusal->message().starts_with("unknown command") && !automationsSupported_) {
      automationsSupported_ = false;
      co_return nullptr;
    }
    std::rethrow_exception(failure);
  }

  auto list = std::make_shared<Automations>();
  list->fetched = clocks_.monotonic();
  std::vector<const Automation*> kept = firstOfEachID(reply, list->all);
  std::vector<std::pair<std::string, const Automation*>> keyed;
  keyed.reserve(kept.size());
  for (const Automation* a : kept) keyed.emplace_back(titleOrderKey(a->name.view()), a);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->id < b.second->id;
  });
  std::vector<std::pair<std::int64_t, std::string_view>> titles;
  titles.reserve(keyed.size());
  for (const auto& [key, a] : keyed) {
    titles.emplace_back(a->id, a->name.view());
    list->order.push_back(a->id);
  }
  NameSet claimed{declarationsFileName, configurationFileName};
  list->names = uniqueNames(titles, ".ts", claimed);

  automationsSupported_ = true;
  for (const auto& [id, a] : list->all) automationHomes_.set(id, workspaceID);
  automationLists_[workspaceID] = list;
  co_return list;
}

awaitable<std::string> Library::declarations() {
  if (declarations_ && fresh(declarations_->fetched, declarationsLifetime)) co_return declarations_->text;
  auto client = requireClient();
  auto calling = documentation(*client);
  DocumentationResponse reply = co_await std::move(calling);
  declarations_ = Declarations{clocks_.monotonic(), std::move(reply.documentation).str()};
  co_return declarations_->text;
}

}  // namespace quorvane
