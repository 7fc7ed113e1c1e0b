// The two protocols of the web view: "vornelo:" serves the embedded interface and the byte
// answers waiting for the page, "asset:" serves files of the application's data directory
// (links resolved, nothing outside it).
#include "desktop/answer_bytes.h"
#include "desktop/dirs.h"
#include "desktop/files.h"
#include "desktop/mime.h"
#include "gtk_platform.h"

#include <memory>

namespace desktop::gtk {
namespace {

void delete_bytes(gpointer p) { delete static_cast<std::string*>(p); }

// A byte answer, once the web engine has read it, is room for the next frame's.
void give_back_bytes(gpointer p) {
  std::unique_ptr<std::string> bytes(static_cast<std::string*>(p));
  answer_bytes().give_back(std::move(*bytes));
}

// `release` is handed the bytes once the web engine is done with them.
void respond(WebKitURISchemeRequest* request, std::string bytes, const std::string& mime,
             GDestroyNotify release = delete_bytes) {
  auto* owned = new std::string(std::move(bytes));
  GBytes* gb = g_bytes_new_with_free_func(owned->data(), owned->size(), release, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(gb)), mime.c_str());
  g_object_unref(stream);
  g_bytes_unref(gb);
}

void fail(WebKitURISchemeRequest* request, const std::string& message) {
  GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, e);
  g_error_free(e);
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (auto token = answer_token_of_path(path ? path : "")) {
    auto bytes = answer_bytes().take(*token);
    if (!bytes) return fail(request, "answer not found");
    return respond(request, std::move(*bytes), "application/octet-stream", give_back_bytes);
  }
  auto asset = find_asset(app.context().assets, path ? path : "");
  if (!asset) return fail(request, std::string("asset not found: ") + (path ? path : ""));
  respond(request, std::move(asset->bytes), asset->mime);
}

void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  auto root = app_data_dir(app.handle()->env);
  if (!root) return fail(request, "asset scope is not available");
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = resolve_in_scope(percent_decode(path ? path : ""), *root);
  if (!file) return fail(request, file.error());
  std::string err;
  auto bytes = read_file(*file, &err);
  if (!bytes) return fail(request, err);
  respond(request, std::move(*bytes), mime_type_for(file->string()));
}

}  // namespace

void register_asset_protocols(GtkApp& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "vornelo", on_app_scheme, &app, nullptr);
  webkit_web_context_register_uri_scheme(context, "asset", on_asset_scheme, &app, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, "vornelo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "vornelo");
  webkit_security_manager_register_uri_scheme_as_secure(sm, "asset");
}

}  // namespace desktop::gtk
