// The platform stand-ins: content types, progress, the manager's temporary
// files, the app-group container, its preferences and the log.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "Platform/Container.hpp"
#include "Platform/FileProvider/ContentType.hpp"
#include "Platform/FileProvider/Error.hpp"
#include "Platform/FileProvider/Manager.hpp"
#include "Platform/FileProvider/Progress.hpp"
#include "Platform/Log.hpp"
#include "Platform/Preferences.hpp"
#include "support/TemporaryFolder.hpp"

namespace {

using fp::ContentType;
using quorvane::testing::TemporaryFolder;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// nine permission bits and drops the file type, which lets callers compare with plain numbers such
// as 0700u. If lstat fails the expectation is recorded and the zeroed struct gives 0.
mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// Truncates a file that is already there, so a second call replaces the text. The stream closes on
// return, and a read that follows sees the whole text.
void write(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Conformance has a direction and passes through parents: markdown reaches data as well as plain
// text, while JSON is text without being plain text. The false rows matter as much as the true
// ones, since they catch a lookup that treats related types as equal.
TEST(ContentTypes, ConformanceFollowsSupertypes) {
  struct Row {
    ContentType type, other;
    bool conforms;
  };
  auto markdown = ContentType::withFilenameExtension("md", ContentType::plainText());
  auto typescript = ContentType::withIdentifier("com.microsoft.typescript");
  // Both lookups return optionals that the table dereferences, so the test has to stop here if one
  // is empty.
  ASSERT_TRUE(markdown && typescript);
  const Row rows[] = {
      {ContentType::folder(), ContentType::directory(), true},
      {ContentType::folder(), ContentType::data(), false},
      {ContentType::sourceCode(), ContentType::text(), true},
      {ContentType::json(), ContentType::text(), true},
      {ContentType::json(), ContentType::plainText(), false},
      {*markdown, ContentType::plainText(), true},
      {*markdown, ContentType::data(), true},
      {*typescript, ContentType::sourceCode(), true},
      {ContentType::data(), ContentType::directory(), false},
      {ContentType::symbolicLink(), ContentType::data(), false},
      {ContentType::aliasFile(), ContentType::symbolicLink(), false},
      {ContentType::plainText(), ContentType::sourceCode(), false},
  };
  for (const auto& r : rows) EXPECT_EQ(r.type.conforms(r.other), r.conforms) << r.type.identifier() << " / " << r.other.identifier();
}

// The registry is shared by the whole process, so the removal made here is visible to other tests
// until reset() is called.
TEST(ContentTypes, RegisteredTypesMayBeMissing) {
  auto& registry = fp::ContentTypeRegistry::shared();
  // The upper-case extension finds the same type: extensions are matched without regard to case.
  EXPECT_EQ(ContentType::withFilenameExtension("MD", ContentType::plainText())->identifier(), "net.daringfireball.markdown");
  // Registered for "md", but not a kind of source code.
  EXPECT_FALSE(ContentType::withFilenameExtension("md", ContentType::sourceCode()));
  // remove() answers true for a type that was registered. From here until the reset, "md" has no
  // type conforming to plain text.
  EXPECT_TRUE(registry.remove("net.daringfireball.markdown"));
  EXPECT_FALSE(ContentType::withFilenameExtension("md", ContentType::plainText()));
  // Puts the removed type back, which the last expectation confirms and which later lookups of
  // "md" in this process depend on.
  registry.reset();
  EXPECT_TRUE(ContentType::withFilenameExtension("md", ContentType::plainText()));
}

// What follows the last dot decides: "a.md.ts" is TypeScript, and "archive.tar.gz" is looked up as
// "gz", finds nothing and falls back to public.data. A leading dot counts too, so ".md" is
// markdown, whereas "Plan." has an empty extension and "md" has none.
TEST(ContentTypes, ANewFileTakesTheTypeOfItsLastExtension) {
  const std::string markdown = "net.daringfireball.markdown";
  const std::string typescript = "com.microsoft.typescript";
  const std::pair<const char*, std::string> rows[] = {
      {"Plan.md", markdown},   {"PLAN.MD", markdown},       {"notes.v2.md", markdown}, {"a.md.ts", typescript},
      {".md", markdown},       {"Plan", "public.data"},     {"Plan.", "public.data"},  {"archive.tar.gz", "public.data"},
      {"", "public.data"},     {"md", "public.data"},
  };
  for (const auto& [name, type] : rows) EXPECT_EQ(fp::typeForName(name).identifier(), type) << name;
  // A registered type that is not data is not a file's.
  auto& registry = fp::ContentTypeRegistry::shared();
  // The new type conforms to public.item alone, not to public.data, so typeForName has a
  // registered match for "place" and must still pass it over.
  registry.add({"org.example.place", {"public.item"}, {"place"}});
  EXPECT_EQ(fp::typeForName("Home.place").identifier(), "public.data");
  // Drops the added type again, as the registry outlives this test.
  registry.reset();
}

TEST(ProgressObjects, CancellationHandlerRunsOnceAndLateHandlersAtOnce) {
  // A fresh progress counts to a total of 1, so one completed unit is enough to finish it at the
  // end of the test.
  fp::Progress progress;
  EXPECT_EQ(progress.totalUnitCount(), 1);
  int calls = 0;
  progress.setCancellationHandler([&] { ++calls; });
  progress.cancel();
  progress.cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(progress.isCancelled());
  int late = 0;
  // The progress is already cancelled, so the setter itself runs the handler before it returns.
  // Without this, work that installs its handler just after a cancellation would not hear of it.
  progress.setCancellationHandler([&] { ++late; });
  EXPECT_EQ(late, 1);
  // Cancelled and finished are separate states: cancelling leaves the completed count alone, and
  // completing 1 of 1 afterwards still finishes the progress.
  EXPECT_FALSE(progress.isFinished());
  progress.setCompletedUnitCount(1);
  EXPECT_TRUE(progress.isFinished());
}

TEST(ProgressObjects, HandlerMayTouchTheProgressItself) {
  // The handler runs outside the lock, so it may call back in.
  fp::Progress progress;
  // The handler replaces itself while it runs and then uses its captured reference again, so
  // cancel() has to keep the running callable alive apart from the stored one. Installing nullptr
  // on a cancelled progress must also not try to call it.
  progress.setCancellationHandler([&] { progress.setCancellationHandler(nullptr); progress.setCompletedUnitCount(1); });
  progress.cancel();
  EXPECT_TRUE(progress.isFinished());
}

TEST(Manager, DomainsThatAreNotPlainNamesHaveNoManager) {
  // The identifier becomes a folder name below the temporary root, so names that are empty, climb,
  // hold a separator or start with a dot are refused, as are spaces, line breaks and non-ASCII
  // letters. Dots, hyphens and underscores inside a name are accepted.
  const char* refused[] = {"", ".", "..", "../x", "a/b", ".hidden", "with space", "naïve", "a\nb"};
  for (const char* id : refused) EXPECT_EQ(fp::Manager::forDomain({id, ""}), nullptr) << id;
  const char* accepted[] = {"default", "app.quorvane.files", "A-1_b.2"};
  for (const char* id : accepted) EXPECT_NE(fp::Manager::forDomain({id, ""}), nullptr) << id;
}

TEST(Manager, TemporaryDirectoryIsPrivateAndFilesAreNewAndOwnerOnly) {
  TemporaryFolder tmp;
  // This folder does not exist yet: temporaryDirectory() has to create both the root and the
  // domain's folder in it, each with mode 0700.
  fp::Manager::setTemporaryRoot(tmp.path() / "root");
  auto manager = fp::Manager::forDomain({"d1", ""});
  std::filesystem::path dir = manager->temporaryDirectory();
  EXPECT_EQ(dir, tmp.path() / "root" / "d1");
  EXPECT_EQ(modeOf(tmp.path() / "root"), 0700u);
  EXPECT_EQ(modeOf(dir), 0700u);

  std::filesystem::path file = dir / fp::uuidString();
  fp::writeNewFile(file, "bytes");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(std::filesystem::file_size(file), 5u);
  // An existing file is never replaced, and a link is never followed.
  EXPECT_THROW(fp::writeNewFile(file, "again"), fp::Error);
  // The link dangles on purpose. An open that followed it would create "elsewhere", so the absence
  // of that file afterwards shows that nothing was written through the link.
  std::filesystem::create_symlink(tmp.path() / "elsewhere", dir / "link");
  // Caught by hand because the error's domain is checked too: the caller gets a Cocoa error, not a
  // bare POSIX one.
  try {
    fp::writeNewFile(dir / "link", "x");
    ADD_FAILURE() << "wrote through a link";
  } catch (const fp::Error& e) {
    EXPECT_EQ(e.domain(), fp::cocoaErrorDomain);
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "elsewhere"));
  }
  // The root is a process-wide setting and must not keep pointing into this test's folder.
  fp::Manager::setTemporaryRoot(std::nullopt);
}

