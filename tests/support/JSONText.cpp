/*
 * Reads compact JSON as plain characters and builds no parsed object, so the order and repeats of
 * members stay visible. The key scan tracks strings and depth, and the duplicate check rests on
 * it; the counts are substring searches.
 */
#include "support/JSONText.hpp"

#include <set>

namespace quorvane::testing {

std::string plain(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      // An escape is copied as a pair, so in \\/ the second backslash starts no new escape and all
      // three characters stay.
      if (text[i + 1] != '/') out += '\\';
      out += text[++i];
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> keysOf(std::string_view json) {
  std::vector<std::string> keys;
  // compact output: a key is a string followed by ':' at object depth 1
  int depth = 0;
  bool inString = false;
  std::string current;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (inString) {
      if (c == '\\' && i + 1 < json.size()) {
        current += json[++i];
      } else if (c == '"') {
        inString = false;
        // A string value is followed by a comma or bracket, and nested keys sit deeper:
        // {"a":{"b":1},"a":2} gives a, a.
        if (depth == 1 && i + 1 < json.size() && json[i + 1] == ':') keys.push_back(current);
      } else {
        current += c;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      current.clear();
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return keys;
}

bool hasDuplicateKeys(std::string_view json) {
  auto keys = keysOf(json);
  return std::set<std::string>(keys.begin(), keys.end()).size() != keys.size();
}

std::size_t occurrences(std::string_view json, std::string_view text) {
  std::size_t n = 0;
  // Matches don't overlap: "aa" occurs twice in "aaaa". `text` must not be empty, as its length is
  // the step forward.
  for (std::size_t at = json.find(text); at != std::string_view::npos; at = json.find(text, at + text.size())) ++n;
  return n;
}

int countKey(const std::string& json, const std::string& key) {
  // Counts at every depth, unlike keysOf.
  std::string needle = "\"" + key + "\":";
  int n = 0;
  for (auto p = json.find(needle); p != std::string::npos; p = json.find(needle, p + 1)) ++n;
  return n;
}

}  // namespace quorvane::testing
