#pragma once

#include <stdexcept>
#include <string>

namespace quorvane {

// A value could not be read: the JSON was malformed, or a member was missing,
// null where a value is required, or of the wrong type. `path` names the
// failing member ("items[2].workspace_id"); empty for the whole value.
class DecodingError : public std::runtime_error {
 public:
  enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
  DecodingError(Kind kind, std::string path, std::string detail);
  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  const std::string& detail() const { return detail_; }

 private:
  Kind kind_;
  std::string path_;
  std::string detail_;
};

// A value could not be written (a non-finite number, text that is not UTF-8).
class EncodingError : public std::runtime_error {
 public:
  explicit EncodingError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace quorvane
