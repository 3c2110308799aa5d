#pragma once
// The modal system dialog drawn with the console's system font: a message and
// up to three options, chosen with the controller.

// Shows `message` with the options (null for fewer than three) for the
// controller `port`, starting at option `initialSelection`; returns the index
// of the chosen option (0 for the first).
int wiiRunDialog(const char* message, const char* option1, const char* option2, const char* option3, int port,
                 int initialSelection);
