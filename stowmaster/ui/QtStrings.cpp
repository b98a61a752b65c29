/*
 * Converts text between the Common string classes and QString, as UTF-8 or UTF-16, passing
 * explicit lengths rather than relying on a terminating zero.
 */
#include "stowmaster/ui/QtStrings.h"

#include <QByteArray>

QString QStringFromCVString(const CVString& text)
{
    if (text.IsEmpty())
        return QString();
    return QString::fromUtf8(text.Data(), static_cast<int>(text.Length()));
}

QString QStringFromCVUnicodeString(const CVUnicodeString& text)
{
    if (text.IsEmpty())
        return QString();
    return QString::fromUtf16(text.Data(), static_cast<int>(text.Length()));
}

CVString CVStringFromQString(const QString& text)
{
    // Held in a local so that constData() stays valid while the CVString is constructed from it.
    const QByteArray bytes = text.toUtf8();
    return CVString(bytes.constData(), static_cast<uint64_t>(bytes.size()));
}

CVUnicodeString CVUnicodeStringFromQString(const QString& text)
{
    return CVUnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<uint64_t>(text.size()));
}
