/*
 * Lets an app ask for access through a URL that another side opens and answers. The requesting
 * side builds a URL with its name, certificate, redirect URL and a random state, then turns the
 * answer URL it gets back into a credential. The authorizing side parses that URL, judges its form
 * and builds the answer URL on the redirect. The state ties the two together: it goes out in the
 * request, comes back in the answer, and an answer with another state is not accepted. An
 * authorization can be encoded and decoded between asking and finishing, because the answer only
 * fits the same state and identity.
 */
#include "QuorvaneKit/Credentials/AppAuthorization.hpp"

#include <openssl/crypto.h>

#include <limits>
#include <ostream>

#include "QuorvaneKit/Credentials/AppAuthorizationQuery.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "QuorvaneKit/Wire/detail/TextTrim.hpp"

namespace quorvane {

namespace {

// Counted in Unicode scalars after trimming, on both sides; 200 itself is allowed.
constexpr std::size_t maxNameScalars = 200;
// Counted in graphemes, not bytes; 1024 itself is allowed.
constexpr std::size_t maxStateCharacters = 1024;
// An exclusive bound: a certificate of 8191 graphemes passes, one of 8192 doesn't.
constexpr std::size_t certificateCharacterLimit = 8192;
constexpr std::string_view certificateHeader = "-----BEGIN CERTIFICATE-----";

constexpr std::string_view clientNameRequired = "A client name of 1 to 200 characters is required.";
constexpr std::string_view redirectRefused = "The redirect URL must be this app’s own scheme or an https link.";
constexpr std::string_view notAllowed = "Quorvane wasn’t allowed.";
// Stands in as the reason when a refusal comes without an error_description.
constexpr std::string_view notAdded = "Quorvane couldn’t add this app.";

// Changes ASCII letters only, so the result doesn't depend on the locale and the bytes of other
// characters stay as they are.
std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Optional sign and decimal digits, within 64 bits.
std::optional<std::int64_t> decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A sign with no digits after it is no number.
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying that v * 10 + d fits in 64 bits. With v = 1844674407370955161, the
    // digit 5 gives exactly the maximum and passes, while 6 is turned down.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive. The magnitude 9223372036854775808
    // has no positive int64 to negate, so the minimum is returned directly.
    if (v > maxPositive + 1) return std::nullopt;
    return v == maxPositive + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
  }
  if (v > maxPositive) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// The answer an answer URL carries for the authorization with this
// redirect URL and state; none when it is no answer to it.
std::optional<AppAuthorizationAnswer> readAnswer(std::string_view answer, std::string_view redirectURL, std::string_view state) {
  auto got = detail::urlPieces(answer);
  auto want = detail::urlPieces(redirectURL);
  if (!got || !want) return std::nullopt;
  auto lower = [](const std::optional<std::string>& s) { return s ? std::optional<std::string>(lowercase(*s)) : std::nullopt; };
  // The answer must come back to the same place: the scheme is compared without regard to ASCII
  // case, the other parts exactly. The query isn't compared, since the answer adds its own items
  // there.
  if (lower(got->scheme) != lower(want->scheme) || got->host != want->host || got->path != want->path || got->port != want->port)
    return std::nullopt;
  auto items = detail::queryItems(got->query.value_or(""));
  if (!items) return std::nullopt;
  auto returnedState = detail::uniqueValue(*items, "state");
  // Checked before the outcome is read, so a denial or refusal needs the right state just as a
  // pairing does.
  if (!returnedState || !constantTimeEqual(*returnedState, state)) return std::nullopt;

  auto error = detail::uniqueValue(*items, "error");
  auto host = detail::uniqueValue(*items, "host");
  auto portText = detail::uniqueValue(*items, "port");
  auto fingerprint = detail::uniqueValue(*items, "server_fingerprint");
  std::optional<std::int64_t> port;
  if (portText) port = decimal(*portText);

  // A pairing needs all three values and no error. A port of 0 or 65536, or one that isn't a
  // number, fits neither this branch nor the next and yields none.
  if (!error && host && port && fingerprint && *port >= 1 && *port <= 65535)
    return AppAuthorizationAnswer::paired(std::move(*host), *port, std::move(*fingerprint));
  // An error mixed with pairing values is ambiguous and counts as no answer, as does an error code
  // other than the two below.
  if (error && !host && !port && !fingerprint) {
    if (*error == "access_denied") return AppAuthorizationAnswer::denied();
    if (*error == "refused") {
      auto description = detail::uniqueValue(*items, "error_description");
      return AppAuthorizationAnswer::refused(description ? std::move(*description) : std::string(notAdded));
    }
  }
  return std::nullopt;
}

}  // namespace

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing doesn't show how much
  // of a guess matched. The empty case returns first, so no null data pointer reaches it.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool isAcceptableRedirect(std::string_view url) {
  auto parts = detail::urlPieces(url);
  // A fragment is refused because callback() appends the answer at the end of the URL, where it
  // would become part of the fragment instead of the query.
  if (!parts || !parts->scheme || parts->hasFragment) return false;
  std::string scheme = lowercase(*parts->scheme);
  for (std::string_view refused : {"quorvane", "quorvaneplus", "http", "file", "data", "javascript"})
    if (scheme == refused) return false;
  // Only https must name a host; an app's own scheme may go without one.
  if (scheme == "https" && (!parts->host || parts->host->empty())) return false;
  return true;
}

