#pragma once
// The disc builder's physics kinds, made from text under data/:
//
// A physics definition file (".phys2b"), one item a line, '#' a comment:
//   model <name>                       a model the file draws on (index 0, 1, ... in order)
//   gibs <model>:<part> ...            one gib set (index 0, 1, ... in order)
//   properties [key=value ...]         one property record (index 0, 1, ...); keys below
//   definition <name> [properties=<n>] [threshold=<hit points>] [gibs=<selector>]
//   component [kind=<n>] [toss=<definition>] [anchor=<0..3>] [hp=<f>] [properties=<n>]
//             [merge=<n>] [stages=<n>] [gibset=<n>] [neighbours=<a,b,...>]
//   part [kind=<n>] [component=<n>] [stage=<n>] [mass=<m>]
//   render <part> <model> <model part>
//   box|sphere|capsule|cylinder <part> <centre x y z> <size x y z> [ground=<n>] [material=<n>]
// Components, parts, render and collision parts belong to the definition
// above them. The last definition is the one a placed object is built from;
// a toss definition (what a knocked-off component becomes) must come before
// the definition that names it. A part's mass (the solver's unit, a thousand
// pounds) is spread as a solid box over its collision shapes; the
// definition's mass is the sum of its parts'.
// Property keys: first, chance, threshold (collision damage threshold),
// contact, gravity, flags, force, hurt, gameflags, second, third, and the
// names damagesound, breakeffect, sound3, sound4, sound5, sound6, sound7,
// effect8, chunksound, chunkeffect, gameeffect, secondname.
//
// A water file (".wdf"): "size <N>" (1 to 128), "frames <F>", "multiplier
// <feet per step>" and "wave <amplitude> <cycles across x> <cycles across z>
// <cycles over the frames>" lines: each frame is the sum of its travelling
// sine waves in signed steps, clamped; whole cycles make the table repeat
// seamlessly in space and in time.

#include <cstdint>
#include <string>
#include <vector>

bool buildPhysicsDefinitionFile(const std::string& text, std::vector<uint8_t>& out, std::string& error);
bool buildWaterTable(const std::string& text, std::vector<uint8_t>& out, std::string& error);
