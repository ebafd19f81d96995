// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/LinkCalls.hpp"

#include "QuorvaneKit/Commands/detail/CallSupport.hpp"
#include "QuorvaneKit/Core/Embeds.hpp"
#include "QuorvaneKit/Core/Links.hpp"

namespace quorvane {

awaitable<Embed> resolveLink(SenderRef sender, qstring link) {
  return sender->call<Embed>("resolveLink", ResolveLinkRequest{.link = std::move(link)});
}

awaitable<std::vector<ResolvedLink>> resolveLinks(SenderRef sender, std::vector<qstring> links) {
  return sender->call<std::vector<ResolvedLink>>("resolveLinks", ResolveLinksRequest{.links = std::move(links)});
}

awaitable<std::vector<TextSection>> resolveEmbeds(SenderRef sender, qstring text) {
  return sender->call<std::vector<TextSection>>("resolveEmbeds", ResolveEmbedsRequest{.text = std::move(text)});
}

awaitable<std::vector<Embed>> backlinksOf(SenderRef sender, qstring link) {
  return sender->call<std::vector<Embed>>("backlinksOf", BacklinksOfRequest{.link = std::move(link)});
}

}  // namespace quorvane
