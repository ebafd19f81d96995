#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <unordered_set>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "support/ErrorChecks.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestPeer.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::PeerReply;
using testing::TestPeer;
namespace json = boost::json;

// Sets HOME while it lives.
class ScopedHome {
 public:
  explicit ScopedHome(const std::string& home) {
    if (const char* h = std::getenv("HOME")) saved_ = h;
    setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() {
    if (saved_)
      setenv("HOME", saved_->c_str(), 1);
    else
      unsetenv("HOME");
  }

 private:
  std::optional<std::string> saved_;
};

using testing::expectCredentialError;

TEST(ClientCredential, ReadsAndWritesTheCredentialFile) {
  struct Case {
    std::string_view json;
    std::string_view written;  // empty: same as read
  };
  const Case cases[] = {
      {R"({"type":"local","key":"k","name":"Files"})", ""},
      {R"({"type":"local","socket":"/s","key":"k","name":" padded ","device_name":"D","host":"ignored"})",
       R"({"type":"local","socket":"\/s","key":"k","name":" padded ","device_name":"D"})"},
      {R"({"type":"local","key":"k","name":"n","socket":null})", R"({"type":"local","key":"k","name":"n"})"},
      {R"({"type":"desktop","name":" Desk "})", ""},
      {R"({"type":"client","host":"fe80::1","port":8443,"server_fingerprint":"ab","certificate":"C","private_key":"P"})", ""},
  };
  for (const auto& c : cases) {
    auto credential = fromJSON<ClientCredential>(c.json);
    std::string expected(c.written.empty() ? c.json : c.written);
    EXPECT_EQ(boost::json::parse(toJSON(credential)), boost::json::parse(expected)) << c.json;
    EXPECT_EQ(fromJSON<ClientCredential>(toJSON(credential)), credential);
  }
  auto local = fromJSON<ClientCredential>(R"({"type":"local","key":"k","name":"Files"})");
  ASSERT_TRUE(local.local());
  EXPECT_FALSE(local.local()->socket);
  EXPECT_FALSE(local.local()->deviceName);
  EXPECT_EQ(local.port(), 0);
  EXPECT_TRUE(local.host().empty());
}

TEST(ClientCredential, RefusesWhatIsNoCredential) {
  for (std::string_view bad : {R"({"type":"local","key":"","name":"n"})", R"({"type":"desktop","name":" \t "})",
                               R"({"type":"paired","host":"h"})"})
    expectCredentialError([&] { fromJSON<ClientCredential>(bad); }, messages::notAClientCredential);
  for (std::string_view bad : {R"({"host":"h"})", R"({"type":7})",
                               R"({"type":"client","host":"h","port":"1","server_fingerprint":"f","certificate":"c","private_key":"p"})",
                               R"({"type":"local","name":"n"})"})
    EXPECT_THROW(fromJSON<ClientCredential>(bad), DecodingError) << bad;
  // Line breaks are not trimmed from a desktop name.
  EXPECT_NO_THROW(fromJSON<ClientCredential>(R"({"type":"desktop","name":" \n "})"));
}

TEST(ClientCredential, SecretsNeverPrint) {
  auto network = ClientCredential("h", 1, "f", "CERT", "SECRET-PRIVATE-KEY");
  auto local = fromJSON<ClientCredential>(R"({"type":"local","key":"SECRET-KEY","name":"n"})");
  for (const auto& c : {network, local}) {
    std::ostringstream os;
    os << c;
    EXPECT_EQ(os.str().find("SECRET"), std::string::npos) << os.str();
    EXPECT_NE(os.str().find("<redacted>"), std::string::npos);
  }
  std::ostringstream os;
  os << *local.local() << ' ' << *local.socketIdentity() << ' ' << network.access();
  EXPECT_EQ(os.str().find("SECRET"), std::string::npos) << os.str();
}

TEST(ClientCredential, AccessOfANetworkCredential) {
  auto c = ClientCredential("fe80::1", 8443, "fp", "CERT", "KEY");
  Access a = c.access();
  EXPECT_EQ(a.baseURL, "https://[fe80::1]:8443");
  EXPECT_TRUE(a.headers.empty());
  ASSERT_TRUE(a.tls);
  EXPECT_EQ(a.tls->certificate, "CERT");
  EXPECT_EQ(a.tls->privateKey, "KEY");
  ASSERT_EQ(a.tls->serverFingerprints.size(), 1u);
  EXPECT_EQ(a.tls->serverFingerprints[0], "fp");
  EXPECT_EQ(ClientCredential("192.0.2.1", 1, "", "", "").access().baseURL, "https://192.0.2.1:1");
  expectCredentialError([] { ClientCredential::desktop("d").access(); }, messages::desktopHasNoAccess);
  expectCredentialError([] { ClientCredential::local("l", std::nullopt, std::nullopt).access(); }, messages::localHasNoAccess);
}

TEST(ClientCredential, LocalChecksNamesAndMakesAKey) {
  auto a = ClientCredential::local("  Files  ", std::string_view("   "), std::nullopt);
  auto b = ClientCredential::local("Files", std::nullopt, std::string("/run/q.sock"));
  ASSERT_TRUE(a.local() && b.local());
  EXPECT_EQ(a.local()->name, "Files");
  EXPECT_EQ(a.local()->deviceName, defaultDeviceName());
  EXPECT_FALSE(a.local()->socket);
  EXPECT_EQ(b.local()->socket, "/run/q.sock");
  for (const auto& key : {a.local()->key, b.local()->key}) {
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_NE(a.local()->key, b.local()->key);

  std::string name200;
  for (int i = 0; i < 200; ++i) name200 += "é";
  EXPECT_NO_THROW(ClientCredential::local(name200, std::nullopt, std::nullopt));
  expectCredentialError([&] { ClientCredential::local(name200 + "e", std::nullopt, std::nullopt); },
                        "A client name can be at most 200 characters.");
  expectCredentialError([] { ClientCredential::local(" \n ", std::nullopt, std::nullopt); }, "A client name is required.");
  expectCredentialError([&] { ClientCredential::local("ok", std::string_view(name200 + "x"), std::nullopt); },
                        "A device name can be at most 200 characters.");
  expectCredentialError([] { ClientCredential::desktop("\t"); }, "A client name is required.");
  EXPECT_EQ(ClientCredential::desktop(" D ").desktop()->name, "D");
}

TEST(ClientCredential, SocketIdentity) {
  ScopedHome home("/home/q");
  auto local = fromJSON<ClientCredential>(R"({"type":"local","key":"K","name":"N"})");
  EXPECT_EQ(local.socketIdentity(),
            (SocketIdentity{"/home/q/Library/Application Support/quorvaned/quorvaned.sock", {{"key", "K"}, {"name", "N"}}, 30s}));
  auto withDevice = fromJSON<ClientCredential>(R"({"type":"local","key":"K","name":"N","device_name":"D","socket":"/s"})");
  EXPECT_EQ(withDevice.socketIdentity(), (SocketIdentity{"/s", {{"key", "K"}, {"name", "N"}, {"device_name", "D"}}, 30s}));
  EXPECT_EQ(ClientCredential::desktop("Desk").socketIdentity(),
            (SocketIdentity{"/home/q/Library/Application Support/Quorvane/desktop.sock", {{"name", "Desk"}}, 300s}));
  EXPECT_FALSE(ClientCredential("h", 1, "", "", "").socketIdentity());

  ScopedHome none("");
  expectCredentialError([&] { local.socketIdentity(); }, messages::noServerSocketPlace);
  expectCredentialError([] { ClientCredential::desktop("D").socketIdentity(); }, messages::noDesktopSocketPlace);
  EXPECT_EQ(withDevice.socketIdentity()->path, "/s");
  EXPECT_FALSE(applicationSupportFolder());
}

TEST(DeviceName, ComesFromTheHostName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Mac.local", "Mac"}, {"MAC.LOCAL", "MAC"}, {"a.local", "a"},   {".local", ".local"},
      {"Box .local", "Box"}, {"  host\n", "host"}, {"", "Unknown device"}, {" \n\t", "Unknown device"},
  };
  for (const auto& [host, name] : cases) EXPECT_EQ(detail::deviceNameFrom(host), name) << host;
}

TEST(Access, CodingEqualityAndHashing) {
  Access a{"https://h:1", {{"Authorization", "Bearer T"}, {"X-B", "b"}}, std::nullopt};
  Access b;
  b.baseURL = "https://h:1";
  b.headers["X-B"] = "b";
  b.headers["Authorization"] = "Bearer T";
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Access>()(a), std::hash<Access>()(b));
  Access withTLS = a;
  withTLS.tls = MutualTLS{"c", "k", {"f1", "f2"}};
  EXPECT_NE(a, withTLS);
  Access swapped = withTLS;
  swapped.tls->serverFingerprints = {"f2", "f1"};
  EXPECT_NE(withTLS, swapped);

