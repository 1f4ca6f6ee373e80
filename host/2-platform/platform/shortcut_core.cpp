#include "platform/shortcut_core.hpp"

namespace tovi {

result<> shortcut_service_life::admits() const {
    switch (m_phase) {
    case phase::not_started:
        return fail(shortcut_service_not_started);
    case phase::stopped:
        return fail(shortcut_service_stopped);
    case phase::running:
        break;
    }
    return {};
}

} // namespace tovi
