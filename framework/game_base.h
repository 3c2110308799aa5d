#pragma once
// CGameBase: the engine half of the one game object (the game's CGame derives
// from it).
//
// not yet built: the rest of the game base (frame timing, actor lists, level
// loading, start-up and shut-down); what exists is the file-system set-up and
// what the script machine reaches.

#include "core/ql_string.h"

class CDialogDatabaseEntry;
class CActor;

class CGameBase {
public:
  CGameBase();                 // stores itself in gGameBase
  virtual ~CGameBase();        // clears gGameBase

  // True when the loose disc file "staging.yes" exists: the development
  // staging area then replaces the archives.
  virtual bool checkUseStagingArea();

  // Sets up the file lookup chain (see file_system_setup.h). Called once
  // during start-up, before any asset is read.
  void initFileSystem();

  // Keeps the first script exception message and sets the flag; later
  // reports are ignored while the flag is set.
  void reportScriptException(const String& message);
  virtual CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag);   // not yet built: UI text database
  // The actor of that name (case-insensitive), or null.
  virtual CActor* findActorByName(const char* name);   // not yet built: the actor lists

  float m_fFrameTime = 1.0f / 30.0f;      // seconds; every per-frame step uses it
  FastString m_scriptExceptionMessage;    // the first reported script exception
  bool m_bScriptExceptionReported = false;

  // Registers every package chunk handler, in the engine's fixed order (see
  // package_handlers.h). Called once at start-up, before the first package.
  void registerPackageLoadHandlers();
  // Unless the staging area is in use: the packages "common.pkg",
  // "<lang>_common.pkg", "<lang>_<levelName>.pkg" and "<levelName>.pkg", each
  // skipped when missing; stops after a load that ends with the quit flag or
  // a fatal report raised.
  virtual void loadLevelPackages();

  char levelName[64] = "";  // the level file's base name (no folder, no extension)
};

extern CGameBase* gGameBase;

float gameBaseFrameTime();   // gGameBase's frame time, 0.0 without a game object
