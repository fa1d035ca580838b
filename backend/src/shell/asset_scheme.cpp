/*
 * Answers WebKit's requests for the page's scheme out of the embedded asset table. Registration
 * gives WebKit a plain pointer to the table; serve() gets it back with each request, resolves the
 * path, inflates the bytes and finishes the request with either a response or an error. Nothing is
 * cached here, so each request inflates its asset anew.
 */
#include "shell/asset_scheme.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/main_thread.h"
#include "shell/page_bridge.h"

namespace velmora {
namespace {

SoupMessageHeaders* response_headers(const EmbeddedAsset& asset) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset.media_type);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (is_page(asset)) {
    const std::string policy(kPageContentSecurityPolicy);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  return headers;
}

void fail(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& table = *static_cast<const AssetTable*>(data);
  const EmbeddedAsset* asset = resolve_asset(table, webkit_uri_scheme_request_get_path(request));
  if (!asset) return fail(request, "The program holds no page");
  auto body = inflate_asset(*asset);
  if (!body) return fail(request, body.error().text());

  // g_bytes_new copies the data, so WebKit can go on reading the stream after `body` is destroyed
  // at return.
  GBytes* bytes = g_bytes_new(body->data(), body->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->media_type);
  // The response takes ownership of the headers, which is why they are not released below with the
  // other objects.
  webkit_uri_scheme_response_set_http_headers(response, response_headers(*asset));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetTable& table) {
  expect_main_thread("register_asset_scheme");
  // The const_cast only satisfies the gpointer parameter: serve() casts back to const. The null
  // destroy callback leaves the table with its owner.
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve, const_cast<AssetTable*>(&table), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace velmora
