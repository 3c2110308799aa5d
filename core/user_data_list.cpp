/*
 * Holds asset-file user data as an array of records keyed by name hash, each an integer, a float
 * or an owned text copy. n resizes the array with ourRealloc2 and clears new records; loadBinary
 * empties the list, reads the version and a count checked against the bytes left, then fills each
 * record by its type tag. getFloat hashes the requested name the same way and converts the first
 * record carrying that hash.
 */
#include "core/user_data_list.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/ql_string.h"
#include "core/stream.h"
#include "core/string_utils.h"

namespace {

// A little-endian word; 0 when the stream does not deliver all 4 bytes.
uint32_t readWord(CInStream& in) {
  uint8_t b[4] = {};
  if (in.read(b, 4) != 4) return 0;
  // Byte 0 is least significant: bytes 01 00 00 00 read as 1.
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

void CUserDataItem::clear() {
  // Only text records own memory; the other union members share those bytes and must not be freed.
  if (type == kText && value.text) ourFree2(value.text);
  value.text = nullptr;
  value.intValue = 0;
  type = kInteger;
  nameHash = 0;
}

void CUserDataItem::setString(const char* s) {
  const size_t length = std::strlen(s);
  if (length >= size_t(INT_MAX)) GTFO("CUserDataItem::setString - out of memory");
  char* copy = static_cast<char*>(ourMalloc2(int(length) + 1));
  if (!copy) GTFO("CUserDataItem::setString - out of memory");
  // The copy is made before the old text is freed, so s may point into this item's own text.
  std::memcpy(copy, s, length + 1);
  if (type == kText && value.text) ourFree2(value.text);
  type = kText;
  value.text = copy;
}

void CUserDataList::empty() {
  for (int i = 0; i < count; ++i) items[i].clear();
  if (items) ourFree2(items);
  items = nullptr;
  count = 0;
}

void CUserDataList::n(int newCount) {
  if (newCount == count) return;
  if (newCount <= 0) {
    empty();
    return;
  }
  while (count > newCount) items[--count].clear();
  // Keeps the int byte size passed to ourRealloc2 from overflowing.
  if (size_t(newCount) > size_t(INT_MAX) / sizeof(CUserDataItem)) GTFO("CUserDataList::n - out of memory");
  void* grown = ourRealloc2(items, int(size_t(newCount) * sizeof(CUserDataItem)));
  if (!grown) GTFO("CUserDataList::n - out of memory");
  items = static_cast<CUserDataItem*>(grown);
  for (; count < newCount; ++count) {
    // The grown bytes are uninitialised; forcing the integer type first keeps clear() from freeing
    // a garbage text pointer.
    items[count].type = CUserDataItem::kInteger;
    items[count].clear();
  }
}

void CUserDataList::loadBinary(CInStream& in) {
  empty();
  if (int32_t(readWord(in)) != 1) GTFO("CUserDataList - Bad file version");
  const int32_t itemCount = int32_t(readWord(in));
  // Every item takes at least 8 bytes: a count the stream cannot hold is a
  // damaged file, not a request for a huge array.
  const int length = in.getLength(), position = in.tell();
  // Example: 100 bytes left after the count allow at most 12 items. When the stream reports a
  // negative length or position the upper bound is skipped.
  if (itemCount < 0 || (length >= 0 && position >= 0 && itemCount > (length - position) / 8))
    GTFO("CUserDataList - Bad item count %d", itemCount);
  n(itemCount);
  for (int i = 0; i < itemCount; ++i) {
    CUserDataItem& item = items[i];
    item.nameHash = readWord(in);
    const int32_t type = int32_t(readWord(in));
    // Leaves type as n() set it, kInteger.
    if (type == CUserDataItem::kInteger) {
      item.value.intValue = int32_t(readWord(in));
    } else if (type == CUserDataItem::kFloat) {
      item.type = type;
      uint32_t w = readWord(in);
      std::memcpy(&item.value.floatValue, &w, 4);
    } else if (type == CUserDataItem::kText) {
      FastString text;
      text.readBinary(in, -4);
      // setString copies into the item's own allocation, so the temporary FastString can go out of
      // scope.
      item.setString(text);
    } else {
      item.type = type;  // an unknown type carries no value bytes
    }
  }
}

bool CUserDataList::getFloat(const char* name, float* out) const {
  const uint32_t hash = uint32_t(computeStringHashIgnoreCase(name, 0));
  for (int i = 0; i < count; ++i) {
    const CUserDataItem& item = items[i];
    // Only the first record with a matching hash answers, even when its type is unknown and a
    // later record would convert.
    if (item.nameHash != hash) continue;
    switch (item.type) {
      case CUserDataItem::kText: return std::sscanf(item.value.text, "%f", out) == 1;
      case CUserDataItem::kInteger: *out = float(item.value.intValue); return true;
      case CUserDataItem::kFloat: *out = item.value.floatValue; return true;
      default: return false;
    }
  }
  return false;
}
