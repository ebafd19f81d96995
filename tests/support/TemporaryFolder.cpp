/*
 * Creates a uniquely named folder with mkdtemp and deletes the whole tree when the object goes.
 * The destructor first walks the tree and gives the owner its rights back, since remove_all cannot
 * empty a folder it may not read or write.
 */
#include "support/TemporaryFolder.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace quorvane::testing {

TemporaryFolder::TemporaryFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
  if (!::mkdtemp(pattern.data()))
    throw std::filesystem::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
  path_ = std::filesystem::canonical(pattern);
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ec;
  // A test may have taken its own rights away to see a refusal.
  for (auto it =
           std::filesystem::recursive_directory_iterator(path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, and so does permissions: without the second test a link would
    // change the rights of a folder outside this one.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TemporaryFolder::write(const std::string& name, std::string_view text) const {
  std::string file = (path_ / name).string();
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

}  // namespace quorvane::testing
