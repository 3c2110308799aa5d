#include "host/video/bink.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "host/audio/ak_sound_engine.h"
#include "host/disc/dvd.h"
#include "host/os/host_allocator.h"
#include "host/os/os_time.h"
#include "host/trace/trace.h"

// Invariants of an open video: `format` and `video` are open on the file
// `fd` (a private duplicate of the disc's descriptor); `decoded` counts the
// pictures the decoder gave since the last rewind, and picture `decoded` is in
// `picture` (YUV 4:2:0). Picture k (1-based, in showing order) is shown from
// frame `pictureStarts[k - 1]` until the next picture's first frame: an
// encoder leaves out pictures that repeat the one before (Theora's dropped
// frames), so the file's timestamps, not its count of pictures, say which
// frame is which. `queue` holds packets read ahead in file order;
// `queuedBytes` is the sum of their sizes.
struct BinkInternal {
  int fd = -1;
  int64_t fileSize = 0;
  int64_t position = 0;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  int videoStream = -1;
  int audioStream = -1;
  bool endOfFile = false;
  bool drained = false;
  HostDeque<AVPacket*> queue;
  uint64_t queuedBytes = 0;
  uint32_t ioSize = 0;
  bool backgroundReading = true;
  HostVector<uint32_t> keyFrames;  // 1-based numbers of the key frames, ascending
  HostVector<uint32_t> pictureStarts;  // 1-based first frame of each picture, ascending; the first is 1
  uint32_t decoded = 0;
  HostVector<uint8_t> picture;     // Y, then cR, then cB, tightly packed
  BINKFRAMEBUFFERS* buffers = nullptr;  // the program's record; FrameNum is updated in it
  double due = 0.0;       // clock time the current frame is due
  double pausedAt = 0.0;
  int32_t volume[1] = {32768};
  HostVector<float> sound;  // interleaved stereo at 48 kHz, waiting to be taken
  std::mutex soundLock;
  bool toAudioKit = false;   // opened with the console sound output: sound goes to the video bus
  HostString name;           // as the program opened it, for the trace
  bool ended = false;        // the last frame was shown once
};

