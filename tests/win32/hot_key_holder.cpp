// Another program holding a hot key: registers the virtual key given with Ctrl+Alt, says so on
// its standard output, and keeps it until its standard input closes.
//   hot_key_holder <virtual key, decimal>

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const auto virtual_key = static_cast<UINT>(std::strtoul(argv[1], nullptr, 10));
    if (RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT, virtual_key) == FALSE) {
        std::puts("refused");
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    // Blocks until the test closes its end of the pipe.
    while (std::getchar() != EOF) {
    }
    UnregisterHotKey(nullptr, 1);
    return 0;
}
