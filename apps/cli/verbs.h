#pragma once
// Each verb reads standard input and writes its answer on standard output (exit 0), or an error
// text on standard error (exit 1). args holds the words after the verb.
#include <exception>
#include <string>
#include <vector>

namespace cli {
int verb_project(const std::vector<std::string>& args);
int verb_command(const std::vector<std::string>& args);
int verb_invoke(const std::vector<std::string>& args);
int verb_eval(const std::vector<std::string>& args);
int verb_gpu_info(const std::vector<std::string>& args);
int verb_compose(const std::vector<std::string>& args);
int verb_shaders(const std::vector<std::string>& args);
int verb_render(const std::vector<std::string>& args);
int verb_html(const std::vector<std::string>& args);
int verb_text(const std::vector<std::string>& args);

// All of standard input; throws InputTooLarge past the request size limit.
std::string read_stdin();

struct InputTooLarge : std::exception {
  const char* what() const noexcept override;
};
}  // namespace cli
