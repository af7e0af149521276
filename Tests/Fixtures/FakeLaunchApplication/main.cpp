// FakeLaunchApplication <output file> [<count>]: listens on the launch socket of the user's temporary folder
// and appends "<sender pid> <url>" lines to the output file; ends after <count> URLs, or after 30 s.
#include "AmbCore/Migration/LaunchSocket.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace std::chrono_literals;
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: FakeLaunchApplication <output file> [<count>]\n";
        return 2;
    }
    int left = argc == 3 ? std::atoi(argv[2]) : -1;
    amb::LaunchSocket::Listener listener(amb::LaunchSocket::path());
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (left != 0 && std::chrono::steady_clock::now() < end) {
        if (const auto request = listener.accept(200ms)) {
            std::ofstream out(argv[1], std::ios::app);
            out << request->pid << ' ' << request->url << '\n';
            --left;
        }
    }
    return 0;
}
