#include "windows/placement.hpp"

#include "base/atomic_file.hpp"
#include "base/strict_json.hpp"
#include "base/windows.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace tovi {

namespace {

// Either form of the file: an object whose x and y are read and every other member skipped, or an
// array of the two.
class position_rules final : public strict_record {
public:
    [[nodiscard]] std::optional<PetPosition> position() const {
        if (!m_x || !m_y) return std::nullopt;
        return PetPosition{*m_x, *m_y};
    }

    result<> top(const strict_value& value) override {
        m_array = value == strict_value{json_container::array};
        if (m_array || value == strict_value{json_container::object}) return {};
        return fail("not a position");
    }
    result<strict_member> key(std::string_view name) override {
        if (name == "x") {
            m_next = &m_x;
        } else if (name == "y") {
            m_next = &m_y;
        } else {
            return strict_member::skip;
        }
        return strict_member::read;
    }
    result<> value(strict_value value) override {
        const auto coordinate = coordinate_of(value);
        if (!coordinate) return fail("not a coordinate");
        if (!m_array) {
            *m_next = *coordinate;
        } else if (!m_x) {
            m_x = *coordinate;
        } else if (!m_y) {
            m_y = *coordinate;
        } else {
            return fail("more than two");
        }
        return {};
    }

private:
    static std::optional<std::int32_t> coordinate_of(const strict_value& value) {
        constexpr auto low = std::numeric_limits<std::int32_t>::min();
        constexpr auto high = std::numeric_limits<std::int32_t>::max();
        if (const auto* negative = std::get_if<std::int64_t>(&value);
            negative && *negative >= low && *negative <= high) {
            return static_cast<std::int32_t>(*negative);
        }
        if (const auto* whole = std::get_if<std::uint64_t>(&value); whole && *whole <= std::uint64_t{high}) {
            return static_cast<std::int32_t>(*whole);
        }
        return std::nullopt;
    }

    bool m_array = false;
    std::optional<std::int32_t>* m_next = &m_x; // the member whose value comes next
    std::optional<std::int32_t> m_x;
    std::optional<std::int32_t> m_y;
};

// A drag reports a move for nearly every frame, and a save syncs the disk twice; done on the UI
// thread that stalls the drag itself. Saves run on a worker instead, one at a time, and a move
// arriving meanwhile replaces the one still waiting: only the last position is worth keeping.
class position_saver final : public std::enable_shared_from_this<position_saver> {
public:
    position_saver(platform& ui, std::filesystem::path target) : m_ui(ui), m_target(std::move(target)) {}

    void queue(PetPosition position) {
        {
            const std::scoped_lock lock(m_mutex);
            m_pending = position;
            if (m_scheduled) return;
            m_scheduled = true;
        }
        // While a worker is scheduled it holds the saver, so a waiting move outlives the window.
        m_ui.spawn([self = shared_from_this()] { self->drain(); });
    }

    void flush() {
        std::unique_lock lock(m_mutex);
        write_pending(lock);
    }

private:
    void drain() {
        std::unique_lock lock(m_mutex);
        write_pending(lock);
        m_scheduled = false;
    }

    // Waits out a write in progress elsewhere, then writes until nothing waits; `lock` is held on
    // entry and on return, never during a write.
    void write_pending(std::unique_lock<std::mutex>& lock) {
        m_idle.wait(lock, [this] { return !m_writing; });
        while (m_pending.has_value()) {
            // NOLINTNEXTLINE(bugprone-unchecked-optional-access): checked just above, under the lock
            const PetPosition position = *m_pending;
            m_pending.reset();
            m_writing = true;
            lock.unlock();
            save_pet_position(m_target, position);
            lock.lock();
            m_writing = false;
        }
        m_idle.notify_all();
    }

    platform& m_ui;
    const std::filesystem::path m_target;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::optional<PetPosition> m_pending;
    bool m_scheduled = false;
    bool m_writing = false;
};

// Every saver still alive, so the end of the program can flush them.
struct saver_registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<position_saver>> savers;
};

saver_registry& registry() {
    static saver_registry instance;
    return instance;
}

std::shared_ptr<position_saver> make_saver(platform& ui, std::filesystem::path target) {
    auto saver = std::make_shared<position_saver>(ui, std::move(target));
    auto& all = registry();
    const std::scoped_lock lock(all.mutex);
    std::erase_if(all.savers, [](const std::weak_ptr<position_saver>& s) { return s.expired(); });
    all.savers.push_back(saver);
    return saver;
}

