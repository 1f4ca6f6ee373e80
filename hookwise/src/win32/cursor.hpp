#pragma once

#include "../cursor.hpp"

namespace hookwise::detail {

// The system cursor, which needs no connection.
cursor_result open_win32_cursor();

} // namespace hookwise::detail
