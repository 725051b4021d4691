// channelfile: makes and reads the installer's enciphered channel file (NetLink.dat).
//
//   channelfile decipher IN OUT [--key KEY]   what the installer does at every start
//   channelfile encipher IN OUT [--key KEY]   the inverse, with the padding of the last block
//
// KEY is 8 ASCII characters; without it the installer's own key is used. IN and OUT are host
// paths. IN is at most 1 MiB (a channel file is a few lines); a larger one is refused before it
// is read. OUT is replaced only when the whole job succeeded: the result is written beside it
// under a fresh name that no file or link had before, and moved into place at the end, so a
// failure never leaves a half-written channel file and a planted link never redirects the
// result. OUT must be absent or a regular file: a folder, a device or a FIFO is left alone.
// Exit status: 0 on success, 1 when the job failed, 2 for a wrong command line; the reason goes
// to standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ChannelCipher.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: channelfile decipher IN OUT [--key KEY]\n"
    "       channelfile encipher IN OUT [--key KEY]\n"
    "KEY is 8 ASCII characters; the installer's key is the default.\n";

struct Job {
  std::string command;
  std::string input;
  std::string output;
  ChannelKey key = kChannelFileKey;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "channelfile: %s\n", message.c_str());
  return kExitFailed;
}

std::optional<ChannelKey> ParseKey(const std::string& text) {
  if (text.size() != 8) return std::nullopt;
  ChannelKey key{};
  for (size_t i = 0; i < 8; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    key[i] = c;
  }
  return key;
}

// Fills job from the command line; on a mistake prints why and returns false.
bool ParseArguments(int argc, char** argv, Job& job) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--key") != 0) {
      positional.emplace_back(argv[i]);
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "channelfile: --key needs a value\n%s", kUsage);
      return false;
    }
    auto key = ParseKey(argv[++i]);
    if (!key) {
      std::fprintf(stderr, "channelfile: the key must be exactly 8 ASCII characters\n");
      return false;
    }
    job.key = *key;
  }
  bool known = !positional.empty() &&
               (positional[0] == "decipher" || positional[0] == "encipher");
  if (!known || positional.size() != 3) {
    std::fprintf(stderr, "%s", kUsage);
    return false;
  }
  job.command = positional[0];
  job.input = positional[1];
  job.output = positional[2];
  return true;
}

// A channel file is a few lines of text; anything larger is refused before it is read, so a
// wrong or hostile input can never exhaust memory.
constexpr size_t kInputLimit = 1024 * 1024;

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string TooLarge(const std::string& path) {
  return path + " is larger than 1 MiB: it cannot be a channel file";
}

// Reads IN whole, at most kInputLimit bytes; on failure `error` says why.
std::optional<std::string> ReadInput(const std::string& path, std::string& error) {
  Descriptor in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st{};
  if (in.fd < 0 || fstat(in.fd, &st) != 0) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "cannot read " + path + ": it is a folder";
    return std::nullopt;
  }
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kInputLimit) {
    error = TooLarge(path);
    return std::nullopt;
  }
  // A FIFO or a device has no size to check: read one byte past the limit to tell.
  std::string bytes;
  char chunk[16384];
  while (bytes.size() <= kInputLimit) {
    ssize_t got = read(in.fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + path;
      return std::nullopt;
    }
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  error = TooLarge(path);
  return std::nullopt;
}

// OUT may be absent or a regular file (also through a link); a folder, a device, a FIFO or a
// socket is left alone.
bool OutputReplaceable(const std::string& path, std::string& error) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  error = "cannot write " + path + ": it is " + KindOf(st.st_mode) +
          ", and channelfile only replaces regular files";
  return false;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// Writes the result under a fresh name in OUT's folder (created exclusively, so it is never an
// existing file or link), then moves it over OUT in one step.
bool ReplaceOutput(const std::string& output, const std::string& bytes) {
  std::filesystem::path out(output);
  std::filesystem::path folder = out.parent_path().empty() ? "." : out.parent_path();
  std::string partial = (folder / ("." + out.filename().string() + ".channelfile-XXXXXX")).string();
  int fd = mkostemp(partial.data(), O_CLOEXEC);
  if (fd < 0) return false;
  mode_t mask = umask(0);
  umask(mask);
  bool written = fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, bytes);
  written = close(fd) == 0 && written;
  if (written && rename(partial.c_str(), output.c_str()) == 0) return true;
  unlink(partial.c_str());
  return false;
}

int Finish(const Job& job, const std::string& bytes) {
  std::string error;
  if (!OutputReplaceable(job.output, error)) return Fail(error);
  if (!ReplaceOutput(job.output, bytes)) return Fail("cannot write " + job.output);
  return 0;
}

// Deciphers the way the installer does at every start.
int Decipher(const Job& job) {
  std::string error;
  std::optional<std::string> cipher = ReadInput(job.input, error);
  if (!cipher) return Fail(error);
  std::string plain;
  if (DecipherChannelText(*cipher, job.key, plain) != kDecipherDone)
    return Fail(job.input + " is not a channel file: its length is not a multiple of 8 bytes");
  return Finish(job, plain);
}

int Encipher(const Job& job) {
  std::string error;
  std::optional<std::string> plain = ReadInput(job.input, error);
  if (!plain) return Fail(error);
  std::optional<std::string> cipher = EncipherChannelText(*plain, job.key);
  if (!cipher)
    return Fail(job.input +
                " cannot be enciphered: its length is a multiple of 8 and it ends like a padded "
                "block (a byte n of 1 to 7 after n - 1 zero bytes), so the installer would cut "
                "it; change its end (for example add a line end)");
  return Finish(job, *cipher);
}

}  // namespace

int main(int argc, char** argv) {
  Job job;
  if (!ParseArguments(argc, argv, job)) return kExitUsage;
  return job.command == "decipher" ? Decipher(job) : Encipher(job);
}
