#pragma once
// CFileFinder: a wildcard search over disc directories, used when no archives
// are mounted. The pattern list separates patterns by ',' and ';' (entries
// after a ',' are relative to the directory of their group's first entry);
// '*' matches any run and '?' any one character, ignoring case. Directories
// are not matches. After each true result `name` holds the match's file name
// (no directory).

#include <cstdint>

#include "host/disc/dvd.h"

class CFileFinder {
public:
  CFileFinder() {}
  ~CFileFinder() { close(); }

  // True when a first match was found. The list is cut at 1,039 characters.
  bool open(const char* patternList);
  // The next match, through the remaining patterns. Fatal "CFileFinder::open -
  // search not opened!" without an open search.
  bool next();
  void close();

  char name[256] = "";
  int32_t fileInfo[3] = {0, 0, 0};  // further file information; the disc search gives 0
  char patternList[1040] = "";
  char wildcard[260] = "";
  char directory[260] = "";
  char filePattern[260] = "";
  int32_t wildcardIndex = -1;       // -1 when no search is open
  bool dirOpen = false;
  int32_t matchFound = 0;
  DVDDir dirRecord;
  DVDDirEntry entryRecord{};

private:
  bool nextPattern();
  bool nextMatch();  // reads the open directory on
  void closeDirectory();
};
