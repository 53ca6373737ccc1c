// zarn: program entry.
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::cout << "zarn " << ZARN_VERSION << "\n";
            return 0;
        }
    }
    std::cerr << "usage: zarn [--version] [--nogui] [file1] [file2]\n";
    return 2;
}
