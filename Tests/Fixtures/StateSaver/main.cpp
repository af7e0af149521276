// Saves states into a state file, for tests that end a save half-way from outside:
//   StateSaver <state file> [--file-size-limit <bytes>] [--forever] <state>...
// Each <state> is a file holding an encoded state; they are saved in turn (round and round with --forever).
// Prints "saving" once every state has been read.
#include "AmbCore/Model/StateStore.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const amb::StateStore store {argv[1]};
    bool forever = false;
    std::vector<amb::PersistedState> states;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--forever") {
            forever = true;
        } else if (argument == "--file-size-limit" && i + 1 < argc) {
            const rlim_t limit = std::stoull(argv[++i]);
            const rlimit fileSize {limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
                return 2;
        } else {
            std::ifstream file(argument, std::ios::binary);
            const std::string bytes {std::istreambuf_iterator<char>(file), {}};
            auto state = amb::StateStore::decode(bytes);
            if (!state)
                return 2;
            states.push_back(std::move(*state));
        }
    }
    std::puts("saving");
    std::fflush(stdout);
    do {
        for (const auto& state : states)
            store.save(state);
    } while (forever);
    return 0;
}
