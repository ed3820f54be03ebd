#pragma once

#include <QString>

namespace corvane {

// What an instance name such as "123 (alice on Studio)" carries.
struct ParsedServiceName {
    QString serialNumber;
    QString user;
    QString machine;

    friend bool operator==(const ParsedServiceName &, const ParsedServiceName &) = default;
};

// Serial number = the leading run of number characters; user and machine = the text between
// the first "(" and the last ")", split at the last " on ". Nothing is trimmed, and a
// malformed name yields empty fields rather than failing.
ParsedServiceName parseServiceName(const QString &name);

} // namespace corvane
