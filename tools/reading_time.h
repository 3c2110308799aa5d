#pragma once
// How long a person takes to read a text on screen: 15 characters a second,
// never under a second and a half (a short word still needs the eye to find
// it). Both the disc's builders (a reel's cards) and its checker (a spoken
// line's sound) hold texts to it.

#include <algorithm>
#include <string>

inline double readingSeconds(const std::string& text) {
  size_t characters = 0;
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;   // UTF-8: count the lead bytes
  return std::max(1.5, double(characters) / 15.0);
}
