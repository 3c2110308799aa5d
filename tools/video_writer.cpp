/*
 * Encodes a short synthetic Ogg video entirely in memory with FFmpeg. writeTestVideo attaches the
 * Ogg muxer to a dynamic buffer, opens a Theora encoder and optionally a Vorbis one, and writes
 * the header. For each frame it fills a flat YUV colour, paints the overlay and any cards with
 * paintOver, encodes the frame through encode, and tops up the tone so audio keeps pace. Both
 * encoders are then flushed, the trailer written and the buffer's bytes taken, with one cleanup
 * path for success and failure alike.
 */
#include "tools/video_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

// An encoder and the stream its packets go to.
struct SEncoder {
  AVCodecContext* ctx = nullptr;
  AVStream* stream = nullptr;
};

// Sends a frame (null flushes) and writes every packet the encoder gives.
bool encode(AVFormatContext* out, SEncoder& enc, AVFrame* frame) {
  if (avcodec_send_frame(enc.ctx, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  bool ok = true;
  for (;;) {
    int r = avcodec_receive_packet(enc.ctx, packet);
    // EAGAIN means the encoder wants more input and EOF that a flush is complete; either ends this
    // call without error.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      ok = false;
      break;
    }
    // Packets come in encoder time-base units; the muxer may have changed the stream's time base
    // when writing the header, so each packet is rescaled.
    av_packet_rescale_ts(packet, enc.ctx->time_base, enc.stream->time_base);
    packet->stream_index = enc.stream->index;
    if (av_interleaved_write_frame(out, packet) < 0) {
      ok = false;
      break;
    }
  }
  av_packet_free(&packet);
  return ok;
}

// BT.601 video range, as the decoder side expects.
void toYuv(uint32_t rgb, uint8_t& y, uint8_t& u, uint8_t& v) {
  double r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  // White 0xFFFFFF gives y 235, u 128, v 128; black gives 16, 128, 128.
  y = uint8_t(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
  u = uint8_t(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
  v = uint8_t(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
}

// How strongly frame `k` shows `card`, in 256ths: 0 outside its frames,
// rising over its fade-in and falling over its fade-out.
int cardStrength(const SVideoWriterOptions::SCard& card, int k) {
  if (k < card.first || k >= card.first + card.frames) return 0;
  // The fade is clamped to 0..frames/2 so that fade-in and fade-out meet at most in the middle.
  const int fade = std::max(0, std::min(card.fadeFrames, card.frames / 2));
  const int in = k - card.first, out = card.first + card.frames - 1 - k;
  const int edge = std::min(in, out);
  // With first 10, frames 10, fadeFrames 3: frames 10, 11, 12 get 64, 128, 192, frames 13 to 16
  // get 256, and 17, 18, 19 fall back through 192, 128, 64.
  return edge >= fade ? 256 : 256 * (edge + 1) / (fade + 1);
}

// Paints an RGBA image over the frame by its alpha times `strength` / 256.
void paintOver(AVFrame* frame, int width, int height, uint32_t rgb, const std::vector<uint8_t>& image, int strength) {
  // An image of the wrong size is skipped whole.
  if (strength <= 0 || image.size() != size_t(width) * size_t(height) * 4) return;
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      const uint8_t* p = &image[(size_t(row) * size_t(width) + size_t(col)) * 4];
      const int alpha = int(p[3]) * strength / 256;
      // Transparent pixels leave luma, and for a block's top-left pixel the chroma, at the flat
      // colour.
      if (!alpha) continue;
      // The mix starts from the frame's flat colour, not from what was painted before, so where a
      // card covers the overlay it replaces it. Base black with an opaque red pixel at strength
      // 128 gives alpha 127 and red 127.
      uint32_t mixed = 0;
      for (int k = 0; k < 3; ++k) {
        const int base = int((rgb >> (16 - 8 * k)) & 255);
        mixed |= uint32_t(base + (int(p[k]) - base) * alpha / 255) << (16 - 8 * k);
      }
      uint8_t py, pu, pv;
      toYuv(mixed, py, pu, pv);
      frame->data[0][row * frame->linesize[0] + col] = py;
      // The chroma of a 2 x 2 block from its top-left pixel.
      if (row % 2 == 0 && col % 2 == 0) {
        frame->data[1][(row / 2) * frame->linesize[1] + col / 2] = pu;
        frame->data[2][(row / 2) * frame->linesize[2] + col / 2] = pv;
      }
    }
}

}  // namespace

std::vector<uint8_t> writeTestVideo(const SVideoWriterOptions& o, std::string* error) {
  std::vector<uint8_t> result;
  std::string why;
  AVFormatContext* out = nullptr;
  SEncoder video, audio;
  AVFrame* frame = nullptr;
  AVFrame* sound = nullptr;
  bool headerWritten = false;
  // Only records the message; each check then breaks out of the do/while(false) so the cleanup
  // after it runs in every case.
  auto fail = [&](const char* text) { why = text; };

  do {
    if (o.width <= 0 || o.height <= 0 || o.frames <= 0 || o.framesPerSecond <= 0) {
      fail("bad options");
      break;
    }
    if (avformat_alloc_output_context2(&out, nullptr, "ogg", nullptr) < 0 || !out) {
      fail("no Ogg muxer");
      break;
    }
    // Output goes to a growable in-memory buffer; its bytes are taken after the trailer.
    if (avio_open_dyn_buf(&out->pb) < 0) {
      fail("out of memory");
      break;
    }
    const AVCodec* vcodec = avcodec_find_encoder_by_name("libtheora");
    if (!vcodec) {
      fail("no Theora encoder");
      break;
    }
    video.stream = avformat_new_stream(out, nullptr);
    video.ctx = avcodec_alloc_context3(vcodec);
    if (!video.stream || !video.ctx) {
      fail("out of memory");
      break;
    }
    video.ctx->width = o.width;
    video.ctx->height = o.height;
    video.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    video.ctx->time_base = AVRational{1, o.framesPerSecond};
    video.ctx->framerate = AVRational{o.framesPerSecond, 1};
    // Non-positive intervals fall back to a key frame every frame.
    video.ctx->gop_size = o.keyFrameInterval > 0 ? o.keyFrameInterval : 1;
    // The encoder codes a picture that repeats the one before as an empty
    // packet, which the container leaves out: the frames between keep their
    // time by the timestamps, but a still end would be lost with its packets.
    // Key frames are always coded, so a video that ends still has nothing
    // but key frames.
    auto colourOf = [&](int k) { return o.colours.empty() ? 0x808080u : o.colours[size_t(k) % o.colours.size()]; };
    // Two frames are the same picture when their colour and every card's
    // strength are.
    auto samePicture = [&](int a, int b) {
      if (colourOf(a) != colourOf(b)) return false;
      for (const SVideoWriterOptions::SCard& card : o.cards)
        if (cardStrength(card, a) != cardStrength(card, b)) return false;
      return true;
    };
    // With a single colour and no cards every frame is alike, so every frame becomes a key frame.
    if (o.frames > 1 && samePicture(o.frames - 1, o.frames - 2)) video.ctx->gop_size = 1;
    // With AV_CODEC_FLAG_QSCALE the encoder uses the fixed quality in global_quality, given in
    // lambda units, here quantiser 10.
    video.ctx->global_quality = FF_QP2LAMBDA * 10;  // best quality: colours survive
    video.ctx->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(video.ctx, vcodec, nullptr) < 0 ||
        avcodec_parameters_from_context(video.stream->codecpar, video.ctx) < 0) {
      fail("cannot open the Theora encoder");
      break;
    }
    // Stream time bases are set before avformat_write_header, which may replace them.
    video.stream->time_base = video.ctx->time_base;
    video.stream->avg_frame_rate = video.ctx->framerate;
    if (o.sound) {
      const AVCodec* acodec = avcodec_find_encoder_by_name("libvorbis");
      // A missing Vorbis encoder and a failed allocation give the same message.
      audio.stream = acodec ? avformat_new_stream(out, nullptr) : nullptr;
      audio.ctx = acodec ? avcodec_alloc_context3(acodec) : nullptr;
      if (!audio.stream || !audio.ctx) {
        fail("no Vorbis encoder");
        break;
      }
      audio.ctx->sample_rate = 44100;
      audio.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
      av_channel_layout_default(&audio.ctx->ch_layout, 2);
      audio.ctx->time_base = AVRational{1, 44100};
      audio.ctx->bit_rate = 96000;
      audio.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      if (avcodec_open2(audio.ctx, acodec, nullptr) < 0 ||
          avcodec_parameters_from_context(audio.stream->codecpar, audio.ctx) < 0) {
        fail("cannot open the Vorbis encoder");
        break;
      }
      audio.stream->time_base = audio.ctx->time_base;
    }
    if (avformat_write_header(out, nullptr) < 0) {
      fail("cannot write the header");
      break;
    }
    headerWritten = true;
    frame = av_frame_alloc();
    if (!frame) {
      fail("out of memory");
      break;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = o.width;
    frame->height = o.height;
    if (av_frame_get_buffer(frame, 0) < 0) {
      fail("out of memory");
      break;
    }
    bool ok = true;
    int64_t soundDone = 0;
    // Tone length in samples: 10 frames at 10 fps give 44100.
    const int64_t soundTotal = int64_t(o.frames) * 44100 / o.framesPerSecond;
    for (int k = 0; k < o.frames && ok; ++k) {
      // The encoder may still hold a reference to the buffer, so it is made writable before each
      // fill.
      if (av_frame_make_writable(frame) < 0) {
        ok = false;
        break;
      }
      uint32_t rgb = colourOf(k);
      uint8_t y, u, v;
      toYuv(rgb, y, u, v);
      // Rows are addressed by linesize, which may exceed the width; the chroma planes are half
      // size rounded up, so width 65 gives 33.
      for (int row = 0; row < o.height; ++row) std::memset(frame->data[0] + row * frame->linesize[0], y, size_t(o.width));
      for (int row = 0; row < (o.height + 1) / 2; ++row) {
        std::memset(frame->data[1] + row * frame->linesize[1], u, size_t(o.width + 1) / 2);
        std::memset(frame->data[2] + row * frame->linesize[2], v, size_t(o.width + 1) / 2);
      }
      paintOver(frame, o.width, o.height, rgb, o.overlay, 256);
      for (const SVideoWriterOptions::SCard& card : o.cards)
        paintOver(frame, o.width, o.height, rgb, card.image, cardStrength(card, k));
      frame->pts = k;
      // Forces a key frame every gop_size frames from frame 0; NONE leaves the type to the
      // encoder.
      frame->pict_type = k % video.ctx->gop_size == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
      ok = encode(out, video, frame);
      // Sound up to the end of this frame's time, in the encoder's frame size.
      const int64_t soundUntil = int64_t(k + 1) * 44100 / o.framesPerSecond;
      while (ok && audio.ctx && soundDone < soundUntil) {
        // The audio frame is made once, on first need, sized to the encoder's frame_size or 1024
        // when it reports none.
        if (!sound) {
          sound = av_frame_alloc();
          if (!sound) {
            ok = false;
            break;
          }
          sound->format = AV_SAMPLE_FMT_FLTP;
          sound->sample_rate = 44100;
          av_channel_layout_copy(&sound->ch_layout, &audio.ctx->ch_layout);
          sound->nb_samples = audio.ctx->frame_size > 0 ? audio.ctx->frame_size : 1024;
          if (av_frame_get_buffer(sound, 0) < 0) {
            ok = false;
            break;
          }
        }
        if (av_frame_make_writable(sound) < 0) {
          ok = false;
          break;
        }
        for (int i = 0; i < sound->nb_samples; ++i) {
          int64_t n = soundDone + i;
          // A 440 Hz sine at half amplitude, the same on both planar channels.
          float s = n < soundTotal ? float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(n) / 44100.0)) : 0.0f;
          reinterpret_cast<float*>(sound->data[0])[i] = s;
          reinterpret_cast<float*>(sound->data[1])[i] = s;
        }
        sound->pts = soundDone;
        ok = encode(out, audio, sound);
        soundDone += sound->nb_samples;
      }
    }
    // Null frames drain each encoder's remaining packets, video first.
    if (ok) ok = encode(out, video, nullptr);
    if (ok && audio.ctx) ok = encode(out, audio, nullptr);
    if (!ok) fail("encoding failed");
  } while (false);

  // The trailer is written whenever the header was, even after a failure; its own failure is
  // reported only when nothing failed earlier.
  if (headerWritten && av_write_trailer(out) < 0 && why.empty()) why = "cannot write the trailer";
  if (out && out->pb) {
    uint8_t* bytes = nullptr;
    // Closing the dynamic buffer hands back its bytes, which are copied only when nothing failed
    // and then freed; pb is cleared because the buffer is gone.
    int size = avio_close_dyn_buf(out->pb, &bytes);
    out->pb = nullptr;
    if (why.empty() && size > 0) result.assign(bytes, bytes + size);
    av_free(bytes);
  }
  av_frame_free(&frame);
  av_frame_free(&sound);
  avcodec_free_context(&video.ctx);
  avcodec_free_context(&audio.ctx);
  avformat_free_context(out);
  // Any message, including a trailer failure, leaves the result empty.
  if (!why.empty()) result.clear();
  if (error) *error = why;
  return result;
}
