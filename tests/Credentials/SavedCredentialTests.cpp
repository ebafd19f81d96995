// Saved API credentials: the key and cloud forms read without knowing the
// kind in advance, their redacted text, and the files they are kept in.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Credentials/SavedCredential.hpp"
#include "QuorvaneKit/Credentials/SavedCredentialFile.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "support/ErrorChecks.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TlsPeer.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::expectCredentialError;
using testing::TemporaryFolder;
using testing::CertificateShape;
using testing::TestCertificate;
using testing::TestKey;

// Goes through operator<<, so the tests see exactly what a log line or a failure message would
// show for the value.
template <class T>
std::string written(const T& x) {
  std::ostringstream os;
  os << x;
  return os.str();
}

// The second argument is one string with two PEM blocks, the client's private key and then a
// certificate made for that same key. The server's key supplies its certificate alone; its private
// half stays out of the credential. A test that compares credentials should keep one result rather
// than call this twice.
KeyCredential keyCredential() {
  TestKey client = TestKey::p256();
  TestKey server = TestKey::p256();
  std::string key = client.privateKeyPEM() + TestCertificate::make(client, CertificateShape{.commonName = "key"}).pem();
  std::string cert = TestCertificate::make(server, CertificateShape{}).pem();
  return KeyCredential("192.0.2.7:8443", key, cert);
}

// The expiry lies an hour ahead, well past the end of a test run. Rounding down matters to the
// tests that compare tokens after storing them: an expiry of 4600.7 seconds would come back as
// 4600 and no longer be equal. Both tokens start with SECRET, the marker that
// TextFormsHideEverySecret searches for.
std::shared_ptr<CloudCredential> cloudCredential() {
  // Whole seconds, as the stored form keeps them.
  CloudDate expiry(std::chrono::duration<double>(std::floor((cloudNow() + std::chrono::hours(1)).time_since_epoch().count())));
  return CloudCredential::make("app-id", CloudTokens{"SECRET-ACCESS", "SECRET-REFRESH", expiry});
}

// Uses lstat, so a symbolic link would be measured itself and not its target. The mask keeps the
// nine permission bits and drops the file type and the sticky bit, so a folder of mode 01777 reads
// as 0777. If lstat fails, the check is recorded and the zeroed struct gives 0.
mode_t modeOf(const fs::path& p) {
  struct stat info {};
  EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
  return info.st_mode & 0777;
}


TEST(SavedCredential, ReadsEitherKind) {
  KeyCredential key = keyCredential();
  SavedCredential savedKey(key);
  auto keyJSON = toJSON(savedKey);
  EXPECT_EQ(keyJSON, toJSON(key));  // no wrapper
  auto readKey = fromJSON<SavedCredential>(keyJSON);
  // An ASSERT, because the next lines dereference key() and that has meaning once the kind is
  // known to be right.
  ASSERT_TRUE(readKey.isKey());
  EXPECT_EQ(*readKey.key(), key);
  // access() is asynchronous, so runTask drives it to its result. For a key credential that result
  // equals what the key itself lends.
  EXPECT_EQ(runTask(readKey.credential()->access()), key.lent());

  auto cloud = cloudCredential();
  SavedCredential savedCloud(cloud);
  EXPECT_EQ(toJSON(savedCloud), toJSON(*cloud));
  auto readCloud = fromJSON<SavedCredential>(toJSON(savedCloud));
  ASSERT_TRUE(readCloud.isCloud());
  EXPECT_EQ(readCloud.cloud()->clientID(), "app-id");
  EXPECT_EQ(readCloud.cloud()->tokens().refreshToken, "SECRET-REFRESH");
  // The cloud credential is shared, not copied: its renewals reach every holder.
  EXPECT_EQ(savedCloud.credential().get(), static_cast<APICredential*>(cloud.get()));
  // The change is made through the first holder after savedCloud was built. A copy would still
  // answer SECRET-ACCESS on the next line.
  cloud->adopt(CloudTokens{"other", "other", cloudNow()});
  EXPECT_EQ(savedCloud.cloud()->tokens().accessToken, "other");
}

