// Completeness of RTU answers to the public function codes the command composer can send:
// each answer, split at every offset, is incomplete until its last byte and complete with it,
// and a second frame behind it is not taken in. Lengths follow the Modbus application
// protocol: byte-count answers (0CH, 11H, 14H, 15H, 17H), fixed answers (07H, 0BH, 16H),
// the 08H echo, the 16-bit byte count of 18H and the object list of 2BH/0EH.
#include "core/completeness.h"
#include "core/framing.h"
#include "core/hex.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

struct Case {
    const char* name;
    std::string body;       // address, function and data, without the CRC
    std::string requestPdu; // hex of the request (address first), or empty
};

const std::vector<Case> kCases = {
    {"07H", "010700", ""},
    {"08H sub-function 0", "01080000A537", ""},
    {"08H echo of a longer request", "0108000012345678", "0108000012345678"},
    {"0BH", "010B00000102", ""},
    {"0CH", "010C080000010200030004", ""},
    {"11H", "011103AAFF01", ""},
    {"14H", "0114060506000D00FE", ""},
    {"15H", "011509060007000400020AFE", ""},
    {"16H", "0116000400F20025", ""},
    {"17H", "01170400FE0ACD", ""},
    {"18H", "0118000600020001BBBB", ""},
    {"2BH/0EH two objects", "012B0E0101000002000341424301025859", ""},
    {"2BH/0EH no object", "012B0E0101000000", ""},
};

std::string Rtu(const std::string& bodyHex) {
    return HexStrToBytes(FrameHex(WorkMode::ModbusRtu, bodyHex, 0));
}

TEST(RtuCompleteness, AnswersOfTheComposerCodesAreCompleteWithTheirLastByte) {
    for (const Case& c : kCases) {
        const std::string frame = Rtu(c.body);
        const std::string req = HexStrToBytes(c.requestPdu);
        for (std::size_t cut = 0; cut < frame.size(); ++cut) {
            const FrameJudgement j =
                JudgeFrameBytes(WorkMode::ModbusRtu, frame.substr(0, cut), req);
            EXPECT_EQ(j.State, FrameCompleteness::Incomplete) << c.name << " cut " << cut;
        }
        for (WorkMode mode : {WorkMode::ModbusRtu, WorkMode::RtuOverTcp, WorkMode::RtuOverUdp}) {
            const FrameJudgement whole = JudgeFrameBytes(mode, frame, req);
            EXPECT_EQ(whole, (FrameJudgement{FrameCompleteness::Complete, 0, frame.size(), true}))
                << c.name;
            // A frame behind it (the next answer, or noise) is not part of it.
            EXPECT_EQ(JudgeFrameBytes(mode, frame + frame, req), whole) << c.name;
        }
    }
}

TEST(RtuCompleteness, UnknownCodesTakeWhatHasArrivedWithoutAKnownEnd) {
    for (const char* body : {"01410102", "012B0D0102"}) { // 41H; 2BH with another MEI type
        const std::string frame = Rtu(body);
        const FrameJudgement j = JudgeFrameBytes(WorkMode::ModbusRtu, frame);
        EXPECT_EQ(j, (FrameJudgement{FrameCompleteness::Complete, 0, frame.size(), false})) << body;
    }
    EXPECT_EQ(JudgeFrameBytes(WorkMode::ModbusRtu, HexStrToBytes("012B")).State,
              FrameCompleteness::Incomplete);
    // Exception replies keep their five bytes, also to these codes.
    EXPECT_EQ(JudgeFrameBytes(WorkMode::ModbusRtu, Rtu("01AB01") + "x").Length, 5U);
    EXPECT_EQ(JudgeFrameBytes(WorkMode::ModbusRtu, Rtu("018801")).EndKnown, true);
}

} // namespace
} // namespace orvane
