#include "video.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "game.h"
#include "platform/image.h"
#include "vecrender/gpu/gpu.h"
#include "vecrender/params.h"

namespace app {

namespace {

constexpr int kFrameRate = 60;
constexpr int kSampleRate = 48000;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string averror(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool endsWith(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  std::string end = s.substr(s.size() - tail.size());
  std::transform(end.begin(), end.end(), end.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return end == tail;
}

// 16 bits to 8 as the PNG writer rounds, (v * 255 + 32767) / 65535, so that a frame and a --png
// picture start out the same; in runs of 16 with no division, which the compiler does as vector
// instructions.
uint8_t to8(uint16_t c) {
  const uint32_t v = uint32_t(c) + 128;
  return uint8_t((v - (v >> 8)) >> 8);
}
void to8Bits(const uint16_t* __restrict in, uint8_t* __restrict out, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    for (size_t k = 0; k < 16; k++) out[i + k] = to8(in[i + k]);
  }
  for (; i < n; i++) out[i] = to8(in[i]);
}

struct stream {
  AVStream* st = nullptr;
  AVCodecContext* ctx = nullptr;
};

}  // namespace

struct videoExport::impl {
  std::unique_ptr<platform::OffscreenContext> gl;
  std::unique_ptr<vecrender::gpu::GPU> gpu;
  std::unique_ptr<platform::Image> screen;
  int width = 0, height = 0;
  picRect rect;
  std::vector<std::vector<avg::Point>> lists;  // this tick's lists
  size_t listCount = 0;
  std::vector<avg::Segment> segs;
  std::vector<vecrender::Stroke> strokes;
  std::vector<uint8_t> rgb;  // the picture in 8-bit RGBx, rounded as the PNG writer rounds

  // The encoding runs on a thread of its own, a tick behind the drawing: while one picture is
  // converted and encoded the machine runs the next tick and the renderer draws it. A job is
  // one tick's picture and sound; the drawing side fills one while the encoder takes the other.
  struct job {
    std::vector<uint16_t> pixels;
    std::vector<float> samples;
  };
  job jobs[2];
  int filling = 0;  // the job the drawing side fills next
  std::thread encoder;
  std::mutex m;
  std::condition_variable cv;
  int handed = -1;        // the job handed to the encoder and not yet done; -1: none
  bool stopping = false;  // the encoder ends once the job in hand is done
  uint64_t ticks = 0;     // ticks handed over (the progress bar's count)

  AVFormatContext* fmt = nullptr;
  stream video, audio;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  std::vector<float> pending;  // samples not yet in a whole audio frame
  int64_t audioPts = 0;        // samples sent to the encoder
  uint64_t frames = 0;
  bool headerWritten = false;
  std::string error;

  uint64_t total = 0;
  bool tty = false;
  double started = 0, lastBar = 0;
  videoTimes times;

  ~impl() { release(); }

  void release() {
    stopEncoder();
    if (fmt) {
      if (!(fmt->oformat->flags & AVFMT_NOFILE) && fmt->pb) avio_closep(&fmt->pb);
      avformat_free_context(fmt);
      fmt = nullptr;
    }
    avcodec_free_context(&video.ctx);
    avcodec_free_context(&audio.ctx);
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    sws_freeContext(sws);
    sws = nullptr;
    swr_free(&swr);
  }

  // Sends one frame (null: the end) and writes the packets that come out.
  bool send(stream& s, AVFrame* frame) {
    int r = avcodec_send_frame(s.ctx, frame);
    if (r < 0 && r != AVERROR_EOF) {
      error = "encoder: " + averror(r);
      return false;
    }
    for (;;) {
      r = avcodec_receive_packet(s.ctx, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        error = "encoder: " + averror(r);
        return false;
      }
      av_packet_rescale_ts(packet, s.ctx->time_base, s.st->time_base);
      packet->stream_index = s.st->index;
      r = av_interleaved_write_frame(fmt, packet);
      if (r < 0) {
        error = "cannot write the video: " + averror(r);
        return false;
      }
    }
  }

  std::string addStream(stream& s, const AVCodec* codec) {
    s.st = avformat_new_stream(fmt, nullptr);
    s.ctx = avcodec_alloc_context3(codec);
    if (!s.st || !s.ctx) return "out of memory";
    return {};
  }

