// A fake workspace server to try the file presenter with:
//
//   quorvane-fake-server --socket PATH [--group DIR [--domain ID]] [--key KEY [--credential-key KEY]] [--empty]
//
// It listens on the socket PATH with a small sample workspace (none with
// --empty), and with --group writes the local credential of the domain
// (default "default") into DIR/Files (mode 0600), so that
// `quorvane-files --group DIR` finds it. Without --key it accepts any key;
// with it only that one, and the credential carries it (or the key of
// --credential-key, to try a wrong one). The socket's folder must exist. It
// runs until interrupted; --help prints the usage line.

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/FakeServer.hpp"

namespace {

constexpr const char* usageLine =
    "usage: quorvane-fake-server --socket PATH [--group DIR [--domain ID]] [--key KEY [--credential-key KEY]] [--empty]\n";

int usage() {
  std::cerr << usageLine;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket, group, domain = "default", key, credentialKey;
  bool empty = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::cout << usageLine;
      return 0;
    } else if (a == "--socket") {
      if (!value(socket)) return usage();
    } else if (a == "--group") {
      if (!value(group)) return usage();
    } else if (a == "--domain") {
      if (!value(domain)) return usage();
    } else if (a == "--key") {
      if (!value(key) || key.empty()) return usage();
    } else if (a == "--credential-key") {
      if (!value(credentialKey) || credentialKey.empty()) return usage();
    } else if (a == "--empty") {
      empty = true;
    } else {
      return usage();
    }
  }
  if (socket.empty() || (!credentialKey.empty() && key.empty())) return usage();

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before any thread starts, so that every thread leaves them to sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    // The socket's folder is the caller's to make, with the mode it wants:
    // one made here would be open to every user.
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(socket).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
      bool there = std::filesystem::exists(std::filesystem::symlink_status(folder, ec));
      std::cerr << "quorvane-fake-server: the socket's folder " << folder
                << (there ? " is not a folder\n" : " does not exist; make it first\n");
      return 1;
    }
    std::filesystem::remove(socket, ec);
    quorvane::testing::FakeServer server(socket);
    if (!empty) server.seedSample();
    if (!key.empty()) server.requireKey(key);
    if (!group.empty()) {
      server.writeCredential(group, domain, credentialKey.empty() ? std::nullopt : std::optional<std::string>(credentialKey));
      std::cout << "Credential of domain \"" << domain << "\" written to " << (std::filesystem::path(group) / "Files") << "\n";
    }
    std::cout << "Listening on " << socket << " (interrupt to stop)" << std::endl;
    int got = 0;
    sigwait(&signals, &got);
    std::cout << "Stopping after " << server.totalCalls() << " calls." << std::endl;
    std::filesystem::remove(socket, ec);
  } catch (const std::exception& e) {
    std::cerr << "quorvane-fake-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
