#include "framework/game_base.h"

CGameBase* gGameBase = nullptr;

CGameBase::CGameBase() { gGameBase = this; }

CGameBase::~CGameBase() {
  if (gGameBase == this) gGameBase = nullptr;
}

void CGameBase::reportScriptException(const String& message) {
  if (m_bScriptExceptionReported) return;
  m_scriptExceptionMessage = message;
  m_bScriptExceptionReported = true;
}

CDialogDatabaseEntry* CGameBase::poFindUIDatabaseEntry(const char* tag) {
  return nullptr;   // not yet built: the game object's UI text database
}

CActor* CGameBase::findActorByName(const char* name) {
  return nullptr;   // not yet built: the game's actor list and its name index
}

float gameBaseFrameTime() { return gGameBase ? gGameBase->m_fFrameTime : 0.0f; }
