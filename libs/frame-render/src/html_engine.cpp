// One offscreen web view on the GTK thread draws the html/css pages. Callers are the frame
// renderer's threads: each request is posted to the GTK main loop and waited for under the time
// limit. The engine lays out and paints in its own web process, so a page that runs away is
// stopped by ending that process; the next page starts a new one.
#include "html_engine.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "module_entries.h"

namespace frame_render::html_engine {
namespace {

constexpr std::size_t kPageBytes = std::size_t(kHtmlRasterSize) * kHtmlRasterSize * 4;
// A caller waits a little past the limit for the GTK thread to report it: the thread may be busy
// with the window when the limit passes.
constexpr std::chrono::milliseconds kReportGrace{1000};

struct Job {
  std::string page;
  std::chrono::steady_clock::time_point deadline;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;       // under m
  bool abandoned = false;  // under m: the caller stopped waiting
  Drawn result;            // under m once done
};
using JobPtr = std::shared_ptr<Job>;

// The host: whose loop runs the view. Decided once per process.
enum class Host { Unknown, Running, Unavailable };
std::mutex g_host_mutex;
Host g_host = Host::Unknown;
std::thread::id g_gtk_thread;

// One page at a time goes through the view; callers queue here, each within its own deadline.
std::timed_mutex g_turn;

enum class Phase { Idle, Requested, Loading, Drawing };

// GTK-thread state.
struct ViewState {
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  JobPtr current;
  GCancellable* cancel = nullptr;
  guint timer = 0;
  Phase phase = Phase::Idle;
};
ViewState g_state;

void finish(const JobPtr& job, Drawn result) {
  if (g_state.timer) g_source_remove(g_state.timer), g_state.timer = 0;
  if (g_state.cancel) g_object_unref(g_state.cancel), g_state.cancel = nullptr;
  g_state.current.reset();
  g_state.phase = Phase::Idle;
  std::lock_guard lock(job->m);
  job->result = std::move(result);
  job->done = true;
  job->cv.notify_all();
}

// A page that ran away has its web process ended; the view starts a new one at its next load.
void end_web_process() {
  if (!g_state.view) return;
  if (g_state.cancel) g_cancellable_cancel(g_state.cancel);
  webkit_web_view_terminate_web_process(g_state.view);
}

Drawn transparent() { return Drawn{std::vector<std::uint8_t>(kPageBytes, 0), std::nullopt}; }

// Cairo's pixels are native-endian 0xAARRGGBB words, premultiplied; reordered to RGBA bytes and
// left premultiplied.
Drawn from_surface(cairo_surface_t* snapshot) {
  Drawn out = transparent();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kHtmlRasterSize, kHtmlRasterSize);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_surface(cr, snapshot, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (std::uint32_t y = 0; y < kHtmlRasterSize; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
    for (std::uint32_t x = 0; x < kHtmlRasterSize; ++x) {
      const std::uint32_t p = row[x];
      std::uint8_t* d = out.pixels.data() + (std::size_t(y) * kHtmlRasterSize + x) * 4;
      d[0] = std::uint8_t(p >> 16), d[1] = std::uint8_t(p >> 8), d[2] = std::uint8_t(p), d[3] = std::uint8_t(p >> 24);
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

void on_snapshot(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<JobPtr> holder(static_cast<JobPtr*>(data));
  GError* error = nullptr;
  cairo_surface_t* snapshot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &error);
  if (*holder == g_state.current) {
    // A snapshot that fails outright (not by the limit, which finished the job already) draws
    // nothing: the caller shows the element's background instead.
    finish(*holder, snapshot ? from_surface(snapshot) : transparent());
  }
  if (snapshot) cairo_surface_destroy(snapshot);
  if (error) g_error_free(error);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (!g_state.current || view != g_state.view) return;
  // Only the end of a load that started after the request is this page's: a load ended by the
  // time limit may report its end later.
  if (event == WEBKIT_LOAD_STARTED && g_state.phase == Phase::Requested) g_state.phase = Phase::Loading;
  if (event != WEBKIT_LOAD_FINISHED || g_state.phase != Phase::Loading) return;
  g_state.phase = Phase::Drawing;
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
                               g_state.cancel, on_snapshot, new JobPtr(g_state.current));
}

// Only the page's own document loads: no link, refresh, frame or new window navigates anywhere.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  const char* uri = nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision)));
  }
  if (uri && std::string_view(uri) == "about:blank")
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A web process that crashed or ran out of memory draws nothing for its page.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  if (view != g_state.view || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (JobPtr job = g_state.current) finish(job, transparent());
}

gboolean on_time_limit(gpointer) {
  g_state.timer = 0;
  JobPtr job = g_state.current;
  end_web_process();
  if (job) finish(job, Drawn{{}, HtmlRasterFailure::TookTooLong});
  return G_SOURCE_REMOVE;
}

void make_view() {
  if (!g_state.context) g_state.context = webkit_web_context_new_ephemeral();
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-javascript", FALSE, "enable-javascript-markup", FALSE, "enable-page-cache", FALSE,
               "enable-html5-local-storage", FALSE, "enable-html5-database", FALSE, "enable-webgl", FALSE,
               "enable-media", FALSE, "enable-webaudio", FALSE, "enable-developer-extras", FALSE,
               "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  // Link hints act outside the page's policy: a preconnect opens a connection to its host
  // although nothing is ever fetched from it.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    const std::string_view id = webkit_feature_get_identifier(f);
    if (id == "LinkPreconnect" || id == "LinkPreconnectEarlyHints" || id == "LinkPreload" || id == "LinkPrefetch" ||
        id == "LinkDNSPrefetch")
      webkit_settings_set_feature_enabled(settings, f, FALSE);
  }
  webkit_feature_list_unref(features);
  g_state.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_state.context, "settings", settings, nullptr));
  g_object_unref(settings);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(g_state.view, &clear);
  g_signal_connect(g_state.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(g_state.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(g_state.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_state.window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(g_state.window), int(kHtmlRasterSize), int(kHtmlRasterSize));
  gtk_widget_set_size_request(GTK_WIDGET(g_state.view), int(kHtmlRasterSize), int(kHtmlRasterSize));
  gtk_container_add(GTK_CONTAINER(g_state.window), GTK_WIDGET(g_state.view));
  gtk_widget_show_all(g_state.window);
}

gboolean start_job(gpointer data) {
  JobPtr job = *static_cast<JobPtr*>(data);
  {
    std::lock_guard lock(job->m);
    if (job->abandoned || job->done) return G_SOURCE_REMOVE;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(job->deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    finish(job, Drawn{{}, HtmlRasterFailure::TookTooLong, false});
    return G_SOURCE_REMOVE;
  }
  if (g_state.current) {
    // The page before is still drawing although its caller gave up: it ends here.
    JobPtr before = g_state.current;
    end_web_process();
    finish(before, Drawn{{}, HtmlRasterFailure::TookTooLong});
  }
  if (!g_state.view) make_view();
  g_state.current = job;
  g_state.cancel = g_cancellable_new();
  g_state.phase = Phase::Requested;
  g_state.timer = g_timeout_add(guint(left.count()), on_time_limit, nullptr);
  webkit_web_view_load_html(g_state.view, job->page.c_str(), nullptr);
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { delete static_cast<JobPtr*>(data); }

bool host_ready() {
  std::lock_guard lock(g_host_mutex);
  if (g_host == Host::Unknown) {
    // No GTK loop of the program's own: one on a private thread, if a display opens.
    auto ready = std::make_shared<std::promise<bool>>();
    auto opened = ready->get_future();
    std::thread([ready] {
      if (!gtk_init_check(nullptr, nullptr)) {
        ready->set_value(false);
        return;
      }
      g_gtk_thread = std::this_thread::get_id();
      ready->set_value(true);
      gtk_main();
    }).detach();
    g_host = opened.get() ? Host::Running : Host::Unavailable;
  }
  return g_host == Host::Running;
}

}  // namespace

void use_this_thread() {
  std::lock_guard lock(g_host_mutex);
  g_host = Host::Running;
  g_gtk_thread = std::this_thread::get_id();
}

Drawn draw(const std::string& page, std::chrono::milliseconds limit) {
  if (!host_ready()) return Drawn{{}, HtmlRasterFailure::NoDisplay};
  auto job = std::make_shared<Job>();
  job->page = page;
  job->deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock turn(g_turn, std::defer_lock);
  if (!turn.try_lock_until(job->deadline)) return Drawn{{}, HtmlRasterFailure::TookTooLong, false};
  // Always queued for the loop's own thread: an invoke could run it right here when the loop
  // is not iterating at this moment, and the engine's objects belong to the GTK thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, start_job, new JobPtr(job), free_job);
  if (std::this_thread::get_id() == g_gtk_thread) {
    // Asked from the GTK thread itself: its loop is run here until the page is done; the time
    // limit's timer ends it at the latest.
    for (;;) {
      {
        std::lock_guard lock(job->m);
        if (job->done) return std::move(job->result);
      }
      g_main_context_iteration(nullptr, TRUE);
    }
  }
  std::unique_lock lock(job->m);
  if (!job->cv.wait_until(lock, job->deadline + kReportGrace, [&] { return job->done; })) {
    job->abandoned = true;
    return Drawn{{}, HtmlRasterFailure::TookTooLong, false};
  }
  return std::move(job->result);
}

}  // namespace frame_render::html_engine

// The module's entry: the renderer loads this file on the first page it draws. Its type is the
// one the loader calls it by (an HtmlEngineEntry behind the pointer).
extern "C" const void* vornelo_html_engine_entry() {
  static const frame_render::HtmlEngineEntry entry{.draw = frame_render::html_engine::draw,
                                              .use_this_thread = frame_render::html_engine::use_this_thread};
  return &entry;
}
