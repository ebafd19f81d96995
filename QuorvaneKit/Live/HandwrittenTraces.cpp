// The schemas of the hand-written wire types: their JSON form depends on the
// value, so each states its shape here, beside the generated routines, and
// its reader must take the simplest value of that shape.

#include "QuorvaneKit/Live/Traced/Automations/WorkflowBlocks.hpp"
#include "QuorvaneKit/Live/Traced/Intelligence/Providers.hpp"
#include "QuorvaneKit/Live/Traced/Sessions/AgentContent.hpp"
#include "QuorvaneKit/Live/Traced/Sessions/SessionMessages.hpp"
#include "QuorvaneKit/Live/Traced/Sessions/SessionReports.hpp"
#include "QuorvaneKit/Live/Traced/Sessions/UserContent.hpp"
#include "QuorvaneKit/Live/Traced/Tasks/DayRange.hpp"
#include "QuorvaneKit/Live/Traced/Tasks/SavedTaskViews.hpp"
#include "QuorvaneKit/Live/Traced/Tasks/TaskListing.hpp"
#include "QuorvaneKit/Live/Traced/Tasks/Tasks.hpp"
#include "QuorvaneKit/Live/Traced/Wire/Handwritten.hpp"
#include "QuorvaneKit/Live/Tracing.hpp"

namespace quorvane {

namespace {

using tracing::Cases;
using tracing::Fields;

template <class T>
ServiceType checked(ServiceType type, std::string_view name) {
  tracing::checkSample<T>(type, name);
  return type;
}

ServiceType unionOf(std::vector<ServiceType> of) { return ServiceType::Union{std::move(of)}; }

}  // namespace

// A day, a list of days or a range.
ServiceType traceSchema(tracing::Tracer& t, const DayFilter*) {
  tracing::Level level(t, typeid(DayFilter), "DayFilter");
  ServiceType range = traceSchema(t, static_cast<const DayRange*>(nullptr));
  return checked<DayFilter>(unionOf({tracing::string(), tracing::array(tracing::string()), std::move(range)}), "DayFilter");
}

// "manual" or a hook word: a word either way.
ServiceType traceSchema(tracing::Tracer& t, const AutomationTrigger*) {
  tracing::Level level(t, typeid(AutomationTrigger), "AutomationTrigger");
  return checked<AutomationTrigger>(tracing::string(), "AutomationTrigger");
}

ServiceType traceSchema(tracing::Tracer& t, const ArticleFilter*) {
  tracing::Level level(t, typeid(ArticleFilter), "ArticleFilter");
  Fields feed;
  feed.required("feed", tracing::integer());
  return checked<ArticleFilter>(unionOf({std::move(feed).schema(), tracing::words({"feeds", "saved"})}), "ArticleFilter");
}

ServiceType traceSchema(tracing::Tracer& t, const MemoryFilter*) {
  tracing::Level level(t, typeid(MemoryFilter), "MemoryFilter");
  Fields seen;
  seen.required("seenBy", tracing::integer());
  return checked<MemoryFilter>(unionOf({std::move(seen).schema(), tracing::words({"every"})}), "MemoryFilter");
}

// Written into the endpoint's own object: "custom" with the custom members,
// or a provider's word.
ServiceType traceSchema(tracing::Tracer& t, const IntelligenceEndpointPreset*) {
  tracing::Level level(t, typeid(IntelligenceEndpointPreset), "IntelligenceEndpointPreset");
  Cases c;
  c.tagged("preset", "custom", traceSchema(t, static_cast<const IntelligenceEndpointCustomPreset*>(nullptr)));
  Fields provider;
  provider.required("preset", tracing::string());
  c.add(std::move(provider).schema());
  return std::move(c).schema();
}

ServiceType traceSchema(tracing::Tracer& t, const WorkflowBlockBox*) {
  return traceSchema(t, static_cast<const WorkflowBlock*>(nullptr));
}

ServiceType traceSchema(tracing::Tracer&, const TaskSize*) { return tracing::integer(); }

// A folder's id or a word.
ServiceType traceSchema(tracing::Tracer& t, const TaskFolderFilter*) {
  tracing::Level level(t, typeid(TaskFolderFilter), "TaskFolderFilter");
  return checked<TaskFolderFilter>(unionOf({tracing::integer(), tracing::string()}), "TaskFolderFilter");
}

ServiceType traceSchema(tracing::Tracer& t, const TaskViewScope*) {
  tracing::Level level(t, typeid(TaskViewScope), "TaskViewScope");
  return checked<TaskViewScope>(unionOf({tracing::integer(), tracing::string()}), "TaskViewScope");
}

// The update's own members with the report's beside them.
ServiceType traceSchema(tracing::Tracer& t, const SessionUpdate*) {
  tracing::Level level(t, typeid(SessionUpdate), "SessionUpdate");
  Fields f;
  f.required("id", tracing::integer());
  f.required("session_id", tracing::integer());
  f.optional("subagent", tracing::string());
  f.flatten(traceSchema(t, static_cast<const SessionReport*>(nullptr)));
  return checked<SessionUpdate>(std::move(f).schema(), "SessionUpdate");
}

// "sender" beside the inner content's own "kind".
ServiceType traceSchema(tracing::Tracer& t, const SessionMessageContent*) {
  tracing::Level level(t, typeid(SessionMessageContent), "SessionMessageContent");
  Cases c;
  c.tagged("sender", "service", traceSchema(t, static_cast<const SessionAgentContent*>(nullptr)));
  c.tagged("sender", "user", traceSchema(t, static_cast<const SessionUserContent*>(nullptr)));
  return checked<SessionMessageContent>(std::move(c).schema(), "SessionMessageContent");
}

}  // namespace quorvane
