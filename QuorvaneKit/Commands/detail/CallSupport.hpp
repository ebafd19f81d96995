#pragma once

// What the definitions of the typed calls share. Only their sources include
// it: it brings in the coding machinery that the call headers keep out.

#include "QuorvaneKit/Transport/RawCalls.hpp"

namespace quorvane {

// Awaits a call whose reply's data is not read; its failures pass unchanged.
awaitable<void> discardResult(awaitable<Ignored> call);

}  // namespace quorvane
