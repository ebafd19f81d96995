// The keeper program for tests: the same wiring as Quorvane_Helper, with the
// marker folder, the shell and a time scale given on the command line, so a test
// never touches the real home folder or waits 30 s.
//
//   QuorvaneHelperHarness --agent-folder DIR [--shell PATH] [--scale FACTOR]

#include "Quorvane_Helper/Linux/HelperMain.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
  using namespace quorvane::helper;
  HelperSettings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--agent-folder") {
      settings.agentFolder = value;
    } else if (option == "--shell") {
      settings.shell = value;
    } else if (option == "--scale") {
      settings.timing = Timing{}.scaled(std::strtod(value, nullptr));
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (!settings.agentFolder) {
    std::fprintf(stderr, "--agent-folder is required\n");
    return 2;
  }
  return runHelper(settings);
}
