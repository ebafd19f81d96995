// Items of every kind of node, the children of containers and the working set.

#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"

namespace quorvane {

namespace {

namespace cap = fp::capability;
// Turns nodes into items and lists what containers hold. A node is looked up in the workspace
// list, a snapshot or an automation list, and its name, parent, capabilities and version strings
// are derived from the record found there. item builds a single one, cachedItem does so without
// waiting, and itemsOf builds a container's listing, handing one snapshot to itemIn for its
// folders and documents. workingSet walks the tree by giving itemsOf the lists it has already
// read. An unchanged record must yield the same version strings on each of these paths, which is
// why they share the helpers below.
constexpr std::uint64_t rootCapabilities = cap::allowsReading;
// Workspaces and the automations folder take new children but cannot be renamed, moved or deleted,
// in line with what deleteItem refuses.
constexpr std::uint64_t containerCapabilities = cap::allowsReading | cap::allowsWriting | cap::allowsEvicting;
constexpr std::uint64_t editableCapabilities = cap::allowsReading | cap::allowsWriting | cap::allowsReparenting |
                                               cap::allowsRenaming | cap::allowsDeleting | cap::allowsEvicting;
// For locked documents and the support files.
constexpr std::uint64_t readOnlyCapabilities = cap::allowsReading | cap::allowsEvicting;

// Reserves one byte per part for the separators, one more than needed, so the appends do not
// reallocate. For "7" and "ab" it reserves 2 + 3 = 5 bytes and returns "7|ab", which has 4.
std::string join(std::initializer_list<std::string_view> parts) {
  std::size_t size = parts.size();
  for (std::string_view p : parts) size += p.size();
  std::string s;
  s.reserve(size);
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) s += '|';
    first = false;
    s += p;
  }
  return s;
}

// Points into the map, so the result lives no longer than the list that owns it; null when the id
// has no entry.
const std::string* nameIn(const std::unordered_map<std::int64_t, std::string>& names, std::int64_t id) {
  auto it = names.find(id);
  return it == names.end() ? nullptr : &it->second;
}

// The content part is constant, so a renamed workspace changes only its metadata version: revision
// 4 named "Team" gives "4|Team". Listed and single workspace items both use this.
fp::ItemVersion workspaceVersion(std::int64_t revision, std::string_view name) {
  return fp::ItemVersion{"workspace", join({decimal(revision), name})};
}

// The snapshot's own file name wins; the title is turned into one only when that is empty.
std::string documentName(const ListedDocument& d) { return d.name.empty() ? fileName(d.title.view(), ".md") : d.name; }

// A document without a folder sits directly in its workspace.
Node documentParent(const Library::FoundDocument& found) {
  const ListedDocument& d = *found.record;
  return d.folderID ? Node::folder(*d.folderID) : Node::workspace(found.workspaceID);
}

// The lock is part of the version, so locking a document changes its metadata even at the same
// revision. Revision 3 of an unlocked "a.md" starts with "3|a.md|" and ends with "|false".
std::string documentMetadata(const ListedDocument& d, std::string_view name, const Node& parent, bool locked) {
  return join({decimal(d.revision), name, parent.identifier(), locked ? "true" : "false"});
}

// A document of a listing: its name and metadata version are read from the
// snapshot it holds. What may change later, the lock preference and what
// the table and the measured size were, is taken when it is made.
class ListedDocumentItem final : public FileItem {
 public:
  // record_ points into the snapshot that snapshot_ shares, so the two must be kept together.
  // locked_ is computed through record_, and members are initialised in the order of their
  // declaration, so record_ has to stay declared before it.
  ListedDocumentItem(const Library::FoundDocument& found, Library::ContentVersion version, std::int64_t size)
      : FileItem(Node::document(found.record->id)),
        snapshot_(found.list),
        record_(found.record),
        parent_(documentParent(found)),
        // A version without a table's part is the record's own, made again when asked.
        tableVersion_(version.hasTable ? std::make_unique<const std::string>(std::move(version.text)) : nullptr),
        size_(size),
        locked_(isLocked(*record_)) {}

