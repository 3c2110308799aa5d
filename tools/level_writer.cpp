/*
 * Turns a level description into the engine's tagged text. Small helpers write tab-indented "key =
 * value" properties and "<tag>"/"</tag>" block lines. writeLevelText walks the description in a
 * fixed order and writes each non-empty list as a block. The indentation depth is passed to each
 * helper.
 */
#include "tools/level_writer.h"

namespace {

// A one-line value is written inline. A value with newlines becomes a "<" ... ">" block, each line
// one level deeper. Example: depth 1, key "g", value "a\nb" gives "\tg = <", "\t\ta", "\t\tb",
// "\t>".
void property(std::string& out, int depth, const std::string& key, const std::string& value) {
  out.append(size_t(depth), '\t');
  out += key + " = ";
  if (value.find('\n') == std::string::npos) {
    out += value + "\n";
    return;
  }
  out += "<\n";
  size_t start = 0;
  // The loop also runs when start equals the size, so a value ending in a newline still yields a
  // final empty line.
  while (start <= value.size()) {
    const size_t end = value.find('\n', start);
    const std::string line = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out.append(size_t(depth + 1), '\t');
    // An empty line is written as "" so the block keeps a line for it.
    out += line.empty() ? "\"\"" : line;
    out += "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  out.append(size_t(depth), '\t');
  out += ">\n";
}

void blockStart(std::string& out, int depth, const std::string& tag) {
  out.append(size_t(depth), '\t');
  out += "<" + tag + ">\n";
}
void blockEnd(std::string& out, int depth, const std::string& tag) {
  out.append(size_t(depth), '\t');
  out += "</" + tag + ">\n";
}

}  // namespace

std::string writeLevelText(const SLevelDesc& level) {
  std::string out;
  // A section file clears writeVersion and so begins at set-filename.
  if (level.writeVersion) property(out, 0, "version", std::to_string(level.version));
  if (!level.setFilename.empty()) property(out, 0, "set-filename", level.setFilename);
  if (!level.actorVersions.empty()) {
    blockStart(out, 0, "actor-version-list");
    for (const auto& [className, version] : level.actorVersions) property(out, 1, className, std::to_string(version));
    blockEnd(out, 0, "actor-version-list");
  }
  if (!level.actors.empty()) {
    blockStart(out, 0, "actor-list");
    // Every actor is listed here, but only actors with properties get a block under "actors"
    // below.
    for (const SLevelActorDesc& actor : level.actors) property(out, 1, actor.name, actor.className);
    blockEnd(out, 0, "actor-list");
    blockStart(out, 0, "actors");
    for (const SLevelActorDesc& actor : level.actors) {
      if (actor.properties.empty()) continue;
      blockStart(out, 1, actor.name);
      // Actor properties start at depth 2 inside the actor's own block; nested tags raise and
      // lower it.
      int depth = 2;
      for (const auto& [key, value] : actor.properties) {
        // "<tag>" and "</tag>" open and close a block inside the actor's.
        if (key.size() > 2 && key.front() == '<' && key.back() == '>') {
          const bool closing = key[1] == '/';
          // A closing tag steps back before it is written, so it lines up with its opening tag.
          // Depth never drops below 2, so an unmatched closing tag stays at the actor's level.
          if (closing && depth > 2) --depth;
          out.append(size_t(depth), '\t');
          out += key + "\n";
          if (!closing) ++depth;
          continue;
        }
        property(out, depth, key, value);
      }
      blockEnd(out, 1, actor.name);
    }
    blockEnd(out, 0, "actors");
  }
  if (!level.heroes.empty()) {
    blockStart(out, 0, "list-of-heros");
    for (const auto& [tag, actor] : level.heroes) property(out, 1, tag, actor);
    blockEnd(out, 0, "list-of-heros");
  }
  if (!level.groups.empty()) {
    blockStart(out, 0, "actor-groups");
    for (const SLevelGroupDesc& group : level.groups) {
      std::string members;
      // Members are joined with newlines. Two or more members become a multi-line block, a single
      // member stays inline, and no members gives an empty value.
      for (const std::string& member : group.members) members += (members.empty() ? "" : "\n") + member;
      property(out, 1, group.name, members);
    }
    blockEnd(out, 0, "actor-groups");
  }
  if (!level.sections.empty()) {
    blockStart(out, 0, "section-list");
    for (const auto& [tag, section] : level.sections) property(out, 1, tag, section);
    blockEnd(out, 0, "section-list");
  }
  if (!level.cinemats.empty()) {
    blockStart(out, 0, "cinemat-list");
    // Each cinematic is listed under the same key "cinemat". Its block below is tagged with its
    // name and holds a "properties" block only when it has properties.
    for (const SLevelCinematDesc& cinemat : level.cinemats) property(out, 1, "cinemat", cinemat.name);
    blockEnd(out, 0, "cinemat-list");
    blockStart(out, 0, "cinemats");
    for (const SLevelCinematDesc& cinemat : level.cinemats) {
      blockStart(out, 1, cinemat.name);
      if (!cinemat.properties.empty()) {
        blockStart(out, 2, "properties");
        for (const auto& [key, value] : cinemat.properties) property(out, 3, key, value);
        blockEnd(out, 2, "properties");
      }
      blockEnd(out, 1, cinemat.name);
    }
    blockEnd(out, 0, "cinemats");
  }
  return out;
}
