/*
 * Implements the path helpers from file_name.h using fixed-size stack buffers. changeExtension,
 * appendPath and the wildcard list take a path apart with splitFilename and put the pieces back
 * together through mergeFilename. Text is gathered in a CPathBuilder, which cuts rather than
 * overruns. The finished text is copied into the caller's buffer with copyBounded, so a result
 * that is too long comes back shortened and nothing is written past the given size.
 */
#include "core/file_name.h"

#include <cstring>

#include "core/string_utils.h"

namespace {

// Copies at most `count` characters of `text` (and no more than fit) into
// `destination`, terminated. Null destination: nothing.
void copyBounded(char* destination, int destinationSize, const char* text, size_t count) {
  // A null or zero-sized destination takes nothing. Otherwise the copy is cut to destinationSize -
  // 1 so the terminator fits: size 4 and count 10 copy 3 characters.
  if (!destination || destinationSize < 1) return;
  size_t room = size_t(destinationSize - 1);
  if (count > room) count = room;
  std::memcpy(destination, text, count);
  destination[count] = 0;
}

void copyComponent(char* destination, const char* text, size_t count) {
  copyBounded(destination, kPathComponentSize, text, count);
}

// Appends to a terminated text held in a buffer of `size` bytes; cut at the end.
class CPathBuilder {
public:
  // The buffer is terminated at once, so a builder that never appends still leaves an empty
  // string. Building a new one over the same buffer is how appendPath throws away what it has
  // collected.
  CPathBuilder(char* buffer, int size) : m_pBuffer(buffer), m_nSize(size) {
    if (m_nSize > 0) m_pBuffer[0] = 0;
  }
  void append(const char* text) { append(text, std::strlen(text)); }
  // Count is cut to the room left before the last byte, so a long text stops at size - 1
  // characters and later appends add nothing. memmove lets `text` lie inside the buffer itself.
  void append(const char* text, size_t count) {
    if (m_nSize < 1) return;
    size_t room = size_t(m_nSize - 1) - m_nLength;
    if (count > room) count = room;
    std::memmove(m_pBuffer + m_nLength, text, count);
    m_nLength += count;
    m_pBuffer[m_nLength] = 0;
  }
  void append(char c) { append(&c, 1); }
  size_t length() const { return m_nLength; }
  char last() const { return m_nLength ? m_pBuffer[m_nLength - 1] : 0; }

private:
  char* m_pBuffer;
  int m_nSize;
  size_t m_nLength = 0;
};

bool isEmpty(const char* text) { return !text || !*text; }

}  // namespace

// The dot is searched for only after the last separator. So "a.b\c" has no extension, a name
// without a dot gets an empty extension, and ".cfg" is all extension with an empty name.
void splitFilename(const char* path, char* drive, char* directory, char* name, char* extension) {
  if (!path) path = "";
  const char* rest = path;
  if (path[0] && path[1] == ':') rest = path + 2;
  copyComponent(drive, path, size_t(rest - path));

  const char* afterDirectory = rest;
  for (const char* p = rest; *p; ++p)
    if (isPathSeparator(*p)) afterDirectory = p + 1;
  copyComponent(directory, rest, size_t(afterDirectory - rest));

  const char* dot = std::strrchr(afterDirectory, '.');
  const char* end = afterDirectory + std::strlen(afterDirectory);
  if (!dot) dot = end;
  copyComponent(name, afterDirectory, size_t(dot - afterDirectory));
  copyComponent(extension, dot, size_t(end - dot));
}

