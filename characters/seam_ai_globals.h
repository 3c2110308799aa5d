#pragma once
// not yet built: the AI's script globals (its enums and global natives).

struct AIGlobals {
  static void initClass() {}
};
