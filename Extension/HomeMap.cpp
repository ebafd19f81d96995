#include "Extension/HomeMap.hpp"

#include <bit>

namespace quorvane {

namespace {

// At most seven slots in eight used, counting erased ones.
bool tooFull(std::size_t used, std::size_t capacity) { return used * 8 > capacity * 7; }

std::uint64_t mixed(std::int64_t id) {
  // Ids come in runs; a multiplicative mix spreads them over the table.
  auto x = static_cast<std::uint64_t>(id);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

std::size_t HomeMap::slotOf(std::int64_t id) const {
  // The slot holding `id`, or the empty slot that ends its probe.
  const std::size_t mask = ids_.size() - 1;
  for (std::size_t i = mixed(id) & mask;; i = (i + 1) & mask) {
    if (homes_[i] == empty || (homes_[i] != erased && ids_[i] == id)) return i;
  }
}

std::optional<std::int64_t> HomeMap::find(std::int64_t id) const {
  if (ids_.empty()) return std::nullopt;
  const std::size_t i = slotOf(id);
  if (homes_[i] == empty) return std::nullopt;
  return workspaces_[homes_[i] - firstWorkspace];
}

std::uint32_t HomeMap::workspaceIndex(std::int64_t workspaceID) {
  // A listing sets the homes of a whole workspace in a row.
  if (last_ < workspaces_.size() && workspaces_[last_] == workspaceID) return firstWorkspace + static_cast<std::uint32_t>(last_);
  auto [it, added] = workspaceIndex_.try_emplace(workspaceID, static_cast<std::uint32_t>(workspaces_.size()));
  if (added) workspaces_.push_back(workspaceID);
  last_ = it->second;
  return firstWorkspace + it->second;
}

void HomeMap::set(std::int64_t id, std::int64_t workspaceID) {
  reserve(1);
  const std::uint32_t home = workspaceIndex(workspaceID);
  const std::size_t i = slotOf(id);
  if (homes_[i] == empty) {
    // Probes end at empty slots only, so an erased slot earlier on the
    // probe cannot hold `id`; the new entry takes the empty one.
    ++size_;
    ++used_;
    ids_[i] = id;
  }
  homes_[i] = home;
}

void HomeMap::erase(std::int64_t id) {
  if (ids_.empty()) return;
  const std::size_t i = slotOf(id);
  if (homes_[i] == empty) return;
  homes_[i] = erased;
  --size_;
}

void HomeMap::reserve(std::size_t more) {
  if (!ids_.empty() && !tooFull(used_ + more, ids_.size())) return;
  std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, size_ + more));
  while (tooFull(size_ + more, capacity)) capacity *= 2;
  rehash(capacity);
}

void HomeMap::rehash(std::size_t capacity) {
  std::vector<std::int64_t> ids(capacity);
  std::vector<std::uint32_t> homes(capacity, empty);
  ids.swap(ids_);
  homes.swap(homes_);
  for (std::size_t j = 0; j < ids.size(); ++j) {
    if (homes[j] == empty || homes[j] == erased) continue;
    const std::size_t i = slotOf(ids[j]);
    ids_[i] = ids[j];
    homes_[i] = homes[j];
  }
  used_ = size_;
}

}  // namespace quorvane
