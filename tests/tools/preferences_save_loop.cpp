// Saves preferences in an endless loop until it is killed; the crash-safety test kills it at
// random moments and checks what it left behind. Writes one byte to standard output after the
// first save has completed.

#include "fake_host.hpp"
#include "fake_platform.hpp"
#include "input/input_controller.hpp"
#include "save_loop_records.hpp"
#include "settings/preferences_store.hpp"
#include "settings/settings_state.hpp"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: preferences_save_loop DATA_FOLDER\n";
        return 2;
    }
    tovi::testing::fake_platform ui;
    ui.data_folder = argv[1];
    tovi::InputController input = tovi::testing::scripted_input();
    tovi::SettingsState settings;
    tovi::settings_host application = tovi::testing::settings_host_for(ui, settings, input);
    if (!tovi::load_preferences(application)) {
        std::cerr << "load failed\n";
        return 1;
    }
    for (std::size_t i = 0;; ++i) {
        if (!tovi::save_preferences(application, tovi::testing::save_loop_record(i))) {
            std::cerr << "save failed\n";
            return 1;
        }
        if (i == 0) {
            std::fputc('1', stdout);
            std::fflush(stdout);
        }
    }
}
