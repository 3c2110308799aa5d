// Song files read into measure records: header, measures, check points, beat
// marks, tap-run pairing and broken files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cast/songmoveblockactor.h"
#include "core/fatal.h"
#include "core/temp_disc.h"
#include "tools/song_writer.h"

namespace {

// Set to the running test's line vector in SetUp and back to null in TearDown, so echoes outside a
// test are dropped.
std::vector<std::string>* gLines = nullptr;
// Installed as gRedTextEcho while a test runs. It ignores its first argument and records only the
// text, and only while gLines points at a vector.
void echoLine(const char*, const char* text) {
  if (gLines) gLines->push_back(text);
}

class SongFile : public ::testing::Test {
protected:
  // File-system state is reset on both sides of each test. The echo hook is swapped so the
  // reader's error lines land in lines_, where said() can find them.
  void SetUp() override {
    resetFileSystemState();
    savedEcho_ = gRedTextEcho;
    gRedTextEcho = &echoLine;
    gLines = &lines_;
  }
  void TearDown() override {
    // The saved hook goes back before gLines is cleared, so no later echo reaches this test's
    // vector.
    gRedTextEcho = savedEcho_;
    gLines = nullptr;
    resetFileSystemState();
  }

  // Every buffer is read under the same path. That path is the one the "unable to open" line in
  // UnreadableSongs must name.
  void read(const std::string& xml) { song_.ReadXMLBuffer(xml.data(), int(xml.size()), "data\\songs\\test.xml"); }
  void read(const SSongXml& xml) { read(writeSongXml(xml)); }
  // Matches a whole captured line exactly, trailing newline included.
  bool said(const std::string& line) const {
    for (const std::string& l : lines_)
      if (l == line) return true;
    return false;
  }

