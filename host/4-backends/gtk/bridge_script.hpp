#pragma once

#include <string_view>

namespace tovi {

// The script injected at document start into our own pages: a frozen
// `window.toviBridge` over the web view's message channel.
[[nodiscard]] std::string_view bridge_script();

} // namespace tovi
