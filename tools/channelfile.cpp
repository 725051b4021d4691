// channelfile: makes and reads the installer's enciphered channel file (NetLink.dat).
//
//   channelfile decipher IN OUT [--key KEY]   what the installer does at every start
//   channelfile encipher IN OUT [--key KEY]   the inverse, with the padding of the last block
//
// KEY is 8 ASCII characters; without it the installer's own key is used. IN and OUT are host
// paths. OUT is replaced only when the whole job succeeded: the result is written beside it
// first and moved into place at the end, so a failure never leaves a half-written channel file.
// Exit status: 0 on success, 1 when the job failed, 2 for a wrong command line; the reason goes
// to standard error.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ChannelCipher.h"
#include "platform/File.h"
#include "platform/Text.h"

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

std::wstring Wide(const std::string& hostPath) { return platform::FromUtf8(hostPath); }

struct StreamCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

std::optional<std::string> ReadFile(const std::string& path) {
  Stream in(platform::OpenStream(Wide(path), "rb"));
  if (!in) return std::nullopt;
  std::string bytes;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) bytes.append(chunk, got);
  if (std::ferror(in.get())) return std::nullopt;
  return bytes;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  Stream out(platform::OpenStream(Wide(path), "wb"));
  if (!out) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
  return std::fclose(out.release()) == 0 && written;
}

std::string PartialPath(const Job& job) { return job.output + ".channelfile-partial"; }

// Moves the finished result over OUT.
int Finish(const Job& job) {
  std::wstring partial = Wide(PartialPath(job));
  std::wstring target = Wide(job.output);
  if (!platform::ReplaceFileWith(partial, target)) {
    platform::DeleteFile(partial);
    return Fail("cannot write " + job.output);
  }
  return 0;
}

int Decipher(const Job& job) {
  // The installer's routine takes ANSI paths; host names are UTF-8.
  std::string in, out;
  bool convertible = platform::WideToMultiByte(platform::CP_ACP, Wide(job.input), in) &&
                     platform::WideToMultiByte(platform::CP_ACP, Wide(PartialPath(job)), out);
  if (!convertible) return Fail("the paths must be representable in the ANSI code page");
  int result = DecipherChannelFile(in, job.key, out);
  if (result == kDecipherDone) return Finish(job);
  platform::DeleteFile(Wide(PartialPath(job)));
  switch (result) {
    case kDecipherInputFailed: return Fail("cannot read " + job.input);
    case kDecipherNotBlocks:
      return Fail(job.input + " is not a channel file: its length is not a multiple of 8 bytes");
    default: return Fail("cannot write " + job.output);
  }
}

int Encipher(const Job& job) {
  std::optional<std::string> plain = ReadFile(job.input);
  if (!plain) return Fail("cannot read " + job.input);
  std::optional<std::string> cipher = EncipherChannelText(*plain, job.key);
  if (!cipher)
    return Fail(job.input +
                " cannot be enciphered: its length is a multiple of 8 and it ends like a padded "
                "block (a byte n of 1 to 7 after n - 1 zero bytes), so the installer would cut "
                "it; change its end (for example add a line end)");
  if (!WriteFile(PartialPath(job), *cipher)) {
    platform::DeleteFile(Wide(PartialPath(job)));
    return Fail("cannot write " + job.output);
  }
  return Finish(job);
}

}  // namespace

int main(int argc, char** argv) {
  Job job;
  if (!ParseArguments(argc, argv, job)) return kExitUsage;
  return job.command == "decipher" ? Decipher(job) : Encipher(job);
}
