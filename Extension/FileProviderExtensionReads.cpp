// The read requests: one item, the contents of a file, and enumerators.

#include <boost/asio/post.hpp>

#include <utility>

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
  // A file without a name, only its owner's, which lives until the host's
  // completion has opened it: reading needs no folder it can write in.
  fp::HandedOverFile file = fp::HandedOverFile::write(*manager, contents.bytes);
  // Given back before the host reads the file: a large text is not held
  // twice, once here and once by the reader.
  std::string().swap(contents.bytes);
  completion(file.path(), std::move(contents.item), std::nullopt);
}

// One item request, posted to the actor. There it answers at once from what
// the library holds fresh, with no task, no wait and no hop back; anything
// else (a fetch, an error, a request already cancelled) takes the task's way.
// Destroyed unrun (its runtime stopped), it answers as cancelled.
class ItemRequest {
 public:
  ItemRequest(std::shared_ptr<Library> library, fp::ItemIdentifier identifier, fp::ItemCompletion completion,
              fp::ProgressPtr progress)
      : library_(std::move(library)),
        identifier_(std::move(identifier)),
        completion_(std::move(completion)),
        progress_(std::move(progress)) {}
  ItemRequest(ItemRequest&& other) noexcept
      : library_(std::move(other.library_)),
        identifier_(std::move(other.identifier_)),
        completion_(std::move(other.completion_)),
        progress_(std::move(other.progress_)),
        armed_(std::exchange(other.armed_, false)) {}
  ItemRequest& operator=(ItemRequest&&) = delete;
  ~ItemRequest() {
    if (armed_) answer(nullptr, fp::Error::cocoa(fp::CocoaErrorCode::userCancelled));
  }

  void operator()() {
    armed_ = false;
    if (FileItemPtr item = held()) return answer(std::move(item), std::nullopt);
    fp::ItemCompletion once = FileProviderExtension::answeredOnce(std::move(completion_));
    try {
      auto library = library_;
      FileProviderExtension::Operation operation = [library, identifier = std::move(identifier_), once] {
        return lookUp(library, identifier, once);
      };
      FileProviderExtension::Failure failure = [once](fp::Error error) { once(nullptr, std::move(error)); };
      FileProviderExtension::launch(std::move(operation), std::move(failure), library_->actor(), progress_);
    } catch (...) {
      // Not started: answered here, as the task would have.
      once(nullptr, FileProviderExtension::providerError(std::current_exception()));
      progress_->setCompletedUnitCount(1);
    }
  }

 private:
  FileItemPtr held() const {
    if (progress_->isCancelled()) return nullptr;
    auto node = Node::init(identifier_);
    if (!node) return nullptr;
    try {
      return library_->cachedItem(*node);
    } catch (...) {
      // The task does the same again, and reports what it throws.
      return nullptr;
    }
  }

  // Lets go of the platform's block once it has run, as answeredOnce does.
  void answer(FileItemPtr item, std::optional<fp::Error> error) noexcept {
    auto completion = std::move(completion_);
    completion_ = nullptr;
    try {
      if (completion) completion(std::move(item), std::move(error));
    } catch (...) {
    }
    progress_->setCompletedUnitCount(1);
  }

  std::shared_ptr<Library> library_;
  fp::ItemIdentifier identifier_;
  fp::ItemCompletion completion_;
  fp::ProgressPtr progress_;
  bool armed_ = true;
};

}  // namespace

fp::ProgressPtr FileProviderExtension::item(fp::ItemIdentifier identifier, fp::ItemCompletion completion) {
  auto progress = std::make_shared<fp::Progress>(1);
  boost::asio::post(library_->actor(), ItemRequest(library_, std::move(identifier), std::move(completion), progress));
  return progress;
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
