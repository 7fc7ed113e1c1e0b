#pragma once
// Texts the script engine hands over, which the receiver frees.

#include <glib.h>

#include <string>

namespace desktop::gtk {

inline std::string to_std(char* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

}  // namespace desktop::gtk