// ------------------------------------------------------------------ requesting side

AppAuthorization::AppAuthorization(std::string_view clientName, std::string redirectURL) {
  // The trimmed name is the one measured, kept and sent. Both checks run before the identity and
  // state are made, so bad input throws without creating either.
  std::string_view name = text::trimWhitespaceAndNewlines(clientName);
  if (name.empty() || text::scalarCount(name) > maxNameScalars)
    throw CredentialError(CredentialError::Reason::invalid, std::string(clientNameRequired));
  if (!isAcceptableRedirect(redirectURL)) throw CredentialError(CredentialError::Reason::invalid, std::string(redirectRefused));
  clientName_ = std::string(name);
  identity_ = ClientIdentity::named(clientName_);
  state_ = detail::randomState();
  redirectURL_ = std::move(redirectURL);
}

// Carries the certificate but not the private key, which joins the credential only in finish().
std::string AppAuthorization::url() const {
  return "quorvane://authenticate?" + detail::encodeQuery({{"client_name", clientName_},
                                                           {"certificate", identity_.certificate},
                                                           {"redirect_uri", redirectURL_},
                                                           {"state", state_}});
}

// True for a denial or refusal too: it says the answer belongs to this authorization, not that
// access was given. finish() throws for those.
bool AppAuthorization::accepts(std::string_view answer) const {
  return readAnswer(answer, redirectURL_, state_).has_value();
}

ClientCredential AppAuthorization::finish(std::string_view answer) const {
  auto read = readAnswer(answer, redirectURL_, state_);
  if (!read) throw CredentialError(CredentialError::Reason::callbackMismatch, std::string(messages::notTheAuthorizationsAnswer));
  if (std::holds_alternative<AppAuthorizationAnswer::Denied>(read->value))
    throw CredentialError(CredentialError::Reason::denied, std::string(notAllowed));
  if (const auto* refused = std::get_if<AppAuthorizationAnswer::Refused>(&read->value))
    throw CredentialError(CredentialError::Reason::refused, refused->reason);
  // The other two kinds have thrown above, so the value is a pairing here.
  const auto& paired = std::get<AppAuthorizationAnswer::Paired>(read->value);
  return ClientCredential(paired.host, paired.port, paired.serverFingerprint, identity_.certificate, identity_.privateKey);
}

void encode(wire::Writer& w, const AppAuthorization& a) {
  std::size_t level = w.beginObject();
  w.key("client_name");
  w.string(a.clientName());
  w.key("redirect_url");
  w.string(a.redirectURL());
  w.key("identity");
  encode(w, a.identity());
  w.key("state");
  // Written through secret() rather than string(), unlike the name and redirect URL.
  w.secret(a.state());
  w.endObject(level);
}

void decode(wire::In in, AppAuthorization& a) {
  static constexpr std::string_view keys[] = {"client_name", "redirect_url", "identity", "state"};
  const boost::json::value* m[4];
  wire::collect(in, keys, m);
  qstring name, redirect, state;
  ClientIdentity identity;
  wire::required(in, m[0], keys[0], name);
  wire::required(in, m[1], keys[1], redirect);
  if (redirect.empty() || !detail::urlPieces(redirect.view()))
    wire::fail(DecodingError::Kind::dataCorrupted, in.path, keys[1], "the text isn’t a URL");
  wire::required(in, m[2], keys[2], identity);
  wire::required(in, m[3], keys[3], state);
  // Filled apart and moved into the target last, so a failure above leaves the caller's object
  // unchanged.
  AppAuthorization out;
  out.clientName_ = std::move(name).str();
  out.redirectURL_ = std::move(redirect).str();
  out.identity_ = std::move(identity);
  out.state_ = std::move(state).str();
  a = std::move(out);
}

std::ostream& operator<<(std::ostream& os, const AppAuthorization& a) {
  return os << "AppAuthorization(" << a.clientName() << ", back to: " << a.redirectURL() << ", identity: " << a.identity()
            << ", state: <redacted>)";
}

// ------------------------------------------------------------------ authorizing side

