#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process/process.h"
#include "test-support/tools.h"

namespace {

// The words /bin/sh makes of `text`, each ended by a NUL.
std::vector<std::string> shell_words(const std::string& text) {
  process::SpawnOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", "printf '%s\\0' " + text};
  o.out = process::Stdio::Pipe;
  int error = 0;
  auto run = process::run_captured(std::move(o), error);
  std::vector<std::string> words;
  if (!run || !run->status.success()) return words;
  std::string word;
  for (char c : run->out) {
    if (c) word += c;
    else words.push_back(std::move(word)), word.clear();
  }
  return words;
}

}  // namespace

// The fixtures' argument texts as the tests write them: ffmpeg filters inside double quotes with
// single quotes and escaped commas, single-quoted expressions, escapes outside quotes, runs of
// blanks. Each splits into the words the shell gave the tool before.
TEST(SplitWords, AsTheShellSplitsTheFixturesTexts) {
  const char* texts[] = {
      "-f lavfi -i testsrc2=s=64x36:r=30:d=1 -c:v ffv1",
      "-f lavfi -i \"nullsrc=s=32x16:r=25:d=4,format=gbrp,geq=r='N':g='0':b='255-N'\" -c:v libx264rgb -qp 0",
      "-vf select='lt(t\\,1)+gte(t\\,1)*not(mod(n\\,3))' -fps_mode vfr",
      "-vf \"select='eq(n\\,0)+eq(n\\,3)+eq(n\\,10)'\" -fps_mode vfr",
      "-i \"aevalsrc=0.05*sin(2*PI*300*t)+if(lt(mod(t+0.5\\,1)\\,0.03)\\,0.6)\" -c:a pcm_s16le",
      "  a\\ b   \"c \\\"d\\\" \\\\e \\x\"  'f\\g'h  ",
      "-x265-params log-level=none -flags +ildct+ilme",
  };
  for (const char* t : texts) EXPECT_EQ(test_support::split_words(t), shell_words(t)) << t;
}
