// Resources embedded in the executable: a table from (type, id) to bytes, generated at build
// time from resources/ (see cmake/QvResources.cmake). Find, size and load behave like the
// module resource calls: a missing resource is not found, an empty one has size 0, and the
// bytes are exactly as stored.
//
// Types in use: "DATA", "PNG", "ZIPRES" and "ICONGROUP" (icon groups stored as .ico files).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

struct ResourceEntry {
  const char* type;
  int id;
  const unsigned char* begin;
  const unsigned char* end;
};

// nullptr when the module has no such resource (last error 1813 or 1814).
const ResourceEntry* FindResource(std::string_view type, int id);
// Size in bytes; 0 for a null entry.
uint32_t SizeofResource(const ResourceEntry* resource);
// The bytes as stored; nullptr for a null or empty entry.
const void* LoadResource(const ResourceEntry* resource);

namespace testing {
// Replaces the module's table (nullptr, 0: an executable without resources). Restore with
// RestoreResourceTable.
void SetResourceTable(const ResourceEntry* table, size_t count);
void RestoreResourceTable();
}  // namespace testing

}  // namespace platform
