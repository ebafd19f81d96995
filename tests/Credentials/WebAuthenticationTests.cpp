// The desktop web authentication session: the browser opened through the
// desktop's opener, the redirect handed back over loopback by the scheme
// handler. A script stands in for xdg-open.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "Platform/WebAuthenticationDesktop.hpp"
#include "Platform/WebAuthenticationDouble.hpp"
#include "support/ErrorChecks.hpp"
#include "support/Eventually.hpp"
#include "support/TemporaryFolder.hpp"

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;

using testing::eventually;
using testing::TemporaryFolder;

// What a session's completion received.
struct Result {
  // The completion may run on the session's own thread while the test waits on another, so the
  // fields below are written under this lock.
  std::mutex mutex;
  std::condition_variable changed;
  // Counts calls instead of setting a flag, so that a test can tell a completion that ran twice
  // from one that ran once.
  int calls = 0;
  std::optional<std::string> url;
  std::exception_ptr error;

  // The returned function holds a bare this, so the Result must outlive the session. The tests
  // declare it before the session for that reason: locals are destroyed in reverse order, and the
  // session goes first.
  WebAuthenticationSession::Completion completion() {
    return [this](std::optional<std::string> u, std::exception_ptr e) {
      std::lock_guard lock(mutex);
      ++calls;
      url = std::move(u);
      error = std::move(e);
      changed.notify_all();
    };
  }
  // The wait tests the call count and not just the signal, so a completion that ran before this
  // was called is still seen. Returns false when the limit passes without one.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return calls > 0; });
  }
  // An exception_ptr can't be looked into, so it is rethrown and caught by type. Nothing comes
  // back both when there was no error and when the error is of some other type.
  std::optional<WebAuthenticationError::Code> errorCode() {
    std::lock_guard lock(mutex);
    if (!error) return std::nullopt;
    try {
      std::rethrow_exception(error);
    } catch (const WebAuthenticationError& e) {
      return e.code();
    } catch (...) {
    }
    return std::nullopt;
  }
};

// Each test gets its own temporary folder with the opener script in it. The rendezvous folder is
// named but not created here, so that a test can leave it to the session or make it first with a
// mode of its own.
class DesktopWebAuthenticationTest : public ::testing::Test {
 protected:
  DesktopWebAuthenticationTest() {
    folder_ = dir_.path() / "rendezvous";
    opener_ = dir_.path() / "opener";
    argument_ = dir_.path() / "argument";
    std::ofstream script(opener_);
    // The script writes its one argument as it got it; the URL never passes
    // through a shell command line. It writes beside the file and renames,
    // so the file, once there, holds the whole argument.
    script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << argument_.string() << ".part' && mv '" << argument_.string()
           << ".part' '" << argument_.string() << "'\n";
    // Closed before it is run: the text must have reached the file, and Linux refuses to execute a
    // file that is still open for writing.
    script.close();
    fs::permissions(opener_, fs::perms::owner_all);
  }

  // Without an argument the fixture's script is the opener; the failure tests pass another
  // command.
  DesktopWebAuthentication web(std::string opener = {}) {
    return DesktopWebAuthentication({opener.empty() ? opener_.string() : opener, folder_});
  }
  // Waits up to two seconds for the script's file, then removes it so that a later call can't read
  // an old argument. If the file never comes, the result is an empty string. Some tests call this
  // just to be sure that the opener has run.
  std::string openedWith() {
    eventually([&] { return fs::exists(argument_); }, std::chrono::seconds(2));
    std::ifstream in(argument_);
    std::string argument(std::istreambuf_iterator<char>(in), {});
    fs::remove(argument_);
    return argument;
  }
  // The redirect is delivered once the session has published where it waits.
  bool deliver(const std::string& url) { return deliverWebAuthenticationCallback(url, folder_); }

  TemporaryFolder dir_{"quorvane-web"};
  fs::path folder_, opener_, argument_;
};

