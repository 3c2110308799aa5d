#pragma once
// The sample-disc builder: reads a disc manifest (data/disc.manifest) and
// writes the two variants of the disc folder with the engine's own writers.
//
// Retail (`outDir`): the default archives "WII<NAME>.POD" with their members,
// loose files (packages, videos, root files) in place.
// Staging (`outDir` + "-staging"): every file but the archives' own loose
// under "editData\staging\WII\", the "root" files at the top as well, and
// "staging.yes".
// Unattended (`outDir` + "-e2e"): the retail variant with the "e2e" files
// (automation) at its top.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct SDiscManifestLine {
  int line = 0;
  std::string name;       // disc name, '\'-separated
  std::string container;  // archive name (e.g. "WIISET"), "loose", "root" or "staging"
  int compression = 0;    // an archive member's ECompressionType ("WIISET:1" in the manifest)
  std::string builder;
  std::vector<std::string> arguments;
};

// False with "<manifest>:<line>: <what>" in error on a malformed line.
bool readDiscManifest(const std::string& path, std::vector<SDiscManifestLine>& lines, std::string& error);

// The skeleton file's graph class table (name hash, file version per class,
// in the reader's registry order): the engine's registry, handed in by the
// front end, since the writers do not link the engine.
void setDiscSkeletonClasses(const std::vector<std::pair<int32_t, int32_t>>& classes);
// The same table's class names, in the same order: a skeleton's animation
// graphs name the classes of their records.
void setDiscSkeletonClassNames(const std::vector<std::string>& names);

// The clearances of a world's navigation mesh: the navigation code's own
// computation, handed in by the front end for the same reason. Without it
// every edge keeps the most a mesh stores.
struct SNavMeshDesc;
void setDiscNavClearances(std::function<bool(SNavMeshDesc&, std::string&)> compute);

// Builds the three variants. `progress` gets one line per step (may be empty).
bool buildDisc(const std::string& manifestPath, const std::string& outDir, std::string& error,
               const std::function<void(const std::string&)>& progress = {});

// A rigid model from the disc's model text (data/README.md): false with the
// offending line in `error`.
bool buildModelFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error);
// A song file (XML) from the disc's song text (data/songs/*.song).
bool buildSongFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error);
