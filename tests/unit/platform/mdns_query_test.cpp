#include "platform/mdns/MdnsQuery.h"

#include "NamedCases.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using corvane::mdnsAnsweredInstances;
using corvane::mdnsInstanceQuery;
using corvane::test::CaseName;

namespace {

constexpr std::uint16_t kId = 0x1234;
constexpr QByteArrayView kService = "_corvane._tcp.local";

// Real answers to mdnsInstanceQuery(0x1234, "_corvane._tcp.local"), as sent on a private
// network: avahi-daemon for "1 (ann on A)" (PTR, SRV, TXT, AAAA and A in the answers), and
// python3-zeroconf for "2 (bob on Z)" (PTR in the answers, the rest additional).
const QByteArray kAvahiAnswer = QByteArray::fromHex(
    "123484000001000500000000085f636f7276616e65045f746370056c6f63616c00000c0001c00c000c00"
    "010000000a000f0c312028616e6e206f6e204129c00cc031001000010000000a000100c0310021000100"
    "00000a000b00000000138902766dc01ac05f001c00010000000a00100000000000000000000000000000"
    "0001c05f000100010000000a00047f000001");
const QByteArray kZeroconfAnswer = QByteArray::fromHex(
    "123484000001000100000004085f636f7276616e65045f746370056c6f63616c00000c0001c00c000c00"
    "0100001194000f0c322028626f62206f6e205a29c00cc0310021000100000078001e00000000138a1563"
    "6f7276616e652d7a65726f636f6e662d70656572c01ac052002f000100001194000ac052000000040000"
    "0008c052000100010000007800047f000001c03100100001000011940000");

QByteArray withByte(QByteArray packet, qsizetype at, char value) {
    packet[at] = value;
    return packet;
}

// A response holding PTR records of `owner` pointing at each of `targets` (dotted, written out
// without compression), with `ttl`.
QByteArray response(const std::vector<QByteArray> &targets, QByteArrayView owner = kService,
                    std::uint32_t ttl = 10, std::uint16_t flags = 0x8400) {
    QByteArray p;
    const auto u16 = [&](std::uint32_t v) {
        p.append(char(v >> 8 & 0xff));
        p.append(char(v & 0xff));
    };
    const auto name = [](QByteArrayView dotted) {
        QByteArray n;
        for (const QByteArray &label : dotted.toByteArray().split('.')) {
            n.append(char(label.size()));
            n.append(label);
        }
        return n + '\0';
    };
    u16(kId);
    u16(flags);
    u16(0);
    u16(static_cast<std::uint32_t>(targets.size()));
    u16(0);
    u16(0);
    for (const QByteArray &target : targets) {
        p.append(name(owner));
        u16(12);
        u16(1);
        u16(ttl >> 16);
        u16(ttl & 0xffff);
        const QByteArray rdata = name(target);
        u16(static_cast<std::uint32_t>(rdata.size()));
        p.append(rdata);
    }
    return p;
}

TEST(MdnsQueryTest, TheQueryAsksOncePerTypeFromTheAskingPort) {
    EXPECT_EQ(mdnsInstanceQuery(kId, kService).toHex(),
              "123400000001000000000000085f636f7276616e65045f746370056c6f63616c00000c0001");
}

struct AnswerCase {
    std::string name;
    QByteArray packet;
    std::vector<QByteArray> instances;
};

class MdnsAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(MdnsAnswerTest, NamesTheInstancesThatAnswered) {
    const AnswerCase &c = GetParam();
    EXPECT_EQ(mdnsAnsweredInstances(c.packet, kId, kService), c.instances);
}

const QByteArray kLongLabel(63, 'x');

INSTANTIATE_TEST_SUITE_P(
    Packets, MdnsAnswerTest,
    ::testing::Values(
        AnswerCase{"avahi", kAvahiAnswer, {"1 (ann on A)"}},
        AnswerCase{"zeroconf", kZeroconfAnswer, {"2 (bob on Z)"}},
        AnswerCase{
            "target_one_label_too_deep", response({"7 (a.b on C).x._corvane._tcp.local"}), {}},
        AnswerCase{"dots_inside_a_label",
                   [] {
                       // "7 (a.b on C)" as one label: written by hand, not split at the dot.
                       QByteArray p = response({"PLACEHOLDER!._corvane._tcp.local"});
                       return p.replace("PLACEHOLDER!", "7 (a.b on C)");
                   }(),
                   {"7 (a.b on C)"}},
        AnswerCase{"two_copies_in_order",
                   response({"1 (a on A)._corvane._tcp.local", "2 (b on B)._corvane._tcp.local"}),
                   {"1 (a on A)", "2 (b on B)"}},
        AnswerCase{"names_compare_without_ascii_case",
                   response({"1 (a on A)._CORVANE._Tcp.LOCAL"}, "_Corvane._TCP.Local"),
                   {"1 (a on A)"}},
        AnswerCase{"utf8_kept_as_bytes",
                   response({"9 (zo\xc3\xab on K\xc5\x8d)._corvane._tcp.local"}),
                   {"9 (zo\xc3\xab on K\xc5\x8d)"}},
        AnswerCase{"longest_label", response({kLongLabel + "._corvane._tcp.local"}), {kLongLabel}},
        AnswerCase{"another_id", withByte(kAvahiAnswer, 1, 0x35), {}},
        AnswerCase{"a_query_not_an_answer", withByte(kAvahiAnswer, 2, 0x04), {}},
        AnswerCase{"an_error", withByte(kAvahiAnswer, 3, 0x03), {}},
        AnswerCase{"a_goodbye", response({"1 (a on A)._corvane._tcp.local"}, kService, 0), {}},
        AnswerCase{
            "another_service", response({"1 (a on A)._other._tcp.local"}, "_other._tcp.local"), {}},
        AnswerCase{"target_of_another_service", response({"1 (a on A)._other._tcp.local"}), {}},
        AnswerCase{"target_is_the_service_itself", response({"_corvane._tcp.local"}), {}},
        AnswerCase{"truncated", kAvahiAnswer.first(60), {}},
        AnswerCase{"header_only", kAvahiAnswer.first(12), {}},
        AnswerCase{"empty", QByteArray(), {}},
        // The question's name points at itself: no loop, no answer.
        AnswerCase{"pointer_loop", withByte(withByte(kAvahiAnswer, 12, char(0xc0)), 13, 12), {}},
        // The first answer's name points forward, past itself.
        AnswerCase{"pointer_forward", withByte(kAvahiAnswer, 38, 0x40), {}},
        AnswerCase{"record_longer_than_the_packet", withByte(kAvahiAnswer, 48, char(0xff)), {}}),
    CaseName{});

// Every prefix and every single-byte change of a real answer is read without reading past the
// packet (the sanitizers check that); a prefix names at most what the whole answer names, and a
// change at most one instance.
TEST(MdnsQueryTest, DamagedAnswersAreReadSafely) {
    const std::vector<QByteArray> whole{"1 (ann on A)"};
    for (qsizetype n = 0; n < kAvahiAnswer.size(); ++n) {
        const auto names = mdnsAnsweredInstances(kAvahiAnswer.first(n), kId, kService);
        EXPECT_TRUE(names.empty() || names == whole) << n;
    }
    for (qsizetype at = 0; at < kAvahiAnswer.size(); ++at)
        for (const char value : {'\0', '\x3f', '\x40', '\xc0', '\xff'}) {
            const auto names =
                mdnsAnsweredInstances(withByte(kAvahiAnswer, at, value), kId, kService);
            EXPECT_LE(names.size(), 1u) << at;
        }
}

} // namespace