std::optional<AppAuthorizationRequest> AppAuthorizationRequest::init(std::string_view url) {
  auto parts = detail::urlPieces(url);
  if (!parts || parts->scheme != "quorvane") return std::nullopt;
  if (parts->host != "authenticate" || !parts->path.empty() || parts->hasFragment || !parts->query) return std::nullopt;
  auto items = detail::queryItems(*parts->query);
  if (!items) return std::nullopt;

  // These point into items, so the values must be copied into the request before items goes away.
  const detail::QueryItem* found[4] = {};
  static constexpr std::string_view names[] = {"client_name", "certificate", "redirect_uri", "state"};
  for (const auto& item : *items) {
    int index = -1;
    for (int i = 0; i < 4; ++i)
      if (item.name == names[i]) index = i;
    // An unknown name or a repeated one refuses the whole URL; two state items, for instance,
    // leave no doubt about which to use because neither is.
    if (index < 0 || found[index]) return std::nullopt;
    found[index] = &item;
  }

  // The redirect is the one item required here, as no answer could be sent without it. A missing
  // name or certificate is left for isWellFormed() to judge, so such a request can still be
  // answered.
  const detail::QueryItem* redirect = found[2];
  if (!redirect || !redirect->value || redirect->value->empty() || !detail::urlPieces(*redirect->value) ||
      !isAcceptableRedirect(*redirect->value))
    return std::nullopt;

  AppAuthorizationRequest request;
  if (const detail::QueryItem* state = found[3]; state && state->value) {
    // A state may be absent, but one that is given must not be empty or too long.
    if (state->value->empty() || detail::graphemeCount(*state->value) > maxStateCharacters) return std::nullopt;
    request.state_ = *state->value;
  }
  if (found[0] && found[0]->value) request.clientName_ = std::string(text::trimWhitespaceAndNewlines(*found[0]->value));
  if (found[1] && found[1]->value) request.certificate_ = *found[1]->value;
  request.redirectURL_ = *redirect->value;
  return request;
}

bool AppAuthorizationRequest::isWellFormed() const {
  // The header must be the very first characters, with no space or text before it.
  return certificate_.starts_with(certificateHeader) && detail::graphemeCount(certificate_) < certificateCharacterLimit &&
         !clientName_.empty() && text::scalarCount(clientName_) <= maxNameScalars;
}

std::string AppAuthorizationRequest::callback(const AppAuthorizationAnswer& answer) const {
  std::vector<std::pair<std::string, std::string>> items;
  if (const auto* paired = std::get_if<AppAuthorizationAnswer::Paired>(&answer.value)) {
    items = {{"host", paired->host}, {"port", std::to_string(paired->port)}, {"server_fingerprint", paired->serverFingerprint}};
  } else if (const auto* refused = std::get_if<AppAuthorizationAnswer::Refused>(&answer.value)) {
    items = {{"error", "refused"}, {"error_description", refused->reason}};
  } else {
    items = {{"error", "access_denied"}};
  }
  // Echoed for every kind of answer, because readAnswer() matches on it; left out when the request
  // had none.
  if (state_) items.emplace_back("state", *state_);

  // The redirect URL's own query items stay as they are, already encoded.
  auto pieces = detail::urlPieces(redirectURL_);
  if (!pieces) return redirectURL_;
  std::string url = redirectURL_;
  if (!pieces->query)
    url += '?';
  else if (!pieces->query->empty())
    url += '&';
  return url + detail::encodeQuery(items);
}

std::ostream& operator<<(std::ostream& os, const AppAuthorizationRequest& r) {
  // Tells whether there is a state without printing it.
  return os << "AppAuthorizationRequest(" << r.clientName() << ", back to: " << r.redirectURL()
            << ", state: " << (r.state() ? "<redacted>" : "none") << ')';
}

std::ostream& operator<<(std::ostream& os, const AppAuthorizationAnswer& a) {
  if (const auto* paired = std::get_if<AppAuthorizationAnswer::Paired>(&a.value))
    return os << "paired(host: " << paired->host << ", port: " << paired->port << ", serverFingerprint: " << paired->serverFingerprint
              << ')';
  if (const auto* refused = std::get_if<AppAuthorizationAnswer::Refused>(&a.value)) return os << "refused(" << refused->reason << ')';
  return os << "denied";
}

}  // namespace quorvane

std::size_t std::hash<quorvane::AppAuthorizationRequest>::operator()(const quorvane::AppAuthorizationRequest& r) const noexcept {
  quorvane::wire::Hasher h;
  h.bytes(r.clientName());
  h.bytes(r.certificate());
  h.bytes(r.redirectURL());
  // The flag goes in first, so a missing state and an empty one feed the hasher differently.
  h.combine(r.state() ? 1 : 0);
  if (r.state()) h.bytes(*r.state());
  return static_cast<std::size_t>(h.finish());
}

std::size_t std::hash<quorvane::AppAuthorizationAnswer>::operator()(const quorvane::AppAuthorizationAnswer& a) const noexcept {
  quorvane::wire::Hasher h;
  // The kind goes in first, so a refusal and a pairing with like text differ; a denial adds
  // nothing more.
  h.combine(a.value.index());
  if (const auto* paired = std::get_if<quorvane::AppAuthorizationAnswer::Paired>(&a.value)) {
    h.bytes(paired->host);
    h.combine(static_cast<std::uint64_t>(paired->port));
    h.bytes(paired->serverFingerprint);
  } else if (const auto* refused = std::get_if<quorvane::AppAuthorizationAnswer::Refused>(&a.value)) {
    h.bytes(refused->reason);
  }
  return static_cast<std::size_t>(h.finish());
}
