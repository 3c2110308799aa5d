// Voice lines for the banks: whatever speaks them, a line lasts exactly the
// length its description states, so subtitles and scripts time the same.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/voice_writer.h"
#include "tools/wav_writer.h"

namespace {

TEST(VoiceWriter, EveryLineLastsTheStatedLengthSpokenOrNot) {
  struct Case {
    const char* text;
    double seconds;
  };
  const Case cases[] = {{"Nelka! Have you seen my book anywhere?", 2.5}, {"Oh.", 0.25}, {"", 1.0},
                        {"-v nonsense --help; rm -rf /", 0.5}};
  for (const Case& c : cases) {
    bool spoken = false;
    std::vector<int16_t> samples;
    int rate = 0;
    ASSERT_TRUE(readWavMono16(writeVoiceWav(c.text, c.seconds, 24000, &spoken), samples, rate)) << c.text;
    EXPECT_EQ(rate, 24000);
    EXPECT_EQ(samples.size(), size_t(c.seconds * 24000 + 0.5)) << c.text << (spoken ? " (spoken)" : " (chirp)");
  }
}

TEST(VoiceWriter, SpeechIsSqueezedIntoAShortLineAndPaddedInALongOne) {
  // A ramp at 22,050 Hz lasting one second.
  std::vector<int16_t> speech(22050);
  for (size_t i = 0; i < speech.size(); ++i) speech[i] = int16_t(1 + i % 20000);
  const std::vector<int16_t> shorter = fitVoice(speech, 22050, 12000, 24000);   // half a second
  ASSERT_EQ(shorter.size(), 12000u);
  EXPECT_NE(shorter.back(), 0) << "squeezed, the speech reaches the end of the line";
  const std::vector<int16_t> longer = fitVoice(speech, 22050, 48000, 24000);   // two seconds
  ASSERT_EQ(longer.size(), 48000u);
  EXPECT_NE(longer[23000], 0) << "the speech keeps its pace";
  EXPECT_EQ(longer[25000], 0) << "and silence follows it";
  EXPECT_EQ(fitVoice({}, 22050, 100, 24000), std::vector<int16_t>(100, 0));
}

TEST(VoiceWriter, TheChirpFadesInAndOut) {
  const std::vector<int16_t> chirp = chirpVoice(2400, 24000);
  ASSERT_EQ(chirp.size(), 2400u);
  EXPECT_EQ(chirp.front(), 0);
  int peak = 0;
  for (int16_t s : chirp) peak = std::max(peak, std::abs(int(s)));
  EXPECT_GT(peak, 10000);
  EXPECT_LT(std::abs(int(chirp.back())), 700);
}

TEST(VoiceWriter, AWavOfAnotherKindOrCutShortIsRefused) {
  std::vector<int16_t> samples;
  int rate = 0;
  std::vector<uint8_t> wav = writeWav(std::vector<int16_t>{1, 2, 3, 4}, 2, 22050);
  ASSERT_TRUE(readWavMono16(wav, samples, rate));
  EXPECT_EQ(samples, (std::vector<int16_t>{1, 3}));   // two stereo frames mixed down
  EXPECT_EQ(rate, 22050);
  for (size_t cut : {size_t(0), size_t(11), size_t(30)}) {
    std::vector<uint8_t> shortened(wav.begin(), wav.begin() + long(cut));
    EXPECT_FALSE(readWavMono16(shortened, samples, rate)) << cut;
  }
  wav[20] = 3;   // IEEE float, not PCM
  EXPECT_FALSE(readWavMono16(wav, samples, rate));
  // A streamed WAV states a data length far past its end: the data runs to the end.
  std::vector<uint8_t> streamed = writeWav(std::vector<int16_t>{5, 6, 7}, 1, 22050);
  streamed[40] = streamed[41] = streamed[42] = streamed[43] = 0xFF;
  ASSERT_TRUE(readWavMono16(streamed, samples, rate));
  EXPECT_EQ(samples, (std::vector<int16_t>{5, 6, 7}));
}

}  // namespace
