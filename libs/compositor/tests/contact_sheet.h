#pragma once
// One PNG of many small pictures in a grid, each labelled by its index, for looking over the
// shader tables by eye.
#include <string>
#include <vector>

#include "support.h"

namespace compositor::testing {

bool write_contact_sheet(const std::string& path, std::uint32_t cell_w, std::uint32_t cell_h,
                         const std::vector<Pixels>& cells, int columns);

}  // namespace compositor::testing