  EXPECT_EQ(toJSON(a), R"({"baseURL":"https:\/\/h:1","headers":{"Authorization":"Bearer T","X-B":"b"}})");
  EXPECT_EQ(fromJSON<Access>(toJSON(withTLS)), withTLS);
  EXPECT_FALSE(fromJSON<Access>(R"({"baseURL":"https://h","headers":{},"tls":null})").tls);
  EXPECT_THROW(fromJSON<Access>(R"({"baseURL":"https://h"})"), DecodingError);
  EXPECT_THROW(fromJSON<Access>(R"({"baseURL":"not a url","headers":{}})"), DecodingError);
  EXPECT_THROW(fromJSON<MutualTLS>(R"({"certificate":"c","privateKey":"k"})"), DecodingError);
  EXPECT_TRUE(fromJSON<MutualTLS>(R"({"certificate":"c","privateKey":"k","serverFingerprints":[]})").serverFingerprints.empty());

  std::ostringstream os;
  os << withTLS;
  EXPECT_EQ(os.str().find("Bearer"), std::string::npos);
  EXPECT_NE(os.str().find("Authorization"), std::string::npos);
  EXPECT_EQ(os.str().find("\"k\""), std::string::npos);
}

// ------------------------------------------------------------ auto

class AutoCredential : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = base_.folder() + "/home";
    support_ = home_ + "/Library/Application Support";
    ASSERT_EQ(std::system(("mkdir -p '" + support_ + "/quorvaned' '" + support_ + "/Quorvane'").c_str()), 0);
  }
  void TearDown() override {
    daemon_.reset();
    desktop_.reset();
    std::system(("rm -rf '" + home_ + "'").c_str());
  }
  void startDaemon(PeerReply answer) {
    daemon_ = TestPeer::at(support_ + "/quorvaned/quorvaned.sock");
    daemon_->onHandshake([answer](const json::object&) { return answer; });
  }
  void startDesktop(PeerReply answer) {
    desktop_ = TestPeer::at(support_ + "/Quorvane/desktop.sock");
    desktop_->onHandshake([answer](const json::object&) { return answer; });
  }
  std::optional<ClientCredential> find() {
    ScopedHome home(home_);
    return runTask(ClientCredential::auto_("Files", std::string("Dev")));
  }

  TestPeer base_;
  std::string home_, support_;
  std::unique_ptr<TestPeer> daemon_, desktop_;
};

TEST_F(AutoCredential, NoSocketsGiveNone) { EXPECT_FALSE(find()); }

TEST_F(AutoCredential, OnlyTheDesktopApp) {
  startDesktop(PeerReply::accepted());
  auto c = find();
  ASSERT_TRUE(c && c->desktop());
  EXPECT_EQ(c->desktop()->name, "Files");
}

TEST_F(AutoCredential, TheDaemonIsPreferred) {
  startDaemon(PeerReply::accepted());
  startDesktop(PeerReply::accepted());
  auto c = find();
  ASSERT_TRUE(c && c->local());
  EXPECT_EQ(c->local()->deviceName, "Dev");
  // The returned key is the one the accepted handshake presented.
  auto seen = daemon_->handshakes();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].at("key").as_string(), c->local()->key);
  EXPECT_TRUE(desktop_->handshakes().empty());
}

