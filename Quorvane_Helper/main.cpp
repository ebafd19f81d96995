// Quorvane_Helper: keeps the agent script of its bundle running while the main
// application runs and asks for it.

#include "Quorvane_Helper/Linux/HelperMain.hpp"
#include "Quorvane_Helper/Linux/PosixSystem.hpp"

int main() {
  using namespace quorvane::helper;
  HelperSettings settings;
  if (auto home = homeDirectoryOfRealUser()) settings.agentFolder = agentFolderIn(*home);
  return runHelper(settings);
}
