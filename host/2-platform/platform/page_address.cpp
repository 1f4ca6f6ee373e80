#include "platform/page_address.hpp"

namespace tovi {

std::string page_address(std::string_view base, std::string_view page, std::string_view session,
                         bool software_graphics) {
    std::string address(base);
    address += page;
    address += page.find('?') == std::string_view::npos ? '?' : '&';
    address += "session=";
    address += session;
    if (software_graphics) {
        address += "&graphics=software";
    }
    return address;
}

} // namespace tovi
