#pragma once

// What every generated model header needs, and nothing heavy: the wire text,
// JSON values, open enumerations, union helpers and the coding declarations.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "QuorvaneKit/Wire/Described.hpp"
#include "QuorvaneKit/Wire/JSONValue.hpp"
#include "QuorvaneKit/Wire/OpenEnum.hpp"
#include "QuorvaneKit/Wire/Text.hpp"
#include "QuorvaneKit/Wire/Union.hpp"

namespace quorvane {

inline constexpr std::int64_t quorvaneProtocolVersion = 1;

namespace wire {
class Writer;
class Hasher;
struct In;
class Reader;
}  // namespace wire

}  // namespace quorvane
