#pragma once

// The workspaces as a mounted folder: the Linux host of the file presenter
// through libfuse3's low-level API. It owns only how the kernel's requests
// arrive (inode numbers, file handles, signals); what the tree holds is the
// extension's. Writes go through the write side (Saving.hpp): staged, and
// sent when the writer closes or syncs.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileProvider/Extension.hpp"

namespace quorvane::host::mount {

// How long the kernel keeps names and attributes before it asks again.
inline constexpr std::chrono::milliseconds defaultAttributeTimeout{1000};
// How often the mount asks the extension for changes made elsewhere.
inline constexpr std::chrono::milliseconds defaultPollInterval{3000};
// The longest the mount waits for one request before it answers ETIMEDOUT:
// far below the client's own call timeout, so a dead server never leaves a
// program hanging.
inline constexpr std::chrono::milliseconds defaultRequestLimit{15000};
// At SIGINT or SIGTERM, how long the mount goes on serving while files are
// open for writing, so that their programs may close (and so save) them. A
// copy still open after it is a text its program had not finished: kept on
// this computer, never sent cut. Scaled by tests (timing::scaled).
inline constexpr std::chrono::milliseconds stopGrace{5000};

struct MountOptions {
  std::filesystem::path folder;
  std::chrono::milliseconds attributeTimeout = defaultAttributeTimeout;
  std::chrono::milliseconds pollInterval = defaultPollInterval;
  std::chrono::milliseconds requestLimit = defaultRequestLimit;
  // How long the extension may answer a listing from what it fetched
  // before: after a change, folders are listed again until a listing made
  // later than that shows it.
  std::chrono::milliseconds presenterFreshness{0};
  bool allowOther = false;
  // Mount over a folder that holds files (hidden while it is mounted).
  bool nonEmpty = false;
  // Whose files are kept here (the names the presenter does not sync).
  fp::Domain domain;
  // Said once in the log when the server refuses the credential, a line
  // each: what to do, since the mount reads its credential only when it
  // starts.
  std::vector<std::string> credentialRefused;
};

// Why this user cannot mount at the folder now, as one sentence with what
// to do; none when nothing stands in the way (a folder that is mounted
// already, or holds files without `nonEmpty`, does). A dead mount left by a
// mount that crashed is cleared on the way.
std::optional<std::string> mountProblem(const MountOptions& options);

// Mounts the extension's tree at the folder and serves it until SIGINT or
// SIGTERM (then, for up to stopGrace, until the files open for writing are
// closed); then keeps what could not be sent and unmounts. The signals must
// be blocked in the calling thread (blockMountSignals) before any other
// thread is started, so that only the loop's own thread takes them. Returns
// the exit status: 1 when a copy was kept instead of saved.
int serve(std::shared_ptr<fp::ReplicatedExtension> extension, const MountOptions& options);

// Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT in the calling thread, and so
// in every thread it starts afterwards.
void blockMountSignals();

// `quorvane-files mount [OPTIONS] DIR`: its options after the command's
// name, the domain and what to call the program in messages. Returns the
// exit status.
int mountCommand(const std::vector<std::string>& arguments, const fp::Domain& domain, const std::string& program);

// The command's usage line after the program's global options, and its help.
inline constexpr const char* mountArguments = "[OPTIONS] DIR";
inline constexpr const char* mountHelp = "show the workspaces as a folder at DIR until SIGINT or SIGTERM";

}  // namespace quorvane::host::mount
