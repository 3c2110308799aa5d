#pragma once
// Song files: the XML that a rhythm level's song block reads from "data\songs\".
// Elements are written in the order given, with any names and texts, so that
// tests can also make songs with missing, repeated, misnamed or empty elements.

#include <string>
#include <utility>
#include <vector>

struct SSongXml {
  using Elements = std::vector<std::pair<std::string, std::string>>;  // name, text ("" writes an empty element)
  std::string rootName = "Root";
  bool songInfo = true;  // write the SongInfo element
  Elements info;         // children of SongInfo
  bool measuresElement = true;
  std::vector<Elements> measures;  // one Measure element each
};

// A song header with the two required values.
SSongXml songWithHeader(float baseAnimSpeed, int numberMeasures);
// The XML text; element texts are escaped.
std::string writeSongXml(const SSongXml& song);
