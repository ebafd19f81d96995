// Items of every kind of node, the children of containers and the working set.

#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"

namespace quorvane {

namespace {

namespace cap = fp::capability;
constexpr std::uint64_t rootCapabilities = cap::allowsReading;
constexpr std::uint64_t containerCapabilities = cap::allowsReading | cap::allowsWriting | cap::allowsEvicting;
constexpr std::uint64_t editableCapabilities = cap::allowsReading | cap::allowsWriting | cap::allowsReparenting |
                                               cap::allowsRenaming | cap::allowsDeleting | cap::allowsEvicting;
constexpr std::uint64_t readOnlyCapabilities = cap::allowsReading | cap::allowsEvicting;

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

const std::string* nameIn(const std::unordered_map<std::int64_t, std::string>& names, std::int64_t id) {
  auto it = names.find(id);
  return it == names.end() ? nullptr : &it->second;
}

}  // namespace

awaitable<FileItemPtr> Library::item(Node node) {
  switch (node.kind) {
    case Node::Kind::root:
      co_return std::make_shared<FileItem>(Node::root(), Node::root(), "Quorvane", rootCapabilities,
                                           fp::ItemVersion{"root", "root"}, std::nullopt, std::nullopt, std::nullopt);

    case Node::Kind::workspace: {
      auto listing = workspaces();
      auto list = co_await std::move(listing);
      auto it = list->all.find(node.id);
      if (it == list->all.end()) throw FilesError::noSuchItem();
      const std::string& name = list->names.at(node.id);
      co_return std::make_shared<FileItem>(node, Node::root(), name, containerCapabilities,
                                           fp::ItemVersion{"workspace", join({decimal(it->second.revision), name})},
                                           std::nullopt, std::nullopt, std::nullopt);
    }

    case Node::Kind::folder: {
      auto finding = folder(node.id);
      FoundFolder found = co_await std::move(finding);
      co_return folderItemOf(node, found);
    }

    case Node::Kind::document: {
      if (FileItemPtr held = cachedItem(node)) co_return held;
      auto finding = document(node.id);
      FoundDocument found = co_await std::move(finding);
      auto versioning = contentVersion(found);
      ContentVersion version = co_await std::move(versioning);
      auto building = documentItem(found, std::move(version));
      co_return co_await std::move(building);
    }

    case Node::Kind::automations: {
      auto checking = checkAutomationsOf(node.id);
      co_await std::move(checking);
      co_return std::make_shared<FileItem>(node, Node::workspace(node.id), std::string(automationsFolderName),
                                           containerCapabilities, fp::ItemVersion{"automations", "automations"},
                                           std::nullopt, std::nullopt, std::nullopt);
    }

    case Node::Kind::automation: {
      auto finding = automation(node.id);
      FoundAutomation found = co_await std::move(finding);
      co_return automationItem(found);
    }

    case Node::Kind::support: {
      auto checking = checkAutomationsOf(node.id);
      co_await std::move(checking);
      if (node.support == Node::Support::tsconfig) co_return supportItem(node, configurationText);
      auto reading = declarations();
      std::string text = co_await std::move(reading);
      co_return supportItem(node, text);
    }
  }
  throw FilesError::noSuchItem();
}

awaitable<void> Library::checkAutomationsOf(std::int64_t workspaceID) {
  auto listing = workspaces();
  auto list = co_await std::move(listing);
  if (!list->all.count(workspaceID)) throw FilesError::noSuchItem();
  auto listingAutomations = automations(workspaceID);
  auto automationList = co_await std::move(listingAutomations);
  if (!automationList) throw FilesError::noSuchItem();
}

FileItemPtr Library::cachedItem(Node node) const {
  switch (node.kind) {
    case Node::Kind::folder: {
      auto found = cachedFolder(node.id);
      return found ? folderItemOf(node, *found) : nullptr;
    }
    case Node::Kind::document: {
      auto found = cachedDocument(node.id);
      if (!found) return nullptr;
      const DocumentSummary& d = *found->record;
      // The snapshot found is the workspace's fresh one, the one `table` reads.
      std::optional<std::shared_ptr<const Table>> table = d.folderID ? found->list->heldTable(*d.folderID) : nullptr;
      if (!table) return nullptr;
      ContentVersion version = contentVersionOf(d, table->get());
      std::optional<std::int64_t> size = d.size;
      if (version.hasTable) size = cachedFileSize(d.id, version.text);
      if (!size) return nullptr;
      return documentItemOf(*found, std::move(version), *size);
    }
    default:
      return nullptr;
  }
}

FileItemPtr Library::folderItemOf(Node node, const FoundFolder& found) const {
  const DocumentFolder& f = *found.record;
  const std::string* known = nameIn(found.list->folderNames, f.id);
  std::string name = known ? *known : fileName(f.title.view(), "");
  Node parent = f.parentID ? Node::folder(*f.parentID) : Node::workspace(found.workspaceID);
  std::string metadata = join({decimal(f.revision), name, parent.identifier()});
  return std::make_shared<FileItem>(node, parent, std::move(name), editableCapabilities,
                                    fp::ItemVersion{"folder", std::move(metadata)}, std::nullopt, std::nullopt, std::nullopt);
}

awaitable<FileItemPtr> Library::documentItem(FoundDocument found, ContentVersion version) {
  std::int64_t size = found.record->size;
  if (version.hasTable) {
    auto measuring = documentFileSize(found.workspaceID, found.record->id, version.text);
    size = co_await std::move(measuring);
  }
  co_return documentItemOf(found, std::move(version), size);
}

FileItemPtr Library::documentItemOf(const FoundDocument& found, ContentVersion version, std::int64_t size) const {
  const DocumentSummary& d = *found.record;
  const std::string* known = nameIn(found.list->documentNames, d.id);
  std::string name = known ? *known : fileName(d.title.view(), ".md");
  bool locked = isLocked(d);
  Node parent = d.folderID ? Node::folder(*d.folderID) : Node::workspace(found.workspaceID);
  std::string metadata = join({decimal(d.revision), name, parent.identifier(), locked ? "true" : "false"});
  return std::make_shared<FileItem>(Node::document(d.id), parent, std::move(name),
                                    locked ? readOnlyCapabilities : editableCapabilities,
                                    fp::ItemVersion{std::move(version.text), std::move(metadata)}, size,
                                    fp::Date(d.modified), std::nullopt);
}

FileItemPtr Library::automationItem(const FoundAutomation& found) const {
  const Automation& a = *found.record;
  const std::string* known = nameIn(found.list->names, a.id);
  std::string name = known ? *known : fileName(a.name.view(), ".ts");
  std::string file = std::string(referenceLine) + a.script.str();
  std::string content = join({decimal(a.revision), shortDigest(file)});
  std::string metadata = join({decimal(a.revision), name, decimal(found.workspaceID)});
  return std::make_shared<FileItem>(Node::automation(a.id), Node::automations(found.workspaceID), std::move(name),
                                    editableCapabilities, fp::ItemVersion{std::move(content), std::move(metadata)},
                                    std::int64_t(file.size()), fp::Date(a.modified), fp::Date(a.createdAt));
}

FileItemPtr Library::supportItem(Node node, std::string_view text) const {
  bool tsconfig = node.support == Node::Support::tsconfig;
  std::string_view name = tsconfig ? configurationFileName : declarationsFileName;
  return std::make_shared<FileItem>(node, Node::automations(node.id), std::string(name), readOnlyCapabilities,
                                    fp::ItemVersion{shortDigest(text), std::string(name)}, std::int64_t(text.size()),
                                    std::nullopt, std::nullopt);
}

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
      if (!automationsSupported_) {
        auto settling = automations(node.id);
        co_await std::move(settling);
      }
      if (automationsSupported_ == true) out.push_back(Node::automations(node.id));
      if (auto it = snap->directories.find(std::nullopt); it != snap->directories.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
      co_return out;
    }
    case Node::Kind::folder: {
      auto finding = folder(node.id);
      FoundFolder found = co_await std::move(finding);
      if (auto it = found.list->directories.find(node.id); it != found.list->directories.end()) out = it->second;
      co_return out;
    }
    case Node::Kind::automations: {
      auto listing = automations(node.id);
      auto list = co_await std::move(listing);
      if (!list) throw FilesError::noSuchItem();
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

awaitable<std::vector<FileItemPtr>> Library::childItems(Node node) {
  auto listing = children(node);
  std::vector<Node> nodes = co_await std::move(listing);
  std::vector<FileItemPtr> items;
  items.reserve(nodes.size());
  for (const Node& child : nodes) {
    auto building = item(child);
    items.push_back(co_await std::move(building));
  }
  co_return items;
}

awaitable<std::vector<FileItemPtr>> Library::workingSet() {
  std::vector<FileItemPtr> result;
  std::vector<Node> stack{Node::root()};
  while (!stack.empty()) {
    Node next = stack.back();
    stack.pop_back();
    auto listing = childItems(next);
    std::vector<FileItemPtr> items = co_await std::move(listing);
    for (const auto& i : items) {
      result.push_back(i);
      Node::Kind k = i->node().kind;
      if (k == Node::Kind::workspace || k == Node::Kind::folder || k == Node::Kind::automations) stack.push_back(i->node());
    }
  }
  co_return result;
}

}  // namespace quorvane