  const Node& parent() const override { return parent_; }
  std::string filename() const override { return documentName(*record_); }
  std::uint64_t capabilities() const override { return locked_ ? readOnlyCapabilities : editableCapabilities; }
  // With no stored table version the text is rebuilt from the record with a null table, which
  // gives the same string as before: revision 5 modified at 90 is "5|90" both times.
  fp::ItemVersion itemVersion() const override {
    std::string content = tableVersion_ ? *tableVersion_ : Library::contentVersionOf(*record_, nullptr).text;
    return fp::ItemVersion{std::move(content), documentMetadata(*record_, filename(), parent_, locked_)};
  }
  std::optional<std::int64_t> documentSize() const override { return size_; }
  std::optional<fp::Date> contentModificationDate() const override { return fp::Date(record_->modified); }

 private:
  std::shared_ptr<const Library::Snapshot> snapshot_;  // keeps the record
  const ListedDocument* record_;
  Node parent_;
  std::unique_ptr<const std::string> tableVersion_;
  std::int64_t size_;
  bool locked_;
};

// A workspace of a listing: its parts are read from the list it holds.
class ListedWorkspaceItem final : public FileItem {
 public:
  // position indexes list->order and must lie within it. The base class is initialised first, so
  // it reads the list before list_ takes it over.
  ListedWorkspaceItem(std::shared_ptr<const Library::Workspaces> list, std::size_t position)
      : FileItem(Node::workspace(list->order[position])), list_(std::move(list)), position_(position) {}

  // The interface returns a reference, so one static root node serves all workspace items.
  const Node& parent() const override {
    static const Node root = Node::root();
    return root;
  }
  std::string filename() const override { return std::string(list_->name(position_)); }
  std::uint64_t capabilities() const override { return containerCapabilities; }
  fp::ItemVersion itemVersion() const override {
    // revisions and names are read at the same position as order, so the three have to stay
    // aligned.
    return workspaceVersion(list_->revisions[position_], list_->name(position_));
  }

 private:
  std::shared_ptr<const Library::Workspaces> list_;
  std::size_t position_;
};

}  // namespace

awaitable<FileItemPtr> Library::item(Node node) {
  switch (node.kind) {
    // The root needs no lookup, and its constant version never reports a change.
    case Node::Kind::root:
      co_return FileItem::made(Node::root(), Node::root(), "Quorvane", rootCapabilities,
                                fp::ItemVersion{"root", "root"}, std::nullopt, std::nullopt, std::nullopt);

    case Node::Kind::workspace: {
      auto listing = workspaces();
      auto list = co_await std::move(listing);
      if (FileItemPtr built = workspaceItemOf(*list, node.id)) co_return built;
      throw FilesError::noSuchItem();
    }

    case Node::Kind::folder: {
      auto finding = folder(node.id);
      FoundFolder found = co_await std::move(finding);
      co_return folderItemOf(node, found);
    }

    case Node::Kind::document: {
      // Tried first because it needs no waiting. It yields null when the snapshot, the table or
      // the measured size is not at hand, and the full path below then fetches what is absent.
      if (FileItemPtr held = cachedItem(node)) co_return held;
      auto finding = document(node.id);
      FoundDocument found = co_await std::move(finding);
      // The version comes before the item because a table document's size is cached under it.
      auto versioning = contentVersion(found);
      ContentVersion version = co_await std::move(versioning);
      auto building = documentItem(found, std::move(version));
      co_return co_await std::move(building);
    }

    case Node::Kind::automations: {
      // The folder's item holds nothing from the automation list; the call is made only to refuse
      // a workspace that is unknown or has no list.
      auto checking = checkAutomationsOf(node.id);
      co_await std::move(checking);
      co_return automationsFolderItem(node.id);
    }

    case Node::Kind::automation: {
      auto finding = automation(node.id);
      FoundAutomation found = co_await std::move(finding);
      co_return automationItem(found);
    }

    case Node::Kind::support: {
      auto checking = checkAutomationsOf(node.id);
      co_await std::move(checking);
      // The configuration text is a constant, so only the declarations file has to wait for its
      // contents.
      if (node.support == Node::Support::tsconfig) co_return supportItem(node, configurationText);
      auto reading = declarations();
      std::string text = co_await std::move(reading);
      co_return supportItem(node, text);
    }
  }
  throw FilesError::noSuchItem();
}

