// The catalogue: which client package each distribution channel gets. It is the file
// catalogue.json in the service's root, read again whenever it changes on disk:
//
//   {
//     "default":  { "file": "packages/qvClient-1.2.4.7z", "version": "1.2.4.0" },
//     "channels": {
//       "1001": { "file": "packages/qvClient-1.2.5.7z", "version": "1.2.5.0" },
//       "6666": { "refused": true }
//     }
//   }
//
// A channel missing from "channels" gets "default"; without a "default" (or with a refused one)
// it is refused. Package files are paths relative to the root, inside packages/ or person/ (the
// only folders the service serves), written with "/" and without "." or ".." parts.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cloudservice {

struct PackageOffer {
  std::string file;     // relative to the root, "/"-separated
  std::string version;  // UTF-8
};

// nullopt means refused.
using ChannelEntry = std::optional<PackageOffer>;

class Catalogue {
 public:
  // Parses catalogue.json; nullopt with a reason when the text or its shape is wrong.
  static std::optional<Catalogue> Parse(const std::string& jsonText, std::string& error);

  // The package a channel gets, or nullopt when it is refused.
  ChannelEntry Lookup(const std::string& channel) const;
  // Every package file the catalogue names, once each.
  std::vector<std::string> PackageFiles() const;
  // Every package file with the versions the catalogue announces it as.
  std::map<std::string, std::set<std::string>> VersionsByFile() const;

 private:
  std::map<std::string, ChannelEntry> channels_;
  ChannelEntry default_;
};

// True for a relative path the service serves: inside packages/ or person/, "/"-separated,
// without empty, "." or ".." parts and without a part that begins with a dot.
bool IsServablePath(const std::string& relative);

// The catalogue of a root folder, re-read when catalogue.json changes. A changed file that
// does not parse leaves the last good catalogue in force (and the error is reported).
class CatalogueSource {
 public:
  explicit CatalogueSource(std::filesystem::path root);

  // The catalogue in force; nullptr when none was ever read. `error` says what went wrong with
  // the latest read, empty when it went well.
  std::shared_ptr<const Catalogue> Current(std::string& error);

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
  std::shared_ptr<const Catalogue> current_;
  std::filesystem::file_time_type readTime_{};
  std::string lastError_;
  bool everRead_ = false;
};

}  // namespace cloudservice
