#pragma once

// For generated records that flatten a union (or a hand-written type of the
// union's shape) into their own object.

#include <string>

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane::wire {

// A flattened union of a kind this client does not know keeps its record's
// whole object. It is kept as the record writes it (its own members as
// written, then the kept ones under other keys), so that what is written
// reads back to an equal value: an explicit null of an optional own member,
// say, is not written and so is not kept either. A flattened type without
// an unrecognized case is left alone.
template <class Record, class Union>
void keepAsWritten(const Record& record, Union& flattened) {
  if constexpr (requires { Union::Case::unrecognized; }) {
    if (flattened.kind() != Union::Case::unrecognized) return;
    std::string text;
    try {
      text = toJSON(record);
    } catch (const EncodingError&) {
      return;  // what cannot be written is kept as it came
    }
    flattened = Unrecognized{fromJSON<JSONValue>(text)};
  }
}

}  // namespace quorvane::wire
