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
};
