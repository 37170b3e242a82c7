/*
 * Finds the characters a codec cannot save, then either words a refusal or puts "_" in their
 * place. The work is done on whole characters, so a surrogate pair is never split.
 */
#include "TextCheck.h"

#include <CodePage.h>

#include <QCoreApplication>
#include <QSet>
#include <QStringList>

namespace TextCheck {

namespace {

// The characters of a text: a surrogate pair is one, a lone surrogate one too.
QStringList characters(const QString& text)
{
    QStringList out;
    for (int i = 0; i < text.size();) {
        // The length test comes before at(i + 1), so a high surrogate ending the text is taken
        // alone.
        const int len = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        out << text.mid(i, len);
        i += len;
    }
    return out;
}

}  // namespace

QString listed(const QString& chars)
{
    QStringList out;
    for (const QString& one : characters(chars)) {
        const uint c = one.size() == 2 ? QChar::surrogateToUcs4(one.at(0), one.at(1)) : one.at(0).unicode();
        const bool visible = c > 0x20 && !QChar::isSurrogate(c) && QChar::isPrint(c);
        // A tab is listed as U+0009, while a longer code such as U+1F600 keeps its five digits.
        out << (visible ? one : QStringLiteral("U+") + QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return out.join(QStringLiteral(" "));
}

// An empty result means that the text can be saved.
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
    // Written even when nothing is found, so the caller never reads a stale value.
    if (unsavable)
        *unsavable = bad;
    if (bad.isEmpty())
        return text;
    const QStringList badChars = characters(bad);
    const QSet<QString> badSet(badChars.begin(), badChars.end());
    QString out;
    // A surrogate pair becomes a single "_", so the result can be shorter than the text.
    for (const QString& one : characters(text))
        out += badSet.contains(one) ? QStringLiteral("_") : one;
    return out;
}

}  // namespace TextCheck
