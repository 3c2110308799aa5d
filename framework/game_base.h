#pragma once
// CGameBase: the engine half of the one game object. Only what the script
// machine reaches is declared so far.

#include "core/ql_string.h"

class CDialogDatabaseEntry;

class CGameBase {
public:
  CGameBase();                 // stores itself in gGameBase
  virtual ~CGameBase();        // clears gGameBase

  // Keeps the first script exception message and sets the flag; later
  // reports are ignored while the flag is set.
  void reportScriptException(const String& message);
  virtual CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag);   // not yet built: UI text database

  float m_fFrameTime = 1.0f / 30.0f;      // seconds; every per-frame step uses it
  FastString m_scriptExceptionMessage;    // the first reported script exception
  bool m_bScriptExceptionReported = false;
};

extern CGameBase* gGameBase;

float gameBaseFrameTime();   // gGameBase's frame time, 0.0 without a game object
