#pragma once
// The text depot: the engine's global tag translator, used by text-tag
// properties of entities (CTextDepotTag, read and written by the property
// converters). Its list of text databases is filled by nothing in the
// program, so every tag translates to the unknown-tag text.

#include "core/ql_string.h"
#include "core/qlarray.h"

class CDialogDatabase;

struct STextDatabase {
  CDialogDatabase* database;
  char unused[512];   // read by no operation
};

class CTextDepot {
public:
  bool init() { return true; }
  void kill();                                   // deletes every database and empties the list
  // The text of the first database holding the tag (shared, not copied),
  // else "[[Unknown tag '%s']]" filled with the tag.
  FastString translate(const char* tag);

  Array<STextDatabase> textDatabases{0, 0x7fffffff};
};

extern CTextDepot theTextDepot;

class CTextDepotTag {
public:
  FastString getTag() const { return tag; }
  // Empties the text, takes the tag, and for a non-empty tag sets the text to
  // its translation.
  void importTextForTag(FastString newTag);

  FastString tag;
  DynamicString text;
};
