// The UI text database and the kit translator.
#include "ui/ui_localization.h"

#include <cstring>

#include "core/string_utils.h"
#include "framework/script_vm.h"
#include "ui/scaleform_gfx.h"

UILocalization* UILocalization::getInstance() {
  // Created on the first call and never deleted.
  static UILocalization* instance = new UILocalization();
  return instance;
}

bool UILocalization::bLoadDB(const char* file) {
  // Once loaded, later calls return true without reading any file; the load error text is dropped.
  if (m_bLoaded) return true;
  String error;
  m_bLoaded = load(file, error);
  return m_bLoaded;
}

void UILocalization::vUnloadDB() {
  if (!m_bLoaded) return;
  // A playing sound is stopped and released before the database memory is freed.
  if (m_soundInstance.isActive()) {
    m_soundInstance.stop(true, false);
    m_soundInstance.release();
  }
  freeMemory();
  m_bLoaded = false;
}

void UILocalization::vInitializeTranslator() {
  // Created once, and handed to the loader when there is one.
  if (m_pTranslator) return;
  m_pTranslator = new FlashTranslatorImpl(szDBFind);
  if (m_pTranslator && loader) loader->SetTranslator(m_pTranslator);
}

void UILocalization::vReleaseTranslator() {
  if (m_pTranslator) m_pTranslator->Release();
  m_pTranslator = nullptr;
}

const CDialogDatabaseEntry* UILocalization::poFindUIDatabaseEntry(const char* tag) {
  return m_bLoaded && tag ? find(tag) : nullptr;
}

// The UI database is searched first, then the script machine's dialog entries; a tag found in
// neither is returned as is, so the key itself is shown.
const char* UILocalization::lookUp(const char* tag) {
  if (const CDialogDatabaseEntry* entry = poFindUIDatabaseEntry(tag)) return entry->text;
  if (const CDialogDatabaseEntry* entry = VelmorVirtualMachine::findDialogEntryByTag(tag)) return entry->text;
  return tag;
}

String UILocalization::szGetLocalizedString(const char* tag) {
  String text;
  if (tag) text = lookUp(tag);
  return text;
}

char* UILocalization::convertAsciiToUTF8(const char* text) {
  // One shared buffer: each call overwrites the previous result. Bytes from 0x80 up become two
  // UTF-8 bytes, for example 0xE9 gives 0xC3 0xA9. Conversion stops before any character that
  // would not fit along with the terminator.
  static char buffer[400];
  size_t out = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : ""); *p; ++p) {
    const size_t need = *p < 0x80 ? 1 : 2;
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
  // Keys are cut at kMaxKeyCharacters.
  int length = 0;
  while (key[length] && length < kMaxKeyCharacters) ++length;
  unicodeToAscii(m_szBuffer, int(sizeof(m_szBuffer)), key, length + 1);
  // Keys shorter than two characters are left untranslated.
  if (std::strlen(m_szBuffer) < 2) return;
  // "$Profile_Header_01" is looked up as "Profile_Header_01"; a key without '$' becomes its own
  // result.
  const char* translation = m_szBuffer[0] == '$' ? m_pFind(m_szBuffer + 1) : m_szBuffer;
  if (translation) info->SetResult(translation);
}
