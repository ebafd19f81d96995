#pragma once

// What a write may have done on the server when its answer never came (a
// lost answer, a time limit, an interruption), in the words every host
// tells it with: the commands when interrupted, the mount in its log.

#include <string>

#include "Platform/FileProvider/Error.hpp"

namespace quorvane::host {

enum class Write { save, create, makeFolder, move, remove, removeAll };

// "the text may have reached the server: it may have saved it"
std::string mayHaveDone(Write write);

// Whether a write that failed with `error` may have been made all the same:
// it was given up (a time limit, a cancellation), or its connection failed
// once the server may have had the whole request. A refusal the server
// answered, or a request that never left, was not made.
bool outcomeUnknown(const fp::Error& error);

}  // namespace quorvane::host
