#include "engine/ArchiveErrors.h"

#include <cerrno>

namespace {

// libarchive's catch-all numbers: a malformed or unrecognised archive (ARCHIVE_ERRNO_FILE_FORMAT
// is EILSEQ here), anything else of its own (ARCHIVE_ERRNO_MISC, -1), a misuse of the library
// (ARCHIVE_ERRNO_PROGRAMMER, EINVAL), and no number at all.
bool SaysOnlyItFailed(int archiveErrno) {
  return archiveErrno == 0 || archiveErrno == -1 || archiveErrno == EILSEQ ||
         archiveErrno == EINVAL;
}

struct MessageKind {
  std::string_view words;  // a piece of libarchive's message
  int error;
};

// In order: the first piece found decides. libarchive's 7-Zip reader words its reports like
// "7-Zip bad CRC: ...", "Unknown codec ID: ...", "Truncated 7-Zip file data" or "Damaged 7-Zip
// archive"; memory failures that come without ENOMEM still say so.
constexpr MessageKind kMessageKinds[] = {
    {"allocate", SZ_ERROR_MEM},
    {"No memory", SZ_ERROR_MEM},
    {"CRC", SZ_ERROR_CRC},
    {"nsupported", SZ_ERROR_UNSUPPORTED},
    {"Unknown codec", SZ_ERROR_UNSUPPORTED},
    {"Unexpected codec", SZ_ERROR_UNSUPPORTED},
    {"not supported", SZ_ERROR_UNSUPPORTED},
    {"Unrecognized archive format", SZ_ERROR_NO_ARCHIVE},
    {"runcated", SZ_ERROR_INPUT_EOF},
    {"Premature end", SZ_ERROR_INPUT_EOF},
    {"Damaged", SZ_ERROR_DATA},
    {"Decompression failed", SZ_ERROR_DATA},
    {"orrupt", SZ_ERROR_DATA},
    {"Invalid", SZ_ERROR_DATA},
};

}  // namespace

int DecoderErrorNumber(int archiveErrno, std::string_view message) {
  if (archiveErrno == ENOMEM) return SZ_ERROR_MEM;
  if (!SaysOnlyItFailed(archiveErrno)) return SZ_ERROR_READ;  // EIO and every other host error
  for (const MessageKind& kind : kMessageKinds)
    if (message.find(kind.words) != std::string_view::npos) return kind.error;
  return SZ_ERROR_ARCHIVE;
}