TEST(SavedCredential, RefusesOtherStoredForms) {
  // Three of these carry the type word of some other credential, and the last differs from a valid
  // word in its capital letter alone, so the match is case-sensitive. An unknown word gives a
  // credential error, while a type that is missing or not a string, as below, is a decoding error.
  for (std::string_view json : {R"({"type":"client","host":"h","port":1,"server_fingerprint":"f","certificate":"c","private_key":"p"})",
                                R"({"type":"local","key":"k","name":"n"})", R"({"type":"desktop","name":"n"})", R"({"type":"Key"})"})
    expectCredentialError([&] { fromJSON<SavedCredential>(json); }, "That isn’t an API credential.");
  EXPECT_THROW(fromJSON<SavedCredential>(R"({"host":"h"})"), DecodingError);
  EXPECT_THROW(fromJSON<SavedCredential>(R"({"type":1})"), DecodingError);
  // The payload's own reader decides the rest.
  EXPECT_THROW(fromJSON<SavedCredential>(R"({"type":"cloud","client_id":"a"})"), DecodingError);
}

TEST(SavedCredential, TextFormsHideEverySecret) {
  KeyCredential key = keyCredential();
  auto cloud = cloudCredential();
  EXPECT_EQ(written(SavedCredential(key)), "KeyCredential(192.0.2.7:8443, key: <redacted>)");
  EXPECT_EQ(written(SavedCredential(cloud)), "CloudCredential(app: app-id, tokens: <redacted>)");
  // Joins the streamed text, the describe text and the tokens' own text, so that one search covers
  // each way a secret could slip out. PRIVATE KEY is looked for because it stands in the header
  // line of a PEM private key.
  std::string all = written(SavedCredential(key)) + written(SavedCredential(cloud)) + describe(SavedCredential(key)) +
                    describe(SavedCredential(cloud)) + written(cloud->tokens());
  EXPECT_EQ(all.find("SECRET"), std::string::npos) << all;
  EXPECT_EQ(all.find("PRIVATE KEY"), std::string::npos) << all;
}

TEST(SecretFiles, WrittenForThisUserAlone) {
  TemporaryFolder dir{"quorvane-saved"};
  fs::path file = dir.path() / "Quorvane" / "Credentials" / "cloud.json";
  auto cloud = cloudCredential();
  // Neither Quorvane nor Credentials exists yet. Saving has to create both, and the checks below
  // expect 0700 on each of them, not just on the innermost.
  saveCredential(SavedCredential(cloud), file);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u);
  EXPECT_EQ(loadSavedCredential(file).cloud()->tokens(), cloud->tokens());

  // Written again over the old file, nothing left beside it.
  saveCredential(SavedCredential(keyCredential()), file);
  EXPECT_TRUE(loadSavedCredential(file).isKey());
  // Counts the entries in the folder. A temporary file left behind by the second save would make
  // it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  // A folder the library did not make keeps its mode (a home folder that
  // others may enter stays so); the file alone is private.
  fs::path open = dir.path() / "open";
  fs::create_directory(open);
  // Sets 0755 outright, because the mode that create_directory gives depends on the umask of
  // whoever runs the tests.
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  writeSecretFile(open / "x", "secret");
  EXPECT_EQ(modeOf(open), 0755u);
  EXPECT_EQ(modeOf(open / "x"), 0600u);
  EXPECT_EQ(readSecretFile(open / "x"), "secret");
}

