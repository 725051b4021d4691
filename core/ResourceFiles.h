// Writing embedded files to disk: start-up places the CA bundle, the channel file, dat.ini and
// the two title images in the temporary folder; the install pipeline places its resources in the
// installation folder.
#pragma once
#include <string>

#include "platform/system/Resource.h"

// Writes the resource byte for byte to path, replacing any file there. False when the resource
// is missing or empty, or the file cannot be created or written.
bool WriteResourceToFile(const std::wstring& path, const platform::ResourceEntry* resource);

// One embedded file of start-up, in the order they are written.
struct EmbeddedFile {
  const char* type;
  int id;
  const wchar_t* fileName;
};

// cacert.pem, NetLink.dat, dat.ini, lefttitle.png, oem.png.
extern const EmbeddedFile kStartupFiles[5];

// Writes every start-up file into folder (joined with the file name); a missing resource or a
// failed write is skipped. Returns how many files were written.
int WriteStartupFiles(const std::wstring& folder);
