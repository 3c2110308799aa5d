/*
 * Loads the tagged dialog lines of a language's text files into a sorted array and exposes each
 * entry to scripts. load reads the file tree twice: the first pass only counts records, across
 * #include files too, and the second fills an array of that size. The entries are then sorted by
 * tag without regard to case, so find can binary-search them, and each entry's sound is cached
 * under its tag. An entry gets a script image and reference only when scriptReference is called,
 * and the natives reach the entry back through fromScriptReference, which accepts only images in
 * the live set.
 */
#include "framework/dialog_database.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "core/file_stream.h"
#include "core/message_table.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

namespace {

// Database files are read as bytes: getLine drops carriage returns itself.
CInStream* openDatabaseFile(const char* fileName) {
  // Returns null when the file can't be opened; on success the caller owns the stream and deletes
  // it.
  auto* in = new CInStreamFile;
  if (!in->open(fileName, eFileModeBinary)) {
    delete in;
    return nullptr;
  }
  return in;
}

// The script images registered now; the object table holds other objects too.
// Never destroyed, so entries of static databases may still leave it at exit.
std::unordered_set<const void*>& liveScriptImages() {
  static auto* images = new std::unordered_set<const void*>;
  return *images;
}

// Cuts the extension: from the last '.' after the last separator.
void removeExtensionInPlace(char* name) {
  char* dot = nullptr;
  for (char* p = name; *p; ++p) {
    // A separator clears the dot, so 'a.b/c' keeps its name while 'dir/x.txt' becomes 'dir/x'.
    if (*p == '.') dot = p;
    if (*p == '\\' || *p == '/') dot = nullptr;
  }
  if (dot) *dot = 0;
}

// Backslashes at the end of text (of n characters).
int trailingBackslashes(const char* text, int n) {
  int count = 0;
  while (count < n && text[n - 1 - count] == '\\') ++count;
  return count;
}

void nativeGetDuration(uint8_t* frame) {
  // The object word sits at offset 4, after the float result slot at 0. A null frame or a
  // reference that isn't a registered entry image raises a native exception with code -10.
  const CDialogDatabaseEntry* entry = CDialogDatabaseEntry::fromScriptReference(frame ? frameWord(frame, 4) : 0);
  if (!entry) {
    VelmorVirtualMachine::nativeFunctionException("CDialogDatabaseEntry::getDuration - called on NULL object", -10);
    return;
  }
  setFrameFloat(frame, 0, entry->getDuration());
}

void nativeEstimateDuration(uint8_t* frame) {
  const CDialogDatabaseEntry* entry = CDialogDatabaseEntry::fromScriptReference(frame ? frameWord(frame, 4) : 0);
  if (!entry) {
    VelmorVirtualMachine::nativeFunctionException(
        "CDialogDatabaseEntry::estimateDurationBasedOnText - called on NULL object", -10);
    return;
  }
  setFrameFloat(frame, 0, entry->estimateDurationBasedOnText());
}

}  // namespace

DialogFileOpenFcn dialogFileOpenHook = openDatabaseFile;

// ---- entries -----------------------------------------------------------------

float CDialogDatabaseEntry::getDuration() const { return sound.getLengthInSeconds(); }

float CDialogDatabaseEntry::estimateDurationBasedOnText() const {
  // One second plus 0.04 per byte of text, so 50 bytes give 3 seconds.
  return 1.0f + 0.04f * float(std::strlen(text));
}

void CDialogDatabaseEntry::initClass() {
  using VM = VelmorVirtualMachine;
  // Scripts see only the tag and text string slots, at their offsets in SDialogEntryScriptImage.
  VM::exportClass("CDialogDatabaseEntry", nullptr, kDialogEntryScriptBytes);
  VM::exportMemberVariable("CDialogDatabaseEntry", "string tag", int(offsetof(SDialogEntryScriptImage, tag)));
  VM::exportMemberVariable("CDialogDatabaseEntry", "string text", int(offsetof(SDialogEntryScriptImage, text)));
  VM::exportNativeFunction("CDialogDatabaseEntry", "float getDuration()", nativeGetDuration);
  VM::exportNativeFunction("CDialogDatabaseEntry", "float estimateDurationBasedOnText()", nativeEstimateDuration);
}

// Only tag, text and sound are copied; the copy has no script image until scriptReference
// registers one.
CDialogDatabaseEntry::CDialogDatabaseEntry(const CDialogDatabaseEntry& other)
    : tag(other.tag), text(other.text), sound(other.sound) {}

CDialogDatabaseEntry& CDialogDatabaseEntry::operator=(const CDialogDatabaseEntry& other) {
  if (this != &other) {
    // The old image's strings came from the old tag and text, so the image is released before they
    // change.
    releaseScriptImage();
    tag = other.tag;
    text = other.text;
    sound = other.sound;
  }
  return *this;
}

CDialogDatabaseEntry::~CDialogDatabaseEntry() { releaseScriptImage(); }

