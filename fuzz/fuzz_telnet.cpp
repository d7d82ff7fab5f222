// SPDX-License-Identifier: GPL-3.0-or-later
// The telnet decoder of the rfc2217:// link against any bytes a server could send, cut into
// chunks anywhere. Checks that it holds no more than its cap, answers no more than it is asked,
// and takes the same data bytes however the stream is cut.

#include "device/TelnetCodec.h"
#include "fuzz/FuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Beyond one answer per negotiation the server sends, the most the codec answers: the line
// settings once, each option refused once per direction, and a few signatures.
constexpr std::size_t kMostExtraReply = 2048;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::size_t chunk = 1 + input.Byte() % 64;
    const auto stream = input.Rest();

    TelnetCodec whole;
    (void)whole.Opening();
    std::vector<std::uint8_t> wholeData;
    std::vector<std::uint8_t> wholeReply;
    whole.Decode(stream, wholeData, wholeReply);
    FUZZ_CHECK(wholeData.size() <= stream.size());
    FUZZ_CHECK(whole.HeldBytes() <= TelnetCodec::kMaxSubnegotiation);
    FUZZ_CHECK(wholeReply.size() <= stream.size() + kMostExtraReply);

    TelnetCodec cut;
    (void)cut.Opening();
    std::vector<std::uint8_t> cutData;
    std::vector<std::uint8_t> cutReply;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        const std::size_t length = stream.size() - at < chunk ? stream.size() - at : chunk;
        cut.Decode(stream.subspan(at, length), cutData, cutReply);
        FUZZ_CHECK(cut.HeldBytes() <= TelnetCodec::kMaxSubnegotiation);
    }
    FUZZ_CHECK(cutData == wholeData);
    FUZZ_CHECK(cutReply == wholeReply);
    FUZZ_CHECK(cut.ServerTookComPort() == whole.ServerTookComPort());
    FUZZ_CHECK(cut.ServerRefusedComPort() == whole.ServerRefusedComPort());
    FUZZ_CHECK(cut.ServerBaudRate() == whole.ServerBaudRate());
    return 0;
}
