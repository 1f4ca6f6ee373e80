#include "windows/placement.hpp"

#include "base/atomic_file.hpp"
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
#include <vector>

namespace tovi {

namespace {

// A SAX reader rather than a DOM: the DOM would silently keep the last of two
// members with the same name and turn 10.0 into an integer.
class position_reader final : public nlohmann::json_sax<json> {
public:
    std::optional<PetPosition> result() const {
        if (!m_ok || !m_x || !m_y) return std::nullopt;
        return PetPosition{*m_x, *m_y};
    }

    bool null() override { return scalar_other(); }
    bool boolean(bool /*unused*/) override { return scalar_other(); }
    bool number_integer(number_integer_t value) override { return integer(value); }
    bool number_unsigned(number_unsigned_t value) override {
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return integer_out_of_range();
        return integer(static_cast<std::int64_t>(value));
    }
    bool number_float(number_float_t /*unused*/, const string_t& /*unused*/) override { return scalar_other(); }
    bool string(string_t& /*unused*/) override { return scalar_other(); }
    bool binary(binary_t& /*unused*/) override { return scalar_other(); }

    bool start_object(std::size_t /*unused*/) override { return open_container(false); }
    bool key(string_t& name) override {
        if (m_depth != 1) return true;
        if (name == "x") {
            if (m_seen_x) return fail();
            m_seen_x = true;
            m_member = member::x;
        } else if (name == "y") {
            if (m_seen_y) return fail();
            m_seen_y = true;
            m_member = member::y;
        } else {
            m_member = member::other;
        }
        return true;
    }
    bool end_object() override {
        --m_depth;
        if (m_depth == 1) m_member = member::other;
        return true;
    }
    bool start_array(std::size_t /*unused*/) override { return open_container(true); }
    bool end_array() override {
        --m_depth;
        if (m_depth == 0 && m_array && m_index != 2) return fail();
        if (m_depth == 1) m_member = member::other;
        return true;
    }
    bool parse_error(std::size_t /*unused*/, const std::string& /*unused*/,
                     const nlohmann::detail::exception& /*unused*/) override {
        return fail();
    }

private:
    enum class member { x, y, other };

    // A member value of the top-level object that is neither x nor y: skipped whatever it holds.
    bool skipping_value() const { return !m_array && m_member == member::other; }

    // The top level decides the form; below it only a skipped member's value may nest.
    bool open_container(bool array) {
        if (m_depth == 0) {
            m_array = array;
        } else if (m_depth == 1 && !skipping_value()) {
            return fail();
        }
        ++m_depth;
        return true;
    }

    bool scalar_other() {
        if (m_depth == 0) return fail();
        if (m_depth == 1) {
            if (m_array) return fail();
            if (m_member != member::other) return fail();
        }
        return true;
    }

    bool integer(std::int64_t value) {
        if (m_depth == 0) return fail();
        if (m_depth > 1) return true;
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
            return integer_out_of_range();
        }
        const auto v = static_cast<std::int32_t>(value);
        if (m_array) {
            if (m_index == 0) {
                m_x = v;
            } else if (m_index == 1) {
                m_y = v;
            } else {
                return fail();
            }
            ++m_index;
        } else if (m_member == member::x) {
            m_x = v;
        } else if (m_member == member::y) {
            m_y = v;
        }
        return true;
    }

    bool integer_out_of_range() {
        if (m_depth == 1 && (m_array || m_member != member::other)) return fail();
        return true;
    }

    bool fail() {
        m_ok = false;
        return false;
    }

    int m_depth = 0;
    bool m_array = false;
    std::size_t m_index = 0;
    member m_member = member::other;
    bool m_seen_x = false;
    bool m_seen_y = false;
    bool m_ok = true;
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

} // namespace

std::optional<PetPosition> parse_pet_position(std::string_view text) {
    // The JSON reader stops at a NUL byte as if the text ended there; what follows is not white space.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    position_reader reader;
    // strict = true: only white space may follow the value.
    const bool parsed = json::sax_parse(text, &reader, json::input_format_t::json, true, false);
    if (!parsed) return std::nullopt;
    return reader.result();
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

    const auto shown_at = std::chrono::steady_clock::now();
    auto attached = ui.on_window_moved(pet_label, [&ui, settle, shown_at, saving = false,
                                                   saver = make_saver(ui, target)](physical_position p) mutable {
        saving = saving || ui.window_dragged(pet_label) || std::chrono::steady_clock::now() - shown_at >= settle;
        if (saving) {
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