  std::string openVideo(bool webm) {
    const char* names[] = {webm ? "libvpx-vp9" : "libx264"};
    const AVCodec* codec = avcodec_find_encoder_by_name(names[0]);
    if (!codec) codec = avcodec_find_encoder(webm ? AV_CODEC_ID_VP9 : AV_CODEC_ID_H264);
    if (!codec) return std::string("no ") + (webm ? "VP9" : "H.264") + " encoder in libavcodec";
    if (std::string e = addStream(video, codec); !e.empty()) return e;
    AVCodecContext* c = video.ctx;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, kFrameRate};
    c->framerate = AVRational{kFrameRate, 1};
    c->gop_size = kFrameRate * 2;
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (webm) {
      av_dict_set(&opts, "crf", "24", 0);
      av_dict_set(&opts, "b", "0", 0);
      av_dict_set(&opts, "deadline", "realtime", 0);
      av_dict_set(&opts, "cpu-used", "8", 0);
      av_dict_set(&opts, "row-mt", "1", 0);
    } else {
      // Thin bright lines on black: a low rate factor keeps them sharp.
      av_dict_set(&opts, "crf", "16", 0);
      av_dict_set(&opts, "preset", "veryfast", 0);
    }
    const int r = avcodec_open2(c, codec, &opts);
    av_dict_free(&opts);
    if (r < 0) return std::string("cannot open the ") + codec->name + " encoder: " + averror(r);
    avcodec_parameters_from_context(video.st->codecpar, c);
    video.st->time_base = c->time_base;
    video.st->avg_frame_rate = c->framerate;

