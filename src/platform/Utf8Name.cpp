/*
 * Turns UTF-8 bytes into a QString, measuring C strings first.
 */
#include "platform/Utf8Name.h"

#include <QStringDecoder>

namespace corvane {

QString utf8Name(QByteArrayView utf8) {
    // Stateless makes a sequence cut off at the end U+FFFD, not silently held back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

QString utf8Name(const char *utf8) {
    return utf8 ? utf8Name(QByteArrayView(utf8, qstrlen(utf8))) : QString();
}

} // namespace corvane
