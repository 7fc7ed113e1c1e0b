/*
 * Builds the record of service origins and decides which replacements it may take. Overrides start
 * from the built-in values, and a replacement lands only after its trailing slashes are cut and
 * loopback_origin accepts it. loopback_ports applies the same test to a finished record to list
 * the ports in use.
 */
#include "cloud-services/endpoints.h"

#include <algorithm>

#include "base/text.h"
#include "json/json.h"

namespace cloud_services {

std::string trim_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

Endpoints builtin_endpoints() {
  Endpoints e;
  // The same origin as the model-distribution service's built-in base.
  e.cloud_api = trim_trailing_slashes("https://models.vornelo.app");
  e.web_search = "https://duckduckgo.com";
  e.unsplash = "https://api.unsplash.com";
  e.pexels = "https://api.pexels.com";
  e.pixabay = "https://pixabay.com";
  e.elevenlabs = "https://api.elevenlabs.io";
  e.inworld = "https://api.inworld.ai";
  e.fal = "https://fal.run";
  return e;
}

bool loopback_origin(std::string_view origin) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (origin.substr(0, prefix.size()) != prefix) return false;
  std::string_view port = origin.substr(prefix.size());
  // At most five digits keeps value at 99999 or less, so it cannot overflow before the range
  // check. Refusing a leading zero rules out port 0 and second spellings such as 080.
  if (port.empty() || port.size() > 5 || port[0] == '0') return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

std::vector<std::uint16_t> loopback_ports(const Endpoints& e) {
  std::vector<std::uint16_t> ports;
  for (const std::string* origin : {&e.cloud_api, &e.web_search, &e.unsplash, &e.pexels, &e.pixabay, &e.elevenlabs,
                                    &e.inworld, &e.fal}) {
    if (!loopback_origin(*origin)) continue;
    // loopback_origin has already shown that one to five digits in range follow the prefix, so
    // stoul cannot throw and the cast loses nothing.
    const auto port = static_cast<std::uint16_t>(std::stoul(origin->substr(std::string_view("http://127.0.0.1:").size())));
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  return ports;
}

Endpoints endpoints_with_overrides(const std::optional<std::string>& overrides,
                                   const std::function<void(const std::string&)>& log) {
  Endpoints e = builtin_endpoints();
  if (!overrides) return e;
  auto v = json::parse_value(*overrides);
  if (!v || !v->is_object()) {
    if (log) log(std::string("[zephrak] Ignoring ") + kTestEndpointsVariable + ": not a JSON object");
    return e;
  }
  // Each slot points into e, so writing through one changes the record that is returned.
  std::pair<const char*, std::string*> slots[] = {
      {"cloud_api", &e.cloud_api}, {"web_search", &e.web_search}, {"unsplash", &e.unsplash},
      {"pexels", &e.pexels},       {"pixabay", &e.pixabay},       {"elevenlabs", &e.elevenlabs},
      {"inworld", &e.inworld},     {"fal", &e.fal},
  };
  for (const auto& [name, value] : v->items()) {
    std::string* slot = nullptr;
    for (auto& [n, s] : slots)
      if (name == n) slot = s;
    if (slot && value.is_string()) {
      // Slashes go first because loopback_origin takes nothing after the port: an origin ending in
      // 8080/ is accepted and stored ending in 8080.
      std::string origin = trim_trailing_slashes(value.get<std::string>());
      if (loopback_origin(origin)) {
        *slot = origin;
        continue;
      }
    }
    // The name only: a value may be anything, a key pasted by mistake included.
    bool printable = base::valid_utf8(name) && name.size() <= 64;
    // The name goes into a log line, which a control character such as a newline would break up,
    // so such a name is shown as "?".
    for (unsigned char c : name) printable = printable && c >= 0x20 && c != 0x7f;
    if (log)
      log(std::string("[zephrak] Ignoring ") + kTestEndpointsVariable + " entry " + (printable ? name : "?") +
          ": only http://127.0.0.1 origins are accepted");
  }
  return e;
}

}  // namespace cloud_services
