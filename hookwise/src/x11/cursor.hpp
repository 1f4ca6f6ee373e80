#pragma once

#include "../cursor.hpp"

namespace hookwise::detail {

// The X server's pointer, read on a connection of its own.
cursor_result open_x11_cursor();

} // namespace hookwise::detail