    picture = av_frame_alloc();
    if (!picture) return "out of memory";
    picture->format = c->pix_fmt;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture, 0) < 0) return "out of memory";
    // Colour is kept at a quarter of the pixels: the average of each 2x2 square keeps a thin
    // coloured line's colour where taking one pixel of the four would drop it or not.
    sws = sws_getContext(width, height, AV_PIX_FMT_RGB0, width, height, c->pix_fmt, SWS_AREA,
                         nullptr, nullptr, nullptr);
    if (!sws) return "no pixel conversion to YUV";
    return {};
  }

  std::string openAudio(bool webm) {
    const AVCodec* codec = webm ? avcodec_find_encoder_by_name("libopus") : nullptr;
    if (!codec) codec = avcodec_find_encoder(webm ? AV_CODEC_ID_OPUS : AV_CODEC_ID_AAC);
    if (!codec) return std::string("no ") + (webm ? "Opus" : "AAC") + " encoder in libavcodec";
    if (std::string e = addStream(audio, codec); !e.empty()) return e;
    AVCodecContext* c = audio.ctx;
    c->sample_rate = kSampleRate;
    av_channel_layout_default(&c->ch_layout, 1);
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    c->bit_rate = 128000;
    c->time_base = AVRational{1, kSampleRate};
    if (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) {
      c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    }
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int r = avcodec_open2(c, codec, nullptr);
    if (r < 0) return std::string("cannot open the ") + codec->name + " encoder: " + averror(r);
    avcodec_parameters_from_context(audio.st->codecpar, c);
    audio.st->time_base = c->time_base;

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &mono,
                            AV_SAMPLE_FMT_FLT, kSampleRate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
      return "no sample conversion for the audio encoder";
    }
    sound = av_frame_alloc();
    if (!sound) return "out of memory";
    sound->format = c->sample_fmt;
    av_channel_layout_copy(&sound->ch_layout, &c->ch_layout);
    sound->sample_rate = c->sample_rate;
    sound->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    if (av_frame_get_buffer(sound, 0) < 0) return "out of memory";
    return {};
  }

  std::string open(const std::string& path) {
    const bool webm = endsWith(path, ".webm");
    const int r =
        avformat_alloc_output_context2(&fmt, nullptr, webm ? "webm" : "mp4", path.c_str());
    if (r < 0 || !fmt) return "cannot make the video file: " + averror(r);
    packet = av_packet_alloc();
    if (!packet) return "out of memory";
    if (std::string e = openVideo(webm); !e.empty()) return e;
    if (std::string e = openAudio(webm); !e.empty()) return e;
    if (const int o = avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE); o < 0) {
      return "cannot write " + path + ": " + averror(o);
    }
    if (const int h = avformat_write_header(fmt, nullptr); h < 0) {
      return "cannot write " + path + ": " + averror(h);
    }
    headerWritten = true;
    return {};
  }

  // Whole audio frames out of the pending samples; at the end the rest, padded with silence
  // when the encoder takes only whole frames.
  bool encodeSound(bool last) {
    const int n = sound->nb_samples;
    const bool smallLast = audio.ctx->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    size_t at = 0;
    while (pending.size() - at >= size_t(n) || (last && at < pending.size())) {
      int take = int(std::min(pending.size() - at, size_t(n)));
      std::vector<float> padded;
      const float* src = pending.data() + at;
      if (take < n && !smallLast) {
        padded.assign(src, src + take);
        padded.resize(size_t(n), 0.0f);
        src = padded.data();
        take = n;
      }
      if (av_frame_make_writable(sound) < 0) return false;
      sound->nb_samples = take;
      const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(src)};
      if (swr_convert(swr, sound->data, take, in, take) < 0) {
        error = "sample conversion failed";
        return false;
      }
      sound->pts = audioPts;
      audioPts += take;
      at += size_t(std::min(take, int(pending.size() - at)));
      if (!send(audio, sound)) return false;
      sound->nb_samples = n;
    }
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(at));
    return true;
  }

  void drawTick() {
    const double t0 = now();
    // The renderer replaces the whole picture rectangle and nothing else draws on the screen:
    // it is cleared once, at the start, for the bars beside a picture of another shape, and a
    // tick without a new list leaves the last picture there as the monitor would.
    for (size_t i = 0; i < listCount; i++) {
      avg::Segments(lists[i], segs);
      listStrokes(segs, rect, strokes);
      gpu->Draw(*screen, rect.ox, rect.oy, rect.vw, rect.vh, strokes, true);
      if (gpu->Profile) {
        const auto& t = gpu->Times;  // milliseconds
        times.decay += t.decay / 1000, times.strokes += t.strokes / 1000;
        times.bloom += (t.bloomReduce + t.bloomBlur + t.bloomEnlarge) / 1000;
        times.compose += t.compose / 1000;
      }
    }
    listCount = 0;
    platform::WaitIdle();  // the drawing done, so that the read-back's time is its own
    const double t1 = now();
    screen->ReadPixels(jobs[filling].pixels);
    const double t2 = now();
    times.render += t1 - t0;
    times.read += t2 - t1;
  }

  // One tick's picture and sound into the file (on the encoder's thread).
  void encodeJob(job& j) {
    const double t0 = now();
    if (av_frame_make_writable(picture) < 0) {
      error = "out of memory";
      return;
    }
    rgb.resize(j.pixels.size());
    to8Bits(j.pixels.data(), rgb.data(), j.pixels.size());
    const uint8_t* src[1] = {rgb.data()};
    const int stride[1] = {width * 4};
    sws_scale(sws, src, stride, 0, height, picture->data, picture->linesize);
    const double t1 = now();
    picture->pts = int64_t(frames);
    if (send(video, picture)) {
      pending.insert(pending.end(), j.samples.begin(), j.samples.end());
      encodeSound(false);
    }
    const double t2 = now();
    times.convert += t1 - t0;
    times.encode += t2 - t1;
    frames++;
  }

  void encoderLoop() {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return handed >= 0 || stopping; });
      if (handed < 0) return;
      job& j = jobs[handed];
      lock.unlock();
      if (error.empty()) encodeJob(j);
      lock.lock();
      handed = -1;
      cv.notify_all();
    }
  }

  // Waits until the encoder has finished the job in hand.
  void waitEncoder() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return handed < 0; });
  }

  void stopEncoder() {
    if (!encoder.joinable()) return;
    {
      std::lock_guard lock(m);
      stopping = true;
    }
    cv.notify_all();
    encoder.join();
  }

  void progress(bool end) {
    if (!tty) return;
    const double t = now();
    if (!end && t - lastBar < 0.25) return;
    lastBar = t;
    const double fps = t > started ? double(ticks) / (t - started) : 0;
    char line[160];
    if (total > 0) {
      constexpr int kWidth = 30;
      const int filled = int(kWidth * std::min<uint64_t>(ticks, total) / total);
      const double left = fps > 0 ? double(total - std::min(ticks, total)) / fps : 0;
      std::snprintf(line, sizeof line, "\r[%.*s%.*s] %llu/%llu ticks  %.1f fps  %d:%02d left ",
                    filled, "##############################", kWidth - filled,
                    "------------------------------", static_cast<unsigned long long>(ticks),
                    static_cast<unsigned long long>(total), fps, int(left) / 60, int(left) % 60);
    } else {
      std::snprintf(line, sizeof line, "\r%llu ticks  %.1f fps ",
                    static_cast<unsigned long long>(ticks), fps);
    }
    std::fputs(line, stderr);
    if (end) std::fputc('\n', stderr);
    std::fflush(stderr);
  }
};

