/*
 * Reads and writes a project's metadata record. The field table drives reading, and the writer
 * lists the same keys by hand in ascending byte order, so the two have to be changed together.
 */
#include "project-model/metadata.h"

#include "fields.h"

namespace project_model {
namespace {
using namespace detail;
using M = ProjectMetadata;

// The integer readers differ in width and sign: duration is signed 64-bit, stateVersion unsigned
// 32-bit and the project id unsigned 64-bit. The writer below uses matching calls.
constexpr Field<M> kFields[] = {
    {"id", P::Required, S<&M::id>},
    {"name", P::Required, S<&M::name>},
    {"thumbnail", P::Optional, S<&M::thumbnail>},
    {"duration", P::Required, I64<&M::duration>},
    {"createdAt", P::Defaulted, S<&M::createdAt>},
    {"updatedAt", P::Defaulted, S<&M::updatedAt>},
    {"zephrakProjectId", P::Optional, U64<&M::zephrakProjectId>},
    {"zephrakSyncToken", P::Optional, S<&M::zephrakSyncToken>},
    {"coverS3Key", P::Optional, S<&M::coverS3Key>},
    {"stateVersion", P::Optional, U32<&M::stateVersion>},
};
constexpr json::Record<M> kRecord{"ProjectMetadata", kFields};
}  // namespace

ProjectMetadata read_project_metadata(Node n, Ctx c) { return json::read_record(n, c, kRecord); }

void write_project_metadata(json::Writer& w, const ProjectMetadata& v) {
  auto str = [](json::Writer& w, const std::string& s) { w.str(s); };
  w.open_object();
  w.omit_if_none("coverS3Key"_key, v.coverS3Key, str);
  // The two timestamps may be missing from the input but are written regardless, so a record read
  // without them gains both keys when written.
  w.key("createdAt"_key).str(v.createdAt);
  w.key("duration"_key).i64(v.duration);
  w.key("id"_key).str(v.id);
  w.key("name"_key).str(v.name);
  // The 32-bit value widens to 64 bits without loss, which lets it share the writer's unsigned
  // call.
  w.omit_if_none("stateVersion"_key, v.stateVersion,
                 [](json::Writer& w, std::uint32_t x) { w.u64(x); });
  w.omit_if_none("thumbnail"_key, v.thumbnail, str);
  w.key("updatedAt"_key).str(v.updatedAt);
  w.omit_if_none("zephrakProjectId"_key, v.zephrakProjectId,
                 [](json::Writer& w, std::uint64_t x) { w.u64(x); });
  w.omit_if_none("zephrakSyncToken"_key, v.zephrakSyncToken, str);
  w.close_object();
}

}  // namespace project_model