  // One actor is reused for every read in a test. UnreadableSongs shows that each read replaces
  // what the previous one left.
  CSongMoveBlockActor song_;
  std::vector<std::string> lines_;
  void (*savedEcho_)(const char*, const char*) = nullptr;
};

// The file asks for tempo 95, yet the fixed 118.743698 is expected. The extra info entries
// exercise fail measures, movie name and camera zoom.
TEST_F(SongFile, HeaderAndDefaults) {
  SSongXml xml = songWithHeader(95.0f, 2);
  xml.info.push_back({"NumberFailMeasures", "7"});
  xml.info.push_back({"BackgroundMovie", "club_loop"});
  xml.info.push_back({"CameraZoom", "1 2"});
  read(xml);
  // A well-formed header echoes nothing.
  EXPECT_TRUE(lines_.empty());
  ASSERT_EQ(song_.m_nNumMeasures, 2);
  ASSERT_NE(song_.m_poMeasures, nullptr);
  EXPECT_EQ(song_.m_nNumFailMeasures, 7);
  // The tempo is fixed whatever the file says.
  EXPECT_FLOAT_EQ(song_.m_fBaseAnimSpeed, 118.743698f);
  // 0.50529 is 60 / 118.743698, the seconds per beat at the fixed tempo.
  EXPECT_NEAR(song_.m_fSecondsPerBeat, 0.50529f, 1e-5f);
  EXPECT_STREQ(song_.m_szBackgroundMovie, "club_loop");
  // "1 2" gives 0 and 1: each zoom number is stored one lower, and unread slots hold -1.
  EXPECT_EQ(song_.m_anCameraZoom[0], 0);
  EXPECT_EQ(song_.m_anCameraZoom[1], 1);
  EXPECT_EQ(song_.m_anCameraZoom[2], -1);
  EXPECT_EQ(song_.m_anCameraZoom[3], -1);

  EXPECT_FLOAT_EQ(song_.fGetBaseAnimSpeed(), 0.0f);  // not marked loaded yet
  // After the read the getter still returns 0, so the flag is raised by hand to reach its loaded
  // branch.
  song_.m_bLoaded = true;
  EXPECT_FLOAT_EQ(song_.fGetBaseAnimSpeed(), 118.743698f);
  EXPECT_STREQ(song_.szGetBackgroundVideo(), "club_loop");

  // No Measure elements: the records keep their defaults.
  const SSongMoveBlock& m = song_.m_poMeasures[1];
  // Unfilled records use -1 for animation indices and most speeds, 120 for the facial speeds, and
  // 4 beats per measure.
  EXPECT_EQ(m.nAnimation, -1);
  EXPECT_STREQ(m.szAnimation, "");
  EXPECT_FLOAT_EQ(m.fBaseAnimSpeed, -1.0f);
  EXPECT_FLOAT_EQ(m.fMaleFacialAnimationBaseAnimSpeed, 120.0f);
  EXPECT_FLOAT_EQ(m.fFailFemaleFacialAnimationBaseAnimSpeed, 120.0f);
  EXPECT_FLOAT_EQ(m.fCameraAnimationBaseAnimSpeed, -1.0f);
  EXPECT_EQ(m.nBeatsPerMeasure, 4);
  EXPECT_EQ(m.nA2Length[3], -1);
  EXPECT_EQ(m.nXPress[0], -1);
}

// All cases read into the same actor, and all four slots are checked each time, so a value left
// over from an earlier case would fail. In the second case the fifth number, 9, has no slot.
TEST_F(SongFile, CameraZoomNumbers) {
  struct Case {
    const char* text;
    int zoom[4];
  } cases[] = {
      {"1 2", {0, 1, -1, -1}},
      {"  4\t3  2 1 9", {3, 2, 1, 0}},
      {"0x10 010 x 5", {15, 7, -1, 4}},  // %i reads hex and octal; a word reads as 0
  };
  for (const Case& c : cases) {
    SSongXml xml = songWithHeader(120.0f, 0);
    xml.info.push_back({"CameraZoom", c.text});
    read(xml);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(song_.m_anCameraZoom[i], c.zoom[i]) << c.text << " " << i;
  }
}

// Over-long names are cut to the buffer less its terminator: 80 'a' keep 63 and 200 'c' keep 127.
TEST_F(SongFile, MeasureFieldsAndNamedAnimations) {
  SSongXml xml = songWithHeader(120.0f, 1);
  xml.measures.push_back({{"Animation", std::string(80, 'a')},
                          {"AnimationBlendTime", "0.25"},
                          {"BaseAnimSpeed", "100"},
                          {"FailAnimation", "stumble"},
                          {"FailAnimationBlendIn", "0.5"},
                          {"MaleFacialAnimation", "grin_m"},
                          {"FemaleFacialAnimationBaseAnimSpeed", "90"},
                          {"CameraAnimation", std::string(200, 'c')},
                          {"FailCameraAnimation", "cam_fail"},
                          {"BPM", "60"},
                          {"StopTime", "1.5"},
                          {"XPress3", "2"}});
  read(xml);
  ASSERT_EQ(song_.m_nNumMeasures, 1);
  const SSongMoveBlock& m = song_.m_poMeasures[0];
  // -2 marks a slot given by name. -1, as in nFemaleFacialAnimation below, marks one no element
  // named, even when its speed was set.
  EXPECT_EQ(m.nAnimation, -2);
  EXPECT_EQ(std::string(m.szAnimation), std::string(63, 'a'));  // cut with its terminator
  EXPECT_FLOAT_EQ(m.fAnimationBlendTime, 0.25f);
  EXPECT_FLOAT_EQ(m.fBaseAnimSpeed, 100.0f);
  EXPECT_EQ(m.nFailAnimation, -2);
  EXPECT_STREQ(m.szFailAnimation, "stumble");
  EXPECT_FLOAT_EQ(m.fFailAnimationBlendIn, 0.5f);
  EXPECT_EQ(m.nMaleFacialAnimation, -2);
  EXPECT_EQ(m.nFemaleFacialAnimation, -1);
  EXPECT_FLOAT_EQ(m.fFemaleFacialAnimationBaseAnimSpeed, 90.0f);
  EXPECT_EQ(m.nCameraAnimation, -2);
  EXPECT_EQ(std::string(m.szCameraAnimation), std::string(127, 'c'));
  EXPECT_EQ(m.nFailCameraAnimation, -2);
  EXPECT_EQ(m.nFailMaleFacialAnimation, -1);  // no element fills the failure facial slots
  EXPECT_FLOAT_EQ(m.fBPM, 60.0f);
  EXPECT_FLOAT_EQ(m.fStopTime, 1.5f);
  // A numbered name fills slot number minus one: XPress3 sets nXPress[2].
  EXPECT_EQ(m.nXPress[2], 2);
}

TEST_F(SongFile, BeatMarksAndNamesAreExact) {
  SSongXml xml = songWithHeader(120.0f, 1);
  // An unnumbered name and the suffix 1 both fill slot 0; suffixes run 1 to 4. A value that is not
  // a beat of a 4-beat measure (0 or 5), an empty text or a negative count leaves -1. A count of
  // 5000 is cut to kSongMaxTapCount.
  xml.measures.push_back({{"APress", "1"},
                          {"APress1", "3"},  // the same slot: the later one is kept
                          {"APress4", "4"},
                          {"apress2", "2"},  // names are case-sensitive
                          {"B1On", "2"},
                          {"B1Off2", "4"},
                          {"A2Cnt", ""},  // no text: absent
                          {"BPress5", "1"},
                          {"XPress", "5"},  // not a beat of the measure: no mark
                          {"A1On3", "0"},
                          {"B2Cnt", "-3"},  // no count
                          {"A2Cnt2", "5000"}});
  read(xml);
  const SSongMoveBlock& m = song_.m_poMeasures[0];
  EXPECT_EQ(m.nAPress[0], 3);
  EXPECT_EQ(m.nAPress[1], -1);
  EXPECT_EQ(m.nAPress[3], 4);
  EXPECT_EQ(m.nB1On[0], 2);
  EXPECT_EQ(m.nB1Off[1], 4);
  EXPECT_EQ(m.nA2Cnt[0], -1);
  // BPress5 names a fifth slot, so none of the four is filled.
  for (int s = 0; s < 4; ++s) EXPECT_EQ(m.nBPress[s], -1);
  EXPECT_EQ(m.nXPress[0], -1);
  EXPECT_EQ(m.nA1On[2], -1);
  EXPECT_EQ(m.nB2Cnt[0], -1);
  EXPECT_EQ(m.nA2Cnt[1], kSongMaxTapCount);
}

// The header's NumberMeasures decides how many records exist. Extra Measure elements are ignored,
// and missing ones leave records unfilled.
TEST_F(SongFile, MeasureCountLimitsTheRecords) {
  SSongXml more = songWithHeader(120.0f, 2);
  for (int i = 0; i < 3; ++i) more.measures.push_back({{"BPM", std::to_string(10 + i)}});
  read(more);
  ASSERT_EQ(song_.m_nNumMeasures, 2);
  // Only the first two of the three elements are used, so record 1 has BPM 11.
  EXPECT_FLOAT_EQ(song_.m_poMeasures[1].fBPM, 11.0f);

  SSongXml fewer = songWithHeader(120.0f, 3);
  fewer.measures.push_back({{"BPM", "10"}});
  read(fewer);
  ASSERT_EQ(song_.m_nNumMeasures, 3);
  EXPECT_FLOAT_EQ(song_.m_poMeasures[0].fBPM, 10.0f);
  EXPECT_FLOAT_EQ(song_.m_poMeasures[2].fBPM, 0.0f);

  SSongXml none = songWithHeader(120.0f, 2);
  // With no Measures element at all the file still reads, and the records keep their defaults.
  none.measuresElement = false;
  read(none);
  EXPECT_EQ(song_.m_nNumMeasures, 2);
  EXPECT_EQ(song_.m_poMeasures[0].nAnimation, -1);
}

// "On" must match whole, in any case, so "Onward" is no check point. "Off" matches as a prefix,
// and digits after it become the index: "off3" gives 3, while "Offbeat" and "Off" give 0. "Final"
// sets bFinal as well as bCheckOff, and both set bCheckEnd; "Fin" sets nothing.
TEST_F(SongFile, CheckPoints) {
  struct Case {
    const char* text;
    bool on, off, final, end;
    int index;
  } cases[] = {
      {"On", true, false, false, false, 0},     {"oN", true, false, false, false, 0},
      {"off3", false, true, false, true, 3},    {"OFF3", false, true, false, true, 3},
      {"Offbeat", false, true, false, true, 0}, {"Off", false, true, false, true, 0},
      {"Final", false, true, true, true, 0},    {"FINAL", false, true, true, true, 0},
      {"Onward", false, false, false, false, 0}, {"Fin", false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SSongXml xml = songWithHeader(120.0f, 1);
    xml.measures.push_back({{"CheckOnOff", c.text}});
    read(xml);
    const SSongMoveBlock& m = song_.m_poMeasures[0];
    EXPECT_EQ(m.bCheckOn, c.on) << c.text;
    EXPECT_EQ(m.bCheckOff, c.off) << c.text;
    EXPECT_EQ(m.bFinal, c.final) << c.text;
    EXPECT_EQ(m.bCheckEnd, c.end) << c.text;
    EXPECT_EQ(m.nCheckIndex, c.index) << c.text;
  }
}

// A run's length is kept on the slot that opens it, counted in beats across measures of 4 beats.
TEST_F(SongFile, TapRunLengths) {
  SSongXml xml = songWithHeader(120.0f, 4);
  // Measure 0: A run beat 2 to 4; B run opens on beat 3 and closes in measure 1 beat 2.
  xml.measures.push_back({{"A2On", "2"}, {"A2Off", "4"}, {"A2Cnt", "3"}, {"B2On2", "3"}});
  xml.measures.push_back({{"B2Off", "2"}, {"A2On3", "4"}});
  // Measure 2: the A run from measure 1 beat 4 ends on beat 1.
  xml.measures.push_back({{"A2Off", "1"}});
  xml.measures.push_back({});
  read(xml);
  EXPECT_TRUE(lines_.empty());
  // The A run is 4 - 2 = 2 beats.
  EXPECT_EQ(song_.m_poMeasures[0].nA2Length[0], 2);
  EXPECT_EQ(song_.m_poMeasures[0].nA2Cnt[0], 3);
  // The B run is (4 - 3) + 2 = 3 beats: the rest of measure 0, then two beats of measure 1.
  EXPECT_EQ(song_.m_poMeasures[0].nB2Length[1], 3);
  // The run is (4 - 4) + 1 = 1 beat.
  EXPECT_EQ(song_.m_poMeasures[1].nA2Length[2], 1);
  // The measure that closes a run keeps -1 in its own slot.
  EXPECT_EQ(song_.m_poMeasures[2].nA2Length[0], -1);
}

// An Off with no open run, and an On never closed, each echo one error. Runs that do pair are
// still measured.
TEST_F(SongFile, TapRunPairingErrors) {
  SSongXml xml = songWithHeader(120.0f, 2);
  xml.measures.push_back({{"A2Off", "3"}, {"B2On", "1"}, {"B2Off", "2"}, {"B2On4", "4"}});
  xml.measures.push_back({{"A2On2", "2"}});
  read(xml);
  // An unpaired Off is reported with its beat value (3).
  EXPECT_TRUE(said("ERROR A2Off without previous A2On Measure:0 Beat:3\n"));
  // An unclosed On is reported with its slot index (1 for A2On2), not its beat.
  EXPECT_TRUE(said("ERROR A2On without a A2Off Measure:1 index:1\n"));
  EXPECT_TRUE(said("ERROR B2On without a B2Off Measure:0 index:3\n"));
  EXPECT_EQ(lines_.size(), 3u);
  // B2On on beat 1 and B2Off on beat 2 still pair, for a length of 1.
  EXPECT_EQ(song_.m_poMeasures[0].nB2Length[0], 1);
  EXPECT_EQ(song_.m_poMeasures[0].nA2Off[0], 3);  // marks kept as written
}

// Each broken text must leave an empty song: no measures, no record array, speed 0, plus the
// "unable to open" line. The cases are a missing SongInfo, a missing speed or count, a bad count,
// a wrong root name, cut-short text and empty text.
TEST_F(SongFile, UnreadableSongs) {
  const std::string unable = "CSongMoveBlockActor::ReadXMLData(data\\songs\\test.xml): unable to open\n";
  std::vector<std::string> broken;
  {
    SSongXml x = songWithHeader(120.0f, 2);
    x.songInfo = false;
    broken.push_back(writeSongXml(x));
  }
  {
    SSongXml x = songWithHeader(120.0f, 2);
    x.info.erase(x.info.begin());  // no BaseAnimSpeed
    broken.push_back(writeSongXml(x));
  }
  {
    SSongXml x = songWithHeader(120.0f, 2);
    x.info.pop_back();  // no NumberMeasures
    broken.push_back(writeSongXml(x));
  }
  // info[1] holds the measure count. Negative, empty, over 10000 or non-numeric counts are each
  // refused.
  for (const char* count : {"-1", "", "10001", "many"}) {
    SSongXml x = songWithHeader(120.0f, 0);
    x.info[1].second = count;
    broken.push_back(writeSongXml(x));
  }
  {
    SSongXml x = songWithHeader(120.0f, 2);
    x.rootName = "root";
    broken.push_back(writeSongXml(x));
  }
  const std::string good = writeSongXml(songWithHeader(120.0f, 2));
  // Half of a good file is XML that does not parse.
  broken.push_back(good.substr(0, good.size() / 2));  // cut short
  broken.push_back("");
  for (const std::string& xml : broken) {
    // A good song first: an unreadable one afterwards leaves no measures behind.
    read(good);
    ASSERT_EQ(song_.m_nNumMeasures, 2);
    lines_.clear();
    read(xml);
    EXPECT_EQ(song_.m_nNumMeasures, 0) << xml;
    EXPECT_EQ(song_.m_poMeasures, nullptr) << xml;
    EXPECT_FLOAT_EQ(song_.m_fBaseAnimSpeed, 0.0f) << xml;
    EXPECT_TRUE(said(unable)) << xml;
  }

  // 10000 is the largest count accepted; the 10001 above is refused.
  SSongXml biggest = songWithHeader(120.0f, 10000);
  read(biggest);
  EXPECT_EQ(song_.m_nNumMeasures, 10000);
}

// The file is stored under forward slashes but opened with backslashes; the mounted disc resolves
// both to the same file. A path with no file empties the song and echoes the "unable to open"
// line.
TEST_F(SongFile, ReadFromTheDisc) {
  TempDisc disc;
  SSongXml xml = songWithHeader(120.0f, 1);
  xml.measures.push_back({{"Animation", "dance_a"}});
  disc.file("data/songs/club.xml", writeSongXml(xml));
  disc.mount();
  song_.ReadXMLData("data\\songs\\club.xml");
  ASSERT_EQ(song_.m_nNumMeasures, 1);
  EXPECT_STREQ(song_.m_poMeasures[0].szAnimation, "dance_a");

  song_.ReadXMLData("data\\songs\\missing.xml");
  EXPECT_EQ(song_.m_nNumMeasures, 0);
  EXPECT_TRUE(said("CSongMoveBlockActor::ReadXMLData(data\\songs\\missing.xml): unable to open\n"));
}

// Destroying the block that wg_poSongMoveBlock points at sets that pointer back to null.
TEST_F(SongFile, ActiveSongBlockClearedWithIt) {
  {
    CSongMoveBlockActor block;
    wg_poSongMoveBlock = &block;
  }
  EXPECT_EQ(wg_poSongMoveBlock, nullptr);
}

}  // namespace
