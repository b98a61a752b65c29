// Conversions between the Common string classes and QString.
#pragma once

#include "common/CVString.h"

#include <QString>

// The bytes read as UTF-8; empty for an empty string.
QString QStringFromCVString(const CVString& text);
// The UTF-16 text; empty for an empty string.
QString QStringFromCVUnicodeString(const CVUnicodeString& text);

// The reverse directions: UTF-8 bytes, and UTF-16 code units.
CVString CVStringFromQString(const QString& text);
CVUnicodeString CVUnicodeStringFromQString(const QString& text);
