#pragma once
// The window-test harness of development builds: a script named by VORNELO_TEST_SCRIPT is
// injected into the page, drives the interface through real input and reports through its own
// message handler; it can take screenshots of the window and close it.

#include <webkit2/webkit2.h>

#include "gtk_platform.h"

namespace desktop::gtk {

void install_test_harness(GtkApp& app, WebKitUserContentManager* manager);

}  // namespace desktop::gtk