uint32_t CDialogDatabaseEntry::scriptReference() const {
  using VM = VelmorVirtualMachine;
  // A reference from an earlier run of the machine may name another object now.
  if (m_scriptReference && VM::objectFromReference(m_scriptReference) == &m_script) return m_scriptReference;
  // Otherwise any stale image is dropped, and a new one pointing back at this entry is registered.
  releaseScriptImage();
  m_script.entry = this;
  m_scriptReference = VM::registerObject(&m_script, kDialogEntryScriptBytes);
  // A failed registration returns 0 and keeps the image out of the live set, so
  // fromScriptReference won't accept it.
  if (m_scriptReference) {
    liveScriptImages().insert(&m_script);
    m_script.tag = VM::acquireString(tag);
    m_script.text = VM::acquireString(text);
  }
  return m_scriptReference;
}

const CDialogDatabaseEntry* CDialogDatabaseEntry::fromScriptReference(uint32_t reference) {
  // Other objects share the table: only a registered image may be read as one.
  void* host = VelmorVirtualMachine::objectFromReference(reference);
  if (!host || !liveScriptImages().count(host)) return nullptr;
  // The image holds the pointer to its entry, set in scriptReference.
  return static_cast<const SDialogEntryScriptImage*>(host)->entry;
}

void CDialogDatabaseEntry::releaseScriptImage() const {
  using VM = VelmorVirtualMachine;
  if (m_scriptReference) {
    // Unregisters only if the reference still names this image, so a reference now held by another
    // object is left alone.
    if (VM::objectFromReference(m_scriptReference) == &m_script) VM::unregisterObject(m_scriptReference);
    liveScriptImages().erase(&m_script);
    // The slots own what scripts last stored in them, whether or not the machine still runs.
    VM::releaseString(m_script.tag);
    VM::releaseString(m_script.text);
  }
  // The image and reference are cleared whether or not one was held, so the next scriptReference
  // starts fresh.
  m_script = SDialogEntryScriptImage();
  m_scriptReference = 0;
}

int dbEntryCmp(const void* a, const void* b) {
  // Case-insensitive, the same comparison find uses, so the sorted order suits its binary search.
  return __qel_stricmp(static_cast<const CDialogDatabaseEntry*>(a)->tag,
                       static_cast<const CDialogDatabaseEntry*>(b)->tag);
}

// ---- database ----------------------------------------------------------------

void CDialogDatabase::freeMemory() {
  delete[] entries;
  entries = nullptr;
  count = 0;
}

const CDialogDatabaseEntry* CDialogDatabase::find(const char* tag) const {
  // Needs entries sorted by dbEntryCmp. With count 0, high starts at -1 and null is returned at
  // once.
  int low = 0, high = count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    int c = __qel_stricmp(entries[mid].tag, tag);
    if (c == 0) return &entries[mid];
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return nullptr;
}

bool CDialogDatabase::load(const char* name, String& error) {
  freeMemory();
  int records = 0;
  // recursiveLoad returns 1 when the files were read, 0 when the top file is missing or its name
  // too long, and -1 on an error; pass 0 only counts records.
  int r = recursiveLoad(name, 0, records, error);
  // A missing file is not an error: the database is left empty.
  if (r == 0) return true;
  if (r < 0) return false;

  // At least one entry is allocated even when the files hold no records.
  entries = new (std::nothrow) CDialogDatabaseEntry[records > 0 ? records : 1];
  if (!entries) {
    error = "Out of memory";
    return false;
  }
  count = records;
  // The counter restarts so pass 1 can use it as the index of the next entry to fill.
  records = 0;
  r = recursiveLoad(name, 1, records, error);
  if (r != 1) {
    // The files changed between the two passes.
    freeMemory();
    // A file missing in this pass leaves an empty database and returns true; an error returns
    // false.
    return r == 0;
  }
  std::sort(entries, entries + count,
            [](const CDialogDatabaseEntry& a, const CDialogDatabaseEntry& b) { return dbEntryCmp(&a, &b) < 0; });
  // Sounds are cached after sorting, once each tag sits in its final entry.
  for (int i = 0; i < count; ++i) entries[i].sound.cache(entries[i].tag);
  return true;
}

