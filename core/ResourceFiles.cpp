/*
 * Turns embedded resources into files. WriteStartupFiles walks the start-up table in order, looks
 * each entry up by type and number, and hands the ones it finds to WriteResourceToFile. That
 * function deletes any old file, opens or creates it, writes all the bytes in one call and then
 * cuts the file off at their end.
 */
#include "core/ResourceFiles.h"

#include "platform/system/File.h"
#include "support/PathHelpers.h"

const EmbeddedFile kStartupFiles[5] = {
    {"DATA", 104, L"cacert.pem"},
    {"DATA", 152, L"NetLink.dat"},
    {"DATA", 105, L"dat.ini"},
    {"PNG", 108, L"lefttitle.png"},
    {"PNG", 111, L"oem.png"},
};

bool WriteResourceToFile(const std::wstring& path, const platform::ResourceEntry* resource) {
  uint32_t size = platform::SizeofResource(resource);
  if (size == 0) return false;
  const void* bytes = platform::LoadResource(resource);
  if (!bytes) return false;
  platform::DeleteFile(path);
  platform::File file = platform::File::Open(path, platform::GENERIC_READ | platform::GENERIC_WRITE,
                                             0, platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL);
  if (!file) return false;
  uint32_t written = 0;
  if (!file.Write(bytes, size, &written) || written != size) return false;
  // The file is opened, not created anew: when the old one could not be deleted, its tail would
  // otherwise survive behind the new bytes.
  return file.SetEndOfFile();
}

int WriteStartupFiles(const std::wstring& folder) {
  int written = 0;
  for (const EmbeddedFile& file : kStartupFiles) {
    const platform::ResourceEntry* resource = platform::FindResource(file.type, file.id);
    // A resource absent from this build is skipped without being counted, so the result can be
    // lower than the table's 5 entries.
    if (!resource) continue;
    if (WriteResourceToFile(JoinPath(folder, file.fileName), resource)) ++written;
  }
  return written;
}
