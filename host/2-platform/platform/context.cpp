#include "platform/context.hpp"

#include "base/windows.hpp"

namespace tovi {

window_properties pet_window_properties() {
    window_properties w;
    w.label = pet_label;
    w.page = "index.html";
    w.title = product_name;
    w.width = pet_width;
    w.height = pet_height;
    w.visible = false;
    w.decorations = false;
    w.transparent = true;
    w.shadow = false;
    w.always_on_top = true;
    w.skip_taskbar = true;
    w.resizable = false;
    w.maximizable = false;
    w.focus = true;
    // The cat hears every key through the input hooks, wherever it is typed.
    w.takes_keys = false;
    return w;
}

std::string content_security_policy() {
    // There is no separate asset or bridge URL scheme here: pages reach the host
    // through the web view's message channel, and every asset is 'self'.
    return "default-src 'self'; img-src 'self' blob:; style-src 'self' 'unsafe-inline'; connect-src 'self'";
}

result<app_context> build_app_context(std::span<const std::uint8_t> compressed_bundle, std::string dev_server_url) {
    app_context context;
    context.pet_window = pet_window_properties();
    context.content_security_policy = content_security_policy();
    context.permissions.listen = {std::string{pet_label}, std::string{settings_label}};
    context.permissions.drag = {std::string{pet_label}};
    if (!dev_server_url.empty()) {
        context.dev_server_url = std::move(dev_server_url);
        return context;
    }
    auto bundle = page_bundle::unpack(compressed_bundle);
    if (!bundle) {
        return std::unexpected(bundle.error());
    }
    if (bundle->find("/index.html") == nullptr) {
        return std::unexpected("page bundle has no index.html");
    }
    context.bundle = std::make_shared<const page_bundle>(std::move(*bundle));
    return context;
}

} // namespace tovi
