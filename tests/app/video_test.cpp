// Video export end to end: the headless runner's files on the test cartridge read back with
// FFmpeg's libraries, frames against the runner's own --png picture, the sound track against its
// --wav; the progress bar on a terminal, and an export stopped with Ctrl+C.
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "run_program.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

namespace fs = std::filesystem;

const std::string kRunner = DRAVONEK_HEADLESS;
constexpr int kW = 640, kH = 480;

std::string q(const fs::path& p) {
  return "'" + p.string() + "'";
}

int runner(const std::string& args, std::string* out = nullptr) {
  return testsupport::runProgram(kRunner, args, out);
}

using testsupport::wavSamples;

// An 8-bit RGB picture.
struct picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

picture readPNG(const fs::path& p) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  picture out;
  if (!png_image_begin_read_from_file(&img, p.c_str())) return out;
  img.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.w = int(img.width), out.h = int(img.height);
  return out;
}

double psnr(const picture& a, const picture& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) {
    const double d = double(a.rgb[i]) - double(b.rgb[i]);
    sum += d * d;
  }
  const double mse = sum / double(a.rgb.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Share of pixels with any channel above a quarter of full scale.
double litShare(const picture& p) {
  size_t lit = 0;
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
    if (std::max({p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]}) > 64) lit++;
  }
  return p.rgb.empty() ? 0 : double(lit) / double(p.rgb.size() / 3);
}

// What a video file holds, decoded.
struct decoded {
  std::string error;
  std::string videoCodec, audioCodec;
  int width = 0, height = 0;
  double frameRate = 0;
  double duration = 0;  // the container's, in seconds
  int frames = 0;
  std::vector<picture> kept;  // the frames asked for, in order
  int sampleRate = 0, channels = 0;
  std::vector<float> samples;
};

decoded readVideo(const fs::path& path, const std::set<int>& keep = {}) {
  decoded d;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
    d.error = "cannot open";
    return d;
  }
  avformat_find_stream_info(fmt, nullptr);
  d.duration = fmt->duration > 0 ? double(fmt->duration) / AV_TIME_BASE : 0;
  std::vector<AVCodecContext*> ctx(fmt->nb_streams, nullptr);
  for (unsigned i = 0; i < fmt->nb_streams; i++) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) continue;
    ctx[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx[i], par);
    if (avcodec_open2(ctx[i], codec, nullptr) < 0) {
      d.error = std::string("cannot open the decoder ") + codec->name;
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      d.videoCodec = codec->name;
      d.width = par->width, d.height = par->height;
      d.frameRate = av_q2d(fmt->streams[i]->avg_frame_rate);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      d.audioCodec = codec->name;
      d.sampleRate = par->sample_rate;
      d.channels = par->ch_layout.nb_channels;
    }
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  auto drain = [&](AVCodecContext* c) {
    while (avcodec_receive_frame(c, frame) == 0) {
      if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (keep.count(d.frames)) {
          picture p;
          p.w = frame->width, p.h = frame->height;
          p.rgb.resize(size_t(p.w) * size_t(p.h) * 3);
          sws = sws_getCachedContext(sws, p.w, p.h, AVPixelFormat(frame->format), p.w, p.h,
                                     AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
          uint8_t* dst[1] = {p.rgb.data()};
          const int stride[1] = {p.w * 3};
          sws_scale(sws, frame->data, frame->linesize, 0, p.h, dst, stride);
          d.kept.push_back(std::move(p));
        }
        d.frames++;
      } else if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
        const auto f = AVSampleFormat(frame->format);
        if (f != AV_SAMPLE_FMT_FLTP && f != AV_SAMPLE_FMT_FLT) {
          d.error = "audio decoded as " + std::string(av_get_sample_fmt_name(f));
          continue;
        }
        // Mono: the first plane holds every sample either way.
        const float* s = reinterpret_cast<const float*>(frame->data[0]);
        d.samples.insert(d.samples.end(), s, s + frame->nb_samples);
      }
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    AVCodecContext* c = ctx[size_t(pkt->stream_index)];
    if (c && avcodec_send_packet(c, pkt) == 0) drain(c);
    av_packet_unref(pkt);
  }
  for (AVCodecContext* c : ctx) {
    if (!c) continue;
    avcodec_send_packet(c, nullptr);
    drain(c);
  }
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  for (AVCodecContext*& c : ctx) avcodec_free_context(&c);
  avformat_close_input(&fmt);
  return d;
}