TEST(Manager, RefusesARootThatIsALinkOrOpenToOthers) {
  TemporaryFolder tmp;
  std::filesystem::create_directory(tmp.path() / "real");
  // The target is an ordinary folder, so it is the link itself that makes the root unacceptable.
  std::filesystem::create_symlink(tmp.path() / "real", tmp.path() / "root");
  fp::Manager::setTemporaryRoot(tmp.path() / "root");
  EXPECT_THROW(fp::Manager::forDomain({"d", ""})->temporaryDirectory(), fp::Error);

  // A folder that was there already keeps its mode, whoever may read it (a
  // host may name a folder of the user's); one others may write to is refused.
  const std::pair<mode_t, bool> existing[] = {{0777, false}, {0770, false}, {0702, false}, {0755, true}, {0750, true}};
  for (const auto& [mode, used] : existing) {
    // to_string writes the mode in decimal, so 0777 becomes "open511". The name needs only to
    // differ from row to row.
    std::filesystem::path root = tmp.path() / ("open" + std::to_string(mode));
    std::filesystem::create_directory(root);
    // Set with chmod after creation, because the umask would take bits away from a mode given to
    // mkdir.
    ASSERT_EQ(::chmod(root.c_str(), mode), 0);
    fp::Manager::setTemporaryRoot(root);
    if (used) {
      EXPECT_EQ(fp::Manager::forDomain({"d", ""})->temporaryDirectory(), root / "d") << std::oct << mode;
      EXPECT_EQ(modeOf(root / "d"), 0700u);
    } else {
      EXPECT_THROW(fp::Manager::forDomain({"d", ""})->temporaryDirectory(), fp::Error) << std::oct << mode;
      // The root is judged before anything is made in it, so a refusal leaves no domain folder
      // behind.
      EXPECT_FALSE(std::filesystem::exists(root / "d"));
    }
    EXPECT_EQ(modeOf(root), unsigned(mode)) << std::oct << mode;
  }
  fp::Manager::setTemporaryRoot(std::nullopt);
}

