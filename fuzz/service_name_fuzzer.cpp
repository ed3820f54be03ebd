// Instance names as the network may send them: the parse never fails and keeps its contract.
#include "FuzzText.h"
#include "core/ServiceName.h"
#include "platform/icu/Text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace corvane;

namespace {

void require(bool holds, const char *what, const QString &name) {
    if (holds)
        return;
    std::fprintf(stderr, "parseServiceName broke \"%s\" for \"%s\"\n", what,
                 name.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace Qt::StringLiterals;
    const QString name = fuzz::textFromBytes(data, size);
    const ParsedServiceName parsed = parseServiceName(name);

    require(parseServiceName(name) == parsed, "the same name parses the same", name);

    // The serial number: a leading run of whole characters, each one a number.
    require(name.startsWith(parsed.serialNumber), "the serial number is a prefix", name);
    require(parsed.serialNumber.isEmpty() ||
                isNumberCharacter(QStringView(parsed.serialNumber).left(2)),
            "the serial number starts with a number", name);

    // User and machine: between the first "(" and the last ")", split at the last " on ".
    const qsizetype open = name.indexOf(u'(');
    const qsizetype close = name.lastIndexOf(u')');
    if (open < 0 || close <= open) {
        require(parsed.user.isEmpty() && parsed.machine.isEmpty(),
                "without a parenthesised part, user and machine are empty", name);
        return 0;
    }
    const QString inner = name.mid(open + 1, close - open - 1);
    const bool split = inner.contains(u" on "_s);
    if (split) {
        require(parsed.user + u" on "_s + parsed.machine == inner,
                "user, \" on \" and machine make the inner text", name);
        require(!parsed.machine.contains(u" on "_s), "the split is at the last \" on \"", name);
    } else {
        require(parsed.user == inner && parsed.machine.isEmpty(),
                "without \" on \" the inner text is the user", name);
    }

    // Text after the last ")" that holds no parenthesis never changes user and machine.
    const ParsedServiceName longer = parseServiceName(name + u" x"_s);
    require(longer.user == parsed.user && longer.machine == parsed.machine,
            "a suffix without parentheses keeps user and machine", name);

    // A name made of parsed parts gives them back, when they carry no delimiter of their own.
    if (!parsed.user.contains(u'(') && !parsed.user.contains(u')') &&
        !parsed.machine.contains(u'(') && !parsed.machine.contains(u')') &&
        !parsed.machine.contains(u" on "_s) && !(parsed.machine.isEmpty() && !split)) {
        const ParsedServiceName made =
            parseServiceName(u"42 ("_s + parsed.user + u" on "_s + parsed.machine + u")"_s);
        require(made == ParsedServiceName{u"42"_s, parsed.user, parsed.machine},
                "a composed name parses back into its parts", name);
    }
    return 0;
}
