#include "Host/Mount/KeptTimes.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace quorvane::host::mount {

namespace {

// A line per change: "=" identifier, version and the four numbers of the
// two times, or "-" identifier for one dropped; tab-separated, with "%",
// tabs and line ends written as %25, %09, %0A and %0D.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '%')
      out += "%25";
    else if (c == '\t')
      out += "%09";
    else if (c == '\n')
      out += "%0A";
    else if (c == '\r')
      out += "%0D";
    else
      out += c;
  }
  return out;
}

std::string unescaped(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      std::string_view code = s.substr(i + 1, 2);
      char c = code == "25" ? '%' : code == "09" ? '\t' : code == "0A" ? '\n' : code == "0D" ? '\r' : 0;
      if (c) {
        out += c;
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0;;) {
    std::size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return out;
    at = tab + 1;
  }
}

bool number(std::string_view text, std::int64_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::string lineOf(const std::string& identifier, const std::string& version, const KeptTimes::Times& t) {
  return "=\t" + escaped(identifier) + "\t" + escaped(version) + "\t" + std::to_string(t.accessed.tv_sec) + "\t" +
         std::to_string(t.accessed.tv_nsec) + "\t" + std::to_string(t.modified.tv_sec) + "\t" + std::to_string(t.modified.tv_nsec) +
         "\n";
}

bool writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

KeptTimes::KeptTimes(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  // A line cut short (the mount ended while writing it) is left out.
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find('\n', at);
    if (end == std::string::npos) break;
    auto f = fields(std::string_view(all).substr(at, end - at));
    at = end + 1;
    if (f.size() == 2 && f[0] == "-") {
      kept_.erase(unescaped(f[1]));
      continue;
    }
    std::int64_t n[4];
    if (f.size() != 7 || f[0] != "=" || !number(f[3], n[0]) || !number(f[4], n[1]) || !number(f[5], n[2]) || !number(f[6], n[3]))
      continue;
    Times t;
    t.accessed = {time_t(n[0]), long(n[1])};
    t.modified = {time_t(n[2]), long(n[3])};
    kept_[unescaped(f[1])] = Entry{unescaped(f[2]), t};
  }
  rewrite();
}

void KeptTimes::rewrite() {
  // Written beside and renamed over: a crash leaves the old file or the new.
  std::filesystem::path next = file_;
  next += ".new";
  int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  platform::Fd out(fd);
  std::string text;
  for (const auto& [identifier, entry] : kept_) text += lineOf(identifier, entry.version, entry.times);
  if (!writeAll(out.get(), text) || ::rename(next.c_str(), file_.c_str()) != 0) {
    ::unlink(next.c_str());
    return;
  }
  lines_ = kept_.size();
  log_ = std::move(out);
  if (::lseek(log_.get(), 0, SEEK_END) < 0) log_.reset();
}

void KeptTimes::append(const std::string& identifier, const Entry* entry) {
  // Called with the lock held.
  if (!log_) return;
  if (lines_ > 2 * kept_.size() + 1000) return rewrite();
  writeAll(log_.get(), entry ? lineOf(identifier, entry->version, entry->times) : "-\t" + escaped(identifier) + "\n");
  ++lines_;
}

std::optional<KeptTimes::Times> KeptTimes::of(const std::string& identifier, const std::string& version) const {
  std::lock_guard lock(mutex_);
  // Another version is not shown, and not dropped either: it may be an
  // item older than the one the time was set on (a listing made before the
  // save), and one item has one entry however often it changes.
  auto it = kept_.find(identifier);
  if (it == kept_.end() || it->second.version != version) return std::nullopt;
  return it->second.times;
}

void KeptTimes::set(const std::string& identifier, const std::string& version, const Times& times) {
  std::lock_guard lock(mutex_);
  forSave_.erase(identifier);
  auto [it, made] = kept_.try_emplace(identifier, Entry{version, times});
  if (!made) {
    // rsync sets what it set before: nothing to write.
    if (it->second.version == version && it->second.times == times) return;
    it->second = Entry{version, times};
  }
  append(identifier, &it->second);
}

void KeptTimes::forget(const std::string& identifier) {
  std::lock_guard lock(mutex_);
  forSave_.erase(identifier);
  if (kept_.erase(identifier)) append(identifier, nullptr);
}

void KeptTimes::moved(const std::string& identifier, const std::string& version) {
  std::lock_guard lock(mutex_);
  auto it = kept_.find(identifier);
  if (it == kept_.end() || it->second.version == version) return;
  it->second.version = version;
  append(identifier, &it->second);
}

void KeptTimes::setForSave(const std::string& identifier, std::uint64_t change, const Times& times) {
  std::lock_guard lock(mutex_);
  forSave_[identifier] = ForSave{change, times};
}

std::optional<KeptTimes::Times> KeptTimes::shownBeforeSave(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  auto it = forSave_.find(identifier);
  if (it == forSave_.end()) return std::nullopt;
  return it->second.times;
}

void KeptTimes::saved(const std::string& before, std::uint64_t change, const std::string& identifier, const std::string& version) {
  std::lock_guard lock(mutex_);
  auto it = forSave_.find(before);
  if (it == forSave_.end() || it->second.change > change) return;
  // Written after the time was set: the write's time is the file's, as on a disk.
  if (it->second.change < change) return (void)forSave_.erase(it);
  Entry& entry = kept_[identifier];
  entry = Entry{version, it->second.times};
  forSave_.erase(it);
  append(identifier, &entry);
}

}  // namespace quorvane::host::mount