void splitRelFilename(const char* path, const char* base, char* drive, char* directory, char* name,
                      char* extension) {
  char dir[kPathComponentSize], file[kPathComponentSize];
  splitFilename(path, drive, dir, file, extension);

  // Trace with base "world" and dir "world\ep1\": prefix "world\" is found at 0 and the scan stops
  // at the '\' after "world", so keep is 6 and the name gets "ep1\" in front. The scan starts at
  // the match itself, so a base that contains its own separator keeps only up to its first one.
  size_t keep = 0;  // characters of dir that stay the directory
  if (!isEmpty(base)) {
    char prefix[kPathComponentSize + 1];
    CPathBuilder b(prefix, sizeof prefix);
    b.append(base);
    // The added separator stops base "world" from matching inside "worlds\".
    if (!isPathSeparator(b.last())) b.append('\\');
    if (const char* found = std::strstr(dir, prefix)) {
      const char* p = found;
      while (*p && !isPathSeparator(*p)) ++p;
      keep = *p ? size_t(p - dir) + 1 : size_t(p - dir);
    }
  }
  // With no match keep stays 0: the directory comes out empty and the whole directory moves into
  // the name, cut to 255 characters.
  copyComponent(directory, dir, keep);
  if (name) {
    CPathBuilder n(name, kPathComponentSize);
    n.append(dir + keep);
    n.append(file);
  }
}

void mergeFilename(char* destination, const char* drive, const char* directory, const char* name,
                   const char* extension, int destinationSize) {
  if (!destination) return;
  // The components may come from the destination itself.
  char out[4 * kPathComponentSize + 4];
  // There is room for four full components plus the added ':', '\' and '.', so only the final copy
  // into destination ever cuts.
  CPathBuilder b(out, sizeof out);
  if (!isEmpty(drive)) {
    b.append(drive);
    if (b.last() != ':') b.append(':');
  }
  if (!isEmpty(directory)) {
    b.append(directory);
    if (b.last() != '\\') b.append('\\');
  }
  if (!isEmpty(name)) b.append(name);
  if (!isEmpty(extension)) {
    if (extension[0] != '.') b.append('.');
    b.append(extension);
  }
  // The result is built in a separate buffer, so destination is written only after every component
  // has been read.
  copyBounded(destination, destinationSize, out, b.length());
}

bool removeLeadingDirectory(char* path, const char* directory) {
  if (isEmpty(path) || isEmpty(directory)) return false;
  size_t n = std::strlen(directory);
  // One trailing separator of the directory is ignored, so "data\" and "data" both strip "data\x"
  // to "x". A directory that is a single separator leaves n at 0 and gives false.
  if (isPathSeparator(directory[n - 1])) --n;
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = path[i], b = directory[i];
    if (!a) return false;
    if (isPathSeparator(a) && isPathSeparator(b)) continue;
    // Characters are compared through the upper-case table, so "Data" matches "DATA". A path
    // shorter than the directory fails at its terminator.
    if (gCharToUpperTable[uint8_t(a)] != gCharToUpperTable[uint8_t(b)]) return false;
  }
  if (path[n] == 0) {
    path[0] = 0;
    return true;
  }
  // The match must end at a component boundary: "data" does not strip "database\x".
  if (!isPathSeparator(path[n])) return false;
  // Moves the remainder and its terminator to the front in place: "data\world\x" with "data"
  // becomes "world\x".
  std::memmove(path, path + n + 1, std::strlen(path + n + 1) + 1);
  return true;
}

void removeExtension(char* path, int pathSize) { changeExtension(path, "", pathSize); }

void changeExtension(char* path, const char* extension, int pathSize) {
  if (!path) return;
  char drive[kPathComponentSize], directory[kPathComponentSize], name[kPathComponentSize];
  // Only the last dot counts, so "a\b.c.txt" with ".bin" gives "a\b.c.bin".
  splitFilename(path, drive, directory, name, nullptr);
  mergeFilename(path, drive, directory, name, extension, pathSize);
}

