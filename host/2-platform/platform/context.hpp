#pragma once

#include "base/bundle.hpp"
#include "base/windows.hpp"
#include "platform/platform.hpp"

#include <memory>
#include <set>
#include <string>

namespace tovi {

// Platform operations a page may ask for itself, by window label.
struct page_permissions {
    std::set<std::string, std::less<>> listen; // subscribe and unsubscribe to host events
    std::set<std::string, std::less<>> drag;   // start a native move of the window
};

// Everything the platform is started with.
struct app_context {
    std::string product_name{tovi::product_name};
    std::string version = "1.0.0";
    std::string identifier = "com.corvel.tovi";
    window_properties pet_window;
    std::shared_ptr<const page_bundle> bundle; // empty when pages come from a dev server
    std::string dev_server_url;                // set for development builds only
    std::string content_security_policy;
    page_permissions permissions;
};

// The pet window as declared up front: transparent, frameless, on top, hidden until placed.
[[nodiscard]] window_properties pet_window_properties();

// The policy every page is served with.
[[nodiscard]] std::string content_security_policy();

// Builds the context, unpacking the compressed pages (or pointing at the dev server).
[[nodiscard]] result<app_context> build_app_context(std::span<const std::uint8_t> compressed_bundle,
                                                    std::string dev_server_url);

} // namespace tovi
