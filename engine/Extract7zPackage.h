// Unpacks the client package, a 7z archive, into the installation folder.
//
// Result: 0 when every entry was written; 1 when the archive cannot be opened or read, an entry
// cannot be decoded or written, or the archive is refused as unsafe; -1 when packagePath is
// null or outputFolder is given and does not exist (nothing printed, nothing opened).
//
// Before anything is written the whole list of entries is read and checked: an entry whose
// name is absolute ("/x", "\x", "C:\x"), holds a ".." component or is empty, an entry that is a
// link or anything else than a file or a folder, and an entry that would be written through a
// link already standing in the output folder, make the whole archive refused. No entry can
// therefore land outside the output folder.
//
// Entries are written in archive order: sub-folders are created from the entry names, an
// existing file is replaced (a read-only one too; a link standing there is replaced, never
// followed), and the stored read-only attribute is applied. An existing file is never written
// into: the new content goes to a new file beside it, moved over the old one once complete, so
// a hard link to a file outside the folder leaves that file's content and mode as they were. Data is streamed: only the
// decoder's own dictionary and a small fixed amount of decoded bytes (2 MiB) are held in
// memory, never a whole 7z folder. An entry that fails to decode (a coder the decoder does not
// support, damaged data, a CRC mismatch) or to be written leaves no partly written file behind,
// and ends the run with result 1; later entries are not touched. A failed run removes the
// folders it made that hold nothing (a path deeper than the system allows leaves no chain of
// empty folders behind); folders that were there before are never removed.
//
// Before each entry the window (when not null) is sent message 2033 (WM_USER + 1009), wParam the
// percentage of entries already done (0 to 99), lParam 0; every earlier entry is complete on
// disk by then. A progress callback, when given, hears the same percentage just before, on the
// same thread (so a caller learns of the progress without a window of its own). The call blocks until the run is over. Decoding runs on the caller's thread;
// the files are written, the trace printed and the progress sent, in archive order, from a
// second thread that it starts and joins, so that the file system's work overlaps the decoding.
// The send waits for the window's thread, which must keep handling messages. A window of the
// caller's own thread is served directly: then everything runs on the caller's thread.
//
// The trace on standard output keeps the installer's own texts: a banner, "Extracting <name>"
// per entry (name in the OEM code page, "_" for characters it lacks; "/" after a folder),
// "Everything is Ok", or "ERROR: <message>" / "ERROR #<number>" with the decoder's error
// numbers (1 data error, 2 out of memory, 3 CRC error, 4 unsupported, 6 unexpected end of the
// package, 8 read error, 11 output file error, 16 damaged archive, 17 not a 7z archive).
//
// A package still being downloaded (GrowingPackage.h) is unpacked the same way while it arrives:
// the extractor reads what is in hand and waits for the download when it catches up. A download
// that fails or is cancelled ends the run with error 8 (read error), like a package file that
// cannot be read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/window/Window.h"

class GrowingPackage;

constexpr uint32_t WM_EXTRACT_PROGRESS = 2033;  // WM_USER + 1009

// The percentage of entries already done (0 to 99), before each entry.
using ExtractProgress = std::function<void(int32_t percent)>;

// packagePath: narrow text in the ANSI code page; outputFolder: null for the current folder.
int Extract7zPackage(const char* packagePath, const wchar_t* outputFolder, platform::WindowHandle window,
                     const ExtractProgress& progress = {});

// What the package's header tells before anything is decoded: its entries and the bytes they
// unpack to (what the installation drive must hold). 0, or the decoder's error number of a
// package that cannot be read (8), is no 7z archive (17) or is refused as unsafe (16).
struct PackageHeader {
  uint64_t unpackedSize = 0;
  size_t entries = 0;
};
int ReadPackageHeader(const std::wstring& packagePath, PackageHeader& header);

// The same for a package still being downloaded; -1 only when outputFolder is given and does not
// exist.
int Extract7zPackage(GrowingPackage& package, const wchar_t* outputFolder, platform::WindowHandle window,
                     const ExtractProgress& progress = {});

// What the end header of a package still being downloaded tells, read from the parts in hand (its
// start and the tail fetched ahead) without waiting for the rest: the entries and the bytes they
// unpack to (what the installation drive must hold).
struct PackageHeaderAhead {
  uint64_t unpackedSize = 0;
  size_t entries = 0;
  // Where the header reached into a part not in hand (the download then fetches from there to
  // the tail it has); -1 when it did not.
  int64_t missingOffset = -1;
};

// 0 when the header was read whole; 8 (read error) when it reaches into a part not in hand
// (missingOffset tells where); otherwise the decoder's error number of a damaged package (16
// also for a package refused as unsafe, 17 for one that is no 7z archive).
int ReadPackageHeaderAhead(GrowingPackage& package, PackageHeaderAhead& header);