TEST_F(DesktopWebAuthenticationTest, OpensTheBrowserAndTakesTheRedirect) {
  Result result;
  auto w = web();
  // Quotes, $(...), a semicolon, a pipe and backticks would each be changed or acted on by a
  // shell. Finding the same text in the script's file shows that the URL was passed as one plain
  // argument.
  std::string url = "https://account.example/authorize?state=a'b\"c&x=$(touch /tmp/nope);|`id`";
  // The scheme is given in mixed case, yet the file below is myapp.callback and a lower-case
  // redirect is accepted: the scheme is used in lower case throughout.
  auto session = w.makeSession(url, WebAuthenticationCallback::customScheme("MyApp"), result.completion());
  ASSERT_TRUE(session->start());
  EXPECT_EQ(openedWith(), url);
  EXPECT_FALSE(session->start());  // a session starts once

  struct stat info {};
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder_ / "myapp.callback").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_FALSE(deliver("otherapp://cb?code=1"));  // no session waits for that scheme
  // A short wait that should run out: a redirect for another scheme must leave this session
  // waiting.
  EXPECT_FALSE(result.wait(std::chrono::milliseconds(50)));
  EXPECT_TRUE(deliver("myapp://cb?code=1&state=s"));
  ASSERT_TRUE(result.wait());
  EXPECT_EQ(result.url, "myapp://cb?code=1&state=s");
  EXPECT_FALSE(result.error);
  // The file goes away with the first redirect, which is why the second delivery finds no session
  // to hand its URL to.
  EXPECT_FALSE(fs::exists(folder_ / "myapp.callback"));
  EXPECT_FALSE(deliver("myapp://cb?code=2"));
  session->cancel();  // after the end: nothing more
  // Gives a wrong second completion time to arrive before the calls are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result.calls, 1);
}

// The rendezvous folder may be one of the user's own: it is never narrowed,
// and one that others may write to is not used.
TEST_F(DesktopWebAuthenticationTest, AnExistingFolderKeepsItsMode) {
  fs::create_directory(folder_);
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  {
    // The scope ends the first session before the folder's mode is changed for the second half.
    Result result;
    auto w = web();
    auto session = w.makeSession("https://a.example/", WebAuthenticationCallback::customScheme("myapp"), result.completion());
    ASSERT_TRUE(session->start());
    openedWith();
    struct stat info {};
    ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(deliver("myapp://cb?code=1"));
    ASSERT_TRUE(result.wait());
    EXPECT_EQ(result.url, "myapp://cb?code=1");
  }
  ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
  Result result;
  auto w = web();
  auto session = w.makeSession("https://a.example/", WebAuthenticationCallback::customScheme("myapp"), result.completion());
  // The refusal shows in the return value of start(). The folder keeps its 0777 and no callback
  // file is put into it.
  EXPECT_FALSE(session->start());
  struct stat info {};
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0777u);
  EXPECT_FALSE(fs::exists(folder_ / "myapp.callback"));
}

