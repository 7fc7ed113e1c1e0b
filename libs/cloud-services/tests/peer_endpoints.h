#pragma once
// Every service pointed at one loopback peer.
#include "cloud-services/endpoints.h"
#include "cloud-services/loopback_peer.h"

namespace cloud_services::testing {
inline Endpoints all_at(const LoopbackPeer& peer) {
  std::string o = peer.origin();
  return Endpoints{o, o, o, o, o, o, o, o};
}
}  // namespace cloud_services::testing
