// How package extraction names what went wrong: libarchive's report of a failure (its error
// number and message) turned into the decoder error numbers that the extraction trace and its
// result speak of (Extract7zPackage.h).
//
// The error number decides wherever libarchive gives one that says what happened: no memory
// (ENOMEM), the package file could not be read (EIO, set by our own read and seek callbacks),
// and the other host errors a read can meet (a file that went away, a device error). libarchive
// files every problem of the archive itself under one of two catch-all numbers (a bad format,
// or "miscellaneous"), or under none; only there does the message tell the kind apart.
#pragma once
#include <string_view>

// The decoder's error numbers.
enum DecoderError : int {
  SZ_OK = 0,
  SZ_ERROR_DATA = 1,
  SZ_ERROR_MEM = 2,
  SZ_ERROR_CRC = 3,
  SZ_ERROR_UNSUPPORTED = 4,
  SZ_ERROR_INPUT_EOF = 6,
  SZ_ERROR_READ = 8,
  SZ_ERROR_FAIL = 11,
  SZ_ERROR_ARCHIVE = 16,
  SZ_ERROR_NO_ARCHIVE = 17,
};

// archiveErrno: archive_errno(); message: archive_error_string() (empty when there is none).
// Never SZ_OK: a failure always has a number (SZ_ERROR_ARCHIVE when nothing tells more).
int DecoderErrorNumber(int archiveErrno, std::string_view message);
