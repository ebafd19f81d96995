#pragma once

#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// One wording element of a vocabulary list with a title and a description.
template <class Kind>
struct Described {
  Kind kind;
  qstring title;
  qstring description;
  bool operator==(const Described&) const = default;
};

// One wording element of a vocabulary list with a label only.
template <class Kind>
struct Labeled {
  Kind kind;
  qstring label;
  bool operator==(const Labeled&) const = default;
};

}  // namespace quorvane
