// The write requests: a new item made in the file system, a change to an
// item (contents, file name, parent) and a deletion. Each reads what it
// needs of the platform's arguments and hands it to one Library operation.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "Extension/FileProviderExtension.hpp"
#include "Extension/FilesError.hpp"
#include "Extension/WriteRules.hpp"

namespace quorvane {

namespace {

// The whole of a contents file the platform hands in, read once into one
// string of its size.
std::string readContents(const std::filesystem::path& file) {
  auto failed = [&file](int error) {
    fp::Error why = fp::Error::posix(error ? error : EIO);
    why.withMessage("The file " + file.string() + " can\u2019t be read: " + why.localizedDescription());
    return fp::Error::cocoa(fp::CocoaErrorCode::fileReadUnknown).withUnderlying(std::make_exception_ptr(std::move(why)));
  };
  std::FILE* in = std::fopen(file.c_str(), "rbe");
  if (!in) throw failed(errno);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(in, std::fclose);
  std::string bytes;
  struct stat info {};
  if (::fstat(::fileno(in), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(std::size_t(info.st_size));
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  if (std::ferror(in)) throw failed(errno);
  return bytes;
}

// A text whose save's answer could not be read is refused before anything
// is sent, with the rule's own error as it is (not mapped as the library's
// failures are), so that every host gets the same one.
bool refusedAsTooLarge(const std::optional<std::string>& contents, const fp::WriteCompletion& completion) {
  if (!contents) return false;
  auto refusal = whyTooLargeToSave(*contents);
  if (!refusal) return false;
  completion(nullptr, 0, false, std::move(*refusal));
  return true;
}

// Awaits a Library operation from a task on the actor (directly) or from
// one on a strand of its own (through perform).
template <class T>
awaitable<T> onActor(std::shared_ptr<Library> library, bool taskOnActor, awaitable<T> operation) {
  if (taskOnActor) co_return co_await std::move(operation);
  auto performing = library->perform(std::move(operation));
  co_return co_await std::move(performing);
}

// A task reads its contents file off the actor.
boost::asio::any_io_executor strandFor(const std::shared_ptr<Library>& library, bool readsFile) {
  if (readsFile) return newStrand();
  return library->actor();
}

awaitable<void> createFrom(std::shared_ptr<Library> library, bool taskOnActor, fp::ItemPtr itemTemplate,
                           std::optional<std::filesystem::path> contentsFile, std::uint64_t options,
                           fp::WriteCompletion completion) {
  std::string parentIdentifier = itemTemplate->parentItemIdentifier();
  std::string name = itemTemplate->filename();
  fp::ContentType type = itemTemplate->contentType().value_or(fp::ContentType::data());
  auto parent = Node::init(parentIdentifier);
  // Links stay on this computer: the server has nothing to hold them.
  if (!parent || type.conforms(fp::ContentType::symbolicLink()) || type.conforms(fp::ContentType::aliasFile()))
    throw FilesError::excluded();
  std::optional<std::string> contents;
  if (contentsFile) contents = readContents(*contentsFile);
  if (refusedAsTooLarge(contents, completion)) co_return;
  bool isFolder = type.conforms(fp::ContentType::directory());
  bool mayAlreadyExist = (options & fp::createOption::mayAlreadyExist) != 0;
  auto creating = library->create(*parent, std::move(name), isFolder, std::move(contents), mayAlreadyExist);
  auto performing = onActor(library, taskOnActor, std::move(creating));
  Library::Written written = co_await std::move(performing);
  completion(std::move(written.item), 0, written.fetchContent, std::nullopt);
}

awaitable<void> modifyFrom(std::shared_ptr<Library> library, bool taskOnActor, fp::ItemPtr item, std::uint64_t changedFields,
                           std::optional<std::filesystem::path> contentsFile, fp::WriteCompletion completion) {
  auto node = Node::init(item->itemIdentifier());
  if (!node) throw FilesError::noSuchItem();
  std::optional<Node> parent;
  if (changedFields & fp::itemField::parentItemIdentifier) {
    parent = Node::init(item->parentItemIdentifier());
    if (!parent) throw FilesError::notPermitted("Only workspaces can be here.");
  }
  std::optional<std::string> name;
  if (changedFields & fp::itemField::filename) name = item->filename();
  std::optional<std::string> contents;
  if ((changedFields & fp::itemField::contents) && contentsFile) contents = readContents(*contentsFile);
  if (refusedAsTooLarge(contents, completion)) co_return;

  if (!parent && !name && !contents) {
    // Nothing the server keeps has changed: acknowledged, not stored.
    auto building = library->item(*node);
    auto performing = onActor(library, taskOnActor, std::move(building));
    FileItemPtr current = co_await std::move(performing);
    completion(std::move(current), 0, false, std::nullopt);
    co_return;
  }
  auto modifying = library->modify(*node, parent, std::move(name), std::move(contents));
  auto performing = onActor(library, taskOnActor, std::move(modifying));
  Library::Written written = co_await std::move(performing);
  completion(std::move(written.item), 0, written.fetchContent, std::nullopt);
}

// On the actor.
awaitable<void> deleteFrom(std::shared_ptr<Library> library, fp::ItemIdentifier identifier, std::uint64_t options,
                           fp::DeleteCompletion completion) {
  auto node = Node::init(identifier);
  // Nothing of ours has this identifier: as good as gone.
  if (!node) {
    completion(std::nullopt);
    co_return;
  }
  bool recursive = (options & fp::deleteOption::recursive) != 0;
  auto deleting = library->delete_(*node, recursive);
  co_await std::move(deleting);
  completion(std::nullopt);
}

}  // namespace

fp::ProgressPtr FileProviderExtension::createItem(fp::ItemPtr itemTemplate, std::uint64_t, std::optional<std::filesystem::path> contents,
                                                  std::uint64_t options, fp::WriteCompletion completion) {
  auto library = library_;
  bool readsFile = contents.has_value();
  fp::WriteCompletion answer = answeredOnce(std::move(completion));
  Operation operation = [library, readsFile, itemTemplate = std::move(itemTemplate), contents = std::move(contents), options, answer] {
    return createFrom(library, !readsFile, itemTemplate, contents, options, answer);
  };
  Failure failure = [answer](fp::Error error) { answer(nullptr, 0, false, std::move(error)); };
  return launch(std::move(operation), std::move(failure), strandFor(library_, readsFile));
}

fp::ProgressPtr FileProviderExtension::modifyItem(fp::ItemPtr item, fp::ItemVersion, std::uint64_t changedFields,
                                                  std::optional<std::filesystem::path> contents, std::uint64_t,
                                                  fp::WriteCompletion completion) {
  auto library = library_;
  bool readsFile = (changedFields & fp::itemField::contents) && contents;
  fp::WriteCompletion answer = answeredOnce(std::move(completion));
  Operation operation = [library, readsFile, item = std::move(item), changedFields, contents = std::move(contents), answer] {
    return modifyFrom(library, !readsFile, item, changedFields, contents, answer);
  };
  Failure failure = [answer](fp::Error error) { answer(nullptr, 0, false, std::move(error)); };
  return launch(std::move(operation), std::move(failure), strandFor(library_, readsFile));
}

fp::ProgressPtr FileProviderExtension::deleteItem(fp::ItemIdentifier identifier, fp::ItemVersion, std::uint64_t options,
                                                  fp::DeleteCompletion completion) {
  auto library = library_;
  fp::DeleteCompletion answer = answeredOnce(std::move(completion));
  Operation operation = [library, identifier = std::move(identifier), options, answer] {
    return deleteFrom(library, identifier, options, answer);
  };
  Failure failure = [answer](fp::Error error) { answer(std::move(error)); };
  return launch(std::move(operation), std::move(failure), library_->actor());
}

}  // namespace quorvane
