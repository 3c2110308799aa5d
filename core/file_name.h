#pragma once
// File-name utilities: taking paths apart and putting them together.
//
// A path is [drive][directory][name][extension]:
//   drive      the first two characters when the second is ':'        "X:"
//   directory  up to and including the last '\' or '/' after the drive "data\world\"
//   name       the rest up to the last '.' of the rest                  "level"
//   extension  from that '.' (included) to the end                      ".lvl"
// Both separators are accepted everywhere; '\' is the one written.
//
// Every component is at most kMaxPathComponent (255) characters; a longer one
// is cut to that length. Component buffers hold kPathComponentSize (256) bytes.
// Functions that build a path take the size of their destination (by default
// 256 bytes) and never write past it: a result that does not fit is cut at
// destinationSize - 1 characters. Nothing here allocates.

inline constexpr int kMaxPathComponent = 255;
inline constexpr int kPathComponentSize = 256;

inline bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// Any of the places may be null.
void splitFilename(const char* path, char* drive, char* directory, char* name, char* extension);

// Splits `path` and moves directories into the name relative to `base`: the
// directory keeps everything up to the first separator at or after the first
// occurrence of base + '\' (case matters); the rest goes in front of the name.
// Without a base, or when it does not occur, the whole directory goes into
// the name. With base "world": world\ep1\level2.lvl gives directory "world\"
// and name "ep1\level2".
void splitRelFilename(const char* path, const char* base, char* drive, char* directory, char* name,
                      char* extension);

// drive + ':' (unless it ends in ':'), directory + '\' (unless it ends in
// '\'), name, '.' (unless the extension starts with it) + extension. Null or
// empty components are left out.
void mergeFilename(char* destination, const char* drive, const char* directory, const char* name,
                   const char* extension, int destinationSize = kPathComponentSize);

// Removes `directory` (compared ignoring case, either separator matching
// either) and the separator after it from the front of `path`; a path equal to
// the directory becomes empty. False, path unchanged, when the path does not
// start with that whole directory.
bool removeLeadingDirectory(char* path, const char* directory);

void removeExtension(char* path, int pathSize = kPathComponentSize);
// `extension` with or without its dot; empty removes the extension.
void changeExtension(char* path, const char* extension, int pathSize = kPathComponentSize);

// Joins `relative` onto the whole of `base` taken as a directory. A relative
// path with a drive, or whose directory starts with two separators, is taken
// as it stands; one that starts with one separator is rooted but keeps the
// base's drive. '.' and '..' are not resolved. `destination` may not overlap
// either input.
void appendPath(const char* base, const char* relative, char* destination,
                int destinationSize = kPathComponentSize);

// One entry of a ',' / ';' separated list, white space around it dropped,
// into `entry` (cut to entrySize - 1 characters). Returns the position after
// the delimiter and stores the delimiter in *delimiter (when given), or null
// at the end of the list (the entry may still hold the last entry).
const char* parseNextWildcard(const char* position, char* entry, char* delimiter,
                              int entrySize = kPathComponentSize);

// The index-th non-empty entry of a wildcard list. Entries after a ',' are
// relative to the directory of the first entry of their ';' group: for
// "data\*.pod, *.txt; other\*.bin" index 1 is "data\*.txt". False (and an
// empty destination) past the last entry.
bool getFileWildcardList(const char* list, int index, char* destination,
                         int destinationSize = kPathComponentSize);

// A name from data that stays inside the folder it is opened in: not empty,
// no drive, not absolute, no ".." component.
bool isNameInsideFolder(const char* name);