// Succeeds only if the workspace is listed and its automation list is not null. The workspace list
// is asked first, so automations are not requested for an id it does not contain.
awaitable<void> Library::checkAutomationsOf(std::int64_t workspaceID) {
  auto listing = workspaces();
  auto list = co_await std::move(listing);
  if (!list->contains(workspaceID)) throw FilesError::noSuchItem();
  auto listingAutomations = automations(workspaceID);
  auto automationList = co_await std::move(listingAutomations);
  if (!automationList) throw FilesError::noSuchItem();
}

// Returns null for an unknown id and leaves the error to the caller. The name is copied, so this
// item does not depend on the list afterwards, unlike ListedWorkspaceItem.
FileItemPtr Library::workspaceItemOf(const Workspaces& list, std::int64_t id) const {
  std::optional<std::size_t> at = list.find(id);
  if (!at) return nullptr;
  std::string_view name = list.name(*at);
  return FileItem::made(Node::workspace(id), Node::root(), std::string(name), containerCapabilities,
                        workspaceVersion(list.revisions[*at], name), std::nullopt, std::nullopt, std::nullopt);
}

FileItemPtr Library::listedWorkspaceItem(std::shared_ptr<const Workspaces> list, std::size_t position) {
  return std::make_shared<const ListedWorkspaceItem>(std::move(list), position);
}

FileItemPtr Library::listedDocumentItem(FoundDocument found, ContentVersion version, std::int64_t size) {
  return std::make_shared<const ListedDocumentItem>(found, std::move(version), size);
}

// Checks nothing itself: item and itemsOf make sure that the workspace has an automation list
// before they call it.
FileItemPtr Library::automationsFolderItem(std::int64_t workspaceID) {
  return FileItem::made(Node::automations(workspaceID), Node::workspace(workspaceID),
                         std::string(automationsFolderName), containerCapabilities,
                         fp::ItemVersion{"automations", "automations"}, std::nullopt, std::nullopt, std::nullopt);
}

// Neither waits nor throws for something absent: null means that the caller has to take the full
// path. Only folders and documents are answered from here.
FileItemPtr Library::cachedItem(Node node) const {
  switch (node.kind) {
    case Node::Kind::folder: {
      auto found = cachedFolder(node.id);
      return found ? folderItemOf(node, *found) : nullptr;
    }
    case Node::Kind::document: {
      auto found = cachedDocument(node.id);
      if (!found) return nullptr;
      const ListedDocument& d = *found->record;
      // The snapshot found is the workspace's fresh one, the one `table` reads.
      std::optional<std::shared_ptr<const Table>> table = d.folderID ? found->list->heldTable(*d.folderID) : nullptr;
      // The optional has three states: empty when it is not yet known whether the folder has a
      // table, a null pointer when it has none, and a pointer to the table. A document outside a
      // folder gets the null pointer, so it passes this test and is built without a table.
      if (!table) return nullptr;
      ContentVersion version = contentVersionOf(d, table->get());
      std::optional<std::int64_t> size = d.size;
      // A table document's size is that of its fetched file, so the record's size is replaced by
      // the measured one. A size measured for another version does not count and leaves this
      // empty.
      if (version.hasTable) size = cachedFileSize(d.id, version.text);
      if (!size) return nullptr;
      return documentItemOf(*found, std::move(version), *size);
    }
    default:
      return nullptr;
  }
}

// The content version is the constant "folder", so changes among the children do not show in it,
// while a new revision, name or parent changes the metadata.
FileItemPtr Library::folderItemOf(Node node, const FoundFolder& found) const {
  const DocumentFolder& f = *found.record;
  const std::string* known = nameIn(found.list->folderNames, f.id);
  std::string name = known ? *known : fileName(f.title.view(), "");
  Node parent = f.parentID ? Node::folder(*f.parentID) : Node::workspace(found.workspaceID);
  // Built before name is moved into the item below.
  std::string metadata = join({decimal(f.revision), name, parent.identifier()});
  return FileItem::made(node, parent, std::move(name), editableCapabilities,
                         fp::ItemVersion{"folder", std::move(metadata)}, std::nullopt, std::nullopt, std::nullopt);
}

// The record's size serves unless the version has a table part; then documentFileSize gives the
// size, fetching the file if it is not cached for this version. It gets a copy of the text, as the
// version itself is still needed for the item.
awaitable<FileItemPtr> Library::documentItem(FoundDocument found, ContentVersion version) {
  std::int64_t size = found.record->size;
  if (version.hasTable) {
    auto measuring = documentFileSize(found.workspaceID, found.record->id, version.text);
    size = co_await std::move(measuring);
  }
  co_return documentItemOf(found, std::move(version), size);
}

