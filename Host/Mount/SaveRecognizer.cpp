/*
 * Keeps one map of holds under one mutex, keyed by the backup place, so the questions about a
 * backup name are a lookup and those about an old name a scan for an unbound hold. A hold enters
 * by hold, is marked by claim and leaves by release or expired. Claiming does not take it out, so
 * the backup name goes on being shown until then.
 */
#include "Host/Mount/SaveRecognizer.hpp"

namespace quorvane::host::mount {

void SaveRecognizer::hold(std::string item, Place from, Place to) {
  std::lock_guard lock(mutex_);
  // A document held once already (renamed on from one backup name to
  // another) keeps its first name on the server.
  for (auto it = shown_.begin(); it != shown_.end(); ++it)
    if (it->second.item == item && !it->second.bound) {
      from = it->second.from;
      shown_.erase(it);
      break;
    }
  // By now from may be the first name taken over from an earlier hold. The backup place is copied
  // in here because the next line moves it into the key.
  Held held{std::move(item), std::move(from), to, now_() + hold_, false};
  shown_.insert_or_assign(std::move(to), std::move(held));
}

std::optional<std::string> SaveRecognizer::claim(const Place& place) {
  std::lock_guard lock(mutex_);
  for (auto& [at, held] : shown_)
    if (!held.bound && held.from == place) {
      // A bound hold is skipped by later claims, so a second new file of that name becomes a
      // document of its own.
      held.bound = true;
      // The alias stays until the editor removes it, or a while longer.
      held.until = now_() + hold_;
      return held.item;
    }
  return std::nullopt;
}

std::optional<SaveRecognizer::Held> SaveRecognizer::shownAt(const Place& place) const {
  std::lock_guard lock(mutex_);
  auto it = shown_.find(place);
  if (it == shown_.end()) return std::nullopt;
  return it->second;
}

bool SaveRecognizer::freed(const Place& place) const {
  std::lock_guard lock(mutex_);
  for (const auto& [at, held] : shown_)
    if (!held.bound && held.from == place) return true;
  return false;
}

std::vector<SaveRecognizer::Held> SaveRecognizer::shownIn(const std::string& parent) const {
  std::lock_guard lock(mutex_);
  std::vector<Held> found;
  for (const auto& [at, held] : shown_)
    if (at.parent == parent) found.push_back(held);
  return found;
}

std::vector<std::string> SaveRecognizer::freedIn(const std::string& parent) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> found;
  for (const auto& [at, held] : shown_)
    if (!held.bound && held.from.parent == parent) found.push_back(held.from.name);
  return found;
}

std::optional<SaveRecognizer::Held> SaveRecognizer::release(const Place& place) {
  std::lock_guard lock(mutex_);
  auto it = shown_.find(place);
  if (it == shown_.end()) return std::nullopt;
  Held held = std::move(it->second);
  shown_.erase(it);
  return held;
}

std::vector<SaveRecognizer::Held> SaveRecognizer::expired(bool everything) {
  std::lock_guard lock(mutex_);
  std::vector<Held> done;
  // Read once, so one sweep judges its holds by the same moment; a hold whose time is exactly now
  // has run out.
  auto now = now_();
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (everything || it->second.until <= now) {
      done.push_back(std::move(it->second));
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  return done;
}

std::optional<SaveRecognizer::Clock::time_point> SaveRecognizer::nextExpiry() const {
  std::lock_guard lock(mutex_);
  std::optional<Clock::time_point> next;
  for (const auto& [at, held] : shown_)
    if (!next || held.until < *next) next = held.until;
  return next;
}

}  // namespace quorvane::host::mount