void appendPath(const char* base, const char* relative, char* destination, int destinationSize) {
  if (!destination) return;
  if (!base) base = "";
  if (!relative) relative = "";
  char rDrive[kPathComponentSize], rDir[kPathComponentSize], rName[kPathComponentSize], rExt[kPathComponentSize];
  splitFilename(relative, rDrive, rDir, rName, rExt);
  // A drive or a leading pair of separators marks a path that stands alone. It is copied whole,
  // cut to destinationSize - 1.
  if (rDrive[0] || (isPathSeparator(rDir[0]) && isPathSeparator(rDir[1]))) {
    copyBounded(destination, destinationSize, relative, std::strlen(relative));
    return;
  }
  char bDrive[kPathComponentSize], bDir[kPathComponentSize], bName[kPathComponentSize], bExt[kPathComponentSize];
  splitFilename(base, bDrive, bDir, bName, bExt);

  char work[528];
  CPathBuilder w(work, sizeof work);
  // The base's name and extension are kept as directory text. Base "X:data\world" and relative
  // "ep1\a.lvl" build work "data\world\" and then "data\world\ep1\", giving
  // "X:data\world\ep1\a.lvl".
  w.append(bDir);
  w.append(bName);
  w.append(bExt);
  if (w.length() && !isPathSeparator(w.last())) w.append('\\');
  // A relative directory that starts with one separator is rooted. The builder starts again over
  // work, which drops the base directory, but bDrive is still passed to mergeFilename.
  if (isPathSeparator(rDir[0])) w = CPathBuilder(work, sizeof work);
  w.append(rDir);
  mergeFilename(destination, bDrive, work, rName, rExt, destinationSize);
}

const char* parseNextWildcard(const char* position, char* entry, char* delimiter, int entrySize) {
  // The entry is emptied first, so a null position or an entry that is all white space leaves it
  // empty.
  if (entry && entrySize > 0) entry[0] = 0;
  if (!position) return nullptr;
  while (*position && isWhiteSpace(uint8_t(*position))) ++position;
  const char* start = position;
  while (*position && *position != ',' && *position != ';') ++position;
  const char* end = position;
  while (end > start && isWhiteSpace(uint8_t(end[-1]))) --end;
  copyBounded(entry, entrySize, start, size_t(end - start));
  // Without a delimiter the list is over: null is returned and *delimiter is left as it was.
  if (!*position) return nullptr;
  if (delimiter) *delimiter = *position;
  return position + 1;
}

bool getFileWildcardList(const char* list, int index, char* destination, int destinationSize) {
  char base[kPathComponentSize * 2] = "";
  char entry[kPathComponentSize];
  bool firstOfGroup = true;
  int found = 0;
  const char* position = list;
  while (position) {
    char delimiter = 0;
    const char* next = parseNextWildcard(position, entry, &delimiter, sizeof entry);
    // Empty entries, as in "a,,b", are skipped and do not count towards index. For "x\a.pod,
    // b.txt, c.txt", index 2 is the third entry joined onto base "x\": "x\c.txt".
    if (entry[0]) {
      if (found == index) {
        appendPath(base, entry, destination, destinationSize);
        return true;
      }
      // Only a group's first entry sets base, to its own drive and directory. That first entry is
      // itself joined onto an empty base, and later entries with their own drive or two leading
      // separators ignore the base inside appendPath.
      if (firstOfGroup) {
        char drive[kPathComponentSize], directory[kPathComponentSize];
        splitFilename(entry, drive, directory, nullptr, nullptr);
        CPathBuilder b(base, sizeof base);
        b.append(drive);
        b.append(directory);
      }
      ++found;
    }
    if (!next) break;
    firstOfGroup = delimiter == ';';
    if (firstOfGroup) base[0] = 0;
    position = next;
  }
  // Past the last entry, or with a null list, the destination is emptied.
  if (destination && destinationSize > 0) destination[0] = 0;
  return false;
}

bool isNameInsideFolder(const char* name) {
  // Any ':' anywhere is refused, which covers drives.
  if (!name || !*name || isPathSeparator(name[0]) || std::strchr(name, ':')) return false;
  for (const char* p = name; *p;) {
    const char* e = p;
    while (*e && !isPathSeparator(*e)) ++e;
    // Only a component that is exactly ".." is refused; "." and "..." pass.
    if (e - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *e ? e + 1 : e;
  }
  return true;
}
