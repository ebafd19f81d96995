// Written by tools/catalogue from handles.table. Do not edit.
#pragma once

// Every handle: workspace(sender, id) and the other factories of a sender, and the handles they
// make.

#include "QuorvaneKit/Commands/WorkspaceHandle.hpp"
#include "QuorvaneKit/Commands/TaskHandles.hpp"
#include "QuorvaneKit/Commands/DocumentHandles.hpp"
#include "QuorvaneKit/Commands/AutomationHandles.hpp"
#include "QuorvaneKit/Commands/AgentHandles.hpp"
#include "QuorvaneKit/Commands/FeedHandles.hpp"
#include "QuorvaneKit/Commands/ExtensionHandles.hpp"
#include "QuorvaneKit/Commands/ClientHandles.hpp"
