#pragma once

// The extension's own refusals. FileProviderExtension::providerError turns
// them into File Provider errors.

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>

#include "QuorvaneKit/Errors/Errors.hpp"

namespace quorvane {

class FilesError : public Error {
 public:
  enum class Kind : std::uint8_t { notPermitted, refused, unreachable, noSuchItem, collision, notEmpty, excluded, notAuthenticated };

  // An edit rule refuses the operation; the text says why.
  static FilesError notPermitted(std::string text) { return {Kind::notPermitted, std::move(text)}; }
  // The contents, or the server's answer to a write, cannot be taken.
  static FilesError refused(std::string text) { return {Kind::refused, std::move(text)}; }
  // Reported as the server being unreachable, with the text.
  static FilesError unreachable(std::string text) { return {Kind::unreachable, std::move(text)}; }
  static FilesError noSuchItem() { return {Kind::noSuchItem, {}}; }
  // A name is already taken.
  static FilesError collision() { return {Kind::collision, {}}; }
  // A folder that must be empty is not.
  static FilesError notEmpty() { return {Kind::notEmpty, {}}; }
  // The item is not to be synced.
  static FilesError excluded() { return {Kind::excluded, {}}; }
  // No usable credential.
  static FilesError notAuthenticated() { return {Kind::notAuthenticated, {}}; }

  Kind kind() const { return kind_; }
  // The text of notPermitted, refused and unreachable; empty otherwise.
  const std::string& text() const { return text_; }
  const char* what() const noexcept override;

  bool operator==(const FilesError& o) const { return kind_ == o.kind_ && text_ == o.text_; }

 private:
  FilesError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

std::ostream& operator<<(std::ostream& os, const FilesError& e);

}  // namespace quorvane
