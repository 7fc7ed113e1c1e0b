#include "base/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "test-support/temp_dir.h"

namespace {

struct Dir {
  test_support::TempDir made{"regular-file"};
  std::string path = made.path.string();
};

// A pipe with no writer would block a plain open for ever; here it is refused at once, like a
// folder, while a file and a link to it open.
TEST(RegularFile, OnlyRegularFilesOpenAndNothingWaitsForAWriter) {
  Dir d;
  const std::string file = d.path + "/a.png", pipe = d.path + "/fifo.png", link = d.path + "/link.png";
  std::ofstream(file) << "bytes";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    bool opens;
    int error;
    std::string problem;
  } cases[] = {
      {file, true, 0, ""},
      {link, true, 0, ""},
      {pipe, false, 0, "not a file"},
      {d.path, false, 0, "not a file"},
      {d.path + "/missing.png", false, ENOENT, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int error = -1;
    const int fd = base::open_regular_file(c.path, error);
    EXPECT_EQ(fd >= 0, c.opens);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(base::regular_file_problem(c.path), c.problem);
    if (fd >= 0) {
      char buf[8];
      EXPECT_EQ(::read(fd, buf, sizeof buf), 5);  // blocking again, and readable
      ::close(fd);
    }
  }
}

}  // namespace
