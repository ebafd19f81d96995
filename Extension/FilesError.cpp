/*
 * Turns a FilesError into words: a message that is its text or, lacking one, its kind's name, and
 * a stream form showing the kind and any text.
 */
#include "Extension/FilesError.hpp"

#include <ostream>

namespace quorvane {

namespace {

const char* nameOf(FilesError::Kind k) {
  switch (k) {
    case FilesError::Kind::notPermitted: return "notPermitted";
    case FilesError::Kind::refused: return "refused";
    case FilesError::Kind::unreachable: return "unreachable";
    case FilesError::Kind::noSuchItem: return "noSuchItem";
    case FilesError::Kind::collision: return "collision";
    case FilesError::Kind::notEmpty: return "notEmpty";
    case FilesError::Kind::excluded: return "excluded";
    case FilesError::Kind::notAuthenticated: return "notAuthenticated";
  }
  return "?";
}

}  // namespace

// May point into text_, so the pointer must not outlive this error.
const char* FilesError::what() const noexcept { return text_.empty() ? nameOf(kind_) : text_.c_str(); }

// A collision prints as FilesError.collision, a refusal with text x as FilesError.refused("x");
// quotes inside the text are not escaped.
std::ostream& operator<<(std::ostream& os, const FilesError& e) {
  os << "FilesError." << nameOf(e.kind());
  if (!e.text().empty()) os << "(\"" << e.text() << "\")";
  return os;
}

}  // namespace quorvane