TEST(Manager, UUIDsAreRandomUpperCaseVersion4) {
  // The third group starts with the version digit 4, and the fourth with 8, 9, A or B, which
  // carries the variant bits. Lower-case hex does not match.
  std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::string a = fp::uuidString(), b = fp::uuidString();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
}

// Points the process-wide container at a temporary folder for one test. TearDown clears the
// override while tmp still exists, since members are destroyed after it.
class AppGroup : public ::testing::Test {
 protected:
  void SetUp() override { quorvane::platform::setAppGroupContainer(tmp.path()); }
  void TearDown() override { quorvane::platform::setAppGroupContainer(std::nullopt); }
  std::filesystem::path prefs() const { return tmp.path() / "preferences.json"; }
  TemporaryFolder tmp;
};

TEST_F(AppGroup, ContainerFollowsTheOverride) {
  EXPECT_EQ(quorvane::platform::appGroupContainer(), tmp.path());
  quorvane::platform::setAppGroupContainer(std::nullopt);
  auto fallback = quorvane::platform::appGroupContainer();
  // Without an override a machine may have no container, so an empty answer is accepted and a path
  // is checked only for the group identifier.
  if (fallback) {
    EXPECT_NE(fallback->string().find(std::string(quorvane::platform::appGroupIdentifier())), std::string::npos);
  }
}

