#pragma once
// Dialog databases: localised text tables pairing a tag with a line of text
// and the voice sound of the same name.
//
// File "world\<language code>\<name>.txt" (the name's extension dropped),
// falling back to the code of language 0 ("en") when the current language's
// file does not open. 8-bit text, read line by line (carriage returns dropped,
// lines cut at 2,047 characters):
//   - the bytes EF BB BF at the start of the first line are dropped;
//   - "//" starts a comment to the end of the line; blank lines are skipped;
//   - #include "name" loads that database in place (name < 128 characters,
//     extension ignored), under the same language rules, at most
//     kDialogMaxIncludeDepth files deep;
//   - otherwise "tag,text": the tag (< 256 characters) trimmed, extension
//     dropped; the text trimmed with escapes decoded;
//   - a line ending in an odd number of backslashes continues on the next
//     line (the backslash dropped, the next line trimmed and decoded, appended
//     with nothing in between).
// Line numbers in messages count every line of the file from 1; record
// numbers count records from 0 across all files of a load.
//
// Invariant: entries[0 .. count) are constructed and sorted by tag
// (__qel_stricmp) after a successful load; count 0 means entries is null.

#include <cstdint>

#include "core/ql_string.h"
#include "platform/sound_handle.h"

class CInStream;
class CDialogDatabaseEntry;

inline constexpr int kDialogMaxIncludeDepth = 16;   // files open at once in one load
inline constexpr int kDialogMaxTagLength = 255;
inline constexpr int kDialogMaxIncludeName = 127;
inline constexpr int kDialogMaxPath = 259;

// What scripts see of an entry: two string handles (tag at offset 0, text at
// offset 4), each owning one reference. Host entries hold 8-byte pointers, so
// scripts get this record instead of the entry itself.
struct SDialogEntryScriptImage {
  uint32_t tag = 0;
  uint32_t text = 0;
  const CDialogDatabaseEntry* entry = nullptr;   // the owner (host side only)
};
inline constexpr int kDialogEntryScriptBytes = 8;

class CDialogDatabaseEntry {
public:
  CDialogDatabaseEntry() {}
  // Copies tag, text and sound; the copy has no script reference of its own yet.
  CDialogDatabaseEntry(const CDialogDatabaseEntry& other);
  CDialogDatabaseEntry& operator=(const CDialogDatabaseEntry& other);
  ~CDialogDatabaseEntry();   // its script reference then reads as null

  FastString tag;
  FastString text;
  HSound sound;  // the voice sound named by the tag

  float getDuration() const;                    // the voice sound's length in seconds
  float estimateDurationBasedOnText() const;    // 1.0 + 0.04 per character of text
  // Exports the class "CDialogDatabaseEntry" (members "string tag", "string
  // text", natives "float getDuration()", "float estimateDurationBasedOnText()").
  static void initClass();
  // The entry as a script object reference (registered on first use); 0 when
  // the script machine is not running or its object table is full.
  uint32_t scriptReference() const;
  // The entry named by a script object reference, or null.
  static const CDialogDatabaseEntry* fromScriptReference(uint32_t reference);

private:
  void releaseScriptImage() const;

  mutable SDialogEntryScriptImage m_script;
  mutable uint32_t m_scriptReference = 0;
};

class CDialogDatabase {
public:
  CDialogDatabase() {}
  ~CDialogDatabase() { freeMemory(); }
  CDialogDatabase(const CDialogDatabase&) = delete;
  CDialogDatabase& operator=(const CDialogDatabase&) = delete;

  // Loads the database `name` for the current language. A database that is
  // missing (or includes a missing file) is an empty success; a format error
  // returns false with the message in error and no entries.
  bool load(const char* name, String& error);
  const CDialogDatabaseEntry* find(const char* tag) const;   // binary search; null when missing
  void freeMemory();
  // One file: 1 done, 0 it (or a file it includes) could not be opened, -1 a
  // format error (message in error). Pass 0 counts records, pass 1 stores
  // them at entries[recordCount]. depth: files already open above this one.
  int recursiveLoad(const char* name, int pass, int& recordCount, String& error, int depth = 0);
  // The same over an open stream; fileName names it in messages.
  int parse(CInStream& in, const char* fileName, int pass, int& recordCount, String& error, int depth = 0);

  int32_t count = 0;
  CDialogDatabaseEntry* entries = nullptr;   // new[]
};

int dbEntryCmp(const void* a, const void* b);   // __qel_stricmp of the two tags

// Opens a database file by its full name through the file lookup chain (a
// CInStreamFile); the caller deletes the stream. Null when it does not open.
// Tools and tests may serve the files another way.
using DialogFileOpenFcn = CInStream* (*)(const char* fileName);
extern DialogFileOpenFcn dialogFileOpenHook;
