#pragma once
// The font library movie that supplies the game fonts to every movie loaded
// after it, and the font map from the movies' font names to them.

#include "host/flashkit/gfx_kit.h"

inline constexpr const char* c_szEnglishFonts = "flash\\fonts_en.swf";
inline constexpr const char* c_szGameFont1 = "Futurist";
inline constexpr const char* c_szGameFont2 = "FuturistExtrabold";
inline constexpr const char* c_szGameFont3 = "Futurist";
// The movies' font names the font map gives those fonts: "$" names that are
// fonts, not texts.
inline constexpr const char* c_aszMappedFontNames[] = {"$GameFont1", "$GameFont2", "$GameFont3"};

class FlashFonts {
public:
  static FlashFonts* getInstance();   // created on first use
  void vLoadFonts();                  // once; a missing font movie leaves the movies their own fonts
  void vUnloadFonts();

  GFxMovieDef* m_pFontMovie = nullptr;   // counted references, or null
  GFxFontLib* m_pFontLib = nullptr;
  GFxFontMap* m_pFontMap = nullptr;
};
