#pragma once
// A value or an error, for results whose error is a record rather than a text: the shared result
// type with the compositor's error records.

#include "base/result.h"

namespace compositor {

using base::Err;
template <class T, class E>
using Expected = base::Result<T, E>;

}  // namespace compositor
