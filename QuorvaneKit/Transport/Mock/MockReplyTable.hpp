#pragma once

// The built-in sample replies of the mock transport: one fixed JSON object
// whose members are the server methods (and "$vocabulary" and
// "$sessionMessage"), each holding the data of a successful reply.

#include <string_view>

#include "QuorvaneKit/Wire/JSONValue.hpp"

namespace quorvane {

// The text, as written by tools/mockgen.
extern const std::string_view mockReplyText;

// The parsed table, made once per process on first use and never released.
const JSONValue::Object& mockReplyTable();

// The built-in sample of `name` (exact, case-sensitive), or nullptr.
const JSONValue* mockReply(std::string_view name);

}  // namespace quorvane