TEST_F(AutoCredential, TheDesktopAppWhenTheDaemonRefuses) {
  startDaemon(PeerReply::refused("No."));
  startDesktop(PeerReply::accepted());
  auto c = find();
  ASSERT_TRUE(c && c->desktop());
}

TEST_F(AutoCredential, BothRefusingGivesTheDesktopError) {
  startDaemon(PeerReply::refused("Daemon says no."));
  startDesktop(PeerReply::refused("Desktop says no."));
  expectCredentialError([&] { find(); }, "Desktop says no.", CredentialError::Reason::refused);
}

TEST(ClientCredential, TextForms) {
  auto print = [](const auto& v) {
    std::ostringstream os;
    os << v;
    return os.str();
  };
  auto local = fromJSON<ClientCredential>(R"({"type":"local","key":"SECRET-KEY","name":"Notes","device_name":"Desk"})");
  EXPECT_EQ(print(ClientCredential("192.0.2.1", 8443, "f", "CERT", "SECRET")),
            "ClientCredential(192.0.2.1:8443, privateKey: <redacted>)");
  EXPECT_EQ(print(local), "ClientCredential(local: Notes, key: <redacted>)");
  EXPECT_EQ(print(*local.local()), "Local(name: Notes, key: <redacted>)");
  EXPECT_EQ(print(ClientCredential::desktop("Quorvane")), "ClientCredential(desktop: Quorvane)");

  Access access{"https://192.0.2.1:8443", {{"X-B", "b-SECRET"}, {"Authorization", "Bearer SECRET"}}, std::nullopt};
  EXPECT_EQ(print(access), R"(Access(https://192.0.2.1:8443, headers: ["Authorization", "X-B"], tls: none))");
  access.headers.clear();
  access.tls = MutualTLS{"CERT", "SECRET", {}};
  EXPECT_EQ(print(access), "Access(https://192.0.2.1:8443, headers: [], tls: <redacted>)");
  EXPECT_EQ(print(*access.tls), "MutualTLS(privateKey: <redacted>, servers: [])");
  access.tls->serverFingerprints = {"ab", "cd"};
  EXPECT_EQ(print(*access.tls), R"(MutualTLS(privateKey: <redacted>, servers: ["ab", "cd"]))");
}

}  // namespace
}  // namespace quorvane
