/*
 * Works on positions in the unchanged name, so user and machine are exact substrings and a failed
 * search leaves them empty.
 */
#include "core/ServiceName.h"

#include "platform/icu/Text.h"

namespace corvane {

ParsedServiceName parseServiceName(const QString &name) {
    using namespace Qt::StringLiterals;
    ParsedServiceName parsed{leadingNumberPrefix(name), {}, {}};

    const qsizetype open = name.indexOf(u'(');
    const qsizetype close = name.lastIndexOf(u')');
    if (open < 0 || close < 0 || close <= open)
        return parsed;

    const QStringView inner = QStringView(name).sliced(open + 1, close - open - 1);
    const qsizetype on = inner.lastIndexOf(u" on "_s, -1, Qt::CaseSensitive);
    if (on < 0) {
        parsed.user = inner.toString();
    } else {
        parsed.user = inner.first(on).toString();
        // " on " is four characters: in "alice on Studio" it starts at 5, so the machine starts at
        // 9.
        parsed.machine = inner.sliced(on + 4).toString();
    }
    return parsed;
}

} // namespace corvane
