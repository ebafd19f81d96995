// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Link calls: resolving links and embeds in text, and the backlinks of a link. Each call sends the
// server method of its own name and returns the reply's data decoded as its result; it checks
// nothing and passes every failure on unchanged. The sender is needed only while the call is made:
// its operation holds what it uses from then on (the client, and a keyed sender's key), so a
// temporary sender (`resolveLink(client->keyed("k"), …)`), or one dropped before the operation is
// awaited, is safe.

#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Core/Embeds.hpp"
#include "QuorvaneKit/Core/ResolvedLinks.hpp"
#include "QuorvaneKit/Documents/TextSections.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {
awaitable<Embed> resolveLink(SenderRef sender, qstring link);
awaitable<std::vector<ResolvedLink>> resolveLinks(SenderRef sender, std::vector<qstring> links);
awaitable<std::vector<TextSection>> resolveEmbeds(SenderRef sender, qstring text);
awaitable<std::vector<Embed>> backlinksOf(SenderRef sender, qstring link);

}  // namespace quorvane
