#pragma once

#include <string>
#include <string_view>

namespace tovi {

// The address a window's page is loaded from: the page under the bundle's origin (or the
// development server's address), with what the page cannot learn by itself: which kind of
// session decides how keys are heard (the guide's advice differs), and whether WebGL is drawn
// on the CPU.
[[nodiscard]] std::string page_address(std::string_view base, std::string_view page, std::string_view session,
                                       bool software_graphics);

} // namespace tovi
