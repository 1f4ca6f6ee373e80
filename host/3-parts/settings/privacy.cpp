#include "settings/privacy.hpp"

#include "settings/preferences_store.hpp"
#include "settings/settings_state.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

namespace tovi {

void start_privacy_shortcut(settings_host& host) {
    const bool ready = host.ui.shortcuts().start(
        [&host](const Shortcut& shortcut, shortcut_state state) { on_privacy_shortcut(host, shortcut, state); });
    host.settings.shortcut_service_ready.store(ready);
    if (ready) {
        host.ui.shortcuts().watch_claims([&host](bool working) { privacy_shortcut_claims_changed(host, working); });
    }
}

void on_privacy_shortcut(settings_host& host, const Shortcut& /*shortcut*/, shortcut_state state) {
    if (state != shortcut_state::pressed) {
        return;
    }
    host.ui.spawn([&host] { toggle_privacy_mode(host); });
}

void toggle_privacy_mode(settings_host& host) {
    flip_privacy(host);
    bool saved = false;
    {
        const std::scoped_lock order(host.settings.toggle_order);
        // The save writes the latest wish, so quick presses end where their count says.
        saved = save_preferences_with(host, [](const Preferences& current) -> result<Preferences> {
                    return current;
                }).has_value();
    }
    if (!saved) {
        // The settings page explains what went wrong in the user's language; the host's
        // failure text is not shown, and a window that cannot open leaves nothing to report.
        if (host.open_settings) {
            host.open_settings();
        }
    }
}

namespace {

struct described {
    std::string_view language;
    std::string_view text;
};

// clang-format off
constexpr auto descriptions = std::to_array<described>({
    {"zh-CN", "切换隐私模式"},
    {"zh-TW", "切換隱私模式"},
    {"en", "Turn Privacy Mode on or off"},
    {"ja", "プライバシーモードの切り替え"},
    {"ko", "개인정보 보호 모드 전환"},
    {"es", "Activar o desactivar el modo privado"},
    {"fr", "Activer ou désactiver le mode privé"},
    {"de", "Privatmodus ein- oder ausschalten"},
});
// clang-format on

std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The same choice the pages make: an exact code on its own, else the first system language that
// is one of ours, the first Chinese one deciding between the two scripts; English at the end.
std::string_view resolved_language(std::string_view preference, std::span<const std::string> languages) {
    for (const auto& entry : descriptions) {
        if (entry.language == preference) {
            return entry.language;
        }
    }
    for (const auto& raw : languages) {
        const std::string tag = lowered(raw);
        if (tag.starts_with("zh")) {
            const bool traditional = std::ranges::any_of(std::array<std::string_view, 4>{"hant", "-tw", "-hk", "-mo"},
                                                         [&](std::string_view mark) { return tag.contains(mark); });
            return traditional ? "zh-TW" : "zh-CN";
        }
        const std::string base = tag.substr(0, tag.find('-'));
        for (const auto& entry : descriptions) {
            if (entry.language.size() == 2 && entry.language == base) {
                return entry.language;
            }
        }
    }
    return "en";
}

} // namespace

std::vector<std::string> system_languages(const std::function<const char*(const char*)>& variable) {
    const auto value_of = [&](const char* name) -> std::string {
        const char* value = variable(name);
        return value != nullptr ? value : "";
    };
    std::string locale = value_of("LC_ALL");
    if (locale.empty()) {
        locale = value_of("LC_MESSAGES");
    }
    if (locale.empty()) {
        locale = value_of("LANG");
    }
    // gettext ignores LANGUAGE under the C locale, and so do we.
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.")) {
        return {};
    }
    std::vector<std::string> names;
    const std::string list = value_of("LANGUAGE");
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start) {
            names.push_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    names.push_back(locale);
    std::vector<std::string> tags;
    for (auto name : names) {
        // "fr_FR.UTF-8@euro" → "fr-FR"
        name = name.substr(0, std::min(name.find('.'), name.find('@')));
        std::ranges::replace(name, '_', '-');
        if (!name.empty() && name != "C" && name != "POSIX") {
            tags.push_back(std::move(name));
        }
    }
    return tags;
}

std::string_view privacy_shortcut_description(std::string_view preference, std::span<const std::string> languages) {
    const auto language = resolved_language(preference, languages);
    return std::ranges::find(descriptions, language, &described::language)->text;
}

} // namespace tovi
