// Texts checked against the session's code page before they are written: a
// character the code page cannot hold would be stored as "?" without a word.
#pragma once

#include <QString>

class QTextCodec;

namespace TextCheck {

// The refusal to show for a text with characters the code page cannot hold
// ("Текст содержит символы, которые нельзя сохранить: ..."); empty when it fits.
QString refusal(QTextCodec* codec, const QString& text);
// The characters as a reader can see them: printable ones as they are, others as U+XXXX.
QString listed(const QString& chars);
// The text with each character the code page cannot hold replaced by "_".
QString replaced(QTextCodec* codec, const QString& text, QString* unsavable);

}  // namespace TextCheck
