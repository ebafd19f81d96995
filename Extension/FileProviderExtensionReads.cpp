// The read requests: one item, the contents of a file, and enumerators.

#include "Extension/Enumerator.hpp"
#include "Extension/FileProviderExtension.hpp"
#include "Extension/FilesError.hpp"
#include "Platform/FileProvider/Manager.hpp"

namespace quorvane {

namespace {

Node parsed(const fp::ItemIdentifier& identifier) {
  auto node = Node::init(identifier);
  if (!node) throw FilesError::noSuchItem();
  return *node;
}

// On the actor.
awaitable<void> lookUp(std::shared_ptr<Library> library, fp::ItemIdentifier identifier, fp::ItemCompletion completion) {
  Node node = parsed(identifier);
  auto building = library->item(node);
  FileItemPtr item = co_await std::move(building);
  completion(std::move(item), std::nullopt);
}

// On a strand of its own: it writes a file.
awaitable<void> fetch(std::shared_ptr<Library> library, fp::Domain domain, fp::ItemIdentifier identifier,
                      fp::ContentsCompletion completion) {
  Node node = parsed(identifier);
  auto reading = library->contents(node);
  auto performing = library->perform(std::move(reading));
  Library::Contents contents = co_await std::move(performing);
  auto manager = fp::Manager::forDomain(domain);
  if (!manager) throw FilesError::noSuchItem();
  // A private folder, and a new file only its owner can read; the host
  // removes it once it has taken the bytes.
  std::filesystem::path file = manager->temporaryDirectory() / fp::uuidString();
  fp::writeNewFile(file, contents.bytes);
  completion(std::move(file), std::move(contents.item), std::nullopt);
}

}  // namespace

fp::ProgressPtr FileProviderExtension::item(fp::ItemIdentifier identifier, fp::ItemCompletion completion) {
  auto library = library_;
  fp::ItemCompletion answer = answeredOnce(std::move(completion));
  Operation operation = [library, identifier = std::move(identifier), answer] { return lookUp(library, identifier, answer); };
  Failure failure = [answer](fp::Error error) { answer(nullptr, std::move(error)); };
  return launch(std::move(operation), std::move(failure), library_->actor());
}

fp::ProgressPtr FileProviderExtension::fetchContents(fp::ItemIdentifier identifier, std::optional<fp::ItemVersion>,
                                                     fp::ContentsCompletion completion) {
  auto library = library_;
  fp::Domain domain = domain_;
  fp::ContentsCompletion answer = answeredOnce(std::move(completion));
  Operation operation = [library, domain, identifier = std::move(identifier), answer] { return fetch(library, domain, identifier, answer); };
  Failure failure = [answer](fp::Error error) { answer(std::nullopt, nullptr, std::move(error)); };
  return launch(std::move(operation), std::move(failure), newStrand());
}

std::shared_ptr<fp::Enumerator> FileProviderExtension::enumerator(fp::ItemIdentifier container, std::optional<fp::Error>& error) {
  if (container == fp::workingSetContainerItemIdentifier) return std::make_shared<Enumerator>(std::move(container), library_);
  auto node = Node::init(container);
  if (node && node->isContainer()) return std::make_shared<Enumerator>(std::move(container), library_);
  error = providerError(fp::FileProviderErrorCode::noSuchItem, std::nullopt);
  return nullptr;
}

}  // namespace quorvane
