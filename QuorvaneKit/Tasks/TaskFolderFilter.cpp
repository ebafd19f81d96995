#include "QuorvaneKit/Tasks/TaskFolderFilter.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {
constexpr std::string_view words[] = {"any", "inbox"};
}

void encode(wire::Writer& w, const TaskFolderFilter& x) {
  switch (x.value.index()) {
    case 0: w.string(words[0]); break;
    case 1: w.string(words[1]); break;
    case 2: w.integer(std::get<2>(x.value).value); break;
    default: encode(w, std::get<3>(x.value).value); break;
  }
}

// An integer names a folder; anything else must be a word, and a value that
// is neither fails as "not text".
void decode(wire::In in, TaskFolderFilter& x) {
  if (in.v->is_int64()) {
    x.value = TaskFolderFilter::Id{in.v->get_int64()};
    return;
  }
  qstring word;
  decode(in, word);
  switch (wire::matchWord(word.view(), words, std::size(words))) {
    case 0: x.value = TaskFolderFilter::Any{}; break;
    case 1: x.value = TaskFolderFilter::Inbox{}; break;
    default: x.value = TaskFolderFilter::Unrecognized{std::move(word)}; break;
  }
}

// Written by tools/wiregen from QuorvaneKit/Tasks/TaskListing.schema to the end of the file. Do not edit.
void hashInto(wire::Hasher& h, const ::quorvane::TaskFolderFilter& x) {
  const auto& v = x.get();
  h.combine(v.index());
  switch (v.index()) {
    case 2: hashInto(h, std::get<2>(v).value); break;
    case 3: hashInto(h, std::get<3>(v).value); break;
    default: break;
  }
}

std::ostream& operator<<(std::ostream& os, const ::quorvane::TaskFolderFilter& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<::quorvane::TaskFolderFilter>::operator()(const ::quorvane::TaskFolderFilter& x) const noexcept {
  return ::quorvane::wire::hashOf(x);
}
