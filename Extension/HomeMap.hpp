#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quorvane {

// Which workspace holds an item, by the item's id: one entry for every
// document and folder of every workspace listed, so it is kept flat. Ids sit
// in one open-addressed array beside a small index of their workspace (the
// workspaces themselves are few and kept once), about 12 bytes an entry
// where a node-based map takes about 40.
class HomeMap {
 public:
  std::optional<std::int64_t> find(std::int64_t id) const;
  void set(std::int64_t id, std::int64_t workspaceID);
  void erase(std::int64_t id);
  // Room for `more` entries beyond those held, so that a listing's homes
  // grow the table once.
  void reserve(std::size_t more);
  std::size_t size() const { return size_; }

 private:
  // Slot marks in `homes_`: no entry, or an erased one that a probe passes.
  static constexpr std::uint32_t empty = 0;
  static constexpr std::uint32_t erased = 1;
  static constexpr std::uint32_t firstWorkspace = 2;

  std::size_t slotOf(std::int64_t id) const;
  std::uint32_t workspaceIndex(std::int64_t workspaceID);
  void rehash(std::size_t capacity);

  std::vector<std::int64_t> ids_;
  std::vector<std::uint32_t> homes_;  // a mark, or firstWorkspace + an index into workspaces_
  std::vector<std::int64_t> workspaces_;
  std::unordered_map<std::int64_t, std::uint32_t> workspaceIndex_;
  std::size_t last_ = 0;  // the index of the workspace set last
  std::size_t size_ = 0;  // entries held
  std::size_t used_ = 0;  // slots not empty: entries and erased marks
};

}  // namespace quorvane
