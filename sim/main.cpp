#include <cstdio>

int main() {
    std::fprintf(stderr, "tavro-hostsim: not built yet\n");
    return 2;
}
