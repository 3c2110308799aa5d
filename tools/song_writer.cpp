/*
 * Assembles song XML text line by line from ordered element lists, with fixed indentation. The
 * root, the SongInfo block and the Measures block are written in that order. The two flags can
 * leave out either block entirely, and the names and texts are written exactly as given.
 */
#include "tools/song_writer.h"

#include <cstdio>

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Only &, < and > are replaced. Quotes pass through unchanged, since texts appear only as
    // element content.
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

void writeElements(std::string& out, const SSongXml::Elements& elements, const char* indent) {
  for (const auto& [name, text] : elements) {
    out += indent;
    // An empty text writes a self-closing element and not an open and close pair.
    if (text.empty()) out += "<" + name + "/>\n";
    else out += "<" + name + ">" + escaped(text) + "</" + name + ">\n";
  }
}

}  // namespace

SSongXml songWithHeader(float baseAnimSpeed, int numberMeasures) {
  char speed[32];
  // %f gives six decimals, so 1.5 becomes "1.500000".
  std::snprintf(speed, sizeof speed, "%f", double(baseAnimSpeed));
  SSongXml song;
  // This replaces the whole info list with exactly these two elements, in this order.
  song.info = {{"BaseAnimSpeed", speed}, {"NumberMeasures", std::to_string(numberMeasures)}};
  return song;
}

std::string writeSongXml(const SSongXml& song) {
  std::string out = "<?xml version=\"1.0\" ?>\n<" + song.rootName + ">\n";
  if (song.songInfo) {
    out += "  <SongInfo>\n";
    writeElements(out, song.info, "    ");
    out += "  </SongInfo>\n";
  }
  // When measuresElement is false, the measures vector is ignored and no Measures element appears.
  if (song.measuresElement) {
    out += "  <Measures>\n";
    for (const SSongXml::Elements& measure : song.measures) {
      out += "    <Measure>\n";
      writeElements(out, measure, "      ");
      out += "    </Measure>\n";
    }
    out += "  </Measures>\n";
  }
  out += "</" + song.rootName + ">\n";
  return out;
}
