#pragma once
// Every outside origin the generation services talk to, in one record. The built-in values are
// the services' public https origins; tests, the window test and the probe may point a service
// at a loopback stand-in, and only at one, so no key can be sent to any other host.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <cstdint>

namespace cloud_services {

struct Endpoints {
  std::string cloud_api;   // the maker's cloud API (music search, voice cloning)
  std::string web_search;  // the web search engine (token page and image endpoint)
  std::string unsplash;
  std::string pexels;
  std::string pixabay;
  std::string elevenlabs;
  std::string inworld;
  std::string fal;
};

// The built-in origins, trailing "/" removed.
Endpoints builtin_endpoints();

// The name of the environment variable that holds the loopback overrides.
inline constexpr const char* kTestEndpointsVariable = "VORNELO_TEST_ENDPOINTS";

// The built-in origins with the overrides of a JSON object {"name": "http://127.0.0.1:PORT"}.
// Any member that is not such an origin is ignored and logged by name (never by value); a text
// that is not an object changes nothing.
Endpoints endpoints_with_overrides(const std::optional<std::string>& overrides,
                                   const std::function<void(const std::string&)>& log);

// True for "http://127.0.0.1:PORT" with a port of 1 to 65535 and nothing after it.
bool loopback_origin(std::string_view origin);

// The ports of the endpoints that are loopback origins (the stand-ins of tests), each once.
std::vector<std::uint16_t> loopback_ports(const Endpoints& e);

// "{origin} with trailing "/" removed"
std::string trim_trailing_slashes(std::string_view base);

}  // namespace cloud_services