// Unlike ListedDocumentItem it copies its strings and keeps no snapshot alive. Name, metadata,
// capabilities and size must agree with that class, because the same document can be presented
// through either.
FileItemPtr Library::documentItemOf(const FoundDocument& found, ContentVersion version, std::int64_t size) const {
  const ListedDocument& d = *found.record;
  std::string name = documentName(d);
  bool locked = isLocked(d);
  Node parent = documentParent(found);
  std::string metadata = documentMetadata(d, name, parent, locked);
  return FileItem::made(Node::document(d.id), parent, std::move(name),
                         locked ? readOnlyCapabilities : editableCapabilities,
                         fp::ItemVersion{std::move(version.text), std::move(metadata)}, size,
                         fp::Date(d.modified), std::nullopt);
}

FileItemPtr Library::automationItem(const FoundAutomation& found) const {
  const Automation& a = *found.record;
  const std::string* known = nameIn(found.list->names, a.id);
  std::string name = known ? *known : fileName(a.name.view(), ".ts");
  // The file is the script with the reference line in front, and both the digest and the size are
  // taken from the whole: a 10-byte line and a 20-byte script give 30. A changed reference line
  // therefore changes the content version even at the same revision.
  std::string file = std::string(referenceLine) + a.script.str();
  std::string content = join({decimal(a.revision), shortDigest(file)});
  std::string metadata = join({decimal(a.revision), name, decimal(found.workspaceID)});
  return FileItem::made(Node::automation(a.id), Node::automations(found.workspaceID), std::move(name),
                         editableCapabilities, fp::ItemVersion{std::move(content), std::move(metadata)},
                         std::int64_t(file.size()), fp::Date(a.modified), fp::Date(a.createdAt));
}

// The content version is a digest of the text, so the file counts as changed exactly when its text
// gives another digest. For these nodes node.id is the workspace's id, which also gives the
// parent.
FileItemPtr Library::supportItem(Node node, std::string_view text) const {
  bool tsconfig = node.support == Node::Support::tsconfig;
  std::string_view name = tsconfig ? configurationFileName : declarationsFileName;
  return FileItem::made(node, Node::automations(node.id), std::string(name), readOnlyCapabilities,
                         fp::ItemVersion{shortDigest(text), std::string(name)}, std::int64_t(text.size()),
                         std::nullopt, std::nullopt);
}

