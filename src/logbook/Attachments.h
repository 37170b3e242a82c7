// Files attached to records on the local side: names, icons, reading and
// writing whole files, and the desktop calls a view makes (replaceable in tests).
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>

#include <functional>

class QTextCodec;
class QUrl;
class QWidget;

namespace Attachments {

// The largest file that may be attached: 5 MB.
constexpr qint64 kMaxSize = 5 * 1048576;

// The last path component of a stored name; never "", "." or "..".
QString baseName(const QString& stored);
// The name in the code page within maxBytes, shortened at a character boundary
// before its extension.
QByteArray fitName(const QString& name, QTextCodec* codec, int maxBytes);
// Executables, scripts, desktop entries and the like: opening them runs a program.
bool runsProgram(const QString& name);
// A 16 x 16 icon of the file's type, found from its name alone.
QIcon fileIcon(const QString& name);
// A folder name for a file key that stays inside its parent whatever the key holds.
QString keyFolder(const QByteArray& key);

enum class ReadResult { Ok, TooLarge, Failed };
// Reads the whole file, at most limit bytes (one more is TooLarge).
ReadResult readFile(const QString& path, qint64 limit, QByteArray* data);
// Writes the whole data or nothing; false when any byte could not be written.
bool writeFile(const QString& path, const QByteArray& data);

// What a view asks of the desktop: the file dialogs and opening a file.
struct Desktop {
    // parent, caption, directory or proposed path -> chosen path ("" when cancelled)
    std::function<QString(QWidget*, const QString&, const QString&)> openFileName;
    std::function<QString(QWidget*, const QString&, const QString&)> saveFileName;
    std::function<bool(const QUrl&)> openUrl;
};
Desktop systemDesktop();

}  // namespace Attachments
