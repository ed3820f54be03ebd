#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvane {

// Decodes UTF-8 text from the network or the store keeping every character, a leading
// U+FEFF included: it is part of the name, and dropping it (as QString::fromUtf8 does) would
// turn "\uFEFF32 (bom on m)" into a copy of serial 32. Invalid bytes become U+FFFD.
QString utf8Name(QByteArrayView utf8);
// A null pointer is the empty name.
QString utf8Name(const char *utf8);
inline QString utf8Name(const QByteArray &utf8) {
    return utf8Name(QByteArrayView(utf8));
}

} // namespace corvane
