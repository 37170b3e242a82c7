#include "TextCheck.h"

#include <CodePage.h>

#include <QCoreApplication>
#include <QStringList>
#include <QVector>

namespace TextCheck {

namespace {

QVector<uint> codePoints(const QString& chars) { return chars.toUcs4(); }

}  // namespace

QString listed(const QString& chars)
{
    QStringList out;
    for (uint c : codePoints(chars)) {
        const QString one = QString::fromUcs4(&c, 1);
        const bool visible = c > 0x20 && !QChar::isSurrogate(c) && QChar::isPrint(c);
        out << (visible ? one : QStringLiteral("U+") + QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return out.join(QStringLiteral(" "));
}

QString refusal(QTextCodec* codec, const QString& text)
{
    const QString bad = UnsavableChars(codec, text);
    if (bad.isEmpty())
        return QString();
    return QCoreApplication::translate("TextCheck", "Текст содержит символы, которые нельзя сохранить: %1").arg(listed(bad));
}

QString replaced(QTextCodec* codec, const QString& text, QString* unsavable)
{
    const QString bad = UnsavableChars(codec, text);
    if (unsavable)
        *unsavable = bad;
    if (bad.isEmpty())
        return text;
    const QVector<uint> badPoints = codePoints(bad);
    QVector<uint> points = text.toUcs4();
    for (uint& c : points)
        if (badPoints.contains(c))
            c = '_';
    return QString::fromUcs4(points.constData(), points.size());
}

}  // namespace TextCheck
