/*
 * Builds minisign command lines from shell-quoted arguments and runs them through the shell,
 * reading back everything the program printed so a failed signing can report minisign's own words.
 * SignPackage is RunMinisignSign with the signature placed beside the package and the trusted
 * comment "version:<version>".
 */
#include "reference_service/PackageSigning.h"

#include <sys/wait.h>

#include <cstdio>

namespace cloudservice {

namespace {

// Wraps text in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// Runs a shell command with no input; its exit status and everything it printed.
int RunCapturing(const std::string& command, std::string& output) {
  // Input comes from /dev/null so a password prompt sees end of input instead of waiting; standard
  // error is merged so its text reaches `output`.
  std::FILE* pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  int status = pclose(pipe);
  // A command ended by a signal counts as -1, like a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::filesystem::path DevelopmentSecretKey() { return QV_DEVELOPMENT_SECRET_KEY; }

std::filesystem::path DevelopmentPublicKey() { return QV_DEVELOPMENT_PACKAGE_KEY; }

std::filesystem::path SignatureFileOf(const std::filesystem::path& package) {
  return package.string() + ".minisig";
}

bool RunMinisignSign(const std::filesystem::path& package, const std::filesystem::path& signature,
                     const std::string& trustedComment, const std::filesystem::path& secretKey,
                     const std::string& extraSwitches, std::string& error) {
  std::error_code ec;
  // The old signature goes first, so the is_regular_file check below proves that this run wrote
  // one.
  std::filesystem::remove(signature, ec);
  std::string output;
  std::string command = "minisign -S -s " + Quote(secretKey.string()) + " -m " +
                        Quote(package.string()) + " -x " + Quote(signature.string()) + " -t " +
                        Quote(trustedComment) + " " + extraSwitches;
  int status = RunCapturing(command, output);
  if (status != 0 || !std::filesystem::is_regular_file(signature, ec)) {
    error = "minisign could not sign " + package.string() + " (is Debian's minisign installed?)" +
            (output.empty() ? "" : ": " + output);
    return false;
  }
  return true;
}

bool SignPackage(const std::filesystem::path& package, const std::string& version,
                 const std::filesystem::path& secretKey, std::string& error) {
  return RunMinisignSign(package, SignatureFileOf(package), "version:" + version, secretKey, "",
                         error);
}

}  // namespace cloudservice
