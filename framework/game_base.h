#pragma once
// The engine's game base (the game's CGame derives from it).
//
// not yet built: the rest of the game base (the game object, frame times,
// hooks, actors, start-up and shut-down); only the file-system set-up exists.

class CGameBase {
public:
  virtual ~CGameBase() {}

  // True when the loose disc file "staging.yes" exists: the development
  // staging area then replaces the archives.
  virtual bool checkUseStagingArea();

  // Sets up the file lookup chain (see file_system_setup.h). Called once
  // during start-up, before any asset is read.
  void initFileSystem();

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
