// Which characters of a text a session's code page cannot hold: such a text
// would reach the server with "?" in their place, so it is refused before.
#pragma once

#include <QString>

class QTextCodec;

// The characters of text that codec cannot encode, each once, in the order
// they first appear (a surrogate pair is one character); a NUL, which ends a
// stored text, counts among them. Empty when everything fits. No codec: UTF-8.
QString UnsavableChars(QTextCodec* codec, const QString& text);
