#pragma once
// Paths from a project may name anything: a named pipe blocks whoever opens it for reading until
// a writer comes, and a device may never end. Every road that reads such a path asks here first.

#include <string>

namespace base {

// Opens path for reading (close-on-exec) only when it names a regular file, following links;
// a pipe, device, socket or folder is refused without waiting for a writer. Answers the
// descriptor, or -1 with `error` set: the errno, or 0 for a file that is not a regular one.
int open_regular_file(const std::string& path, int& error);

// Why path cannot be read as a file, without opening it: "" when it is a regular file, "not a
// file" for anything else, the system's error text when it cannot be looked at.
std::string regular_file_problem(const std::string& path);

}  // namespace base