TEST(SecretFiles, NotWrittenIntoAFolderOthersCanChange) {
  TemporaryFolder dir{"quorvane-saved"};
  // Each mode lets someone else write: everyone, the group, the group without read permission
  // (0730), and everyone under the sticky bit, as /tmp usually is. The sticky bit doesn't make a
  // folder acceptable.
  for (mode_t mode : {0777, 0770, 0730, 01777}) {
    // to_string prints decimal, so 0777 gives shared511 and 01777 gives shared1023. The names are
    // odd but distinct, which is what the loop needs.
    fs::path shared = dir.path() / ("shared" + std::to_string(mode));
    fs::create_directory(shared);
    // A separate chmod, because the umask trims the mode of a new folder: under 022 it would be
    // 0755, which the writer accepts, and the test would fail for the wrong reason.
    ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
    try {
      writeSecretFile(shared / "x", "secret");
      ADD_FAILURE() << "written into a folder of mode " << std::oct << mode;
    } catch (const CredentialError& e) {
      EXPECT_EQ(e.reason(), CredentialError::Reason::unavailable);
      EXPECT_EQ(e.message(), "The credential couldn’t be saved: others can change the folder it would be saved in.");
    }
    // modeOf drops the sticky bit, so it is put back from the wanted mode before comparing: for
    // 01777, 0777 | 01000 gives 01777. The refusal must leave the folder's permissions as they
    // were.
    EXPECT_EQ(modeOf(shared) | (mode & 01000), mode & 07777) << std::oct << mode;
    // Zero entries means that neither the file nor a partly written temporary was left in the
    // shared folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 0);
  }
}

TEST(SecretFiles, NotReadWhenOthersCouldReadOrChangeThem) {
  TemporaryFolder dir{"quorvane-saved"};
  fs::path file = dir.path() / "c.json";
  writeSecretFile(file, "{}");
  for (auto extra : {fs::perms::group_read, fs::perms::others_read, fs::perms::group_write, fs::perms::others_write}) {
    // Replaces the whole mode each time, so the extra bits don't add up. The rounds use 0640,
    // 0604, 0620 and 0602, and any one of these bits is enough for a refusal.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | extra);
    expectCredentialError([&] { readSecretFile(file); }, "The credential file can be read or changed by others, so it isn’t used.",
                          CredentialError::Reason::invalid, testing::Wraps::anything);
  }
  // Back to 0600, so that the link's target is acceptable by itself and the refusal below can come
  // from the link alone.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(file, dir.path() / "link.json");
  expectCredentialError([&] { readSecretFile(dir.path() / "link.json"); }, "The credential file can be read or changed by others, so it isn’t used.",
                          CredentialError::Reason::invalid, testing::Wraps::anything);
  fs::create_directory(dir.path() / "folder");
  // With 0700 there are no group or other bits to object to, so what gets refused is that the path
  // is a folder.
  fs::permissions(dir.path() / "folder", fs::perms::owner_all);
  expectCredentialError([&] { readSecretFile(dir.path() / "folder"); }, "The credential file can be read or changed by others, so it isn’t used.",
                          CredentialError::Reason::invalid, testing::Wraps::anything);
  // A file that isn't there is reported as unavailable, not invalid, and the system's own error
  // with the path is kept one level down.
  try {
    readSecretFile(dir.path() / "missing.json");
    ADD_FAILURE();
  } catch (const CredentialError& e) {
    EXPECT_EQ(e.reason(), CredentialError::Reason::unavailable);
    EXPECT_EQ(e.message(), "The credential couldn’t be read.");
    const auto* cause = errorAs<std::system_error>(e.underlying());
    ASSERT_TRUE(cause);
    EXPECT_EQ(cause->code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(std::string(cause->what()), (dir.path() / "missing.json").string() + ": No such file or directory");
  }
}

// What is wrong with a file that is not read, and which file it is, is
// one level down.
TEST(SecretFiles, ARefusalNamesTheFileAndWhatIsWrongWithIt) {
  TemporaryFolder dir{"quorvane-saved"};
  fs::path file = dir.path() / "c.json";
  writeSecretFile(file, "{}");
  fs::create_symlink(file, dir.path() / "link.json");
  fs::create_directory(dir.path() / "folder");
  struct Case {
    fs::path path;
    std::function<void()> prepare;
    std::string says;
  };
  // The rows depend on their order. The first opens the file to others (0604), and the second puts
  // it back to 0600 before reading through the link, so that the link is the one thing wrong. The
  // lambdas hold file by reference and run inside this test.
  const Case cases[] = {
      {file, [&] { fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read); },
       " can be read or changed by others; chmod 600 " + file.string() + " makes it this user’s alone"},
      {dir.path() / "link.json", [&] { fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write); },
       " is a symbolic link, which isn’t followed"},
      {dir.path() / "folder", [] {}, " isn’t a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    c.prepare();
    try {
      readSecretFile(c.path);
      ADD_FAILURE();
    } catch (const CredentialError& e) {
      EXPECT_EQ(e.reason(), CredentialError::Reason::invalid);
      const auto* cause = errorAs<std::system_error>(e.underlying());
      ASSERT_TRUE(cause);
      // rfind with position 0 can match only at the start, so this is a starts-with check. What
      // follows the last colon is the system's text for the error code, which isn't pinned here.
      EXPECT_EQ(std::string(cause->what()).rfind(c.path.string() + c.says + ": ", 0), 0u) << cause->what();
    }
  }
}

