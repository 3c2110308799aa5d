#pragma once
// What each of the second level's sections gives the road. The story run
// (road.cpp storyPadScript) plays the yard after the first level: once the
// yard is loaded, its program's "void main()" has placed the camera and the
// pointer rests on open ground, the run plays the physics section's steps,
// then the media section's, then goes on with the level's own steps (the
// way out to the map). Each part's steps are pad-script lines (host/pad/
// pad_script.h): they start with an anchor of their own, leave no screen
// open and the Remote's buttons up, and may take captures ("capture=<name>",
// names starting "e1a2_<section>_") into the run's capture folder.
//
// After the run each part checks what it expects on the run's trace (the
// trace file's text, one line a frame's event) and on its captures: by the
// trace's line that a thing ran, and where the trace has no such line, by a
// region of a capture compared with the same region of the capture before
// it (it must change: road::regionDiffers, road.h).
//
// The yard's camera stands still at (30, 14, 6) looking at (30, 0, 24), held
// there on its path whatever the sections place in its view: the
// picture (640 x 448) shows the yard from about 15 feet out to the far wall,
// about 6 feet either side of the middle near the bottom and 12 at the wall.
// A point on the ground at (x, 0, z) shows near the pointer position
// (2.64 (x - 30) / c, 2.76 (11.05 - 0.614 (z - 6)) / c), c = 8.6 + 0.789 (z - 6).
// The level's own actors stand at the sides (the cart's track, Pim and the
// mascot on the left; the drum, the prizes, the Gate and the box test's
// drums on the right); the hero starts at (30, 0, 18).

#include <string>

namespace road {

// The physics section's steps (tests/e2e/road_e1a2_physics.cpp).
std::string e1a2PhysicsSteps();
// The media section's steps (tests/e2e/road_e1a2_media.cpp).
std::string e1a2MediaSteps();

// Gtest expectations on a story run's trace and its capture folder.
void expectE1A2Physics(const std::string& trace, const std::string& captureDir);
void expectE1A2Media(const std::string& trace, const std::string& captureDir);

}  // namespace road
