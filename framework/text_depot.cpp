/*
 * Defines the global tag translator and its tag record: translate searches the databases in list
 * order and skips null entries, and importTextForTag fills a tag's text through it.
 */
#include "framework/text_depot.h"

#include "framework/dialog_database.h"

CTextDepot theTextDepot;

void CTextDepot::kill() {
  for (int i = 0; i < textDatabases.n(); ++i) delete textDatabases[i].database;
  textDatabases.n(0);
}

FastString CTextDepot::translate(const char* tag) {
  for (int i = 0; i < textDatabases.n(); ++i) {
    const CDialogDatabase* db = textDatabases[i].database;
    if (!db) continue;
    if (const CDialogDatabaseEntry* e = db->find(tag)) return e->text;
  }
  // A null tag prints as an empty name.
  return FastString("[[Unknown tag '%s']]", tag ? tag : "");
}

void CTextDepotTag::importTextForTag(FastString newTag) {
  text.empty();
  tag = newTag;
  if (!tag.isEmpty()) text = theTextDepot.translate(tag);
}
