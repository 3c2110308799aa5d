/*
 * Searches the pattern list one wildcard at a time. nextPattern splits each wildcard into a
 * directory to open and a name pattern, and nextMatch reads that directory for non-directory
 * entries matching the pattern. wildcardIndex and dirOpen record where the search stands. next
 * continues in the open directory and moves on to later patterns when it runs dry.
 */
#include "core/file_finder.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/file_name.h"
#include "core/string_utils.h"

namespace {

void slashes(char* text) {
  for (; *text; ++text)
    if (*text == '\\') *text = '/';
}

}  // namespace

void CFileFinder::closeDirectory() {
  if (dirOpen) DVDCloseDir(&dirRecord);
  dirOpen = false;
  matchFound = 0;
}

bool CFileFinder::open(const char* list) {
  closeDirectory();
  name[0] = 0;
  std::snprintf(patternList, sizeof patternList, "%s", list ? list : "");
  // Set to -1 so that nextPattern's increment starts at the first pattern.
  wildcardIndex = -1;
  return nextPattern();
}

bool CFileFinder::nextMatch() {
  while (DVDReadDir(&dirRecord, &entryRecord)) {
    if (entryRecord.isDir || !simplePatternMatch(filePattern, entryRecord.name, false)) continue;
    matchFound = 1;
    // Zeroed first, so a name cut at 255 characters is still terminated.
    std::memset(name, 0, sizeof name);
    std::strncpy(name, entryRecord.name, sizeof name - 1);
    fileInfo[0] = fileInfo[1] = fileInfo[2] = 0;
    dirOpen = true;
    return true;
  }
  return false;
}

bool CFileFinder::nextPattern() {
  for (;;) {
    ++wildcardIndex;
    if (!getFileWildcardList(patternList, wildcardIndex, wildcard, sizeof wildcard)) {
      closeDirectory();
      name[0] = 0;
      wildcardIndex = -1;
      return false;
    }
    char drive[kPathComponentSize], dir[kPathComponentSize], file[kPathComponentSize], extension[kPathComponentSize];
    splitFilename(wildcard, drive, dir, file, extension);
    mergeFilename(directory, drive, dir, nullptr, nullptr, sizeof directory);
    mergeFilename(filePattern, nullptr, nullptr, file, extension, sizeof filePattern);
    closeDirectory();
    slashes(wildcard);
    slashes(directory);
    slashes(filePattern);
    if (!DVDOpenDir(directory, &dirRecord)) continue;
    if (nextMatch()) return true;
    // closeDirectory above cleared dirOpen, and a failed nextMatch leaves it false, so the
    // directory has to be closed here directly.
    DVDCloseDir(&dirRecord);  // nothing matched here: on to the next pattern
  }
}

bool CFileFinder::next() {
  // After the last pattern fails, wildcardIndex is back at -1, so calling next again is fatal.
  if (wildcardIndex < 0 || !dirOpen) GTFO("CFileFinder::open - search not opened!");
  if (nextMatch()) return true;
  return nextPattern();
}

void CFileFinder::close() {
  closeDirectory();
  name[0] = 0;
  wildcardIndex = -1;
}