class VideoExport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("dv_video_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  const std::string size = " --size " + std::to_string(kW) + "x" + std::to_string(kH);
};

// The export and the runner's other outputs of one run: the last frame against --png of the
// same (last) tick, a frame from the middle against --png of a 61-tick run, the sound against
// --wav.
TEST_F(VideoExport, Mp4ReadsBackAsTheRunsPicturesAndSound) {
  // A coin and the yoke swinging, so that the pictures move.
  std::ofstream(dir / "in.txt") << "5 coin1 1\n11 coin1 0\n20 yokex 250\n60 yokex 10\n"
                                   "90 yokey 250\n100 fire1 1\n";
  const std::string run = "--test-cartridge --input " + q(dir / "in.txt") + size;
  std::string out;
  ASSERT_EQ(runner(run + " --ticks 120 --video " + q(dir / "v.mp4") + " --wav " + q(dir / "v.wav") +
                       " --png " + q(dir / "last.png") + " --frames 1000",
                   &out),
            0)
      << out;
  // stderr is no terminal here: the summary line, no progress bar.
  EXPECT_NE(out.find("video: 120 frames"), std::string::npos) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  ASSERT_EQ(runner(run + " --ticks 61 --png " + q(dir / "mid.png") + " --frames 1000", &out), 0)
      << out;

  const decoded d = readVideo(dir / "v.mp4", {60, 119});
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.videoCodec, "h264");
  EXPECT_EQ(d.audioCodec, "aac");
  EXPECT_EQ(d.width, kW);
  EXPECT_EQ(d.height, kH);
  EXPECT_DOUBLE_EQ(d.frameRate, 60.0);
  EXPECT_EQ(d.frames, 120);
  EXPECT_NEAR(d.duration, 2.0, 1.0 / 60);
  EXPECT_EQ(d.sampleRate, 48000);
  EXPECT_EQ(d.channels, 1);
  EXPECT_NEAR(double(d.samples.size()), 96000.0, 800.0);

  ASSERT_EQ(d.kept.size(), 2u);
  const picture mid = readPNG(dir / "mid.png"), last = readPNG(dir / "last.png");
  ASSERT_EQ(mid.w, kW);
  ASSERT_EQ(last.w, kW);
  // Both pictures show something: the comparison is not of two black screens.
  EXPECT_GT(litShare(mid), 0.002);
  EXPECT_GT(litShare(last), 0.002);
  const double midDB = psnr(d.kept[0], mid), lastDB = psnr(d.kept[1], last);
  EXPECT_GE(midDB, 35.0);
  EXPECT_GE(lastDB, 35.0);
  // Against the other tick's picture the frames fall well short: the match is of the tick.
  EXPECT_LT(psnr(d.kept[0], last), midDB - 3) << psnr(d.kept[0], last) << " vs " << midDB;
  RecordProperty("psnr_tick60_db", std::to_string(midDB));
  RecordProperty("psnr_tick119_db", std::to_string(lastDB));

  // The sound track against the WAV of the same run, sample for sample at the same times (the
  // encoder's start-up delay is taken off by the container): AAC at 128 kbit/s keeps the error's
  // power at least 20 dB below the signal's, each of the two seconds taken apart.
  const std::vector<float> wav = wavSamples(dir / "v.wav");
  ASSERT_GE(wav.size(), 96000u);
  ASSERT_GE(d.samples.size(), 96000u);
  for (size_t second = 0; second < 2; second++) {
    double signal = 0, error = 0;
    for (size_t i = second * 48000; i < (second + 1) * 48000; i++) {
      signal += double(wav[i]) * wav[i];
      const double e = double(d.samples[i]) - wav[i];
      error += e * e;
    }
    ASSERT_GT(signal, 0) << second;
    const double snr = 10 * std::log10(signal / std::max(error, 1e-30));
    EXPECT_GE(snr, 20.0) << "second " << second;
    RecordProperty("audio_snr_db_second" + std::to_string(second), std::to_string(snr));
  }
}