namespace {

HostString gError;
uint32_t gIOSize = 0x200000;
BINKMEMALLOC gAlloc = nullptr;
BINKMEMFREE gFree = nullptr;
BINKSNDSYSOPEN gSoundOpen = nullptr;
uintptr_t gSoundParam = 0;
std::atomic<HostVideoSoundSink> gSoundSink{nullptr};
std::atomic<bool> gManualClock{false};
std::atomic<int> gFailReads{0};
std::mutex gClockLock;
double gManualNow = 0.0;
std::atomic<bool> gTimeBaseClock{false};
OSTime gTimeBaseStart = 0;

constexpr int kOutRate = 48000;

double now() {
  if (gTimeBaseClock) {
    std::lock_guard<std::mutex> lock(gClockLock);
    return double(OSGetTime() - gTimeBaseStart) / double(kOSTimerClock);
  }
  if (gManualClock) {
    std::lock_guard<std::mutex> lock(gClockLock);
    return gManualNow;
  }
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double framePeriod(const BINK* b) { return double(b->FrameRateDiv) / double(b->FrameRate); }

void* kitAlloc(size_t bytes) { return gAlloc ? gAlloc(uint32_t(bytes)) : std::malloc(bytes); }
void kitFree(void* p) {
  if (!p) return;
  if (gFree) gFree(p);
  else std::free(p);
}

bool takeInjectedFailure() {
  int failing = gFailReads.load();
  while (failing > 0 && !gFailReads.compare_exchange_weak(failing, failing - 1)) {
  }
  return failing > 0;
}

int readPacket(void* opaque, uint8_t* buf, int size) {
  BinkInternal* in = static_cast<BinkInternal*>(opaque);
  ssize_t n = ::pread(in->fd, buf, size_t(size), off_t(in->position));
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  in->position += n;
  return int(n);
}

int64_t seekPacket(void* opaque, int64_t offset, int whence) {
  BinkInternal* in = static_cast<BinkInternal*>(opaque);
  if (whence & AVSEEK_SIZE) return in->fileSize;
  whence &= ~AVSEEK_FORCE;
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in->position : in->fileSize;
  int64_t to = base + offset;
  if (to < 0) return -1;
  in->position = to;
  return to;
}

void closeStreams(BinkInternal* in) {
  for (AVPacket* p : in->queue) av_packet_free(&p);
  in->queue.clear();
  in->queuedBytes = 0;
  avcodec_free_context(&in->video);
  avcodec_free_context(&in->audio);
  swr_free(&in->resampler);
  if (in->format) avformat_close_input(&in->format);
  if (in->io) {
    av_freep(&in->io->buffer);
    avio_context_free(&in->io);
  }
}

AVCodecContext* openDecoder(AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return nullptr;
  ctx->thread_count = 1;  // decoding stays on the caller's thread: results never depend on timing
  if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0)
    avcodec_free_context(&ctx);
  return ctx;
}

// Opens demuxer and decoders from the start of the file. False with gError set.
bool openStreams(BinkInternal* in) {
  in->position = 0;
  in->endOfFile = in->drained = false;
  in->decoded = 0;
  const int kBuffer = 32768;
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
  in->io = buffer ? avio_alloc_context(buffer, kBuffer, 0, in, readPacket, nullptr, seekPacket) : nullptr;
  if (!in->io) {
    av_free(buffer);
    gError = "Out of memory for the video reader";
    return false;
  }
  in->format = avformat_alloc_context();
  if (!in->format) {
    gError = "Out of memory for the video reader";
    return false;
  }
  in->format->pb = in->io;
  if (avformat_open_input(&in->format, nullptr, nullptr, nullptr) < 0) {
    gError = "Not a video file";  // avformat_open_input freed the context
    return false;
  }
  if (avformat_find_stream_info(in->format, nullptr) < 0) {
    gError = "Unreadable video file";
    return false;
  }
  in->videoStream = av_find_best_stream(in->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (in->videoStream < 0) {
    gError = "No video stream in the file";
    return false;
  }
  in->video = openDecoder(in->format->streams[in->videoStream]);
  if (!in->video) {
    gError = "No decoder for the video stream";
    return false;
  }
  in->audioStream = av_find_best_stream(in->format, AVMEDIA_TYPE_AUDIO, -1, in->videoStream, nullptr, 0);
  if (in->audioStream >= 0) {
    in->audio = openDecoder(in->format->streams[in->audioStream]);
    if (in->audio) {
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      if (swr_alloc_set_opts2(&in->resampler, &stereo, AV_SAMPLE_FMT_FLT, kOutRate, &in->audio->ch_layout,
                              in->audio->sample_fmt, in->audio->sample_rate, 0, nullptr) < 0 ||
          swr_init(in->resampler) < 0) {
        swr_free(&in->resampler);
        avcodec_free_context(&in->audio);
      }
    }
    if (!in->audio) in->audioStream = -1;
  }
  return true;
}

void decodeSound(BINK* b, AVPacket* packet);

// Reads one video packet into the queue (decoding the sound met on the way). False at the end of the
// file or on a read error (which sets ReadError).
bool readOne(BINK* b) {
  BinkInternal* in = b->internal;
  if (takeInjectedFailure()) {
    b->ReadError = 1;
    return false;
  }
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  for (;;) {
    int r = av_read_frame(in->format, packet);
    if (r < 0) {
      av_packet_free(&packet);
      if (r == AVERROR_EOF) in->endOfFile = true;
      else b->ReadError = 1;
      return false;
    }
    if (packet->stream_index == in->videoStream) break;
    // Sound is decoded as it is read, so it runs ahead of the pictures by at
    // most the read-ahead buffer, as the console's sound buffers would.
    if (packet->stream_index == in->audioStream) decodeSound(b, packet);
    av_packet_unref(packet);
  }
  in->queuedBytes += uint64_t(packet->size);
  in->queue.push_back(packet);
  return true;
}

// The background reading: tops the read-ahead buffer up to the I/O size.
void readAhead(BINK* b) {
  BinkInternal* in = b->internal;
  while (in->backgroundReading && !in->endOfFile && !b->ReadError && in->queuedBytes < in->ioSize)
    if (!readOne(b)) break;
}

void deliverSound(BINK* b, AVFrame* frame) {
  BinkInternal* in = b->internal;
  int outMax = swr_get_out_samples(in->resampler, frame->nb_samples);
  if (outMax <= 0) return;
  HostVector<float> out(size_t(outMax) * 2);
  uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
  int got = swr_convert(in->resampler, planes, outMax, const_cast<const uint8_t**>(frame->extended_data),
                        frame->nb_samples);
  if (got <= 0) return;
  float gain = float(in->volume[0]) / 32768.0f;
  for (int i = 0; i < got * 2; ++i) out[size_t(i)] *= gain;
  if (HostVideoSoundSink sink = gSoundSink.load()) {
    sink(b, out.data(), got);
    return;
  }
  if (in->toAudioKit && hostAudioSubmitVideoSound(out.data(), got)) return;
  std::lock_guard<std::mutex> lock(in->soundLock);
  // Nobody may be listening: keep at most ten seconds.
  constexpr size_t kMax = size_t(kOutRate) * 2 * 10;
  in->sound.insert(in->sound.end(), out.begin(), out.begin() + got * 2);
  if (in->sound.size() > kMax) in->sound.erase(in->sound.begin(), in->sound.end() - long(kMax));
}

void decodeSound(BINK* b, AVPacket* packet) {
  BinkInternal* in = b->internal;
  if (!in->audio || avcodec_send_packet(in->audio, packet) < 0) return;
  AVFrame* frame = av_frame_alloc();
  if (!frame) return;
  while (avcodec_receive_frame(in->audio, frame) == 0) {
    deliverSound(b, frame);
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
}

void keepPicture(BinkInternal* in, const AVFrame* frame, uint32_t w, uint32_t h) {
  uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  in->picture.resize(size_t(w) * h + 2 * size_t(cw) * ch);
  uint8_t* dst[4] = {in->picture.data(), in->picture.data() + size_t(w) * h,
                     in->picture.data() + size_t(w) * h + size_t(cw) * ch, nullptr};
  int pitch[4] = {int(w), int(cw), int(cw), 0};
  if (frame->format == AV_PIX_FMT_YUV420P && uint32_t(frame->width) == w && uint32_t(frame->height) == h) {
    av_image_copy_plane(dst[0], pitch[0], frame->data[0], frame->linesize[0], int(w), int(h));
    // Planes in the kit's order: cR (V, data[2]) then cB (U, data[1]).
    av_image_copy_plane(dst[1], pitch[1], frame->data[2], frame->linesize[2], int(cw), int(ch));
    av_image_copy_plane(dst[2], pitch[2], frame->data[1], frame->linesize[1], int(cw), int(ch));
    return;
  }
  in->scaler = sws_getCachedContext(in->scaler, frame->width, frame->height, AVPixelFormat(frame->format), int(w),
                                    int(h), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!in->scaler) return;
  uint8_t* yuv[4] = {dst[0], dst[2], dst[1], nullptr};  // swscale's order is Y, U (cB), V (cR)
  int yuvPitch[4] = {pitch[0], pitch[2], pitch[1], 0};
  sws_scale(in->scaler, frame->data, frame->linesize, 0, frame->height, yuv, yuvPitch);
}

// Decodes the next picture into `picture`. False at the end or on an error.
bool decodeNext(BINK* b) {
  BinkInternal* in = b->internal;
  AVFrame* frame = av_frame_alloc();
  if (!frame) return false;
  bool got = false;
  while (!got) {
    int r = avcodec_receive_frame(in->video, frame);
    if (r == 0) {
      got = true;
      break;
    }
    if (r == AVERROR_EOF || r != AVERROR(EAGAIN)) break;
    if (in->queue.empty() && !readOne(b)) {
      if (b->ReadError || in->drained) break;
      in->drained = true;
      avcodec_send_packet(in->video, nullptr);
      continue;
    }
    AVPacket* packet = in->queue.front();
    in->queue.pop_front();
    in->queuedBytes -= uint64_t(packet->size);
    avcodec_send_packet(in->video, packet);
    av_packet_free(&packet);
  }
  if (got) {
    keepPicture(in, frame, b->Width, b->Height);
    ++in->decoded;
  }
  av_frame_free(&frame);
  return got;
}

bool rewind(BINK* b) {
  BinkInternal* in = b->internal;
  closeStreams(in);
  if (openStreams(in)) return true;
  b->ReadError = 1;
  return false;
}

// A packet's place in time: its presentation time, else its decoding time.
int64_t packetTime(const AVPacket* p) { return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts; }

// Numbers the frames and finds the key frames by reading every video packet
// once. A picture's first frame comes from its timestamp at the stream's frame
// rate, and the video lasts until the end of its last picture: frames an
// encoder left out still take their time. Packets without a time follow the
// one before.
void scan(BINK* b) {
  BinkInternal* in = b->internal;
  struct SPicture {
    int64_t time;
    int64_t duration;
    bool key;
  };
  HostVector<SPicture> pictures;
  AVPacket* packet = av_packet_alloc();
  while (packet && av_read_frame(in->format, packet) >= 0) {
    if (packet->stream_index == in->videoStream)
      pictures.push_back({packetTime(packet), packet->duration, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  in->pictureStarts.clear();
  in->keyFrames.clear();
  b->Frames = 0;
  if (pictures.empty()) return;
  // A frame number far past any real video's keeps the sums in range for a
  // file whose timestamps are hostile.
  constexpr int64_t kMaxFrames = int64_t(1) << 24;
  const AVRational timeBase = in->format->streams[in->videoStream]->time_base;
  const AVRational frameTime = AVRational{int(b->FrameRateDiv), int(b->FrameRate)};
  const bool timed = timeBase.num > 0 && timeBase.den > 0 && frameTime.num > 0 && frameTime.den > 0;
  int64_t first = INT64_MAX;
  for (const SPicture& p : pictures)
    if (p.time != AV_NOPTS_VALUE && p.time < first) first = p.time;
  auto toFrames = [&](int64_t t) -> int64_t {
    if (!timed || t < 0) return 0;
    int64_t frames = av_rescale_q(t, timeBase, frameTime);
    return frames < 0 ? 0 : frames > kMaxFrames ? kMaxFrames : frames;
  };
  HostVector<std::pair<int64_t, bool>> starts;  // 0-based first frame, key picture
  int64_t previous = -1, end = 0;
  for (const SPicture& p : pictures) {
    int64_t since = 0;
    const bool untimed = p.time == AV_NOPTS_VALUE || !timed || __builtin_sub_overflow(p.time, first, &since);
    int64_t start = untimed ? previous + 1 : toFrames(since);
    if (start > kMaxFrames) start = kMaxFrames;
    int64_t length = p.duration > 0 ? toFrames(p.duration) : 1;
    if (length < 1) length = 1;
    if (start + length > end) end = start + length;
    starts.push_back({start, p.key});
    previous = start;
  }
  std::stable_sort(starts.begin(), starts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  starts[0].first = 0;  // the first picture shows from the start
  for (const auto& [start, key] : starts) {
    in->pictureStarts.push_back(uint32_t(start + 1));
    if (key && (in->keyFrames.empty() || in->keyFrames.back() != uint32_t(start + 1)))
      in->keyFrames.push_back(uint32_t(start + 1));
  }
  if (in->keyFrames.empty() || in->keyFrames[0] != 1) in->keyFrames.insert(in->keyFrames.begin(), 1);
  b->Frames = uint32_t(end < int64_t(in->pictureStarts.back()) ? in->pictureStarts.back() : end);
}

bool hasSuffix(const HostString& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(uint8_t(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

// The disc file for a name: the name itself, else for ".bik" the same base
// name with one of the extensions a stand-in video may have.
bool openOnDisc(const char* name, DVDFileInfo* file) {
  HostString path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.find("..") != HostString::npos) return false;
  if (DVDOpen(path.c_str(), file)) return true;
  if (!hasSuffix(path, ".bik")) return false;
  HostString base = path.substr(0, path.size() - 4);
  for (const char* ext : {".ogv", ".webm", ".ogg", ".mkv", ".mp4"})
    if (DVDOpen((base + ext).c_str(), file)) return true;
  return false;
}

}  // namespace

HBINK BinkOpen(const char* name, uint32_t flags) {
  gError.clear();
  if (!name || !*name) {
    gError = "No video name";
    return nullptr;
  }
  av_log_set_level(AV_LOG_ERROR);  // the library's notes are not the program's
  DVDInit();
  DVDFileInfo file;
  if (!openOnDisc(name, &file)) {
    gError = HostString("Unable to open video file ") + name;
    return nullptr;
  }
  int fd = ::dup(file.hostFd);
  int64_t size = file.length;
  DVDClose(&file);
  if (fd < 0) {
    gError = HostString("Unable to open video file ") + name;
    return nullptr;
  }
  void* memory = kitAlloc(sizeof(BINK));
  // The kit's own state is the host's memory; the record the program sees
  // comes from the program's allocator.
  BinkInternal* in = nullptr;
  try {
    in = hostNew<BinkInternal>();
  } catch (const std::bad_alloc&) {
  }
  if (!memory || !in) {
    kitFree(memory);
    hostDelete(in);
    ::close(fd);
    gError = "Out of memory for the video";
    return nullptr;
  }
  BINK* b = new (memory) BINK{};
  b->internal = in;
  in->fd = fd;
  in->fileSize = size;
  in->ioSize = gIOSize;
  if (!openStreams(in)) {
    HostString why = gError;
    BinkClose(b);
    gError = why;
    return nullptr;
  }
  AVStream* vs = in->format->streams[in->videoStream];
  b->Width = uint32_t(in->video->width);
  b->Height = uint32_t(in->video->height);
  AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{30, 1};
  b->FrameRate = uint32_t(rate.num);
  b->FrameRateDiv = uint32_t(rate.den);
  b->OpenFlags = flags;
  b->NumTracks = in->audioStream >= 0 ? 1 : 0;
  scan(b);
  if (b->Frames == 0 || b->Width == 0 || b->Height == 0 || !rewind(b)) {
    BinkClose(b);
    gError = HostString("No frames in video file ") + name;
    return nullptr;
  }
  b->FrameNum = 1;
  in->name = name;
  hostTrace("video-open", name);
  if (gSoundOpen) in->toAudioKit = gSoundOpen(gSoundParam) != 0 && gSoundOpen == BinkOpenAX;
  in->due = now();
  readAhead(b);
  return b;
}

void BinkClose(HBINK b) {
  if (!b) return;
  BinkInternal* in = b->internal;
  if (in) {
    // A player stops a video that is not looped once it stands on the last
    // frame, before decoding it: closed there, the video has ended all the same.
    if (!in->ended && b->Frames > 0 && b->FrameNum >= b->Frames) {
      in->ended = true;
      hostTrace("video-end", in->name);
    }
    closeStreams(in);
    sws_freeContext(in->scaler);
    if (in->fd >= 0) ::close(in->fd);
    hostDelete(in);
  }
  b->~BINK();
  kitFree(b);
}

const char* BinkGetError() { return gError.c_str(); }
void BinkSetIOSize(uint32_t bytes) { gIOSize = bytes ? bytes : 0x200000; }
void BinkSetMemory(BINKMEMALLOC alloc, BINKMEMFREE free) {
  gAlloc = alloc;
  gFree = free;
}
int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, uintptr_t param) {
  gSoundOpen = open;
  gSoundParam = param;
  return 1;
}
int32_t BinkOpenAX(uintptr_t) { return 1; }

int32_t BinkWait(HBINK b) {
  if (!b) return 1;
  readAhead(b);
  if (b->Paused) return 1;
  return now() < b->internal->due ? 1 : 0;
}

int32_t BinkDoFrame(HBINK b) {
  if (!b) return -1;
  BinkInternal* in = b->internal;
  uint32_t want = b->FrameNum;
  // The picture shown on frame `want`: the last one that starts by then.
  const auto& starts = in->pictureStarts;
  const uint32_t need = std::max<uint32_t>(uint32_t(std::upper_bound(starts.begin(), starts.end(), want) - starts.begin()), 1);
  if (need < in->decoded && !rewind(b)) return -1;  // going back: start again from the top
  while (in->decoded < need)
    if (!decodeNext(b)) return -1;
  b->LastFrameNum = want;
  if (want == b->Frames && !in->ended) {
    in->ended = true;
    hostTrace("video-end", in->name);
  }
  if (in->buffers) {
    BINKFRAMEBUFFERS& fb = *in->buffers;
    int set = fb.TotalFrames > 1 ? (fb.FrameNum + 1) % fb.TotalFrames : 0;
    const uint8_t* src = in->picture.data();
    uint32_t w = b->Width, h = b->Height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const BINKPLANE* planes[3] = {&fb.Frames[set].YPlane, &fb.Frames[set].cRPlane, &fb.Frames[set].cBPlane};
    const uint32_t pw[3] = {w, cw, cw}, ph[3] = {h, ch, ch};
    for (int p = 0; p < 3; ++p) {
      if (planes[p]->Buffer && planes[p]->BufferPitch >= pw[p])
        av_image_copy_plane(static_cast<uint8_t*>(planes[p]->Buffer), int(planes[p]->BufferPitch), src, int(pw[p]),
                            int(pw[p]), int(ph[p]));
      src += size_t(pw[p]) * ph[p];
    }
    fb.FrameNum = set;
  }
  readAhead(b);
  return 0;
}

void BinkNextFrame(HBINK b) {
  if (!b) return;
  b->FrameNum = b->FrameNum >= b->Frames ? 1 : b->FrameNum + 1;
  b->internal->due += framePeriod(b);
  readAhead(b);
}

int32_t BinkShouldSkip(HBINK b) {
  if (!b || b->Paused) return 0;
  return now() >= b->internal->due + 2.0 * framePeriod(b) ? 1 : 0;
}

uint32_t BinkGetKeyFrame(HBINK b, uint32_t frame, int32_t) {
  if (!b || frame < 1 || frame > b->Frames) return 0;
  uint32_t key = 1;
  for (uint32_t k : b->internal->keyFrames)
    if (k <= frame) key = k;
  return key;
}

void BinkGoto(HBINK b, uint32_t frame, int32_t) {
  if (!b) return;
  if (frame < 1) frame = 1;
  if (frame > b->Frames) frame = b->Frames;
  b->FrameNum = frame;
  b->internal->due = now();
}

int32_t BinkPause(HBINK b, int32_t pause) {
  if (!b) return 0;
  BinkInternal* in = b->internal;
  if (pause && !b->Paused) {
    in->pausedAt = now();
    b->Paused = 1;
  } else if (!pause && b->Paused) {
    in->due += now() - in->pausedAt;
    b->Paused = 0;
  }
  return b->Paused;
}

void BinkSetVolume(HBINK b, uint32_t track, int32_t volume) {
  if (!b || track >= b->NumTracks) return;
  b->internal->volume[track] = volume < 0 ? 0 : volume > 32768 ? 32768 : volume;
}

void BinkGetRealtime(HBINK b, BINKREALTIME* out, uint32_t) {
  if (!out) return;
  *out = BINKREALTIME{};
  if (!b) return;
  out->FrameNum = b->FrameNum;
  out->FrameRate = b->FrameRate;
  out->FrameRateDiv = b->FrameRateDiv;
  out->Frames = b->Frames;
  out->ReadBufferSize = b->internal->ioSize;
  uint64_t used = b->internal->queuedBytes;
  out->ReadBufferUsed = used > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(used);
}

int32_t BinkControlBackgroundIO(HBINK b, uint32_t control) {
  if (!b) return 0;
  if (control == BINKBGIOSUSPEND) b->internal->backgroundReading = false;
  else if (control == BINKBGIORESUME) {
    b->internal->backgroundReading = true;
    readAhead(b);
  }
  return b->internal->backgroundReading ? 1 : 0;
}

void BinkGetFrameBuffersInfo(HBINK b, BINKFRAMEBUFFERS* out) {
  if (!out) return;
  *out = BINKFRAMEBUFFERS{};
  if (!b) return;
  out->TotalFrames = kBinkMaxFrameBuffers;
  out->YABufferWidth = b->Width;
  out->YABufferHeight = b->Height;
  out->cRcBBufferWidth = (b->Width + 1) / 2;
  out->cRcBBufferHeight = (b->Height + 1) / 2;
  out->FrameNum = kBinkMaxFrameBuffers - 1;  // the first decode goes to set 0
  for (BINKFRAMEPLANESET& set : out->Frames) set.YPlane.Allocate = set.cRPlane.Allocate = set.cBPlane.Allocate = 1;
}

void BinkRegisterFrameBuffers(HBINK b, BINKFRAMEBUFFERS* buffers) {
  if (!b || !buffers) return;
  if (buffers->TotalFrames > kBinkMaxFrameBuffers) buffers->TotalFrames = kBinkMaxFrameBuffers;
  b->internal->buffers = buffers;
}

void hostVideoSetManualClock(bool manual) {
  std::lock_guard<std::mutex> lock(gClockLock);
  // Each switch to the manual clock starts it at 0, so that what a test sees
  // never depends on how far earlier tests moved it (sums of fractions of a
  // second round differently at other starting points).
  if (manual && !gManualClock) gManualNow = 0.0;
  gManualClock = manual;
}
void hostVideoAdvanceClock(double seconds) {
  std::lock_guard<std::mutex> lock(gClockLock);
  gManualNow += seconds;
}
void hostVideoSetTimeBaseClock(bool on) {
  std::lock_guard<std::mutex> lock(gClockLock);
  if (on && !gTimeBaseClock) gTimeBaseStart = OSGetTime();
  gTimeBaseClock = on;
}
double hostVideoNow() { return now(); }
void hostVideoFailReads(int count) { gFailReads = count; }
void hostVideoSetSoundSink(HostVideoSoundSink sink) { gSoundSink = sink; }

int hostVideoReadAudio(HBINK b, float* out, int frames) {
  if (!b || !out || frames <= 0) return 0;
  BinkInternal* in = b->internal;
  std::lock_guard<std::mutex> lock(in->soundLock);
  int n = int(in->sound.size() / 2) < frames ? int(in->sound.size() / 2) : frames;
  if (n == 0) return 0;
  std::memcpy(out, in->sound.data(), size_t(n) * 2 * sizeof(float));
  in->sound.erase(in->sound.begin(), in->sound.begin() + n * 2);
  return n;
}

bool hostVideoBackgroundReading(HBINK b) { return b && b->internal->backgroundReading; }
int32_t hostVideoTrackVolume(HBINK b, uint32_t track) {
  return b && track < b->NumTracks ? b->internal->volume[track] : -1;
}
