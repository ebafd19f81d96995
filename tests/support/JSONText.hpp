#pragma once

// Small readings of compact JSON text, for checks of what a writer wrote.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::testing {

// Written text with the writer's escaped slashes (\/) read as plain ones,
// so that expectations can be written as the server would send them.
std::string plain(std::string_view text);

// The member names of the outermost object, in the order written,
// duplicates included.
std::vector<std::string> keysOf(std::string_view json);
bool hasDuplicateKeys(std::string_view json);
// How often `text` occurs in `json`.
std::size_t occurrences(std::string_view json, std::string_view text);
// How many times `key` stands as a member name.
int countKey(const std::string& json, const std::string& key);

}  // namespace quorvane::testing