// The test calls appGroup() anew after every write and expects the new contents at once, so a
// cached copy of the file would fail here.
TEST_F(AppGroup, PreferencesAreReadOnEveryUse) {
  using quorvane::platform::Preferences;
  // No file yet: the defaults open, and nothing is set.
  ASSERT_TRUE(Preferences::appGroup());
  EXPECT_FALSE(Preferences::appGroup()->boolean("keepsDocumentsUnlocked"));
  write(prefs(), R"({"keepsDocumentsUnlocked": true})");
  EXPECT_TRUE(Preferences::appGroup()->boolean("keepsDocumentsUnlocked"));
  // The number 1 is not taken for true, and a key of the wrong type does not spoil the others in
  // the file.
  write(prefs(), R"({"keepsDocumentsUnlocked": 1, "other": true})");
  EXPECT_FALSE(Preferences::appGroup()->boolean("keepsDocumentsUnlocked"));
  EXPECT_TRUE(Preferences::appGroup()->boolean("other"));
}

// A missing file opens with defaults, but one that is present and unusable must not, or a damaged
// file would pass for a set of defaults. The three cases are text that is not JSON, valid JSON
// whose top level is an array, and a folder in the file's place.
TEST_F(AppGroup, PreferencesThatCannotBeReadDoNotOpen) {
  using quorvane::platform::Preferences;
  write(prefs(), "not json");
  EXPECT_FALSE(Preferences::appGroup());
  write(prefs(), "[true]");
  EXPECT_FALSE(Preferences::appGroup());
  std::filesystem::remove(prefs());
  std::filesystem::create_directory(prefs());
  EXPECT_FALSE(Preferences::appGroup());
}

TEST(Log, SinkReceivesSubsystemCategoryAndMessage) {
  std::vector<std::string> lines;
  quorvane::platform::setLogSink([&](quorvane::platform::LogLevel level, std::string_view subsystem, std::string_view category,
                                     std::string_view message) {
    EXPECT_EQ(level, quorvane::platform::LogLevel::error);
    // The views are copied into a string, so what the test keeps does not depend on the logger's
    // buffers.
    lines.push_back(std::string(subsystem) + "/" + std::string(category) + ": " + std::string(message));
  });
  quorvane::platform::Logger("sub", "files").error("Files failed: x");
  // The sink captures lines by reference and is global, so it is removed before lines goes out of
  // scope.
  quorvane::platform::setLogSink(nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{"sub/files: Files failed: x"});
}

TEST(Errors, DescriptionsAndWording) {
  auto e = fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem);
  EXPECT_TRUE(e.userInfoEmpty());
  EXPECT_EQ(e.localizedDescription(), "The item doesn’t exist.");
  // The cause travels as an exception_ptr, and description() nests its full text in parentheses
  // after the outer code. ENOENT is the 2 in the expected string.
  auto wrapped = fp::Error::cocoa(fp::CocoaErrorCode::xpcConnectionReplyInvalid).withUnderlying(std::make_exception_ptr(fp::Error::posix(ENOENT)));
  EXPECT_EQ(wrapped.description(),
            "Error Domain=NSCocoaErrorDomain Code=4101 (underlying: Error Domain=NSPOSIXErrorDomain Code=2 \"No such file or directory\")");
  // A text given with the error takes the place of the standard wording for its code.
  EXPECT_EQ(fp::Error::fileProvider(fp::FileProviderErrorCode::cannotSynchronize, "Why.").localizedDescription(), "Why.");
}

