#pragma once
// The sample-disc checker: mounts a disc folder as the game does (the file
// lookup chain of the game base, the default archives or the staging area)
// and loads every file on it with the engine's own loader.

#include <cstdio>
#include <string>

// Prints one line per file ("ok    <name>  <what loaded>" or
// "FAILED <name>  <the loader's error>") and a last line "N files, N failed".
// Returns the number of failures (the disc itself not mounting counts as one).
int checkDisc(const std::string& directory, FILE* out);

// Prints the name of every entity class the game registers with a create
// function (one a line, in registration order): the classes a level can place.
// Returns 0, or 1 after a "FAILED" line when registering fails.
int listCreatableClasses(FILE* out);