// Since the pet was last shown, and whether its moves are the user's yet.
struct settling_state {
    std::chrono::steady_clock::time_point shown_at = std::chrono::steady_clock::now();
    bool over = false;
};

} // namespace

std::optional<PetPosition> parse_pet_position(std::string_view text) {
    position_rules rules;
    if (!read_strict_json(text, rules)) return std::nullopt;
    return rules.position();
}

std::string encode_pet_position(PetPosition position) {
    return "{\"x\":" + std::to_string(position.x) + ",\"y\":" + std::to_string(position.y) + "}";
}

bool pet_position_visible(PetPosition position, std::span<const monitor_rect> monitors) {
    const std::int64_t x = position.x;
    const std::int64_t y = position.y;
    return std::ranges::any_of(monitors, [&](const monitor_rect& m) {
        const std::int64_t left = m.x;
        const std::int64_t top = m.y;
        const std::int64_t horizontal =
            std::min(x + pet_visibility_square, left + std::int64_t{m.width}) - std::max(x, left);
        const std::int64_t vertical =
            std::min(y + pet_visibility_square, top + std::int64_t{m.height}) - std::max(y, top);
        return horizontal >= pet_visibility_overlap && vertical >= pet_visibility_overlap;
    });
}

result<> restore_pet_placement(platform& ui, std::chrono::milliseconds settle) {
    if (!ui.has_window(pet_label)) {
        return std::unexpected("pet window missing");
    }
    auto folder = ui.data_dir();
    if (!folder) {
        return std::unexpected(folder.error());
    }
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) {
        return std::unexpected(ec.message());
    }
    const std::filesystem::path target = *folder / "window-position.json";
    // The compositor places the pet and keeps where: the saved place is kept for a desktop
    // that can use it, never overwritten with one nobody told us.
    if (!ui.places_windows()) {
        return ui.show_window(pet_label);
    }

    auto monitors = ui.monitors();
    if (!monitors) {
        return std::unexpected(monitors.error());
    }

    std::optional<PetPosition> saved;
    if (auto text = read_whole_file(target)) {
        saved = parse_pet_position(*text);
    }

    if (saved && pet_position_visible(*saved, *monitors)) {
        if (auto placed = ui.set_window_position(pet_label, {saved->x, saved->y}); !placed) {
            std::cerr << "无法恢复桌宠位置：" << placed.error() << '\n';
        }
    } else if (auto centred = ui.center_window(pet_label); !centred) {
        std::cerr << "无法居中桌宠：" << centred.error() << '\n';
    }

    // Shown again (after standing down, or from the menu), the window is taken in afresh by the
    // window manager, which may report it somewhere for a moment (openbox: at 0,0) while it stays
    // where it was: the settling starts over.
    auto settling = std::make_shared<settling_state>();
    auto revealed = ui.on_window_revealed(pet_label, [settling] { *settling = settling_state{}; });
    if (!revealed) {
        return std::unexpected(revealed.error());
    }
    auto attached =
        ui.on_window_moved(pet_label, [&ui, settle, settling, saver = make_saver(ui, target)](physical_position p) {
            settling->over = settling->over || ui.window_dragged(pet_label) ||
                             std::chrono::steady_clock::now() - settling->shown_at >= settle;
            if (settling->over) {
                saver->queue(PetPosition{p.x, p.y});
            }
        });
    if (!attached) {
        return std::unexpected(attached.error());
    }
    return ui.show_window(pet_label);
}

void save_pet_position(const std::filesystem::path& target, PetPosition position) {
    std::filesystem::path temporary = target;
    temporary.replace_extension("tmp");
    if (auto written = replace_file_atomically(target, temporary, encode_pet_position(position)); !written) {
        std::cerr << "无法保存桌宠位置：" << written.error() << '\n';
    }
}

void flush_pet_position() {
    std::vector<std::shared_ptr<position_saver>> alive;
    {
        auto& all = registry();
        const std::scoped_lock lock(all.mutex);
        for (const auto& s : all.savers) {
            if (auto saver = s.lock()) alive.push_back(std::move(saver));
        }
    }
    for (const auto& saver : alive) {
        saver->flush();
    }
}

} // namespace tovi
