// FakeLaunchApplication <output file>: listens on the launch socket of the user's temporary folder and
// appends "<sender pid> <url>" lines to the output file, for at most 30 s.
#include "AmbCore/Migration/LaunchSocket.h"

#include <chrono>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace std::chrono_literals;
    if (argc != 2) {
        std::cerr << "usage: FakeLaunchApplication <output file>\n";
        return 2;
    }
    amb::LaunchSocket::Listener listener(amb::LaunchSocket::path());
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        if (const auto request = listener.accept(200ms)) {
            std::ofstream out(argv[1], std::ios::app);
            out << request->pid << ' ' << request->url << '\n';
        }
    }
    return 0;
}