// Gives nodes only, without building items or measuring sizes, which is what a recursive deletion
// needs. Documents, automations and support files have no children and end in noSuchItem.
awaitable<std::vector<Node>> Library::children(Node node) {
  std::vector<Node> out;
  switch (node.kind) {
    case Node::Kind::root: {
      auto listing = workspaces();
      auto list = co_await std::move(listing);
      out.reserve(list->order.size());
      for (std::int64_t w : list->order) out.push_back(Node::workspace(w));
      co_return out;
    }
    case Node::Kind::workspace: {
      auto snapping = snapshot(node.id);
      auto snap = co_await std::move(snapping);
      // Unset until a first request for automations has settled it. The list is discarded here;
      // only the flag matters, and one that is still unset afterwards leaves the automations
      // folder out.
      if (!automationsSupported_) {
        auto settling = automations(node.id);
        co_await std::move(settling);
      }
      if (automationsSupported_ == true) out.push_back(Node::automations(node.id));
      // The empty key holds what lies directly in the workspace.
      if (auto it = snap->directories.find(std::nullopt); it != snap->directories.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
      co_return out;
    }
    case Node::Kind::folder: {
      auto finding = folder(node.id);
      FoundFolder found = co_await std::move(finding);
      // A folder without an entry is empty, not an error.
      if (auto it = found.list->directories.find(node.id); it != found.list->directories.end()) out = it->second;
      co_return out;
    }
    case Node::Kind::automations: {
      auto listing = automations(node.id);
      auto list = co_await std::move(listing);
      if (!list) throw FilesError::noSuchItem();
      // Two more for the support files, which come first: three automations make five nodes.
      out.reserve(list->order.size() + 2);
      out.push_back(Node::supportFile(node.id, Node::Support::declarations));
      out.push_back(Node::supportFile(node.id, Node::Support::tsconfig));
      for (std::int64_t a : list->order) out.push_back(Node::automation(a));
      co_return out;
    }
    case Node::Kind::document:
    case Node::Kind::automation:
    case Node::Kind::support:
      break;
  }
  throw FilesError::noSuchItem();
}

// With an empty Listing, itemsOf fetches each list it needs.
awaitable<std::vector<FileItemPtr>> Library::childItems(Node node) {
  auto listing = itemsOf(node, Listing{});
  co_return co_await std::move(listing);
}

// Builds one child from the given snapshot, so that a listing's parts belong together even if the
// cache moves on. A node the snapshot lacks, or one that is neither folder nor document, throws
// noSuchItem.
awaitable<FileItemPtr> Library::itemIn(std::int64_t workspaceID, std::shared_ptr<const Snapshot> snap, Node node) {
  if (node.kind == Node::Kind::folder) {
    auto it = snap->folders.find(node.id);
    if (it == snap->folders.end()) throw FilesError::noSuchItem();
    co_return folderItemOf(node, FoundFolder{workspaceID, &it->second, snap});
  }
  auto it = snap->documents.find(node.id);
  if (node.kind != Node::Kind::document || it == snap->documents.end()) throw FilesError::noSuchItem();
  // snap is given up here, and from now on found keeps the record alive; later steps have to go
  // through found.list.
  FoundDocument found{workspaceID, &it->second, std::move(snap)};
  const ListedDocument& d = *found.record;
  // Built at once when the table and the size are at hand, as cachedItem does.
  std::optional<std::shared_ptr<const Table>> table = d.folderID ? found.list->heldTable(*d.folderID) : nullptr;
  // A table that is known but a size that is not also leads to the slower path, where
  // contentVersion and documentFileSize may wait.
  if (table) {
    ContentVersion version = contentVersionOf(d, table->get());
    std::optional<std::int64_t> size = d.size;
    if (version.hasTable) size = cachedFileSize(d.id, version.text);
    if (size) co_return listedDocumentItem(std::move(found), std::move(version), *size);
  }
  auto versioning = contentVersion(found);
  ContentVersion version = co_await std::move(versioning);
  std::int64_t size = d.size;
  if (version.hasTable) {
    auto measuring = documentFileSize(found.workspaceID, d.id, version.text);
    size = co_await std::move(measuring);
  }
  co_return listedDocumentItem(std::move(found), std::move(version), size);
}

// Each part of the Listing is optional: what the caller hands over is used, the rest is fetched.
// The documents and folders of one call come from a single snapshot.
awaitable<std::vector<FileItemPtr>> Library::itemsOf(Node node, Listing listing) {
  std::vector<FileItemPtr> items;
  switch (node.kind) {
    case Node::Kind::root: {
      std::shared_ptr<const Workspaces> list = std::move(listing.workspaces);
      if (!list) {
        auto fetching = workspaces();
        list = co_await std::move(fetching);
      }
      items.reserve(list->order.size());
      for (std::size_t i = 0; i < list->order.size(); ++i) items.push_back(listedWorkspaceItem(list, i));
      co_return items;
    }
    case Node::Kind::workspace: {
      std::shared_ptr<const Snapshot> snap;
      // A snapshot is used only for the workspace it was read from. Failing that, a given
      // workspace list is passed on to snapshotListed.
      if (listing.snapshot && listing.workspaceID == node.id) {
        snap = std::move(listing.snapshot);
      } else if (listing.workspaces) {
        auto snapping = snapshotListed(node.id, listing.workspaces);
        snap = co_await std::move(snapping);
      } else {
        auto snapping = snapshot(node.id);
        snap = co_await std::move(snapping);
      }
      if (!automationsSupported_) {
        auto settling = automations(node.id);
        co_await std::move(settling);
      }
      if (automationsSupported_ == true) {
        auto listingAutomations = automations(node.id);
        auto automationList = co_await std::move(listingAutomations);
        // Support was reported but this workspace has no list: the listing fails as a whole
        // instead of coming back without the folder.
        if (!automationList) throw FilesError::noSuchItem();
        items.push_back(automationsFolderItem(node.id));
      }
      if (auto it = snap->directories.find(std::nullopt); it != snap->directories.end()) {
        items.reserve(items.size() + it->second.size());
        // The snapshot stays alive, and with it the list walked here.
        for (const Node& child : it->second) {
          auto building = itemIn(node.id, snap, child);
          items.push_back(co_await std::move(building));
        }
      }
      co_return items;
    }
    case Node::Kind::folder: {
      std::int64_t w = listing.workspaceID;
      std::shared_ptr<const Snapshot> snap = std::move(listing.snapshot);
      // A snapshot that does not contain the folder is replaced, and w with it, since the two must
      // name the same workspace.
      if (!snap || !snap->folders.count(node.id)) {
        auto finding = folder(node.id);
        FoundFolder found = co_await std::move(finding);
        w = found.workspaceID;
        snap = std::move(found.list);
      }
      // A table folder's first listing measures its documents' sizes at
      // once, not one after another.
      auto measuring = measureTableSizes(w, snap, node.id);
      // Has to finish before the loop, where itemIn looks for the sizes it caches. A single
      // unmeasured document is left for itemIn to fetch.
      co_await std::move(measuring);
      if (auto it = snap->directories.find(node.id); it != snap->directories.end()) {
        items.reserve(it->second.size());
        for (const Node& child : it->second) {
          auto building = itemIn(w, snap, child);
          items.push_back(co_await std::move(building));
        }
      }
      co_return items;
    }
    case Node::Kind::automations: {
      std::shared_ptr<const Workspaces> list = std::move(listing.workspaces);
      if (!list) {
        auto fetching = workspaces();
        list = co_await std::move(fetching);
      }
      if (!list->contains(node.id)) throw FilesError::noSuchItem();
      auto listingAutomations = automations(node.id);
      auto automationList = co_await std::move(listingAutomations);
      if (!automationList) throw FilesError::noSuchItem();
      auto reading = declarations();
      std::string text = co_await std::move(reading);
      items.reserve(automationList->order.size() + 2);
      items.push_back(supportItem(Node::supportFile(node.id, Node::Support::declarations), text));
      items.push_back(supportItem(Node::supportFile(node.id, Node::Support::tsconfig), configurationText));
      // The order comes from one member and the records from another; at throws if an id has no
      // record, so the two must match. Each record is passed along with the list that owns it.
      for (std::int64_t a : automationList->order)
        items.push_back(automationItem(FoundAutomation{node.id, &automationList->all.at(a), automationList}));
      co_return items;
    }
    case Node::Kind::document:
    case Node::Kind::automation:
    case Node::Kind::support:
      break;
  }
  throw FilesError::noSuchItem();
}

// Walks depth first with its own stack instead of recursion. The last entry pushed is taken first:
// workspaces 1 and 2 appear in that order in the result, but 2 is walked before 1. The root itself
// is not part of the result, and an error in one container ends the whole walk.
awaitable<std::vector<FileItemPtr>> Library::workingSet() {
  std::vector<FileItemPtr> result;
  // One workspace list for the whole walk, and each workspace's folders
  // from the one snapshot its listing read.
  auto fetching = workspaces();
  std::shared_ptr<const Workspaces> list = co_await std::move(fetching);
  std::vector<std::pair<Node, Listing>> stack{{Node::root(), Listing{list, 0, nullptr}}};
  while (!stack.empty()) {
    auto [next, listing] = std::move(stack.back());
    stack.pop_back();
    if (next.kind == Node::Kind::workspace) {
      auto snapping = snapshotListed(next.id, list);
      // Stored in listing, so that itemsOf uses it for the workspace and the folders pushed below
      // inherit it together with the workspace id.
      listing.snapshot = co_await std::move(snapping);
      listing.workspaceID = next.id;
    }
    // listing is passed as a copy because itemsOf moves parts out of its own, while the folders
    // found here still need this one.
    auto walking = itemsOf(next, listing);
    std::vector<FileItemPtr> items = co_await std::move(walking);
    for (const auto& i : items) {
      result.push_back(i);
      Node::Kind k = i->node().kind;
      // Workspaces and automations folders start without a snapshot: the first gets its own when
      // taken from the stack, the second needs only the workspace list. Documents, automations and
      // support files are not pushed, as they hold nothing to walk.
      if (k == Node::Kind::workspace || k == Node::Kind::automations)
        stack.emplace_back(i->node(), Listing{list, 0, nullptr});
      else if (k == Node::Kind::folder)
        stack.emplace_back(i->node(), listing);
    }
  }
  co_return result;
}

}  // namespace quorvane
