/*
 * Looks up resources embedded in the executable in a table of (type, id, begin, end) entries. The
 * table is either the one linked in through weak symbols or one a test has installed in its place
 * under the mutex. FindResource scans that table in order and sets the last error so that a
 * missing type can be told from a missing id. SizeofResource and LoadResource then work only from
 * the entry's begin and end pointers.
 */
#include "platform/system/Resource.h"

#include <mutex>

#include "platform/system/Error.h"

// The table comes from the resources object library linked into the executable; a program
// built without one simply has no resources.
extern "C" const platform::ResourceEntry qv_resource_table[] __attribute__((weak));
extern "C" const std::size_t qv_resource_count __attribute__((weak));

namespace platform {

namespace {

struct Table {
  const ResourceEntry* entries;
  size_t count;
  bool overridden;
};

std::mutex tableMutex;
// Holds a test's table only while overridden is true; entries and count are ignored otherwise.
Table overrideTable{nullptr, 0, false};

Table CurrentTable() {
  {
    std::lock_guard<std::mutex> lock(tableMutex);
    if (overrideTable.overridden) return overrideTable;
  }
  // Weak symbols that no linked object defines have null addresses, so such an executable has an
  // empty table.
  if (&qv_resource_count == nullptr || qv_resource_table == nullptr) return {nullptr, 0, false};
  return {qv_resource_table, qv_resource_count, false};
}

}  // namespace

const ResourceEntry* FindResource(std::string_view type, int id) {
  Table table = CurrentTable();
  bool typeSeen = false;
  for (size_t i = 0; i < table.count; ++i) {
    const ResourceEntry& entry = table.entries[i];
    if (type != entry.type) continue;
    typeSeen = true;
    if (entry.id == id) return &entry;
  }
  // The id is reported as the missing part only when some entry had the requested type; otherwise
  // the whole type is missing.
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

uint32_t SizeofResource(const ResourceEntry* resource) {
  // A null entry, a missing begin pointer or an end before begin all count as size 0.
  if (!resource || !resource->begin || resource->end < resource->begin) return 0;
  return static_cast<uint32_t>(resource->end - resource->begin);
}

const void* LoadResource(const ResourceEntry* resource) {
  if (SizeofResource(resource) == 0) return nullptr;
  return resource->begin;
}

namespace testing {
void SetResourceTable(const ResourceEntry* table, size_t count) {
  std::lock_guard<std::mutex> lock(tableMutex);
  overrideTable = {table, count, true};
}
void RestoreResourceTable() {
  std::lock_guard<std::mutex> lock(tableMutex);
  overrideTable = {nullptr, 0, false};
}
}  // namespace testing

}  // namespace platform