videoExport::videoExport() : p(std::make_unique<impl>()) {}
videoExport::~videoExport() = default;

std::string videoExport::Open(const std::string& path, int width, int height, uint64_t totalTicks) {
  if (width % 2 || height % 2) return "the video's width and height must be even";
  av_log_set_level(AV_LOG_ERROR);
  auto made = platform::OffscreenContext::Create();
  if (!made.context) return "no off-screen GL context: " + made.error;
  p->gl = std::move(made.context);
  if (width > platform::MaxImageSize() || height > platform::MaxImageSize()) {
    return "size above the GPU's limit of " + std::to_string(platform::MaxImageSize());
  }
  auto g = vecrender::gpu::New(vecrender::Defaults());
  if (!g.gpu) return g.error;
  p->gpu = std::move(g.gpu);
  p->width = width;
  p->height = height;
  p->rect = gameRect(width, height);
  p->screen = platform::Image::New(width, height);
  p->screen->Fill(0, 0, 0, 1);
  p->lists.resize(4);
  for (auto& l : p->lists) l.reserve(avg::kMaxPoints);
  p->segs.reserve(avg::kMaxPoints);
  p->strokes.reserve(avg::kMaxPoints);
  p->total = totalTicks;
  p->tty = ::isatty(2) != 0;
  p->started = now();
  if (std::string e = p->open(path); !e.empty()) {
    p->release();
    p->headerWritten = false;
    return e;
  }
  for (auto& j : p->jobs) {
    j.pixels.reserve(size_t(width) * size_t(height) * 4);
    j.samples.reserve(2048);
  }
  p->rgb.reserve(size_t(width) * size_t(height) * 4);
  p->encoder = std::thread([v = p.get()] { v->encoderLoop(); });
  return {};
}

bool videoExport::IsOpen() const {
  return p->headerWritten;
}

void videoExport::List(std::span<const avg::Point> points) {
  if (!p->headerWritten) return;
  if (p->listCount == p->lists.size()) p->lists.emplace_back();
  p->lists[p->listCount++].assign(points.begin(), points.end());
}

std::string videoExport::Tick(std::span<const float> samples) {
  impl& v = *p;
  if (!v.headerWritten) return v.error;
  v.drawTick();
  v.jobs[v.filling].samples.assign(samples.begin(), samples.end());
  const double t0 = now();
  v.waitEncoder();
  v.times.wait += now() - t0;
  // The encoder is idle: its error, if any, is settled.
  if (!v.error.empty()) return v.error;
  {
    std::lock_guard lock(v.m);
    v.handed = v.filling;
  }
  v.cv.notify_all();
  v.filling ^= 1;
  v.ticks++;
  v.progress(false);
  return {};
}

std::string videoExport::Finish() {
  impl& v = *p;
  if (!v.headerWritten) return v.error;
  v.stopEncoder();
  if (v.error.empty()) v.encodeSound(true);
  if (v.error.empty()) v.send(v.audio, nullptr);
  if (v.error.empty()) v.send(v.video, nullptr);
  const int r = av_write_trailer(v.fmt);
  if (r < 0 && v.error.empty()) v.error = "cannot finish the video: " + averror(r);
  v.progress(true);
  const double wall = now() - v.started;
  // The drawing side's steps add up to the wall time (the machine's ticks are the rest); the
  // encoder's run beside them, and the wait is how long the drawing side stood for it.
  std::fprintf(stderr,
               "video: %llu frames in %.1f s (%.1f fps): drawing %.1f s, reading back %.1f s, "
               "waiting for the encoder %.1f s, the machine and the rest %.1f s; beside them "
               "YUV conversion %.1f s, encoding %.1f s\n",
               static_cast<unsigned long long>(v.frames), wall,
               wall > 0 ? double(v.frames) / wall : 0.0, v.times.render, v.times.read, v.times.wait,
               std::max(0.0, wall - v.times.render - v.times.read - v.times.wait), v.times.convert,
               v.times.encode);
  v.release();
  v.headerWritten = false;
  v.gpu.reset();
  v.screen.reset();
  v.gl.reset();
  return v.error;
}

uint64_t videoExport::Frames() const {
  return p->frames;
}

const videoTimes& videoExport::Times() const {
  return p->times;
}

void videoExport::ProfilePasses(bool on) {
  if (p->gpu) p->gpu->Profile = on;
}

}  // namespace app
