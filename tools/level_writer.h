#pragma once
// Writer of level files ("world\<level>.lvl") and their section files
// ("<section>.sec"): the engine's tagged text, one item per line, in the
// order the level loader reads best: version, set-filename, the class
// versions, the actor list, the actors' property blocks, heroes, groups,
// sections and cinematics. Every list is optional; an empty one is left out.

#include <string>
#include <utility>
#include <vector>

struct SLevelActorDesc {
  std::string name;                                          // at most 32 characters in a valid file
  std::string className;                                     // a registered actor class
  std::vector<std::pair<std::string, std::string>> properties;   // key, value text (the actor block);
                                                             // keys "<tag>" and "</tag>" open and close a block
};

struct SLevelGroupDesc {
  std::string name;
  std::vector<std::string> members;   // actor names, one per line of the value
};

struct SLevelCinematDesc {
  std::string name;
  std::vector<std::pair<std::string, std::string>> properties;   // its "properties" block in "cinemats"
};

struct SLevelDesc {
  int version = 19;
  std::string setFilename;                                   // empty: no set-filename item
  std::vector<std::pair<std::string, int>> actorVersions;    // class, version
  std::vector<SLevelActorDesc> actors;
  std::vector<std::pair<std::string, std::string>> heroes;   // tag ("hero_0"), actor name
  std::vector<SLevelGroupDesc> groups;
  std::vector<std::pair<std::string, std::string>> sections; // any tag, section name (without ".sec")
  std::vector<SLevelCinematDesc> cinemats;
  bool writeVersion = true;                                  // false: a section file (no version item)
};

// The file's text. Values that span several lines are written as "<" blocks.
std::string writeLevelText(const SLevelDesc& level);
