#pragma once
// UI text: the UI text database ("ui.txt") and the kit translator that
// replaces "$tag" texts in movie text fields with localised text.
//
// A lookup goes to the UI database (when loaded), then to the script
// machine's dialog entries, and last gives the tag itself.

#include "framework/dialog_database.h"
#include "core/ql_string.h"
#include "host/flashkit/gfx_kit.h"
#include "platform/sound_handle.h"

inline constexpr const char* c_szFlashTextDB2 = "ui.txt";

// The kit translator: keys of two characters or more; "$tag" becomes the
// tag's text, other keys pass through their 8-bit form.
class FlashTranslatorImpl : public GFxTranslator {
public:
  using DBFindFcn = const char* (*)(const char* tag);
  explicit FlashTranslatorImpl(DBFindFcn find);
  unsigned GetCaps() const override { return Cap_StripTrailingNewLines; }
  void Translate(TranslateInfo* info) override;
  virtual void vSetDBFindCallback(DBFindFcn find) { m_pFind = find; }

  static constexpr int kMaxKeyCharacters = 512;
  char m_szBuffer[16896];   // the key as 8-bit text (at most 512 characters used)
  DBFindFcn m_pFind;
};

class UILocalization : public CDialogDatabase {
public:
  static UILocalization* getInstance();   // created on first use, never destroyed

  bool bLoadDB(const char* file);         // true at once when loaded
  void vUnloadDB();
  void vInitializeTranslator();           // installs the translator on the kit loader (once)
  void vReleaseTranslator();
  const CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag);   // null when not loaded
  String szGetLocalizedString(const char* tag);   // empty for null
  // Latin-1 to UTF-8 in a buffer shared by all calls (400 bytes): a text
  // whose UTF-8 form is longer stops at the last whole character.
  static char* convertAsciiToUTF8(const char* text);

  FlashTranslatorImpl* m_pTranslator = nullptr;   // counted reference
  HSoundInstance m_soundInstance;
  bool m_bLoaded = false;

private:
  UILocalization() {}
  friend const char* szDBFind(const char* tag);
  const char* lookUp(const char* tag);   // the text, or the tag itself
};

// The translator's lookup: the localised text of the tag (the tag when unknown).
const char* szDBFind(const char* tag);

// The text tags (without their "$") that the program's screens and dialog
// boxes put on the screen by name: a disc whose databases lack one shows the
// raw tag, which the disc checker reports. Tags built at run time from a
// number (episodes, acts, plays) are not listed.
extern const char* const kScreenTextTags[];
extern const int kScreenTextTagCount;
