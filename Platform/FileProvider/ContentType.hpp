#pragma once

// Uniform type identifiers: a content type is an identifier with the types it
// conforms to. The system's types are built in; types of file-name
// extensions come from a registry that may lack them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fp {

class ContentType {
 public:
  const std::string& identifier() const { return identifier_; }
  // Whether this type is `other` or conforms to it through its supertypes.
  bool conforms(const ContentType& other) const;
  bool operator==(const ContentType& o) const { return identifier_ == o.identifier_; }

  static ContentType item();
  static ContentType data();
  static ContentType directory();
  static ContentType folder();
  static ContentType text();
  static ContentType plainText();
  static ContentType sourceCode();
  static ContentType json();
  static ContentType symbolicLink();
  static ContentType aliasFile();

  // The type the platform knows by this identifier.
  static std::optional<ContentType> withIdentifier(std::string_view identifier);
  // The type the platform registers for a file-name extension (without its
  // dot) that conforms to `supertype`.
  static std::optional<ContentType> withFilenameExtension(std::string_view extension, const ContentType& supertype);

 private:
  explicit ContentType(std::string identifier) : identifier_(std::move(identifier)) {}
  std::string identifier_;
  friend class ContentTypeRegistry;
};

// The type a new file of this name gets, as a file manager would give it:
// the type registered for its extension (the text after its last dot) that
// conforms to data, else data.
ContentType typeForName(std::string_view name);

// The types known beyond the built-in ones, with the file-name extensions
// they are registered for.
class ContentTypeRegistry {
 public:
  struct Entry {
    std::string identifier;
    std::vector<std::string> supertypes;  // identifiers
    std::vector<std::string> extensions;  // without the dot
  };

  static ContentTypeRegistry& shared();

  // Adds a type, or replaces the one of the same identifier.
  void add(Entry entry);
  // Forgets a type; returns whether it was known.
  bool remove(std::string_view identifier);
  // The types registered by default: Markdown and TypeScript.
  void reset();

  std::optional<ContentType> withIdentifier(std::string_view identifier) const;
  std::optional<ContentType> withFilenameExtension(std::string_view extension, const ContentType& supertype) const;
  std::vector<std::string> supertypesOf(std::string_view identifier) const;

 private:
  ContentTypeRegistry();
  ~ContentTypeRegistry();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fp
