/*
 * Parses the JSON file afresh on each appGroup() call and keeps its true and false members, so
 * that lookups work on a snapshot.
 */
#include "Platform/Preferences.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "Platform/Container.hpp"

namespace quorvane::platform {

std::optional<Preferences> Preferences::appGroup() {
  auto container = appGroupContainer();
  if (!container) return std::nullopt;
  std::filesystem::path file = *container / std::string(preferencesFileName);
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  // Tested before `ec`, which a missing file may set as well; the other order would give none
  // instead of an empty set.
  if (status.type() == std::filesystem::file_type::not_found) return Preferences();
  if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  boost::json::error_code jec;
  boost::json::value v = boost::json::parse(text.str(), jec);
  if (jec || !v.is_object()) return std::nullopt;
  Preferences p;
  // From {"a": true, "b": 1} only "a" is kept, so "b" reads false like an absent key.
  for (const auto& kv : v.get_object())
    if (kv.value().is_bool()) p.booleans_.emplace(std::string(kv.key()), kv.value().get_bool());
  return p;
}

bool Preferences::boolean(std::string_view key) const {
  auto it = booleans_.find(key);
  return it != booleans_.end() && it->second;
}

}  // namespace quorvane::platform
