#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace quorvane {

// What every error this library throws derives from, so that a caller can
// catch any of them in one place. `what()` is the error's own description.
class Error : public std::exception {
 public:
  const char* what() const noexcept override = 0;

 protected:
  Error() = default;
  Error(const Error&) = default;
  Error& operator=(const Error&) = default;
};

// A value could not be read: the JSON was malformed, or a member was missing,
// null where a value is required, or of the wrong type. `path` names the
// failing member ("items[2].workspace_id"); empty for the whole value.
class DecodingError : public Error {
 public:
  enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
  DecodingError(Kind kind, std::string path, std::string detail);
  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
  Kind kind_;
  std::string path_;
  std::string detail_;
};

// A value could not be written (a non-finite number, text that is not UTF-8).
class EncodingError : public Error {
 public:
  explicit EncodingError(const std::string& what) : what_(what) {}
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

}  // namespace quorvane
