/*
 * Reads catalogue.json into a map from channel to package offer and keeps that map current. Parse
 * checks the JSON shape through ParseEntry, which uses IsServablePath to keep every offered file
 * inside the served folders. The first bad entry fails the whole parse. Lookup, PackageFiles and
 * VersionsByFile answer from the parsed maps, and CatalogueSource parses again, under one mutex,
 * only when the file's modification time differs from the last read.
 */
#include "reference_service/Catalogue.h"

#include <json/json.h>

#include <fstream>
#include <set>
#include <sstream>

namespace cloudservice {

namespace {

std::optional<ChannelEntry> ParseEntry(const Json::Value& value, const std::string& where,
                                       std::string& error) {
  if (!value.isObject()) {
    error = where + " is not an object";
    return std::nullopt;
  }
  // "refused": true wins over anything else in the entry, and file and version are then not
  // checked. "refused": false goes on to require both.
  if (value.isMember("refused")) {
    if (!value["refused"].isBool()) {
      error = where + ".refused is not true or false";
      return std::nullopt;
    }
    if (value["refused"].asBool()) return ChannelEntry{};
  }
  const Json::Value& file = value["file"];
  const Json::Value& version = value["version"];
  if (!file.isString() || !IsServablePath(file.asString())) {
    error = where + ".file must name a file inside packages/ or person/";
    return std::nullopt;
  }
  if (!version.isString() || version.asString().empty()) {
    error = where + ".version must be a non-empty string";
    return std::nullopt;
  }
  return ChannelEntry{PackageOffer{file.asString(), version.asString()}};
}

}  // namespace

bool IsServablePath(const std::string& relative) {
  if (relative.find('\\') != std::string::npos || relative.find('\0') != std::string::npos) {
    return false;
  }
  if (relative.rfind("packages/", 0) != 0 && relative.rfind("person/", 0) != 0) return false;
  std::istringstream parts(relative);
  std::string part;
  int count = 0;
  // Splitting on / turns . and .. into parts that begin with a dot, and turns a doubled slash into
  // an empty part, so all of these are refused here. getline yields no empty last part for a
  // trailing slash, hence the separate check below. packages/ alone has one part and fails the
  // count.
  while (std::getline(parts, part, '/')) {
    if (part.empty() || part[0] == '.') return false;
    ++count;
  }
  return count >= 2 && relative.back() != '/';
}

std::optional<Catalogue> Catalogue::Parse(const std::string& jsonText, std::string& error) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  Json::Value root;
  std::string parseErrors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(jsonText.data(), jsonText.data() + jsonText.size(), &root, &parseErrors)) {
    error = "catalogue is not JSON: " + parseErrors;
    return std::nullopt;
  }
  if (!root.isObject()) {
    error = "catalogue is not a JSON object";
    return std::nullopt;
  }
  Catalogue catalogue;
  if (root.isMember("default")) {
    auto entry = ParseEntry(root["default"], "default", error);
    if (!entry) return std::nullopt;
    catalogue.default_ = *entry;
  }
  const Json::Value& channels = root["channels"];
  // A missing channels member reads as null and has no member names, so a catalogue may hold only
  // a default.
  if (!channels.isNull() && !channels.isObject()) {
    error = "channels is not an object";
    return std::nullopt;
  }
  for (const std::string& name : channels.getMemberNames()) {
    auto entry = ParseEntry(channels[name], "channels." + name, error);
    if (!entry) return std::nullopt;
    catalogue.channels_[name] = *entry;
  }
  return catalogue;
}

ChannelEntry Catalogue::Lookup(const std::string& channel) const {
  auto found = channels_.find(channel);
  // A channel listed as refused stays refused even when a default exists; only a channel absent
  // from the map falls back to the default.
  return found != channels_.end() ? found->second : default_;
}

std::vector<std::string> Catalogue::PackageFiles() const {
  // The set removes files shared by several channels and also sorts them; refused entries name no
  // file.
  std::set<std::string> files;
  if (default_) files.insert(default_->file);
  for (const auto& [name, entry] : channels_) {
    if (entry) files.insert(entry->file);
  }
  return {files.begin(), files.end()};
}

std::map<std::string, std::set<std::string>> Catalogue::VersionsByFile() const {
  std::map<std::string, std::set<std::string>> versions;
  if (default_) versions[default_->file].insert(default_->version);
  for (const auto& [name, entry] : channels_) {
    if (entry) versions[entry->file].insert(entry->version);
  }
  return versions;
}

CatalogueSource::CatalogueSource(std::filesystem::path root)
    : file_(std::move(root) / "catalogue.json") {}

std::shared_ptr<const Catalogue> CatalogueSource::Current(std::string& error) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  auto time = std::filesystem::last_write_time(file_, ec);
  // When the time cannot be read, everRead_ and readTime_ stay as they were, so the next call
  // tries again, and the last catalogue, or nullptr, is still returned.
  if (ec) {
    error = "cannot read " + file_.string() + ": " + ec.message();
    return current_;
  }
  // With an unchanged modification time the file is not parsed again, and the earlier error is
  // handed back. A broken file is therefore reported on every call until it changes.
  if (everRead_ && time == readTime_) {
    error = lastError_;
    return current_;
  }
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  everRead_ = true;
  // The time is recorded before parsing, so a file that fails to parse is not retried until it is
  // written again. Meanwhile current_ keeps the last good catalogue.
  readTime_ = time;
  lastError_.clear();
  if (!in) {
    lastError_ = "cannot read " + file_.string();
  } else if (auto parsed = Catalogue::Parse(text.str(), lastError_)) {
    current_ = std::make_shared<const Catalogue>(std::move(*parsed));
  }
  error = lastError_;
  return current_;
}

}  // namespace cloudservice
