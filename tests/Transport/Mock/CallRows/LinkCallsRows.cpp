// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/LinkCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockLinkCallsRows() {
  return {
      {"resolveLink", [](CommandSender& s) { return shown(quorvane::resolveLink(s, {})); }},
      {"resolveLinks", [](CommandSender& s) { return shown(quorvane::resolveLinks(s, {})); }},
      {"resolveEmbeds", [](CommandSender& s) { return shown(quorvane::resolveEmbeds(s, {})); }},
      {"backlinksOf", [](CommandSender& s) { return shown(quorvane::backlinksOf(s, {})); }},
  };
}

}  // namespace quorvane::testing