// What a mount answers for each failure: one table beside the errors.
TEST(Errors, ErrnoOfEachError) {
  using Code = fp::FileProviderErrorCode;
  // Builds the pair errnoOf has to look inside: a Cocoa error whose cause is a POSIX one.
  auto underPosix = [](fp::CocoaErrorCode code, int e) {
    return fp::Error::cocoa(code).withUnderlying(std::make_exception_ptr(fp::Error::posix(e)));
  };
  // An underlying POSIX code is passed on selectively: ENOSPC, EACCES and EDQUOT come through, but
  // ENOENT becomes EIO, so a missing private folder is not mistaken for a missing item. Foreign
  // domains and unknown codes end as EIO too.
  const struct {
    const char* what;
    fp::Error error;
    int expected;
  } cases[] = {
      {"not authenticated", fp::Error::fileProvider(Code::notAuthenticated, "Pair again."), EACCES},
      {"name taken", fp::Error::fileProvider(Code::filenameCollision), EEXIST},
      {"missing", fp::Error::fileProvider(Code::noSuchItem), ENOENT},
      {"not empty", fp::Error::fileProvider(Code::directoryNotEmpty), ENOTEMPTY},
      // Never ENOTCONN: "Transport endpoint is not connected" reads as a dead mount.
      {"server unreachable", fp::Error::fileProvider(Code::serverUnreachable, "Couldn\u2019t reach Quorvane: x"), EIO},
      {"cannot synchronize", fp::Error::fileProvider(Code::cannotSynchronize, "This can\u2019t be changed here."), EPERM},
      {"excluded", fp::Error::fileProvider(Code::excludedFromSync), EPERM},
      {"expired anchor", fp::Error::fileProvider(Code::syncAnchorExpired), EIO},
      {"cancelled", fp::Error::cocoa(fp::CocoaErrorCode::userCancelled), EINTR},
      {"host's time limit", fp::Error::timedOut("The request took too long."), ETIMEDOUT},
      {"disk full", underPosix(fp::CocoaErrorCode::fileWriteUnknown, ENOSPC), ENOSPC},
      {"folder not ours", underPosix(fp::CocoaErrorCode::fileWriteUnknown, EACCES), EACCES},
      {"quota", underPosix(fp::CocoaErrorCode::fileWriteUnknown, EDQUOT), EDQUOT},
      {"missing private folder", underPosix(fp::CocoaErrorCode::fileWriteUnknown, ENOENT), EIO},
      {"unreadable contents", fp::Error::cocoa(fp::CocoaErrorCode::fileReadUnknown), EIO},
      {"unknown reply", fp::Error::cocoa(fp::CocoaErrorCode::xpcConnectionReplyInvalid), EIO},
      {"posix", fp::Error::posix(EROFS), EROFS},
      {"posix too large", fp::Error::posix(EFBIG), EFBIG},
      {"another domain", fp::Error("SomeDomain", 7), EIO},
      {"an unknown code", fp::Error(std::string(fp::fileProviderErrorDomain), -9999), EIO},
  };
  for (const auto& c : cases) EXPECT_EQ(fp::errnoOf(c.error), c.expected) << c.what << ": " << c.error.description();
  // The time limit stays a cancellation for what the command prints.
  auto limit = fp::Error::timedOut("The request took too long.");
  // errnoOf gives ETIMEDOUT for this error and EINTR for a plain userCancelled, so the code alone
  // cannot tell the two apart.
  EXPECT_TRUE(limit.is(fp::CocoaErrorCode::userCancelled));
  EXPECT_EQ(limit.localizedDescription(), "The request took too long.");
}

}  // namespace
