#pragma once

#include <QString>
#include <QStringView>

namespace corvane {

// Text equality as people read it: canonically equivalent strings ("é" precomposed, or "e"
// followed by a combining acute) are equal; case still matters. Plain ASCII, by far the
// usual case, never reaches the normalizer.

bool isPlainAscii(QStringView text);

// The NFC form of text; text itself (shared, not copied) when it is already in NFC.
QString canonicalForm(const QString &text);

bool canonicallyEqual(const QString &a, const QString &b);

} // namespace corvane
