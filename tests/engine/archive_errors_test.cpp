// What extraction reports for each way libarchive can fail: the error number decides where it
// says what happened, the message only where libarchive files the failure under a catch-all.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "engine/ArchiveErrors.h"

namespace {

constexpr int kMisc = -1;          // libarchive's "miscellaneous" number
constexpr int kFormat = EILSEQ;    // libarchive's "bad file format" number
constexpr int kProgrammer = EINVAL;

struct Case {
  int archiveErrno;
  const char* message;
  int expected;
};

TEST(ArchiveErrors, EachFailureGetsTheDecoderNumberOfItsKind) {
  const Case cases[] = {
      // The number says it: whatever the message.
      {ENOMEM, "Can't allocate memory", SZ_ERROR_MEM},
      {ENOMEM, "", SZ_ERROR_MEM},
      {EIO, "can not read the package", SZ_ERROR_READ},
      {EIO, "Truncated 7-Zip file data", SZ_ERROR_READ},  // a read that failed, not a short file
      {EIO, "7-Zip bad CRC: 0x1 should be 0x2", SZ_ERROR_READ},
      {ENOENT, "", SZ_ERROR_READ},
      {EACCES, "Invalid", SZ_ERROR_READ},
      // A catch-all number: the message tells the kind.
      {kMisc, "7-Zip bad CRC: 0xa8e2a1db should be 0xfb23b145", SZ_ERROR_CRC},
      {kMisc, "Unknown codec ID: 40108", SZ_ERROR_UNSUPPORTED},
      {kMisc, "Unexpected codec ID: 21", SZ_ERROR_UNSUPPORTED},
      {kMisc, "Unsupported filter 3030501 for 30101", SZ_ERROR_UNSUPPORTED},
      {kMisc, "Crypto codec not supported yet (ID: 0x6F10701)", SZ_ERROR_UNSUPPORTED},
      {kMisc, "Unsupported form of BCJ2 streams", SZ_ERROR_UNSUPPORTED},
      {kMisc, "Coludn't allocate memory for PPMd", SZ_ERROR_MEM},  // libarchive's own spelling
      {kMisc, "No memory for 7-Zip decompression", SZ_ERROR_MEM},
      {kFormat, "Unrecognized archive format", SZ_ERROR_NO_ARCHIVE},
      {kFormat, "Truncated 7-Zip file body", SZ_ERROR_INPUT_EOF},
      {kFormat, "Truncated 7z file data", SZ_ERROR_INPUT_EOF},
      {kFormat, "Premature end-of-file.", SZ_ERROR_INPUT_EOF},
      {kFormat, "Damaged 7-Zip archive", SZ_ERROR_DATA},
      {kMisc, "Decompression failed(-1)", SZ_ERROR_DATA},
      {kFormat, "Invalid Header", SZ_ERROR_DATA},
      {kProgrammer, "Damaged 7-Zip archive", SZ_ERROR_DATA},
      // Nothing that tells more: a damaged archive.
      {kFormat, "Malformed 7-Zip archive", SZ_ERROR_ARCHIVE},
      {kMisc, "Unexpected Property ID = ff", SZ_ERROR_ARCHIVE},
      {0, "", SZ_ERROR_ARCHIVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.archiveErrno) + " \"" + c.message + "\"");
    EXPECT_EQ(DecoderErrorNumber(c.archiveErrno, c.message), c.expected);
  }
}

}  // namespace
