#pragma once

// Pieces of the credentials' text forms: what a person sees when one is
// printed or logged. Secrets never appear in them.

#include <iosfwd>
#include <string>
#include <vector>

namespace quorvane::textform {

// ["a", "b"]: a list of strings, each in double quotes.
void strings(std::ostream& os, const std::vector<std::string>& list);

}  // namespace quorvane::textform
