/*
 * Checks that the client administration records read from JSON and write back in their exact wire
 * form. Most tests hand tables of rows to checkAll: Rewrite rows compare what is written after
 * reading, Keep rows feed values the unions do not recognize, and Refusal rows name the error kind
 * and the path where decoding stops. The fragments and the key list at the top are shared by the
 * client tests, which splice the fragments into larger objects. Other tests look at values
 * directly, for what printing hides and how equality and hashing behave.
 */
#include <gtest/gtest.h>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Admin/BorrowedSessions.hpp"
#include "QuorvaneKit/Admin/ClientServices.hpp"
#include "QuorvaneKit/Admin/Clients.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using Kind = DecodingError::Kind;

namespace {

// A paired client with every member present, and with every optional absent.
const std::string fullClient =
    R"("id":4,"deleted":false,"key_kind":"certificate","access":"full","key":"k-4f1e","device_name":"Studio",)"
    R"("client_name":"Quorvane","custom_name":"Desk","display_name":"Desk","created_at":1700000000,)"
    R"("last_seen_at":1700000900,"last_address":"192.168.1.9","icon_override":"desktop","hidden":false,"parent_id":2)";
// Neither fragment has outer braces, so a test can wrap it alone or put listing members before or
// after it. This one has eight of the fifteen members; the seven left out are the optional ones:
// device_name, custom_name, created_at, last_seen_at, last_address, icon_override and parent_id.
const std::string bareClient =
    R"("id":5,"deleted":false,"key_kind":"local","access":"satellite","key":"k-77","client_name":"cli",)"
    R"("display_name":"cli","hidden":true)";

// The order matters as well as the names: the list is compared with the keys as written, so it has
// to follow the order in which PairedClient writes its members.
const std::vector<std::string> pairedKeys = {"id",           "deleted",     "key_kind",     "access",       "key",
                                             "device_name",  "client_name", "custom_name",  "display_name", "created_at",
                                             "last_seen_at", "last_address", "icon_override", "hidden",      "parent_id"};

TEST(PairedClients, Records) {
  // A row with one JSON text expects that same text back; a second text, where given, is the
  // expected output. The last row uses the icon word "toaster", which must survive the trip even
  // though it is not a known icon.
  checkAll<Rewrite>({
      {reread<PairedClient>, "{" + fullClient + "}"},
      {reread<PairedClient>, "{" + bareClient + "}"},
      {reread<PairedClient>, R"({"id":5,"deleted":false,"key_kind":"passkey","access":"guest","key":"k","client_name":"c",)"
                             R"("display_name":"c","icon_override":"toaster","hidden":false})"},
  });
  // Compares keys in sequence, so a member written out of place fails here even if its value is
  // right.
  EXPECT_EQ(keysOf(toJSON(fromJSON<PairedClient>("{" + fullClient + "}"))), pairedKeys);

  // The size is asserted first because front() and back() on an empty vector are undefined;
  // ASSERT_EQ leaves the test before they are reached.
  auto known = ClientIcon::known();
  ASSERT_EQ(known.size(), 11u);
  EXPECT_EQ(known.front(), ClientIcon::phone);
  EXPECT_EQ(known.back(), ClientIcon::code);
  EXPECT_EQ(ClientPresence::known().size(), 4u);
  EXPECT_EQ(fromJSON<ClientPresence>(R"("serving")"), ClientPresence::serving);
}

// Redaction belongs to printing only. The wire form must still carry the real key, or the record
// could not be sent back unchanged.
TEST(PairedClients, TheRecordedKeyIsNotPrinted) {
  auto client = fromJSON<PairedClient>("{" + fullClient + "}");
  const std::string shown = printed(client);
  EXPECT_EQ(shown.find("k-4f1e"), std::string::npos) << shown;
  // The member stays visible with a placeholder, so a reader of a log can tell that a key was
  // there.
  EXPECT_NE(shown.find("\"key\":\"<redacted>\""), std::string::npos) << shown;
  EXPECT_NE(toJSON(client).find("k-4f1e"), std::string::npos);  // but it is sent

  // also when the record stands flattened in a listed client
  auto listed = fromJSON<ListedClient>(R"({"presence":"connected","current":true,"icon":"desktop",)" + fullClient + "}");
  // The flattened record goes through the printing of the outer type, so the redaction has to hold
  // there as well and is checked separately.
  const std::string listedShown = printed(listed);
  EXPECT_EQ(listedShown.find("k-4f1e"), std::string::npos) << listedShown;
}

// A listed client is three members of its own followed by all the members of a paired client, in
// one object with no nesting. In code the record is still reached through pairedClient.
TEST(ListedClients, StandInOneFlatObject) {
  const std::string full = R"({"presence":"connected","current":true,"icon":"laptop",)" + fullClient + "}";
  const std::string bare = R"({"presence":"offline","current":false,"icon":"cli",)" + bareClient + "}";

  auto listed = fromJSON<ListedClient>(full);
  EXPECT_EQ(listed.presence, ClientPresence::connected);
  EXPECT_EQ(listed.icon, ClientIcon::laptop);
  // The two icon words differ on purpose: "laptop" is the listing's own icon and "desktop" the
  // override inside the record. Equal words would not show whether the two were mixed up.
  EXPECT_EQ(listed.pairedClient.iconOverride, ClientIcon::desktop);
  EXPECT_EQ(listed.pairedClient.parentID, 2);

  // Three listing keys and the fifteen record keys make eighteen, with the listing keys first.
  std::vector<std::string> eighteen = {"presence", "current", "icon"};
  eighteen.insert(eighteen.end(), pairedKeys.begin(), pairedKeys.end());
  EXPECT_EQ(keysOf(toJSON(listed)), eighteen);
  // With every optional absent, 3 + 8 = 11 keys are written. An absent optional leaves no key
  // behind, not even one with a null value.
  EXPECT_EQ(keysOf(toJSON(fromJSON<ListedClient>(bare))),
            (std::vector<std::string>{"presence", "current", "icon", "id", "deleted", "key_kind", "access", "key", "client_name",
                                      "display_name", "hidden"}));

  checkAll<Rewrite>({
      {reread<ListedClient>, full},
      {reread<ListedClient>, bare},
      // an icon of its own beside no override; unknown words kept in both places
      {reread<ListedClient>, R"({"presence":"asleep","current":false,"icon":"toaster",)" + bareClient + "}"},
      // the listing keys may come after the record's: they are still written first
      {reread<ListedClient>, "{" + bareClient + R"(,"icon":"cli","current":false,"presence":"away"})",
       R"({"presence":"away","current":false,"icon":"cli",)" + bareClient + "}"},
      {reread<std::vector<ListedClient>>, "[" + full + "," + bare + "]"},
  });

  // the record never travels as a nested object
  EXPECT_EQ(toJSON(listed).find("\"paired_client\""), std::string::npos);
  // The search starts at index 1 to skip the opening brace. None of the string values holds a
  // brace, so a second one could only come from a nested object.
  EXPECT_EQ(toJSON(listed).find("{", 1), std::string::npos);

  // A change inside the flattened record must make the whole listed client unequal, so equality
  // has to reach into pairedClient and not stop at the three outer members.
  auto other = listed;
  other.pairedClient.hidden = true;
  EXPECT_NE(other, listed);
  // The second value is a separate object made by a round trip. Equal values must hash alike for
  // unordered containers to find them.
  auto same = fromJSON<ListedClient>(toJSON(listed));
  EXPECT_EQ(std::hash<ListedClient>()(same), std::hash<ListedClient>()(listed));
}

// A missing required member is an error and not a default, and one bad element makes the whole
// array fail, so a caller does not get a shortened list.
TEST(ListedClients, MissingMembersFailTheWholeList) {
  // Ends in a comma so that record members can follow directly. It is complete in itself, which
  // puts the fault of each row using it in the record part.
  const std::string listing = R"("presence":"offline","current":false,"icon":"cli",)";
  // The last column is the path to the fault. In the array row the second element has only "id":6
  // after the listing members, so the first record member found missing is deleted and the path is
  // "[1].deleted", with the index counted from zero.
  checkAll<Refusal>({
      {read<ListedClient>, R"({"current":false,"icon":"cli",)" + bareClient + "}", Kind::keyNotFound, "presence"},
      {read<ListedClient>, R"({"presence":"offline","icon":"cli",)" + bareClient + "}", Kind::keyNotFound, "current"},
      {read<ListedClient>, R"({"presence":"offline","current":false,)" + bareClient + "}", Kind::keyNotFound, "icon"},
      {read<ListedClient>, R"({"presence":"offline","current":"yes","icon":"cli",)" + bareClient + "}", Kind::typeMismatch,
       "current"},
      {read<ListedClient>, "{" + listing + R"("id":5,"deleted":false,"key_kind":"local","access":"full","key":"k","client_name":"c",)"
                                          R"("display_name":"c"})",
       Kind::keyNotFound, "hidden"},
      {read<ListedClient>, "{" + listing + R"("id":5,"deleted":false,"access":"full","key":"k","client_name":"c",)"
                                          R"("display_name":"c","hidden":false})",
       Kind::keyNotFound, "key_kind"},
      // a nested record is not the flattened one
      {read<ListedClient>, "{" + listing + R"("paired_client":{)" + bareClient + "}}", Kind::keyNotFound, "id"},
      {read<std::vector<ListedClient>>, "[{" + listing + bareClient + "},{" + listing + R"("id":6}])", Kind::keyNotFound,
       "[1].deleted"},
  });
}

TEST(PairedClients, Requests) {
  // An empty optional leaves the key out and is not sent as null, so a request without a name is
  // just the id.
  EXPECT_EQ(toJSON(RenameClientRequest{.id = 3, .name = std::nullopt}), R"({"id":3})");
  EXPECT_EQ(toJSON(RenameClientRequest{.id = 3, .name = "Desk"}), R"({"id":3,"name":"Desk"})");
  EXPECT_EQ(toJSON(SetClientIconRequest{.id = 3, .icon = std::nullopt}), R"({"id":3})");
  // An icon can be built from any word. One that is not known is sent as given, without being
  // refused or replaced.
  EXPECT_EQ(toJSON(SetClientIconRequest{.id = 3, .icon = ClientIcon::init("toaster")}), R"({"id":3,"icon":"toaster"})");
  // The expected text is a raw string, so its \n is a backslash and an n: the line break in the
  // certificate has to be escaped in JSON.
  EXPECT_EQ(toJSON(RegisterChildClientRequest{.clientName = "Watch", .certificate = "-----BEGIN CERTIFICATE-----\n"}),
            R"({"client_name":"Watch","certificate":"-----BEGIN CERTIFICATE-----\n"})");
  EXPECT_EQ(toJSON(DeleteClientRequest{.id = 9}), R"({"id":9})");
  EXPECT_EQ(toJSON(RemoveClientRequest{.id = 9}), R"({"id":9})");
}

TEST(Pairing, Records) {
  EXPECT_EQ(toJSON(BeginPairingRequest{.address = PairingAddress::mesh, .access = ClientAccess::satellite}),
            R"({"address":"mesh","access":"satellite"})");
  // For the optional refusal, null and absence read as the same value, and both are written as an
  // absent key.
  checkAll<Rewrite>({
      {reread<BeginPairingRequest>, R"({"address":"relay","access":"admin"})"},
      {reread<PairingAccess>, R"({})"},
      {reread<PairingAccess>, R"({"refusal":null})", R"({})"},
      {reread<PairingAccess>, R"({"refusal":"Only local clients may pair."})"},
      {reread<Labeled<PairingOpener>>, R"({"kind":"localClients","label":"Local clients"})"},
  });
  EXPECT_EQ(PairingOpener::known(), (std::vector<PairingOpener>{PairingOpener::anyClient, PairingOpener::localClients}));
  // An optional member forgives absence and null only. A value of the wrong type, such as false
  // for a text, is still an error.
  checkAll<Refusal>({
      {read<PairingCode>, R"({"code":"1234"})", Kind::keyNotFound, "qr"},
      {read<PairingAccess>, R"({"refusal":false})", Kind::typeMismatch, "refusal"},
  });
}

// The code also stands inside the qr link, so hiding the code member alone would still print it.
// Both members have to be redacted, while the wire form keeps both.
TEST(Pairing, TheCodeIsNotPrinted) {
  const std::string json = R"({"code":"739-214","qr":"quorvane://pair?code=739-214"})";
  auto code = fromJSON<PairingCode>(json);
  // The link contains slashes, which the writer escapes; plain gives text that can be compared
  // with the unescaped original.
  EXPECT_EQ(plain(toJSON(code)), json);
  const std::string shown = printed(code);
  EXPECT_EQ(shown.find("739-214"), std::string::npos) << shown;
  EXPECT_NE(shown.find(R"({"code":"<redacted>","qr":"<redacted>"})"), std::string::npos) << shown;
}

TEST(Mesh, TailscaleStates) {
  // The state word picks the case, and a recognized case writes back only its own members. So
  // "url" is dropped from "starting", "code" and "retry" are dropped from "failed", and the state
  // is written first wherever it stood in the input.
  checkAll<Rewrite>({
      {reread<MeshStatus>, R"({"tailscale":{"state":"signedOut"}})"},
      {reread<MeshStatus>, R"({"tailscale":{"state":"starting","url":"ignored"}})", R"({"tailscale":{"state":"starting"}})"},
      {reread<MeshStatus>, R"({"tailscale":{"state":"signingIn","url":"https://login.example/a1"}})"},
      {reread<MeshStatus>, R"({"tailscale":{"state":"connected","ip":"100.64.0.3","name":"studio"}})"},
      {reread<MeshStatus>, R"({"tailscale":{"state":"connected","ip":"100.64.0.3"}})"},
      {reread<MeshStatus>, R"({"tailscale":{"name":null,"ip":"100.64.0.3","state":"connected"}})",
       R"({"tailscale":{"state":"connected","ip":"100.64.0.3"}})"},
      {reread<MeshStatus>, R"({"tailscale":{"state":"failed","message":"No network","code":7,"retry":true}})",
       R"({"tailscale":{"state":"failed","message":"No network"}})"},
  });
  // A state that is unknown, null or absent does not fail: the object is kept with everything in
  // it, nested values included, so it can be written back without loss.
  checkAll<Keep>({
      {reread<MeshStatus>, R"({"tailscale":{"state":"needsApproval","url":"https://a","extra":[1,{"b":null}]}})"},
      {reread<MeshStatus>, R"({"tailscale":{"ip":"100.64.0.3"}})"},
      {reread<MeshStatus>, R"({"tailscale":{"state":null}})"},
      {reread<MeshStatus>, R"({"tailscale":{}})"},
  });

  auto connected = fromJSON<TailscaleStatus>(R"({"state":"connected","ip":"100.64.0.3"})");
  // as gives a pointer that is dereferenced on the next line, so the case is asserted first and a
  // wrong one ends the test there.
  ASSERT_EQ(connected.kind(), TailscaleStatus::Case::connected);
  EXPECT_FALSE(connected.as<TailscaleStatus::Connected>()->name.has_value());
  // State words are matched with letter case, so "SignedOut" is not signedOut and lands in the
  // unrecognized case.
  EXPECT_EQ(fromJSON<TailscaleStatus>(R"({"state":"SignedOut"})").kind(), TailscaleStatus::Case::unrecognized);
  EXPECT_EQ(toJSON(TailscaleStatus{TailscaleStatus::Starting{}}), R"({"state":"starting"})");

  // Once the state is recognized, its payload must be complete; there is no falling back to the
  // unrecognized case. A state that is a number is refused too, unlike a null or absent one.
  checkAll<Refusal>({
      {read<MeshStatus>, R"({})", Kind::keyNotFound, "tailscale"},
      {read<MeshStatus>, R"({"tailscale":null})", Kind::valueNotFound, "tailscale"},
      {read<MeshStatus>, R"({"tailscale":"connected"})", Kind::typeMismatch, "tailscale"},
      {read<MeshStatus>, R"({"tailscale":{"state":"signingIn"}})", Kind::keyNotFound, "tailscale.url"},
      {read<MeshStatus>, R"({"tailscale":{"state":"connected","name":"studio"}})", Kind::keyNotFound, "tailscale.ip"},
      {read<MeshStatus>, R"({"tailscale":{"state":"failed","message":3}})", Kind::typeMismatch, "tailscale.message"},
      {read<MeshStatus>, R"({"tailscale":{"state":2}})", Kind::typeMismatch, "tailscale.state"},
  });
}

TEST(ClientCalls, Cases) {
  checkAll<Rewrite>({
      {reread<ClientCall>, R"({"kind":"stopSession","service":"Coder","directory":"/src/app","session_id":12})"},
      {reread<ClientCall>, R"({"kind":"setSessionMode","service":"Coder","directory":"/src/app","session_id":12,"mode":"plan"})"},
      {reread<ClientCall>, R"({"kind":"startSession","service":"Coder","directory":"/src/app","session_id":12,"prompt":"Fix it",)"
                           R"("title":"Fix","image_ids":[3,4],"mode":"edit","model":"m2","effort":"high"})"},
      {reread<ClientCall>, R"({"kind":"startSession","service":"Coder","directory":"/src/app","session_id":12,"prompt":"Fix it","image_ids":[]})"},
      {reread<ClientCall>, R"({"kind":"sendSessionMessage","service":"Coder","directory":"/src/app","session_id":12,"subagent":"tests",)"
                           R"("message_id":30,"content":{"kind":"text","text":"Go on"},"image_ids":[]})"},
      {reread<ClientCall>, R"({"kind":"sendSessionMessage","service":"Coder","directory":"/src/app","session_id":12,)"
                           R"("message_id":30,"content":{"kind":"text","text":"Go on"},"image_ids":[5]})"},
  });
  // The first two rows have no usable kind, so the whole call is kept. The first even lacks a
  // directory, which does not matter because the members of an unknown kind are not checked.
  checkAll<Keep>({
      {reread<ClientCall>, R"({"kind":"restartSession","service":"Coder","session_id":12})"},
      {reread<ClientCall>, R"({"service":"Coder","directory":"/src/app","session_id":12})"},
      // an inner content the client does not know is kept inside a known call
      {reread<ClientCall>, R"({"kind":"sendSessionMessage","service":"Coder","directory":"/d","session_id":1,"message_id":2,)"
                           R"("content":{"kind":"sketch","strokes":[1,2]},"image_ids":[]})"},
  });

  // built by hand: the images are written even when there are none
  ClientCall start = ClientCall::StartSession{.service = "Coder", .directory = "/src/app", .sessionID = 12, .prompt = "Fix it",
                                              .title = std::nullopt, .imageIDs = {}, .mode = std::nullopt, .model = std::nullopt,
                                              .effort = std::nullopt};
  // The four empty optionals leave no key, but the empty image list is written as []. Reading a
  // startSession without image_ids fails, so leaving the list out would produce a call that could
  // not be read back.
  EXPECT_EQ(plain(toJSON(start)),
            R"({"kind":"startSession","service":"Coder","directory":"/src/app","session_id":12,"prompt":"Fix it","image_ids":[]})");

  auto message = fromJSON<ClientCall>(R"({"kind":"sendSessionMessage","service":"Coder","directory":"/d","session_id":1,)"
                                      R"("message_id":2,"content":{"kind":"text","text":"hi"},"image_ids":[]})");
  // Guards the dereference below, which would be undefined on a null pointer if another case had
  // been read.
  ASSERT_EQ(message.kind(), ClientCall::Case::sendSessionMessage);
  const auto& payload = *message.as<ClientCall::SendSessionMessage>();
  EXPECT_FALSE(payload.subagent.has_value());
  EXPECT_EQ(payload.content.kind(), SessionUserContent::Case::text);
  // the content is nested under its key, its "kind" not beside the call's
  EXPECT_EQ(keysOf(toJSON(message)),
            (std::vector<std::string>{"kind", "service", "directory", "session_id", "message_id", "content", "image_ids"}));
}

// A recognized kind commits the reader: a fault in the payload is an error and is not hidden by
// keeping the call as unrecognized. Paths lead into lists and nested unions, as in "image_ids[0]"
// and "content.text", and an input that is not an object at all is reported at the root with an
// empty path.
TEST(ClientCalls, KnownKindsWithBadPayloadsFail) {
  checkAll<Refusal>({
      {read<ClientCall>, R"({"kind":"stopSession","service":"Coder","directory":"/src/app"})", Kind::keyNotFound, "session_id"},
      {read<ClientCall>, R"({"kind":"startSession","service":"Coder","directory":"/d","session_id":1,"prompt":"p"})",
       Kind::keyNotFound, "image_ids"},
      {read<ClientCall>, R"({"kind":"startSession","service":"Coder","directory":"/d","session_id":1,"prompt":"p","image_ids":null})",
       Kind::valueNotFound, "image_ids"},
      {read<ClientCall>, R"({"kind":"startSession","service":"Coder","directory":"/d","session_id":1,"prompt":"p","image_ids":["3"]})",
       Kind::typeMismatch, "image_ids[0]"},
      {read<ClientCall>, R"({"kind":"setSessionMode","service":"Coder","directory":"/d","session_id":1})", Kind::keyNotFound, "mode"},
      {read<ClientCall>, R"({"kind":"sendSessionMessage","service":"Coder","directory":"/d","session_id":1,"message_id":2,)"
                         R"("kind2":"text","text":"hi","image_ids":[]})",
       Kind::keyNotFound, "content"},
      {read<ClientCall>, R"({"kind":"sendSessionMessage","service":"Coder","directory":"/d","session_id":1,"message_id":2,)"
                         R"("content":{"kind":"text"},"image_ids":[]})",
       Kind::keyNotFound, "content.text"},
      {read<ClientCall>, R"({"kind":["stopSession"],"service":"Coder"})", Kind::typeMismatch, "kind"},
      {read<ClientCall>, R"("stopSession")", Kind::typeMismatch, ""},
  });
}

TEST(ClientResults, AcceptedIsExactlyItsKind) {
  EXPECT_EQ(toJSON(ClientResult{ClientResult::Accepted{}}), R"({"kind":"accepted"})");
  // Accepted carries nothing but its kind, so the extra note is read over and is gone when the
  // value is written.
  checkAll<Rewrite>({
      {reread<ClientResult>, R"({"kind":"accepted"})"},
      {reread<ClientResult>, R"({"kind":"accepted","note":"queued"})", R"({"kind":"accepted"})"},
  });
  checkAll<Keep>({
      {reread<ClientResult>, R"({"kind":"declined","reason":"busy"})"},
      {reread<ClientResult>, R"({})"},
  });
  EXPECT_EQ(fromJSON<ClientResult>(R"({"kind":"Accepted"})").kind(), ClientResult::Case::unrecognized);
}

TEST(ClientServices, CapabilitiesAndManifests) {
  EXPECT_EQ(toJSON(ClientCapabilities{}), "{}");
  // A missing service list and an empty one are different values: the first writes {} and the
  // second keeps the key with [].
  EXPECT_EQ(toJSON(ClientCapabilities{.services = std::vector<ClientServiceManifest>{}}), R"({"services":[]})");
  checkAll<Rewrite>({
      {reread<ClientCapabilities>, R"({"services":[{"name":"Coder"}]})"},
      {reread<ClientCapabilities>,
       R"({"services":[{"name":"Coder","description":"Runs sessions","functions":{"grep":{"description":"Search",)"
       R"("args":{"kind":"string"},"read_only":true}},"types":{"Hit":{"kind":"array","items":{"kind":"integer"}}},)"
       R"("modes":[{"identifier":"plan","title":"Plan","description":"Think first"}],"directories":["/src/app"]}]})"},
  });
  checkAll<Refusal>({
      {read<ClientCapabilities>, R"({"services":[{"description":"no name"}]})", Kind::keyNotFound, "services[0].name"},
      {read<ClientCapabilities>, R"({"services":{"name":"Coder"}})", Kind::typeMismatch, "services"},
  });

  // Here functions is an array with a name in each entry, and types and args are plain strings. In
  // the manifest above, functions is an object keyed by name and the types are objects, so the two
  // shapes cannot stand in for each other.
  const std::string service = R"({"id":1,"client_id":4,"name":"Photos","device":"Studio","description":"Search photos",)"
                              R"("types":{"Hit":"{ id: number }"},"functions":[{"name":"search","description":"Find",)"
                              R"("args":"{ q: string }","returns":"Hit[]","read_only":true}]})";
  checkAll<Rewrite>({{reread<ClientService>, service},
                     {reread<ClientService>, R"({"id":1,"client_id":4,"name":"P","device":"D","description":"","types":{},"functions":[]})"}});
  // Drops one of the seven members at a time. The text is parsed anew in each pass, so exactly one
  // is missing whenever the read is tried. The row with an empty description, types and functions
  // shows that empty is accepted where missing is not.
  for (const char* key : {"id", "client_id", "name", "device", "description", "types", "functions"}) {
    JSONValue v = fromJSON<JSONValue>(service);
    // auto makes a copy of the object, so the erase below works on the copy and a new JSONValue is
    // built from it.
    auto object = *v.ifObject();
    object.erase(qstring(key));
    EXPECT_THROW(fromJSONValue<ClientService>(JSONValue(object)), DecodingError) << key;
  }
}

TEST(ClientServices, EvictionReasons) {
  EXPECT_EQ(fromJSON<EvictionReason>(R"("replaced")"), EvictionReason::replaced);
  EXPECT_EQ(fromJSON<EvictionReason>(R"("revoked")"), EvictionReason::revoked);
  // A reason that is not known is held as its word and written back unchanged, and it does not add
  // to the list that known() returns.
  auto other = fromJSON<EvictionReason>(R"("shuttingDown")");
  EXPECT_FALSE(other.isKnown());
  EXPECT_EQ(toJSON(other), R"("shuttingDown")");
  EXPECT_EQ(EvictionReason::known().size(), 2u);
}

}  // namespace
