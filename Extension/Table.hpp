#pragma once

// The table values of one document folder as fetched: its property
// definitions and every document's cells. The file of a document shows only
// its text, but its values must still reach its content version, and some
// file operations must not drop them. Also the short content digest of
// item versions.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QuorvaneKit/Documents/FolderProperties.hpp"
#include "QuorvaneKit/Documents/Tables.hpp"

namespace quorvane {

struct Table {
  // One document's row as it enters the digest.
  struct Row {
    std::vector<DocumentFolderProperty> properties;
    std::vector<DocumentCell> cells;
  };

  std::vector<DocumentFolderProperty> properties;
  std::unordered_map<std::int64_t, std::vector<DocumentCell>> cells;

  // Whether the document has a value of its own that a file operation
  // could lose: a cell of a listed property that is not a formula.
  bool hasValues(std::int64_t documentID) const;
  // The digest of the document's row: the folder's properties in their
  // order and the document's cells by property.
  std::string rowDigest(std::int64_t documentID) const;
};

// Compact JSON of the row with the keys of every object sorted, so that one
// row always gives the same text. Throws the encoder's error.
std::string sortedJSON(const Table::Row& row);

// The first 12 bytes of the SHA-256 of the text's UTF-8, as 24 lower-case
// hexadecimal digits.
std::string shortDigest(std::string_view text);

}  // namespace quorvane
