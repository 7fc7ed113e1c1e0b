// The render-queue store reader: any bytes read or are refused, and a store that reads writes a
// file that reads back to the same store.
#include "export-pipeline/render_job.h"
#include "fuzz_support.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto store = json::read_text(fuzz::bytes(data, size), export_pipeline::read_queue_store);
  if (!store) return 0;
  const std::string once = export_pipeline::queue_store_text(store->jobs);
  auto again = json::read_text(once, export_pipeline::read_queue_store);
  if (!again) fuzz::broken("written store does not read", once, again.error());
  fuzz::expect_same("read -> write -> read", once, export_pipeline::queue_store_text(again->jobs));
  return 0;
}
