#include "commands/export_commands.h"

namespace desktop {

// Until the frame renderer is part of this program every export falls back to the solid colour,
// and the job says so.
export_pipeline::ExportRendererFactory default_export_renderer_factory() {
  return []() -> compositor::Expected<std::unique_ptr<export_pipeline::ExportRenderer>, std::string> {
    return compositor::Err{std::string("failed to initialize GPU: the frame renderer is not available")};
  };
}

}  // namespace desktop
