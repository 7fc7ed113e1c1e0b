/*
 * Checks the pieces an export puts around its encoder process: picking and creating its files,
 * reading the encoder's stderr into an error, feeding frames through a queue to its stdin,
 * stopping it, and muxing audio afterwards. The process tests wire a child, a FrameQueue and a
 * FrameWriter together by hand, with /bin/sh in the encoder's place, while the mux test runs a
 * real ffmpeg. Where a function returns an optional error, an empty one means success, so a false
 * result there is the good case.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "export-pipeline/encoder_process.h"
#include "road_support.h"

using namespace export_pipeline;
using namespace export_test;

namespace {
ExportConfig with_audio(const std::string& wav, ExportFormat f = ExportFormat::Mp4) {
  ExportConfig c;
  c.width = 64, c.height = 36, c.fps = {30, 1}, c.format = f;
  c.exportWithAudio = true;
  c.audioWavPath = wav;
  return c;
}
int threads_of_process() {
  int n = 0;
  for (auto& e : fs::directory_iterator("/proc/self/task")) (void)e, ++n;
  return n;
}
}  // namespace

TEST(ExportTempVideoPath, NamesAndStems) {
  TempDir t;
  ScopedEnv tmp("TMPDIR", t.path.string());
  const std::string pid = std::to_string(getpid());
  ExportConfig none;
  EXPECT_EQ(export_temp_video_path("/home/u/out.mp4", none), fs::path("/home/u/out.mp4"));
  ExportConfig wav_only_flag = with_audio("a.wav");
  wav_only_flag.audioWavPath.reset();
  EXPECT_EQ(export_temp_video_path("/o.mp4", wav_only_flag), fs::path("/o.mp4"));
  // Only the last extension goes, so out.final.mp4 keeps out.final. A leading dot starts no
  // extension, so .mp4 stays whole, and a trailing slash falls back to the folder's name. The
  // root, a .. and a name that is not UTF-8 have no usable stem and become export.
  struct Case {
    const char* output;
    const char* stem;
  } cases[] = {{"/home/u/out.final.mp4", "out.final"}, {"/home/u/.mp4", ".mp4"}, {"/home/u/noext", "noext"},
               {"/home/u/dir/", "dir"},                {"/", "export"},          {"/home/u/..", "export"},
               {"/home/\xff.mp4", "export"}};
  for (const auto& k : cases)
    EXPECT_EQ(export_temp_video_path(k.output, with_audio("a.wav")),
              t.path / ("vornelo-export-video-" + pid + "-" + k.stem + ".mp4"))
        << k.output;
  EXPECT_EQ(export_temp_video_path("/o.webm", with_audio("a.wav", ExportFormat::Webm)).filename(),
            "vornelo-export-video-" + pid + "-o.webm");
  {
    ScopedEnv unset("TMPDIR", "");
    EXPECT_EQ(export_temp_dir(), fs::path("/tmp"));
  }
}

TEST(ExportIntermediate, CreatedExclusivelyWithTheNextFreeName) {
  TempDir t;
  fs::path wanted = t.path / "vornelo-export-video-1-out.mp4";
  auto first = create_export_intermediate(wanted);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, wanted);
  struct stat st;
  ASSERT_EQ(stat(first->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The first file still exists, so creation moves on to a number before the extension, starting
  // at 2, instead of opening what is there.
  auto second = create_export_intermediate(wanted);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, t.path / "vornelo-export-video-1-out-2.mp4");
  EXPECT_EQ(*create_export_intermediate(wanted), t.path / "vornelo-export-video-1-out-3.mp4");
  // A missing folder cannot be cured by another number, so this failure is returned with the name
  // first asked for.
  auto missing = create_export_intermediate(t.path / "no" / "x.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text().rfind("io error: failed to create " + (t.path / "no" / "x.mp4").string() + ": ", 0),
            0u);
}

TEST(PartialOutput, NameLeftoverAndMissingDirectory) {
  TempDir t;
  ExportConfig c;
  c.format = ExportFormat::Webm;
  // An extension on the output wins over the configured WebM; only an output without one takes the
  // format's, as in the next check.
  EXPECT_EQ(partial_output_path(t.path / "out.mp4", "export-p-1", c), t.path / "out.mp4.export-p-1.partial.mp4");
  EXPECT_EQ(partial_output_path(t.path / "out", "j", c), t.path / "out.j.partial.webm");
  fs::path p = partial_output_path(t.path / "a.mov", "j", c);
  write_file(p, "leftover");
  // No error comes back although the name is taken: unlike the intermediate, a leftover partial
  // file is reused and emptied.
  EXPECT_FALSE(create_partial_output(p));
  EXPECT_EQ(fs::file_size(p), 0u);
  auto e = create_partial_output(t.path / "missing" / "x");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, ExportErrorKind::Io);
  EXPECT_NE(e->message.find("failed to create " + (t.path / "missing" / "x").string() + ": No such file"),
            std::string::npos)
      << e->message;
}

TEST(ReadStderrTail, KeepsTheLast64KiBAsText) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string data;
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>('a' + i % 26));
  // 100000 bytes are more than a Linux pipe holds by default, so the write blocks until the reader
  // drains it and needs a thread of its own.
  std::thread w([&] {
    (void)!write(fds[1], data.data(), data.size());
    close(fds[1]);
  });
  std::string err;
  auto reader = spawn_stderr_reader(fds[0], err);
  ASSERT_TRUE(reader);
  std::string text = reader->join();
  w.join();
  // The first 34464 bytes are dropped. Comparing inside EXPECT_TRUE keeps a failure from printing
  // both 64 KiB strings.
  EXPECT_TRUE(text == data.substr(100000 - 65536)) << text.size();

  // A character cut at the front and a stray byte become U+FFFD.
  ASSERT_EQ(pipe(fds), 0);
  // 2 + 65534 + 1 bytes are 65537, one over the limit, so the cut drops \xc3 and leaves its
  // continuation byte alone at the front.
  std::string odd = "\xc3\xa9" + std::string(65534, 'x') + "\xff";
  std::thread w2([&] {
    (void)!write(fds[1], odd.data(), odd.size());
    close(fds[1]);
  });
  text = read_stderr_tail(fds[0]);
  w2.join();
  EXPECT_TRUE(text == "\xef\xbf\xbd" + std::string(65534, 'x') + "\xef\xbf\xbd") << text.size();
}

TEST(AttachFfmpegStderr, Rule) {
  // The ideographic space counts as blank too, so this stderr says nothing and the error stays as
  // it was.
  EXPECT_EQ(attach_ffmpeg_stderr(ExportError::ffmpeg("P"), " \n\t \u3000"), ExportError::ffmpeg("P"));
  // Once stderr has words, an io error turns into an ffmpeg error: the trimmed words lead and the
  // first message follows in brackets.
  EXPECT_EQ(attach_ffmpeg_stderr(ExportError::io("P"), " \n broken \n"), ExportError::ffmpeg("broken\n(P)"));
  EXPECT_EQ(attach_ffmpeg_stderr(ExportError::ffmpeg("x"), "a b").text(), "ffmpeg error: a b\n(x)");
  // A full disk: the cause leads, the pipe that broke because of it comes after.
  EXPECT_EQ(attach_ffmpeg_stderr(ExportError::io("failed to write frame to ffmpeg: Broken pipe (os error 32)"),
                                 "frame=  12 fps=0.0 q=-1.0 size=0kB\r\n"
                                 "[mp4 @ 0x5] Error writing packet\n"
                                 "av_interleaved_write_frame(): No space left on device\n"
                                 "Error writing trailer of /d/out.mp4: No space left on device\n\n"
                                 "Conversion failed!\n")
                .text(),
            "ffmpeg error: [mp4 @ 0x5] Error writing packet\n"
            "av_interleaved_write_frame(): No space left on device\nError writing trailer of /d/out.mp4: No space "
            "left on device\n(failed to write frame to ffmpeg: Broken pipe (os error 32))");
  // A disk that fills as ffmpeg writes: its errors, without the stream descriptions, the repeat
  // count and the sizes written around them.
  EXPECT_EQ(ffmpeg_message_tail("Output #0, mov, to '/d/o.mov':\n  Metadata:\n    encoder         : Lavf59.27.100\n"
                                "  Stream #0:0: Video: png, rgba(progressive), 640x360\n"
                                "    Metadata:\n      encoder         : Lavc59.37.100 png\n"
                                "av_interleaved_write_frame(): No space left on device\n"
                                "    Last message repeated 8 times\n"
                                "Error writing trailer of /d/o.mov: No space left on device\n"
                                "video:8130kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing "
                                "overhead: unknown\n"
                                "Error closing file /d/o.mov: No space left on device\nConversion failed!\n"),
            "av_interleaved_write_frame(): No space left on device\nError writing trailer of /d/o.mov: No space left "
            "on device\nError closing file /d/o.mov: No space left on device");
  EXPECT_EQ(ffmpeg_message_tail("a\nb\nc\nd\ne\nf", 2), "e\nf");
  EXPECT_EQ(ffmpeg_message_tail("Input #0, rawvideo\nframe=    3 fps=0.0\rframe=    9 fps=0.0\n"), "Input #0, rawvideo");
  // This line is dropped above where better ones exist, but it is kept when it is all ffmpeg said.
  EXPECT_EQ(ffmpeg_message_tail("Conversion failed!\n"), "Conversion failed!");
  // A cancel or an unknown scene is not the encoder's doing, so its stderr must not replace either
  // error.
  EXPECT_EQ(attach_ffmpeg_stderr(ExportError::cancelled(), "boom"), ExportError::cancelled());
  EXPECT_EQ(attach_ffmpeg_stderr(ExportError::scene_not_found("s"), "boom"), ExportError::scene_not_found("s"));
  EXPECT_EQ(trim_unicode_space("\u00a0\u2003 é \u2029"), "é");
}

TEST(ExportErrorText, Displays) {
  EXPECT_EQ(ExportError::scene_not_found("s").text(), "scene not found: s");
  EXPECT_EQ(ExportError::invalid_frame_rate().text(), "invalid frame rate");
  EXPECT_EQ(ExportError::io("m").text(), "io error: m");
  EXPECT_EQ(ExportError::frame_size_mismatch(16, 12).text(), "frame size mismatch: expected 16 bytes, got 12");
  EXPECT_EQ(ExportError::cancelled().text(), "export cancelled");
  EXPECT_EQ(ExportError::audio_file_not_found("/a.wav").text(), "audio file not found: /a.wav");
  EXPECT_EQ(ExportError::unsupported_config("invalid project: x").text(),
            "unsupported export configuration: invalid project: x");
  EXPECT_EQ(ExportError::render_failed(3, 30, "gone").text(), "render failed for 3 of 30 frames: gone");
}

TEST(AbortEncoder, LeavesNoProcessAndNoThread) {
  const int threads_before = threads_of_process();
  process::SpawnOptions o;
  o.program = "/bin/sh";
  // exec makes sleep take over the shell's pid. Otherwise a kill would hit only the shell, and the
  // surviving sleep would hold stderr open and keep the reader waiting.
  o.args = {"-c", "echo starting >&2; exec sleep 30"};
  o.in = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  int error = 0;
  auto child = process::Child::spawn(o, error);
  ASSERT_TRUE(child);
  std::string why;
  auto reader = spawn_stderr_reader(child->take_stderr(), why);
  auto queue = std::make_shared<FrameQueue>(4);
  // The writer gets a descriptor of its own, and the child object's copy is closed so that closing
  // the writer's is what ends the child's input.
  int in = dup(child->stdin_fd());
  child->close_stdin();
  FrameWriter writer(queue, in);
  ExportFrame f{1, 1, {1, 2, 3, 4}};
  // Four bytes fit in the pipe although sleep never reads, so the writer finishes without an error
  // and writer_result stays empty.
  ASSERT_TRUE(queue->send(f));
  queue->close_sender();
  const pid_t pid = child->pid();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the child speaks first
  AbortOutcome a = abort_encoder(*child, writer, reader);
  EXPECT_TRUE(child->reaped());
  // Signal 0 only probes for the pid. A child that was killed but not waited for would still be
  // found.
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_EQ(a.messages, "starting\n");
  EXPECT_FALSE(a.writer_result);
  EXPECT_EQ(threads_of_process(), threads_before);
}

TEST(FrameWriter, DeadEncoderIsAWriteErrorAndTheQueueRefuses) {
  process::SpawnOptions o;
  o.program = "/bin/sh";
  // The shell exits without reading and is waited for before the first write, so the pipe has no
  // reader left.
  o.args = {"-c", "exit 3"};
  o.in = process::Stdio::Pipe;
  int error = 0;
  auto child = process::Child::spawn(o, error);
  ASSERT_TRUE(child);
  (void)child->wait(error);
  auto queue = std::make_shared<FrameQueue>(4);
  int in = dup(child->stdin_fd());
  child->close_stdin();
  FrameWriter writer(queue, in);
  bool refused = false;
  // The writer meets the broken pipe on its own thread, so early sends may still be accepted. The
  // bound of 50 ends the loop should the queue keep accepting.
  for (int i = 0; i < 50 && !refused; ++i) {
    ExportFrame f{256, 256, std::vector<std::uint8_t>(256 * 256 * 4)};
    refused = !queue->send(f);
  }
  EXPECT_TRUE(refused);
  auto r = writer.join();
  ASSERT_TRUE(r);
  // This text needs the write to return an error, so SIGPIPE must not end the process first.
  EXPECT_EQ(r->text().rfind("io error: failed to write frame to ffmpeg: Broken pipe", 0), 0u) << r->text();
}

TEST(MuxExportAudio, RealMuxRemovesTheIntermediateAndMissingWavKeepsIt) {
  ASSERT_TRUE(on_path("ffmpeg")) << test_support::not_installed("ffmpeg");
  TempDir t;
  const fs::path video = t.path / "v.mp4", wav = t.path / "a.wav", out = t.path / "o.mp4";
  auto made = test_support::ffmpeg_fixture(
      {"-f", "lavfi", "-i", "testsrc2=s=64x36:r=30:d=0.5", "-c:v", "libx264", "-pix_fmt", "yuv420p", video.string()});
  ASSERT_TRUE(made) << made.why;
  made = test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "sine=d=0.5", wav.string()});
  ASSERT_TRUE(made) << made.why;
  // The WAV first: missing, the intermediate stays.
  auto missing = mux_export_audio(out, with_audio((t.path / "none.wav").string()), video);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->text(), "audio file not found: " + (t.path / "none.wav").string());
  EXPECT_TRUE(fs::exists(video));
  // A failing mux (a gif cannot take the audio) keeps it too, with ffmpeg's text.
  auto gif = mux_export_audio(t.path / "o.gif", with_audio(wav.string(), ExportFormat::Gif), video);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->text().rfind("ffmpeg error: ffmpeg audio mux failed: ", 0), 0u);
  EXPECT_TRUE(fs::exists(video));
  // Success removes it.
  EXPECT_FALSE(mux_export_audio(out, with_audio(wav.string()), video));
  EXPECT_FALSE(fs::exists(video));
  EXPECT_GT(fs::file_size(out), 0u);
  // Without audio configured nothing happens; a video that is the output itself is kept.
  ExportConfig plain;
  // The video named here does not exist, and still no error comes back: without audio the call
  // returns before it looks.
  EXPECT_FALSE(mux_export_audio(out, plain, t.path / "nothing.mp4"));
}

TEST(MuxExportAudio, SpawnFailure) {
  TempDir t;
  // The WAV only has to exist to pass the first check; ffmpeg never starts, so its content does
  // not matter.
  write_file(t.path / "a.wav", "x");
  ScopedEnv ff("FFMPEG_PATH", (t.path / "missing-ffmpeg").string());
  // PATH is narrowed as well, so that an installed ffmpeg cannot be found in place of the missing
  // one.
  ScopedEnv path("PATH", t.path.string());
  auto e = mux_export_audio(t.path / "o.mp4", with_audio((t.path / "a.wav").string()), t.path / "v.mp4");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text().rfind("ffmpeg error: failed to spawn ffmpeg mux: ", 0), 0u) << e->text();
}
