// Our pages' own address scheme: every file comes from the bundle compiled into the program,
// with the security policy on every response; anything else is "not found".

#include "gtk/gtk_internal.hpp"

namespace tovi {

namespace {
constexpr std::string_view scheme = "tovi";
} // namespace

void gtk_platform::impl::register_scheme() {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.data());
    webkit_web_context_register_uri_scheme(
        web_context, scheme.data(),
        +[](WebKitURISchemeRequest* request, gpointer data) { static_cast<impl*>(data)->serve(request); }, this,
        nullptr);
}

void gtk_platform::impl::serve(WebKitURISchemeRequest* request) {
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const bundle_file* file = nullptr;
    if (context.bundle && origin_of(uri) == bundle_origin) {
        file = context.bundle->find(uri.substr(bundle_origin.size()));
    }
    GInputStream* stream = nullptr;
    if (file != nullptr) {
        stream =
            g_memory_input_stream_new_from_data(file->bytes.data(), static_cast<gssize>(file->bytes.size()), nullptr);
    } else {
        static constexpr std::string_view not_found = "not found";
        stream = g_memory_input_stream_new_from_data(not_found.data(), not_found.size(), nullptr);
    }
    const g_ptr<GInputStream> stream_ref(stream);
    const g_ptr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream, file != nullptr ? static_cast<gint64>(file->bytes.size()) : 9));
    // The headers replace what set_content_type would say, so they carry the type themselves.
    const char* type = file != nullptr ? file->content_type.c_str() : "text/plain; charset=utf-8";
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Content-Security-Policy", context.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", bundle_origin.data());
    if (file != nullptr) {
        webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    } else {
        webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
    }
    webkit_uri_scheme_response_set_content_type(response.get(), type);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace tovi
