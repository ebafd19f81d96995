#include "QuorvaneKit/Tasks/TaskViewScope.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {
// In the order of the cases that they name.
constexpr std::string_view words[] = {"inbox", "all", "done", "cancelled"};
constexpr std::size_t idIndex = std::size(words);
constexpr std::size_t unrecognizedIndex = idIndex + 1;
}  // namespace

void encode(wire::Writer& w, const TaskViewScope& x) {
  const std::size_t i = x.value.index();
  if (i < idIndex)
    w.string(words[i]);
  else if (i == idIndex)
    w.integer(std::get<idIndex>(x.value).value);
  else
    encode(w, std::get<unrecognizedIndex>(x.value).value);
}

// An integer names a folder; anything else must be a word, and a value that
// is neither fails as "not text".
void decode(wire::In in, TaskViewScope& x) {
  if (in.v->is_int64()) {
    x.value = TaskViewScope::Id{in.v->get_int64()};
    return;
  }
  qstring word;
  decode(in, word);
  switch (wire::matchWord(word.view(), words, std::size(words))) {
    case 0: x.value = TaskViewScope::Inbox{}; break;
    case 1: x.value = TaskViewScope::All{}; break;
    case 2: x.value = TaskViewScope::Done{}; break;
    case 3: x.value = TaskViewScope::Cancelled{}; break;
    default: x.value = TaskViewScope::Unrecognized{std::move(word)}; break;
  }
}

// Written by tools/wiregen from QuorvaneKit/Tasks/SavedTaskViews.schema to the end of the file. Do not edit.
void hashInto(wire::Hasher& h, const ::quorvane::TaskViewScope& x) {
  const auto& v = x.get();
  h.combine(v.index());
  switch (v.index()) {
    case 4: hashInto(h, std::get<4>(v).value); break;
    case 5: hashInto(h, std::get<5>(v).value); break;
    default: break;
  }
}

std::ostream& operator<<(std::ostream& os, const ::quorvane::TaskViewScope& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<::quorvane::TaskViewScope>::operator()(const ::quorvane::TaskViewScope& x) const noexcept {
  return ::quorvane::wire::hashOf(x);
}