TEST_F(DesktopWebAuthenticationTest, RendezvousOthersCouldReadIsNotUsed) {
  Result result;
  auto w = web();
  auto session = w.makeSession("https://a.example/", WebAuthenticationCallback::customScheme("myapp"), result.completion());
  ASSERT_TRUE(session->start());
  openedWith();
  // Makes the file 0604. fs::permissions throws if the file is missing, so this relies on the
  // session having published it by the time the opener has run.
  fs::permissions(folder_ / "myapp.callback", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_FALSE(deliver("myapp://cb?code=1"));
  // The refused delivery didn't end the session, so it is still there to be cancelled and reports
  // canceledLogin.
  session->cancel();
  ASSERT_TRUE(result.wait());
  EXPECT_EQ(result.errorCode(), WebAuthenticationError::Code::canceledLogin);
  EXPECT_FALSE(result.url);
}

TEST_F(DesktopWebAuthenticationTest, FailuresToShowThePage) {
  {
    Result result;
    auto w = web("/nonexistent/opener");
    auto session = w.makeSession("https://a.example/", WebAuthenticationCallback::customScheme("myapp"), result.completion());
    // An opener that can't be run at all is known at once, so start() returns false and no
    // callback file stays behind.
    EXPECT_FALSE(session->start());
    EXPECT_FALSE(fs::exists(folder_ / "myapp.callback"));
  }
  {
    Result result;
    auto w = web();
    auto session = w.makeSession("https://a.example/", WebAuthenticationCallback::https("app.example", "/cb"), result.completion());
    EXPECT_FALSE(session->start());  // an outside browser's https redirect never comes back
  }
  {
    Result result;
    // The standard false command starts and then exits with status 1. By then start() has already
    // returned true, so the failure arrives through the completion.
    auto w = web("false");  // the opener runs but fails
    auto session = w.makeSession("https://a.example/", WebAuthenticationCallback::customScheme("myapp"), result.completion());
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(result.wait());
    EXPECT_EQ(result.errorCode(), WebAuthenticationError::Code::presentationContextInvalid);
  }
}

TEST_F(DesktopWebAuthenticationTest, ReleasedWhileWaitingOrFromItsOwnCompletion) {
  {
    Result result;
    auto w = web();
    auto session = w.makeSession("https://a.example/", WebAuthenticationCallback::customScheme("myapp"), result.completion());
    ASSERT_TRUE(session->start());
    openedWith();
    // The completion has run by the time reset() returns, so the result is read below without a
    // wait.
    session.reset();  // cancels and waits for its thread
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.errorCode(), WebAuthenticationError::Code::canceledLogin);
  }
  {
    std::shared_ptr<WebAuthenticationSession> session;
    std::mutex m;
    std::condition_variable done;
    bool released = false;
    auto w = web();
    session = w.makeSession("https://a.example/", WebAuthenticationCallback::customScheme("myapp"),
                            [&](std::optional<std::string>, std::exception_ptr) {
                              std::lock_guard lock(m);
                              // The destructor runs here on the session's own thread, which can't
                              // wait for itself to finish. The lock is held across the release, so
                              // the test sees released only after the destructor has returned.
                              session.reset();  // the last reference, on the session's own thread
                              released = true;
                              done.notify_all();
                            });
    ASSERT_TRUE(session->start());
    openedWith();
    // A scheme and a colon are enough; the redirect needs no slashes.
    ASSERT_TRUE(deliver("myapp:x"));
    std::unique_lock lock(m);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(5), [&] { return released; }));
  }
}

// A custom scheme is compared whole and without regard to case, so myapp2 doesn't match myapp. An
// https callback needs the same scheme, host and exact path; the query is ignored, and port 443
// counts the same as no port.
TEST(WebAuthenticationCallback, Matches) {
  auto custom = WebAuthenticationCallback::customScheme("myapp");
  EXPECT_TRUE(custom.matches("myapp://anything?x"));
  EXPECT_TRUE(custom.matches("MYAPP:x"));
  EXPECT_FALSE(custom.matches("myapp2://x"));
  EXPECT_FALSE(custom.matches("not a url"));
  auto https = WebAuthenticationCallback::https("app.example", "/cb");
  EXPECT_TRUE(https.matches("https://app.example/cb?code=1"));
  EXPECT_TRUE(https.matches("https://app.example:443/cb"));
  EXPECT_FALSE(https.matches("https://app.example/cb/more"));
  EXPECT_FALSE(https.matches("https://evil.example/cb"));
  EXPECT_FALSE(https.matches("https://app.example:8443/cb"));
  EXPECT_FALSE(https.matches("http://app.example/cb"));
}

TEST(ScriptedWebAuthentication, PlaysTheUser) {
  ScriptedWebAuthentication web;
  Result result;
  auto session = web.makeSession("https://a.example/", WebAuthenticationCallback::customScheme("myapp"), result.completion());
  // Hands the test the user's end of the session just made, through which it plays the redirect.
  auto scripted = web.awaitSession();
  ASSERT_TRUE(scripted);
  EXPECT_FALSE(scripted->redirect("myapp://cb"));  // not started
  ASSERT_TRUE(session->start());
  // A redirect for the wrong scheme is turned down without using up the session, so the right one
  // on the next line still gets through. The one after that finds the session finished.
  EXPECT_FALSE(scripted->redirect("other://cb"));
  EXPECT_TRUE(scripted->redirect("myapp://cb"));
  EXPECT_FALSE(scripted->redirect("myapp://again"));
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.url, "myapp://cb");
}

}  // namespace
}  // namespace quorvane::platform
