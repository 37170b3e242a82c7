/*
 * Walks a text one character at a time and collects, once each, those the codec cannot encode.
 */
#include "CodePage.h"

#include <QSet>
#include <QTextCodec>

QString UnsavableChars(QTextCodec* codec, const QString& text)
{
    QString out;
    QSet<uint> seen;
    const int n = text.size();
    for (int i = 0; i < n;) {
        int len = 1;
        uint code = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            len = 2;
        }
        // For the units D83D DE00, code is 0x1F600 and len 2; a surrogate without its partner
        // keeps its own value and is reported even without a codec.
        const QString one = text.mid(i, len);
        i += len;
        // ASCII is kept by every code page a session accepts.
        if (code != 0 && code < 0x80)
            continue;
        bool fits = code != 0 && !QChar::isSurrogate(code);
        if (fits && codec)
            fits = codec->canEncode(one);
        if (!fits && !seen.contains(code)) {
            seen.insert(code);
            out += one;
        }
    }
    return out;
}
