// The UI text database and the kit translator.
#include "cast/ui_localization.h"

#include <cstring>

#include "core/string_utils.h"
#include "framework/script_vm.h"
#include "platform/scaleform_gfx.h"

// The instance is made on the first call and kept for the rest of the run.
UILocalization* UILocalization::getInstance() {
  static UILocalization* instance = new UILocalization();
  return instance;
}

bool UILocalization::bLoadDB(const char* file) {
  // Once a load has succeeded, later calls return true without reading, whatever file they name.
  if (m_bLoaded) return true;
  String error;
  m_bLoaded = load(file, error);
  // The error text from a failed load is dropped; only the result is kept.
  return m_bLoaded;
}

void UILocalization::vUnloadDB() {
  if (!m_bLoaded) return;
  // A sound still playing is stopped before the database memory goes.
  if (m_soundInstance.isActive()) {
    m_soundInstance.stop(true, false);
    m_soundInstance.release();
  }
  freeMemory();
  m_bLoaded = false;
}

void UILocalization::vInitializeTranslator() {
  // Only one translator is made; later calls keep the first.
  if (m_pTranslator) return;
  m_pTranslator = new FlashTranslatorImpl(szDBFind);
  // Without a loader the translator is made but not handed to anything.
  if (m_pTranslator && loader) loader->SetTranslator(m_pTranslator);
}

void UILocalization::vReleaseTranslator() {
  if (m_pTranslator) m_pTranslator->Release();
  m_pTranslator = nullptr;
}

const CDialogDatabaseEntry* UILocalization::poFindUIDatabaseEntry(const char* tag) {
  return m_bLoaded && tag ? find(tag) : nullptr;
}

// The UI database is tried first, then the script machine's dialog entries. If neither has the
// tag, the tag itself is shown.
const char* UILocalization::lookUp(const char* tag) {
  if (const CDialogDatabaseEntry* entry = poFindUIDatabaseEntry(tag)) return entry->text;
  if (const CDialogDatabaseEntry* entry = VelmorVirtualMachine::findDialogEntryByTag(tag)) return entry->text;
  return tag;
}

String UILocalization::szGetLocalizedString(const char* tag) {
  String text;
  // A null tag gives an empty string.
  if (tag) text = lookUp(tag);
  return text;
}

// Each byte is read as Latin-1: below 0x80 it is copied, and higher it becomes two bytes, so 0xE9
// gives 0xC3 0xA9. The static buffer is shared, so each call overwrites the last result.
char* UILocalization::convertAsciiToUTF8(const char* text) {
  static char buffer[400];
  size_t out = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : ""); *p; ++p) {
    const size_t need = *p < 0x80 ? 1 : 2;
    // At most 399 bytes are written. A two-byte character that would not fit ends the copy instead
    // of being split.
    if (out + need > sizeof(buffer) - 1) break;   // the last whole character, then the terminator
    if (need == 1) {
      buffer[out++] = char(*p);
    } else {
      buffer[out++] = char(0xC0 + (*p >> 6));
      buffer[out++] = char(0x80 + (*p & 0x3F));
    }
  }
  buffer[out] = 0;
  return buffer;
}

const char* szDBFind(const char* tag) { return UILocalization::getInstance()->lookUp(tag); }

// ---- FlashTranslatorImpl ------------------------------------------------------------------------

FlashTranslatorImpl::FlashTranslatorImpl(DBFindFcn find) : m_szBuffer{}, m_pFind(nullptr) {
  vSetDBFindCallback(find);
}

void FlashTranslatorImpl::Translate(TranslateInfo* info) {
  if (!m_pFind || !info || !info->GetKey()) return;
  const GFxWChar* key = info->GetKey();
  int length = 0;
  while (key[length] && length < kMaxKeyCharacters) ++length;
  unicodeToAscii(m_szBuffer, int(sizeof(m_szBuffer)), key, length + 1);
  // Keys shorter than two characters are left untranslated.
  if (std::strlen(m_szBuffer) < 2) return;
  // A "$tag" key is looked up without its '$'. Any other key is returned as its converted ASCII
  // text.
  const char* translation = m_szBuffer[0] == '$' ? m_pFind(m_szBuffer + 1) : m_szBuffer;
  if (translation) info->SetResult(translation);
}

// ---- the screens' texts ---------------------------------------------------------------------

const char* const kScreenTextTags[] = {
    // Sent to the movies as "$tag".
    "Act_Header_01", "Character_Name_02", "Character_Name_03", "Character_Name_04", "Character_Name_05",
    "Character_Name_07", "Character_Name_08", "Character_Name_09", "Character_Name_13", "Episode_Locked_01",
    "Flurb_01", "Flurb_02", "Flurb_03", "Flurb_04", "Flurb_05", "Flurb_06", "Flurb_07", "Flurb_08", "Flurb_09",
    "Flurb_10", "Flurb_11", "Main_Choice_01", "Main_Choice_02", "Map_Back", "Map_Header_UI", "Map_Info_Panel",
    "Option_Header_01", "Profile_Header_01", "Profile_Screen_01", "Profile_Screen_02", "Profile_Screen_03",
    "Profile_Screen_04", "Rhythm_Header_00", "Rhythm_Header_12", "Rhythm_Header_13", "Rhythm_Header_14",
    "Rhythm_Header_15", "Rhythm_Header_16", "Rhythm_Header_17", "Rhythm_Header_18", "Rhythm_Header_19",
    "Rhythm_Header_20", "Skin_Header_00", "ui_aar_singleplayer_rating01", "ui_aar_singleplayer_rating02",
    "ui_aar_singleplayer_rating03", "ui_aar_singleplayer_rating04", "ui_dialogresponse_010", "ui_helptext_1",
    "ui_helptext_2", "ui_helptext_3", "ui_helptext_4", "ui_helptext_5", "ui_helptext_6", "ui_helptext_7",
    "ui_helptext_8", "ui_helptext_9", "ui_helptext_10", "ui_helptext_11", "ui_helptext_12", "ui_helptext_13",
    "ui_mainmenu_header", "ui_mainmenu_list_3", "ui_mainmenu_list_5", "ui_mainmenuoptions_header",
    "ui_mainmenuoptions_list_3", "ui_option_off", "ui_option_on", "ui_options_list_5", "ui_pause_list_3",
    "ui_pausemenu_selection_03", "ui_splashscreen_button",
    // Given to dialog boxes and looked up by the screens themselves.
    "ui_pause_title", "ui_pause_list_1", "Rhythm_Header_22", "ui_dialogresponse_011", "ui_dialog_001",
    "ui_dialogresponse_001", "ui_dialogresponse_002", "Rhythm_Header_01", "Rhythm_Header_03", "Rhythm_Header_04",
    "Rhythm_Header_05", "Rhythm_Header_06", "Skin_Header_01", "Skin_Header_02", "Skin_Choice_01", "Skin_Choice_02",
    "ui_multiplayer_1", "ui_multiplayer_2", "ui_aar_multiplayer_complete", "ui_aar_multiplayer_completeTied",
};
const int kScreenTextTagCount = int(sizeof kScreenTextTags / sizeof kScreenTextTags[0]);
