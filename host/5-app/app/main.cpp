#include "app/startup.hpp"

int main() {
    return tovi::run_tovi();
}
