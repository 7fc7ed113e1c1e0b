// The three transition tables agree: every id the assistant can plan resolves in the renderer to
// a kind that has a shader, and every shader can be reached from some assistant tool.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "agent-dispatch/handlers/transition.h"
#include "render-resolve/transitions.h"
#include "transitions/pipeline.h"

using namespace agent_dispatch;

namespace {

std::set<std::string_view> shader_names() {
  std::set<std::string_view> out;
  for (const auto& row : transitions::transition_shaders()) out.insert(row.name);
  return out;
}

// The shader kind of an id the assistant produced, or "" when the renderer does not know it.
std::string kind_of(std::string_view id) {
  auto kind = render_resolve::transition_kind_from_id(id);
  return kind ? std::string(*kind) : std::string();
}

ActionParams one_text_param(std::string_view key, std::string_view text) {
  const std::string doc = "{\"" + std::string(key) + "\":\"" + std::string(text) + "\"}";
  return action_params_from(*json::parse_value(doc));
}

}  // namespace

TEST(TransitionNames, EveryAssistantIdHasAShaderAndEveryShaderIsReachable) {
  const auto shaders = shader_names();
  std::set<std::string> reached;
  auto check = [&](std::string_view tool, const std::string& id) {
    const std::string kind = kind_of(id);
    EXPECT_FALSE(kind.empty()) << tool << " plans \"" << id << "\", which the renderer does not know";
    if (kind.empty()) return;
    EXPECT_TRUE(shaders.count(kind)) << tool << " -> " << id << " -> " << kind << " has no shader row";
    reached.insert(kind);
  };
  for (const auto& row : TRANSITION_CATALOGUE) check(row.name, transition_catalogue(row.name, {}));

  // The directional tools build their id from the direction.
  for (std::string_view tool : {"apply_slide_transition", "apply_wipe_transition", "apply_push_transition"}) {
    for (const char* dir : {"left", "right", "up", "down", "Left"}) {
      check(tool, transition_catalogue(tool, one_text_param("direction", dir)));
    }
  }
  // The generic call's known words.
  for (std::string_view word : {"blur", "blur_dissolve", "dissolve", "crossfade", "cross_fade", "dip_to_black",
                                "dip-to-black", "fade_to_black", "dip_to_white", "dip-to-white", "fade_to_white",
                                "checkerboard", "checker_board"}) {
    check(word, transition_catalogue("apply_transition", one_text_param("transitionType", word)));
  }

  for (std::string_view name : shaders) EXPECT_TRUE(reached.count(std::string(name))) << name << " is unreachable";
  EXPECT_EQ(shaders.size(), transitions::transition_shaders().size()) << "a shader name appears twice";
}
