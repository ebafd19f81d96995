// The write requests: a new item made in the file system, a change to an
// item (contents, file name, parent) and a deletion. Each reads what it
// needs of the platform's arguments and hands it to one Library operation.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "Extension/FileProviderExtension.hpp"
#include "Extension/FilesError.hpp"

namespace quorvane {

namespace {

// The whole of a contents file the platform hands in, read once into one
// string of its size.
std::string readContents(const std::filesystem::path& file) {
  auto failed = [](int error) {
    return fp::Error::cocoa(fp::CocoaErrorCode::fileReadUnknown).withUnderlying(std::make_exception_ptr(fp::Error::posix(error ? error : EIO)));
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

awaitable<void> createFrom(std::shared_ptr<Library> library, fp::ItemPtr itemTemplate,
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
  bool isFolder = type.conforms(fp::ContentType::directory());
  bool mayAlreadyExist = (options & fp::createOption::mayAlreadyExist) != 0;
  auto creating = library->create(*parent, std::move(name), isFolder, std::move(contents), mayAlreadyExist);
  auto performing = library->perform(std::move(creating));
  Library::Written written = co_await std::move(performing);
  completion(std::move(written.item), 0, written.fetchContent, std::nullopt);
}

awaitable<void> modifyFrom(std::shared_ptr<Library> library, fp::ItemPtr item, std::uint64_t changedFields,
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

  if (!parent && !name && !contents) {
    // Nothing the server keeps has changed: acknowledged, not stored.
    auto building = library->item(*node);
    auto performing = library->perform(std::move(building));
    FileItemPtr current = co_await std::move(performing);
    completion(std::move(current), 0, false, std::nullopt);
    co_return;
  }
  auto modifying = library->modify(*node, parent, std::move(name), std::move(contents));
  auto performing = library->perform(std::move(modifying));
  Library::Written written = co_await std::move(performing);
  completion(std::move(written.item), 0, written.fetchContent, std::nullopt);
}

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
  auto performing = library->perform(std::move(deleting));
  co_await std::move(performing);
  completion(std::nullopt);
}

}  // namespace

fp::ProgressPtr FileProviderExtension::createItem(fp::ItemPtr itemTemplate, std::uint64_t, std::optional<std::filesystem::path> contents,
                                                  std::uint64_t options, fp::WriteCompletion completion) {
  auto library = library_;
  Operation operation = [library, itemTemplate, contents, options, completion] {
    return createFrom(library, itemTemplate, contents, options, completion);
  };
  Failure failure = [completion](fp::Error error) { completion(nullptr, 0, false, std::move(error)); };
  return launch(std::move(operation), std::move(failure));
}

fp::ProgressPtr FileProviderExtension::modifyItem(fp::ItemPtr item, fp::ItemVersion, std::uint64_t changedFields,
                                                  std::optional<std::filesystem::path> contents, std::uint64_t,
                                                  fp::WriteCompletion completion) {
  auto library = library_;
  Operation operation = [library, item, changedFields, contents, completion] {
    return modifyFrom(library, item, changedFields, contents, completion);
  };
  Failure failure = [completion](fp::Error error) { completion(nullptr, 0, false, std::move(error)); };
  return launch(std::move(operation), std::move(failure));
}

fp::ProgressPtr FileProviderExtension::deleteItem(fp::ItemIdentifier identifier, fp::ItemVersion, std::uint64_t options,
                                                  fp::DeleteCompletion completion) {
  auto library = library_;
  Operation operation = [library, identifier, options, completion] { return deleteFrom(library, identifier, options, completion); };
  Failure failure = [completion](fp::Error error) { completion(std::move(error)); };
  return launch(std::move(operation), std::move(failure));
}

}  // namespace quorvane
