#pragma once
// The sample disc's media from text: effects with their particle systems,
// streamed cinematics, and the bone simulations' setup texts (cloth ".jug",
// soft body ".sbs"). Each returns false with a one-line reason naming the
// offending line; data/README.md describes the text of each.

#include <cstdint>
#include <string>
#include <vector>

// An effect (".pyb"): header values, frames, named variables and modules.
bool buildEffectFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error);
// A streamed cinematic (".cinemat"): elements and their keyed samples,
// every frame between two keys interpolated.
bool buildCinematFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error);
// A cloth setup text (".jug", version 16): its simulated bones.
bool buildClothSetupFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error);
// A soft-body setup text (".sbs", version 13): its bones and welded pairs.
bool buildSoftBodySetupFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error);
