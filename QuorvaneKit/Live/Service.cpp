/*
 * Builds a service as two immutable halves that share the same function names: a manifest of plain
 * data and a table of runnable functions. The constructor derives the first from the second. Calls
 * then run from the table, while the name and the directory check are answered from the manifest.
 */
#include "QuorvaneKit/Live/Service.hpp"

namespace quorvane {

namespace served {

JSONValue resultFromText(const std::string& json) { return fromJSON<JSONValue>(json); }

namespace {

// Holds the table, not the Service, so that a call outlives a service that
// is replaced meanwhile.
boost::asio::awaitable<JSONValue> callIn(std::shared_ptr<const std::map<std::string, ServedFunction>> functions,
                                         std::string service, std::string function, JSONValue args) {
  // The lookup runs inside the coroutine, so an unknown name reaches whoever awaits the call as a
  // ServiceError.
  auto it = functions->find(function);
  if (it == functions->end()) throw ServiceError(service + " has no function " + function + ".");
  auto run = it->second.run;
  JSONValue out = co_await run(std::move(args));
  co_return out;
}

}  // namespace

}  // namespace served

Service::Service(std::string name, std::optional<std::string> description, std::map<std::string, ServedFunction> functions,
                 std::vector<std::string> directories, std::vector<SessionMode> modes, std::vector<SessionModel> models) {
  std::map<qstring, ServiceFunction> described;
  for (const auto& [fname, f] : functions) {
    // A default-constructed ServedFunction has no `types`, and calling an empty std::function
    // would throw; its entry goes without schemas instead.
    ServedFunction::Types t = f.types ? f.types() : ServedFunction::Types{};
    ServiceFunction entry;
    if (f.description) entry.description = qstring(*f.description);
    entry.args = std::move(t.args);
    entry.returns = std::move(t.returns);
    if (f.readOnly) entry.readOnly = true;
    if (f.effect) entry.effect = qstring(*f.effect);
    described.insert_or_assign(qstring(fname), std::move(entry));
  }
  ClientServiceManifest m;
  m.name = qstring(std::move(name));
  if (description) m.description = qstring(std::move(*description));
  // Empty collections leave their manifest member unset, so readers must test for presence first,
  // as offersDirectory does.
  if (!described.empty()) m.functions = std::move(described);
  if (!modes.empty()) m.modes = std::move(modes);
  if (!models.empty()) m.models = std::move(models);
  if (!directories.empty()) {
    std::vector<qstring> dirs;
    dirs.reserve(directories.size());
    for (auto& d : directories) dirs.emplace_back(std::move(d));
    m.directories = std::move(dirs);
  }
  manifest_ = std::make_shared<const ClientServiceManifest>(std::move(m));
  // Moved last, because the loop above still reads the table.
  functions_ = std::make_shared<const std::map<std::string, ServedFunction>>(std::move(functions));
}

boost::asio::awaitable<JSONValue> Service::call(std::string function, JSONValue args) const {
  // The name is copied because name() is only a view into the manifest, which the running call
  // does not keep alive.
  return served::callIn(functions_, std::string(name()), std::move(function), std::move(args));
}

bool Service::offersDirectory(std::string_view directory) const {
  if (!manifest_->directories) return false;
  // No path is normalized: with "/a" announced, "/a/" and "/a/b" are both refused.
  for (const auto& d : *manifest_->directories)
    if (d.view() == directory) return true;
  return false;
}

}  // namespace quorvane
