// The kit's shared states: log, translator result, font library and map,
// renderer and render configuration.
#include <cstring>

#include "host/flashkit/gfx_player.h"

// Every message is dropped: neither the format nor the arguments are read.
void GFxLog::LogMessageVarg(LogMessageType type, const char* format, va_list args) {}

// A null result is stored as an empty string, and the info counts as translated either way.
void GFxTranslator::TranslateInfo::SetResult(const char* utf8) {
  m_sResult = utf8 ? utf8 : "";
  m_bTranslated = true;
}

// A null def changes nothing; otherwise m_aSources and m_aPinned grow together, so index i of each
// describes the same def, before its fonts are loaded into m_aFonts.
void GFxFontLib::AddFontsFrom(GFxMovieDef* def, bool pin) {
  if (!def) return;
  m_aSources.push_back(gfxRef(def));
  m_aPinned.push_back(pin);
  gfxLoadAtlasFonts(def, m_aFonts);
}

GFxFontLib::~GFxFontLib() { gfxFreeAtlasFonts(m_aFonts); }

// The first mapping of a name wins: a null argument or an already mapped name returns false and
// leaves the entries unchanged.
bool GFxFontMap::MapFont(const char* fontName, const char* newFontName, unsigned flags, float scaleFactor) {
  if (!fontName || !newFontName || GetFontMapping(fontName)) return false;
  m_aEntries.push_back(Entry{GKitString(fontName), GKitString(newFontName), flags, scaleFactor});
  return true;
}

const GFxFontMap::Entry* GFxFontMap::GetFontMapping(const char* fontName) const {
  for (const Entry& e : m_aEntries)
    if (e.from == fontName) return &e;
  return nullptr;
}

GRendererWii* GRendererWii::CreateRenderer() { return new GRendererWii(); }

// Created on first use and kept in m_pSync; every call adds one more reference, which the caller
// then holds.
GRenderSync* GRendererWii::GetRenderSync() {
  if (!m_pSync) m_pSync = new GRenderSync();
  if (m_pSync) m_pSync->AddRef();
  return m_pSync;
}

// The mode is stored even when null, and the result only reports whether it was null; the sync is
// replaced only when a different one is passed.
bool GRendererWii::SetVideoMode(const GXRenderModeObj* mode, GRenderSync* sync) {
  m_pVideoMode = mode;
  if (sync != m_pSync.GetPtr()) m_pSync = gfxRef(sync);
  return mode != nullptr;
}

// The display count restarts at zero for each frame, while the begun and ended counters keep
// accumulating.
void GRendererWii::BeginFrame() {
  ++m_nFramesBegun;
  m_bInFrame = true;
  m_nDisplaysInFrame = 0;
}

void GRendererWii::EndFrame() {
  ++m_nFramesEnded;
  m_bInFrame = false;
}

GFxRenderConfig::GFxRenderConfig(GRenderer* renderer, unsigned flags)
    : GFxState(State_RenderConfig), m_pRenderer(gfxRef(renderer)), m_nFlags(flags) {}
