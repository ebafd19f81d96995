/*
 * Resolves type identifiers and file-name extensions to content types, and decides conformance by
 * walking from a type to its supertypes. The system's types sit in a constant table that is read
 * without a lock, while registered types live in one process-wide registry behind a mutex.
 * Identifier lookups ask the constant table first. Extension lookups see registered entries alone,
 * since the constant table holds no extensions. ContentType's static lookups and its conformance
 * walk go through the shared registry.
 */
#include "Platform/FileProvider/ContentType.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace fp {

namespace {

// The system's own types and their direct supertypes.
const std::map<std::string, std::vector<std::string>, std::less<>>& builtIn() {
  // Built once on first use and constant afterwards, so threads may read it unlocked. The
  // transparent comparator lets find and count take a string_view without building a string.
  static const std::map<std::string, std::vector<std::string>, std::less<>> types = {
      {"public.item", {}},
      {"public.data", {"public.item"}},
      {"public.directory", {"public.item"}},
      {"public.folder", {"public.directory"}},
      {"public.text", {"public.data"}},
      {"public.plain-text", {"public.text"}},
      {"public.source-code", {"public.plain-text"}},
      {"public.json", {"public.text"}},
      {"public.symlink", {"public.item"}},
      {"com.apple.alias-file", {"public.item"}},
  };
  return types;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  // The cast matters because tolower is undefined for negative values other than EOF, which bytes
  // above 127 become where char is signed.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

struct ContentTypeRegistry::State {
  mutable std::mutex mutex;
  std::vector<Entry> entries;
};

// The destructor is defined here, not in the header, because the unique_ptr can only delete State
// where its definition is visible.
ContentTypeRegistry::ContentTypeRegistry() : state_(std::make_unique<State>()) { reset(); }
ContentTypeRegistry::~ContentTypeRegistry() = default;

ContentTypeRegistry& ContentTypeRegistry::shared() {
  static ContentTypeRegistry registry;
  return registry;
}

// A replaced entry moves to the end, which changes its rank when several types share an extension.
// Extensions must be given in lower case, since a lookup lowers only the text it searches for.
void ContentTypeRegistry::add(Entry entry) {
  std::lock_guard lock(state_->mutex);
  auto& v = state_->entries;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Entry& e) { return e.identifier == entry.identifier; }), v.end());
  v.push_back(std::move(entry));
}

bool ContentTypeRegistry::remove(std::string_view identifier) {
  std::lock_guard lock(state_->mutex);
  auto& v = state_->entries;
  auto n = v.size();
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Entry& e) { return e.identifier == identifier; }), v.end());
  return v.size() != n;
}

void ContentTypeRegistry::reset() {
  std::lock_guard lock(state_->mutex);
  state_->entries = {
      {"net.daringfireball.markdown", {"public.plain-text"}, {"md", "markdown"}},
      {"com.microsoft.typescript", {"public.source-code"}, {"ts"}},
  };
}

// Returns a copy, so callers can go on without the lock. A registered entry that reuses a built-in
// identifier does not change that type's supertypes. An unknown identifier has none and so
// conforms only to itself.
std::vector<std::string> ContentTypeRegistry::supertypesOf(std::string_view identifier) const {
  if (auto it = builtIn().find(identifier); it != builtIn().end()) return it->second;
  std::lock_guard lock(state_->mutex);
  for (const auto& e : state_->entries)
    if (e.identifier == identifier) return e.supertypes;
  return {};
}

std::optional<ContentType> ContentTypeRegistry::withIdentifier(std::string_view identifier) const {
  if (builtIn().count(identifier)) return ContentType(std::string(identifier));
  std::lock_guard lock(state_->mutex);
  for (const auto& e : state_->entries)
    if (e.identifier == identifier) return ContentType(e.identifier);
  return std::nullopt;
}

std::optional<ContentType> ContentTypeRegistry::withFilenameExtension(std::string_view extension,
                                                                      const ContentType& supertype) const {
  std::string ext = lowered(extension);
  std::vector<std::string> candidates;
  {
    // Candidates are copied out and the lock released before conformance is tested: conforms()
    // calls supertypesOf(), which takes the shared registry's mutex again, and std::mutex is not
    // recursive.
    std::lock_guard lock(state_->mutex);
    for (const auto& e : state_->entries)
      if (std::find(e.extensions.begin(), e.extensions.end(), ext) != e.extensions.end()) candidates.push_back(e.identifier);
  }
  // The earliest registered type that conforms wins. With the default entries, "TS" against
  // public.data finds com.microsoft.typescript, which passes through source-code, plain-text and
  // text to reach data.
  for (auto& id : candidates) {
    ContentType t(std::move(id));
    if (t.conforms(supertype)) return t;
  }
  return std::nullopt;
}

bool ContentType::conforms(const ContentType& other) const {
  // The graph is small and acyclic; a walk with a visit limit stays safe
  // even if a registered type names itself as its own supertype.
  std::vector<std::string> pending{identifier_};
  // The limit counts visited types, not depth, and a type reachable by two routes is visited
  // twice. When it runs out, the answer is false.
  for (int steps = 0; !pending.empty() && steps < 64; ++steps) {
    std::string id = std::move(pending.back());
    pending.pop_back();
    if (id == other.identifier_) return true;
    for (auto& s : ContentTypeRegistry::shared().supertypesOf(id)) pending.push_back(std::move(s));
  }
  return false;
}

// These identifiers are not looked up, so each must match a key of the built-in table; otherwise
// the type would have no supertypes.
ContentType ContentType::item() { return ContentType("public.item"); }
ContentType ContentType::data() { return ContentType("public.data"); }
ContentType ContentType::directory() { return ContentType("public.directory"); }
ContentType ContentType::folder() { return ContentType("public.folder"); }
ContentType ContentType::text() { return ContentType("public.text"); }
ContentType ContentType::plainText() { return ContentType("public.plain-text"); }
ContentType ContentType::sourceCode() { return ContentType("public.source-code"); }
ContentType ContentType::json() { return ContentType("public.json"); }
ContentType ContentType::symbolicLink() { return ContentType("public.symlink"); }
ContentType ContentType::aliasFile() { return ContentType("com.apple.alias-file"); }

std::optional<ContentType> ContentType::withIdentifier(std::string_view identifier) {
  return ContentTypeRegistry::shared().withIdentifier(identifier);
}

std::optional<ContentType> ContentType::withFilenameExtension(std::string_view extension, const ContentType& supertype) {
  return ContentTypeRegistry::shared().withFilenameExtension(extension, supertype);
}

ContentType typeForName(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A trailing dot leaves no extension, so "notes." is plain data. "a.tar.MD" is looked up as "MD"
  // and becomes Markdown by default, and so does ".md", whose only dot comes first.
  if (dot != std::string_view::npos && dot + 1 < name.size())
    if (auto t = ContentType::withFilenameExtension(name.substr(dot + 1), ContentType::data())) return *t;
  return ContentType::data();
}

}  // namespace fp
