#include "AmbCore/Model/GuestShare.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace amb {
namespace {

struct ChoiceCase {
    const char* text;
    std::optional<std::string> host;
};

TEST(GuestShareTest, TransportChoiceNamesAPrivateTcpHostOrNothing)
{
    const ChoiceCase cases[] = {
        // White space of every kind separates the two words; runs count once.
        {"tcp 192.168.64.1\n", "192.168.64.1"},
        {"tcp\t192.168.64.1", "192.168.64.1"},
        {"   tcp 192.168.64.1", "192.168.64.1"},
        {"tcp\r\n\r\n10.0.2.2\r\n", "10.0.2.2"},
        {"tcp\xC2\xA0" "10.0.2.2", "10.0.2.2"},          // no-break space
        {"tcp\xE2\x80\x83" "10.0.2.2\xE3\x80\x80", "10.0.2.2"}, // em space, ideographic space
        {"tcp\xE2\x80\x8B" "10.0.2.2", std::nullopt},   // zero-width space is not white space
        // The keyword and the number of words.
        {"TCP 192.168.64.1", std::nullopt},
        {"tcp 192.168.64.1 5000", std::nullopt},
        {"tcp", std::nullopt},
        {"", std::nullopt},
        {"udp 192.168.64.1", std::nullopt},
        // Four pieces, each 0…255.
        {"tcp 10.0.2", std::nullopt},
        {"tcp 10.0.2.2.7", std::nullopt},
        {"tcp 10.0.2.256", std::nullopt},
        {"tcp 10..0.2.2", "10..0.2.2"},
        {"tcp .10.0.2.2.", ".10.0.2.2."},
        {"tcp 10.0.2.x", std::nullopt},
        // Signs and leading zeros; the host comes back as written.
        {"tcp 010.000.002.002", "010.000.002.002"},
        {"tcp +10.0.2.+2", "+10.0.2.+2"},
        {"tcp 10.-0.2.2", "10.-0.2.2"},
        {"tcp 10.-1.2.2", std::nullopt},
        {"tcp 10.+.2.2", std::nullopt},
        {"tcp 10.0.2.0002", "10.0.2.0002"},
        // Private ranges only.
        {"tcp 172.16.0.1", "172.16.0.1"},
        {"tcp 172.31.255.254", "172.31.255.254"},
        {"tcp 172.32.0.1", std::nullopt},
        {"tcp 172.15.0.1", std::nullopt},
        {"tcp 192.169.0.1", std::nullopt},
        {"tcp 100.64.0.1", std::nullopt},
        {"tcp 127.0.0.1", std::nullopt},
        {"tcp 8.8.8.8", std::nullopt},
        {"tcp 169.254.1.1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuestShare::tcpHost(c.text), c.host) << '"' << c.text << '"';
}


} // namespace
} // namespace amb
