/*
 * Decides whether a document has table values that a move would lose, and condenses its row into a
 * short digest. rowDigest puts properties and cells in a fixed order, sortedJSON writes them with
 * sorted object keys, and shortDigest hashes the text. Each stage removes an accidental difference
 * in order, so equal rows give equal digests however they were fetched.
 */
#include "Extension/Table.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <unordered_set>

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

bool Table::hasValues(std::int64_t documentID) const {
  auto it = cells.find(documentID);
  if (it == cells.end()) return false;
  std::unordered_set<std::int64_t> plain;
  for (const auto& p : properties)
    if (!p.formula) plain.insert(p.id);
  // The presence of a cell is enough; its content is not looked at.
  for (const auto& c : it->second)
    if (plain.count(c.propertyID)) return true;
  return false;
}

namespace {

void writeSorted(const boost::json::value& v, std::string& out) {
  switch (v.kind()) {
    case boost::json::kind::object: {
      const auto& o = v.get_object();
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(o.size());
      for (const auto& kv : o) members.push_back(&kv);
      std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
      out += '{';
      bool first = true;
      for (auto* kv : members) {
        if (!first) out += ',';
        first = false;
        // Wrapping the key in a JSON value lets the serializer add the quotes and escapes.
        out += boost::json::serialize(boost::json::value(kv->key()));
        out += ':';
        writeSorted(kv->value(), out);
      }
      out += '}';
      break;
    }
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      // Elements keep their order, which carries meaning in JSON arrays.
      for (const auto& e : v.get_array()) {
        if (!first) out += ',';
        first = false;
        writeSorted(e, out);
      }
      out += ']';
      break;
    }
    default:
      out += boost::json::serialize(v);
  }
}

}  // namespace

std::string sortedJSON(const Table::Row& row) {
  std::string text = "{\"cells\":" + toJSON(row.cells) + ",\"properties\":" + toJSON(row.properties) + "}";
  std::string out;
  out.reserve(text.size());
  // Parsing the assembled text again lets the keys of nested objects be sorted too, not just the
  // outer two.
  writeSorted(boost::json::parse(text), out);
  return out;
}

std::string Table::rowDigest(std::int64_t documentID) const {
  Row row;
  row.properties = properties;
  // Ids break ties: properties 7 and 3 with the same sortOrder come out as 3, 7.
  std::stable_sort(row.properties.begin(), row.properties.end(), [](const auto& a, const auto& b) {
    return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.id < b.id;
  });
  // A document without cells still gets a digest, made from the folder's properties.
  if (auto it = cells.find(documentID); it != cells.end()) row.cells = it->second;
  std::stable_sort(row.cells.begin(), row.cells.end(), [](const auto& a, const auto& b) { return a.propertyID < b.propertyID; });
  std::string text;
  // An encoding error does not reach the caller; the digest is then taken of an empty text.
  try {
    text = sortedJSON(row);
  } catch (...) {
    text.clear();
  }
  return shortDigest(text);
}

std::string shortDigest(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(24);
  for (int i = 0; i < 12; ++i) {
    // The high half of the byte comes first, so 0xA7 gives "a7".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace quorvane
