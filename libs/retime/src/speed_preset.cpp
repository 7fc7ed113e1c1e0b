#include "retime/retime.h"

namespace retime {

std::optional<SpeedPreset> parse_speed_preset(std::string_view text) {
  if (text == "linear" || text == "Linear") return SpeedPreset::Linear;
  if (text == "montage" || text == "Montage") return SpeedPreset::Montage;
  if (text == "hero" || text == "Hero") return SpeedPreset::Hero;
  if (text == "bullet" || text == "Bullet" || text == "bulletTime") return SpeedPreset::Bullet;
  return std::nullopt;
}

double preset_speed(SpeedPreset preset, double u) {
  switch (preset) {
    case SpeedPreset::Linear:
      return 1.0;
    case SpeedPreset::Montage:
      // Fast start easing into real time.
      return 2.2 - 1.2 * u;
    case SpeedPreset::Hero:
      // Slow build, a fast middle, settling back.
      if (u < 0.35) return 0.55 + 0.8 * u;
      if (u < 0.65) return 1.8 - 0.5 * (u - 0.35);
      return 1.2 - (u - 0.65);
    case SpeedPreset::Bullet:
      // Real time, a long slow-motion middle, real time.
      if (u < 0.25) return 1.0;
      if (u < 0.75) return 0.2;
      return 1.0;
  }
  return 1.0;
}

}  // namespace retime
