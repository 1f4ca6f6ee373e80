#include "startup.hpp"

int main() { return tovi::run_tovi(); }