// The reader holds the folders to the writer's rule: whoever may change a
// folder on the way could remove the file or move another of this user's
// files into its place.
TEST(SecretFiles, NotReadFromAFolderOthersCanChange) {
  TemporaryFolder dir{"quorvane-saved"};
  fs::path top = dir.path() / "group";
  fs::path file = top / "Files" / "c.json";
  // The writer creates both group and Files on the way, so they start out private and each refusal
  // below comes from a chmod made in this test.
  writeSecretFile(file, "secret");
  const std::string refused = "The credential file’s folder can be changed by others, so the credential isn’t used.";
  // from is the folder where the check of the path starts; when it is empty, just the file's own
  // folder is looked at. folder is the one the error has to name. A failed ASSERT in here leaves
  // the lambda, not the whole test.
  auto refusal = [&](const fs::path& from, const fs::path& folder) {
    try {
      readSecretFile(file, from);
      ADD_FAILURE() << "read";
    } catch (const CredentialError& e) {
      EXPECT_EQ(e.reason(), CredentialError::Reason::invalid);
      EXPECT_EQ(e.message(), refused);
      const auto* cause = errorAs<std::system_error>(e.underlying());
      ASSERT_TRUE(cause);
      EXPECT_EQ(cause->code(), std::errc::permission_denied);
      EXPECT_EQ(std::string(cause->what()).rfind(folder.string() + " can be changed by others; chmod 700 " + folder.string(), 0), 0u)
          << cause->what();
    }
  };
  for (mode_t mode : {0777, 0770, 0730, 01777}) {
    SCOPED_TRACE(mode);
    // The file's own folder, with or without the folders above it.
    ASSERT_EQ(::chmod(file.parent_path().c_str(), mode), 0);
    refusal({}, file.parent_path());
    refusal(top, file.parent_path());
    // Restored first, so that the next refusal can be blamed on top and nothing below it.
    ASSERT_EQ(::chmod(file.parent_path().c_str(), 0700), 0);
    // A folder above it, only when the caller names where to start.
    ASSERT_EQ(::chmod(top.c_str(), mode), 0);
    refusal(top, top);
    // The same file with the same open folder above it is read when no starting folder is given,
    // because the check then doesn't go up as far as top.
    EXPECT_EQ(readSecretFile(file), "secret");
    ASSERT_EQ(::chmod(top.c_str(), 0700), 0);
  }
  // Folders others may read and enter are theirs to see, not to change.
  ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(file.parent_path().c_str(), 0755), 0);
  EXPECT_EQ(readSecretFile(file, top), "secret");
  // A link on the way is not followed, but for the folder to start from.
  fs::path linked = dir.path() / "linked";
  fs::create_directory_symlink(top, linked);
  // Here the starting folder is itself a link and is followed; Files and c.json below it are real.
  EXPECT_EQ(readSecretFile(linked / "Files" / "c.json", linked), "secret");
  // Moves the real folder away and puts a link in its place. The path still leads to the same
  // private file, but a part of it below top is now a link, and the refusal uses the file's
  // message rather than the folder's.
  fs::rename(top / "Files", dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", top / "Files");
  expectCredentialError([&] { readSecretFile(file, top); }, "The credential file can be read or changed by others, so it isn’t used.",
                          CredentialError::Reason::invalid, testing::Wraps::anything);
}

}  // namespace
}  // namespace quorvane
