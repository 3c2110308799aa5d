/*
 * Loads the English font movie once through the shared loader, adds its fonts to a new font
 * library and maps the three movie font names onto game fonts. Unloading releases the library, the
 * map and the movie, then nulls all three so a later vLoadFonts can run again.
 */
#include "ui/flash_fonts.h"

#include "core/ql_string.h"
#include "core/str_list.h"
#include "platform/scaleform_gfx.h"

FlashFonts* FlashFonts::getInstance() {
  static FlashFonts* instance = new FlashFonts();
  return instance;
}

void FlashFonts::vLoadFonts() {
  // Returns early when the fonts are already loaded or no loader exists; a failed load leaves
  // every pointer null.
  if (m_pFontMovie || !loader) return;
  String error;
  CStrList warnings;
  m_pFontMovie = CScaleformGFx::load(c_szEnglishFonts, kScaleformLoadFonts, error, warnings);
  if (!m_pFontMovie) return;
  m_pFontLib = new GFxFontLib();
  if (m_pFontLib) {
    loader->SetFontLib(m_pFontLib);
    m_pFontLib->AddFontsFrom(m_pFontMovie, true);
  }
  m_pFontMap = new GFxFontMap();
  if (m_pFontMap) {
    loader->SetFontMap(m_pFontMap);
    m_pFontMap->MapFont(c_aszMappedFontNames[0], c_szGameFont1, GFxFontMap::MFF_Original, 1.0f);
    m_pFontMap->MapFont(c_aszMappedFontNames[1], c_szGameFont2, GFxFontMap::MFF_Original, 1.0f);
    m_pFontMap->MapFont(c_aszMappedFontNames[2], c_szGameFont3, GFxFontMap::MFF_Normal, 1.0f);
  }
}

void FlashFonts::vUnloadFonts() {
  if (!m_pFontMovie) return;
  if (m_pFontLib) m_pFontLib->Release();
  if (m_pFontMap) m_pFontMap->Release();
  m_pFontMovie->Release();
  m_pFontLib = nullptr;
  m_pFontMap = nullptr;
  m_pFontMovie = nullptr;
}