// A recording exported, into a wide picture: the 4:3 picture in the middle, black bars at its
// sides.
TEST_F(VideoExport, RecordingToWebmIsVP9AndOpus) {
  std::string out;
  ASSERT_EQ(runner("--test-cartridge --ticks 30 --record " + q(dir / "r.dvr"), &out), 0) << out;
  ASSERT_EQ(runner("--test-cartridge --play " + q(dir / "r.dvr") + " --size 320x180 --video " +
                       q(dir / "v.webm"),
                   &out),
            0)
      << out;
  EXPECT_NE(out.find("replay verified: 30 ticks"), std::string::npos) << out;
  const decoded d = readVideo(dir / "v.webm", {29});
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.videoCodec, "vp9");
  EXPECT_EQ(d.audioCodec, "opus");
  EXPECT_EQ(d.frames, 30);
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 180);
  EXPECT_NEAR(d.duration, 0.5, 1.0 / 60);
  // Opus runs at 48 kHz: half a second of sound, give or take a tick.
  EXPECT_NEAR(double(d.samples.size()), 24000.0, 800.0);

  ASSERT_EQ(d.kept.size(), 1u);
  const picture& p = d.kept[0];
  // The picture is 240 wide from x = 40; the bars stay black, the picture has light in it.
  auto brightest = [&](int x0, int x1) {
    int m = 0;
    for (int y = 0; y < p.h; y++) {
      for (int x = x0; x < x1; x++) {
        const uint8_t* px = &p.rgb[(size_t(y) * size_t(p.w) + size_t(x)) * 3];
        m = std::max({m, int(px[0]), int(px[1]), int(px[2])});
      }
    }
    return m;
  };
  EXPECT_LT(brightest(0, 36), 24);
  EXPECT_LT(brightest(284, 320), 24);
  EXPECT_GT(brightest(44, 276), 128);
}

TEST_F(VideoExport, RefusedSizesAndFiles) {
  struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"--size 641x480 --video " + q(dir / "odd.mp4"), "must be even"},
      {"--video " + q(dir / "no" / "such" / "dir" / "v.mp4"), "cannot"},
      {"--size 320x240", "--size needs --png or --video"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(runner("--test-cartridge --ticks 5 " + c.args, &out), 2) << c.args;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
  }
}

// On a terminal the runner draws a progress bar; Ctrl+C stops it and the file it leaves is a
// whole video of the ticks done, sound included.
TEST_F(VideoExport, ProgressBarOnATerminalAndCtrlCLeavesAPlayableFile) {
  const fs::path file = dir / "stopped.mp4";
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string video = file.string();
    ::execl(kRunner.c_str(), kRunner.c_str(), "--test-cartridge", "--ticks", "36000", "--size",
            "320x240", "--video", video.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Reads the terminal until the bar shows 20 ticks done, then presses Ctrl+C.
  std::string text;
  bool interrupted = false;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
    if (!interrupted) {
      const size_t bar = text.rfind("/36000 ticks");
      const size_t start = bar == std::string::npos ? bar : text.rfind(']', bar);
      if (start != std::string::npos && std::stoi(text.substr(start + 2)) >= 20) {
        ::kill(pid, SIGINT);
        interrupted = true;
      }
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  ASSERT_TRUE(interrupted) << text;
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  // The bar: "[###---...] done/total ticks  fps  m:ss left", redrawn in place.
  EXPECT_NE(text.find("\r["), std::string::npos) << text;
  EXPECT_NE(text.find(" fps "), std::string::npos) << text;
  EXPECT_NE(text.find(" left"), std::string::npos) << text;

  const size_t summary = text.find("video: ");
  ASSERT_NE(summary, std::string::npos) << text;
  const int encoded = std::stoi(text.substr(summary + 7));
  EXPECT_GE(encoded, 20);
  EXPECT_LT(encoded, 36000);
  const decoded d = readVideo(file);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.frames, encoded);
  EXPECT_NEAR(d.duration, encoded / 60.0, 1.0 / 60);
  // The sound of those ticks, give or take a tick, and the last AAC frame of 1024 samples
  // filled up with silence.
  EXPECT_NEAR(double(d.samples.size()), encoded * 800.0 + 512, 800.0 + 512);
}

}  // namespace
