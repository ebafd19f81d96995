#pragma once
// The keeper program: wires QuorvaneHelper to the Linux layer and runs it.

#include "Quorvane_Helper/QuorvaneHelper.hpp"

#include <filesystem>
#include <optional>

namespace quorvane::helper {

// Runs the keeper until it quits; returns the process exit status. The bundle
// always comes from /proc/self/exe; the settings only say where the markers are,
// which shell runs the script and how long the delays are.
int runHelper(const HelperSettings& settings);

}  // namespace quorvane::helper