int CDialogDatabase::recursiveLoad(const char* name, int pass, int& recordCount, String& error, int depth) {
  // Every open file holds a frame here, and a file may include itself.
  if (depth >= kDialogMaxIncludeDepth) {
    error.printf("Error parsing dialog database %s. Includes are nested more than %d deep", name,
                 kDialogMaxIncludeDepth);
    return -1;
  }
  char base[kDialogMaxPath + 1];
  int n = std::snprintf(base, sizeof base, "%s", name ? name : "");
  if (n < 0 || n > kDialogMaxPath) return 0;   // no file has so long a name
  // The given extension is dropped and '.txt' is added below, so 'intro.txt' is looked for as
  // world\<code>\intro.txt.
  removeExtensionInPlace(base);

  char path[kDialogMaxPath + 1];
  CInStream* in = nullptr;
  n = std::snprintf(path, sizeof path, "world\\%s\\%s.txt", getLanguageCode(getCurrentLanguage()), base);
  if (n >= 0 && n <= kDialogMaxPath) in = dialogFileOpenHook(path);
  // When the current language has no file, language 0's file is tried instead.
  if (!in) {
    n = std::snprintf(path, sizeof path, "world\\%s\\%s.txt", getLanguageCode(ELanguage(0)), base);
    if (n >= 0 && n <= kDialogMaxPath) in = dialogFileOpenHook(path);
  }
  // Finding neither file gives 0, which load treats as an empty database rather than an error.
  if (!in) return 0;
  int r = parse(*in, name, pass, recordCount, error, depth);
  delete in;
  return r;
}

int CDialogDatabase::parse(CInStream& in, const char* fileName, int pass, int& recordCount, String& error,
                           int depth) {
  char line[2048];
  int lineNumber = 0;
  std::string text;
  auto recordError = [&]() {
    error.printf("Error parsing dialog database %s record %d on line %d", fileName, recordCount, lineNumber);
    return -1;
  };
  for (;;) {
    int n = in.getLine(line, sizeof line);
    // getLine returns -1 at the end of the file, which ends this file successfully; any other
    // negative value is a read error.
    if (n == -1) return 1;
    if (n < 0) {
      error.printf("Error reading dialog database %s", fileName);
      return -1;
    }
    ++lineNumber;
    char* p = line;
    // A UTF-8 byte order mark is skipped on the first line only.
    if (lineNumber == 1 && uint8_t(p[0]) == 0xef && uint8_t(p[1]) == 0xbb && uint8_t(p[2]) == 0xbf) p += 3;
    removeCPlusPlusComments(p);
    trimSpace(p);
    if (!*p) continue;

    // The directive may appear anywhere in the line; the quoted name is loaded as another database
    // file in the same pass, one level deeper.
    if (const char* include = std::strstr(p, "#include")) {
      const char* open = include + 8;
      while (*open && isWhiteSpace(uint8_t(*open))) ++open;
      if (*open != '"') return recordError();
      const char* close = std::strchr(open + 1, '"');
      // A missing closing quote or a name longer than kDialogMaxIncludeName is a record error.
      if (!close || close - open - 1 > kDialogMaxIncludeName) return recordError();
      char included[kDialogMaxIncludeName + 1];
      std::memcpy(included, open + 1, size_t(close - open - 1));
      included[close - open - 1] = 0;
      int r = recursiveLoad(included, pass, recordCount, error, depth + 1);
      // A missing include (0) or an error (-1) ends this file with that code, which its caller
      // passes up in turn.
      if (r != 1) return r;
      continue;
    }

    // "%[^,],%n" with a field as wide as the line, so no tag is cut before
    // its length is checked.
    char tag[2048];
    int consumed = -1;
    // Without a comma, %n is never reached, consumed stays -1, and the line is a record error.
    if (std::sscanf(p, "%2047[^,],%n", tag, &consumed) != 1 || consumed < 0) return recordError();
    trimSpace(tag);
    // The line 'hello.wav, Hi there' gives tag 'hello' and text 'Hi there'.
    removeExtensionInPlace(tag);
    if (std::strlen(tag) > size_t(kDialogMaxTagLength)) return recordError();

    // The text and its continuations; parity is taken before escapes are
    // decoded, so "\\" at the end is a kept backslash and "\\\" continues.
    char* piece = p + consumed;
    trimSpace(piece);
    text.clear();
    for (;;) {
      int length = int(std::strlen(piece));
      // An odd run continues: one trailing backslash is dropped and the next line is read, while
      // two are kept and decoded as text.
      bool continues = trailingBackslashes(piece, length) % 2 == 1;
      if (continues) piece[length - 1] = 0;
      decodeEscapeSequences(piece);
      text += piece;
      if (!continues) break;
      int m = in.getLine(line, sizeof line);
      // End of file or a read error right after a continuation is an error.
      if (m <= 0) {
        error.printf(
            "Error parsing dialog database %s. Line %d ends in line-continuation escape character, but nothing "
            "follows",
            fileName, lineNumber);
        return -1;
      }
      ++lineNumber;
      piece = line;
      trimSpace(piece);
      if (piece[0] == '/' && piece[1] == '/') {
        error.printf(
            "Error parsing dialog database %s. Illegal comment on line %d, previous line uses line-continuation "
            "escape character",
            fileName, lineNumber);
        return -1;
      }
    }
    // Only pass 1 stores, and only into the count slots allocated; both passes count every record,
    // so pass 0's total sizes the array.
    if (pass == 1 && recordCount < count) {
      entries[recordCount].tag = tag;
      entries[recordCount].text = text.c_str();
    }
    ++recordCount;
  }
}
