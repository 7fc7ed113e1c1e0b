// The in-process decoder on its own, without the pool and the caches.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "video-decode/video_decoder.h"
#include "media_test_support.h"

using namespace video_decode;
using namespace media_test;

namespace {

const VideoInfo kFrames30{32, 16, 30, 3};

// Frame n of the exact fixture: red n, blue 255 - n.
bool is_frame(const json::Result<VideoFrame>& f, int n) {
  return f && f->rgba.size() == 32u * 16u * 4u && f->rgba[0] == n && f->rgba[2] == 255 - n;
}

// Runs with the working directory set to `dir`, then back.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

}  // namespace

TEST(VideoDecoder, ANameThatReadsLikeAProtocolIsAFilesName) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  ScratchDir dir;
  InDirectory here(dir.path());
  for (const char* name : {"concat:a.nut|b.nut", "http:x.nut", "pipe:0"}) {
    fs::copy_file(clip, dir / name);
    auto d = VideoDecoder::open(name, kFrames30);
    ASSERT_TRUE(d) << name << ": " << d.error();
    EXPECT_TRUE(is_frame((*d)->frame_at(7), 7)) << name;
  }
  // And a name that is no file is refused, not read from anywhere else.
  EXPECT_FALSE(VideoDecoder::open("pipe:1", kFrames30));
}

TEST(VideoDecoder, OpeningFailuresSayWhy) {
  REQUIRE_MEDIA(notes, "notes.mp4");
  REQUIRE_MEDIA(tone, "tone.flac");
  auto text = VideoDecoder::open(notes, kFrames30);
  ASSERT_FALSE(text);
  EXPECT_FALSE(text.error().empty());
  auto sound = VideoDecoder::open(tone, kFrames30);
  ASSERT_FALSE(sound);
  EXPECT_EQ(sound.error(), "no video stream");
  EXPECT_EQ(VideoDecoder::open(notes, VideoInfo{1u << 31, 1u << 31, 30, 1}).error(), "video dimensions overflow");
  EXPECT_EQ(stream_ended_text(7, 32, 16, "why"), "ffmpeg stream ended at frame 7 (32x16): why");
}

// A named pipe as a clip's path is refused at once; opened, it would hold the decoder until a
// writer came.
TEST(VideoDecoder, APipeIsRefusedWithoutWaitingForAWriter) {
  ScratchDir dir;
  const fs::path pipe = dir / "clip.mp4";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto opened = std::async(std::launch::async, [&] { return VideoDecoder::open(pipe.string(), kFrames30); });
  if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked open return
    ADD_FAILURE() << "the decoder waited on the pipe";
    if (fd >= 0) ::close(fd);
  }
  auto d = opened.get();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "not a file");
}

TEST(VideoDecoder, APreparedFrameIsTheFrameAndACancelledOneCostsNothingWrong) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  auto opened = VideoDecoder::open(clip, kFrames30);
  ASSERT_TRUE(opened) << opened.error();
  VideoDecoder& d = **opened;
  EXPECT_EQ(d.last_given(), -1);
  ASSERT_TRUE(is_frame(d.frame_at(10), 10));
  d.prepare(12);
  EXPECT_TRUE(is_frame(d.frame_at(12), 12));
  EXPECT_EQ(d.last_given(), 12);
  d.prepare(5);  // behind: nothing to prepare without a seek
  EXPECT_EQ(d.seeks(), 0u);
  d.cancel();
  d.prepare(14);  // stopped before it starts
  EXPECT_TRUE(is_frame(d.frame_at(14), 14));
  EXPECT_TRUE(is_frame(d.frame_at(5), 5));
  EXPECT_EQ(d.seeks(), 1u);
  EXPECT_GE(decode_threads(), 1);
  EXPECT_LE(decode_threads(), 4);
}
