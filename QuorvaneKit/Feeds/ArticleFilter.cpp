#include "QuorvaneKit/Feeds/ArticleFilter.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

void encode(wire::Writer& w, const ArticleFilter& x) {
  switch (x.value.index()) {
    case 0: {
      std::size_t level = w.beginObject();
      w.key("feed");
      w.integer(std::get<0>(x.value).value);
      w.endObject(level);
      break;
    }
    case 1: w.string("feeds"); break;
    case 2: w.string("saved"); break;
    default: encode(w, std::get<3>(x.value)); break;
  }
}

void decode(wire::In in, ArticleFilter& x) {
  const auto& v = *in.v;
  if (v.is_string()) {
    const auto& s = v.get_string();
    if (s == "feeds")
      x.value = ArticleFilter::Feeds{};
    else if (s == "saved")
      x.value = ArticleFilter::Saved{};
    else
      x.value = Unrecognized{wire::toJSONValue(in)};
    return;
  }
  if (v.is_object()) {
    static constexpr std::string_view keys[] = {"feed"};
    const boost::json::value* m[1];
    wire::collect(in, keys, m);
    std::optional<std::int64_t> feed;
    // a "feed" that is not an integer fails: it is a filter, only a wrong one
    wire::optional(in, m[0], keys[0], feed);
    if (feed) {
      x.value = ArticleFilter::Feed{*feed};
      return;
    }
  }
  x.value = Unrecognized{wire::toJSONValue(in)};
}

// Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema to the end of the file. Do not edit.
void hashInto(wire::Hasher& h, const ::quorvane::ArticleFilter& x) {
  const auto& v = x.get();
  h.combine(v.index());
  switch (v.index()) {
    case 0: hashInto(h, std::get<0>(v).value); break;
    case 3: hashInto(h, std::get<3>(v).value); break;
    default: break;
  }
}

std::ostream& operator<<(std::ostream& os, const ::quorvane::ArticleFilter& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<::quorvane::ArticleFilter>::operator()(const ::quorvane::ArticleFilter& x) const noexcept {
  return ::quorvane::wire::hashOf(x);
}
