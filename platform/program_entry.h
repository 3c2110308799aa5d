#pragma once
// Program entry, reset and power.

#include <atomic>

// The reset hook of the asynchronous read poll; empty in this build (the
// reset and power buttons are handled by the check every present runs).
void checkTheDamnResetButton();

// The reset and power check of every present.
void checkTheDamnResetButton2();

// Set when the program must end; long loaders and the front end stop on it.
extern std::atomic<bool> gQuitFlag;
