/*
 * Turns stored attachment names into file, folder and icon names, and moves whole files between
 * disk and memory. Apart from constant tables nothing is kept between calls, so the functions may
 * be called in any order. runsProgram and fileIcon first pass a name through baseName, so a stored
 * path is judged by its last component. fitName does not: it shortens the text as given,
 * separators included.
 */
#include "Attachments.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStyle>
#include <QTextCodec>
#include <QUrl>

namespace Attachments {

namespace {

// A null codec means UTF-8. A code page may write a substitute for a character it lacks, so the
// bytes need not convert back to the same text.
QByteArray encode(QTextCodec* codec, const QString& text) { return codec ? codec->fromUnicode(text) : text.toUtf8(); }

void chopChar(QString* s)
{
    // A surrogate pair is one character.
    const int n = s->size() >= 2 && s->at(s->size() - 1).isLowSurrogate() ? 2 : 1;
    s->chop(n);
}

}  // namespace

QString baseName(const QString& stored)
{
    QString name = stored;
    // NULs go first, so that two dots with a NUL between them are already ".." when the check
    // below sees them.
    name.remove(QChar(0));
    // Names written on other systems may use either separator.
    const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    // In "C:\docs\a.txt" the cut is 7 and "a.txt" remains; with no separator it is -1 and the
    // whole name stays. A path that ends in a separator leaves nothing and becomes "file".
    name = name.mid(cut + 1).trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("file");
    return name;
}

QByteArray fitName(const QString& name, QTextCodec* codec, int maxBytes)
{
    QByteArray bytes = encode(codec, name);
    if (bytes.size() <= maxBytes)
        return bytes;
    // A dot in first place, as in ".profile", starts the name and not an extension.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString ext = dot > 0 ? name.mid(dot) : QString();
    QString base = dot > 0 ? name.left(dot) : name;
    // An extension that leaves no room for a name is not kept.
    if (encode(codec, ext).size() > maxBytes / 2) {
        base = name;
        ext.clear();
    }
    // With maxBytes 10, "abcdefghij.txt" keeps its 4-byte extension (at most 5 may be used) and is
    // cut to "abcdef.txt". The size is measured anew each time because a character may take
    // several bytes. If the base runs out, the extension alone remains, and it fits by the check
    // above.
    while (!base.isEmpty() && encode(codec, base + ext).size() > maxBytes)
        chopChar(&base);
    return encode(codec, base + ext);
}

bool runsProgram(const QString& name)
{
    // Compared with a case-folded extension, so entries must be lower case and without the dot.
    static const QSet<QString> kinds = {
        QStringLiteral("exe"),   QStringLiteral("com"),   QStringLiteral("bat"),     QStringLiteral("cmd"),
        QStringLiteral("msi"),   QStringLiteral("msp"),   QStringLiteral("scr"),     QStringLiteral("pif"),
        QStringLiteral("cpl"),   QStringLiteral("msc"),   QStringLiteral("hta"),     QStringLiteral("lnk"),
        QStringLiteral("reg"),   QStringLiteral("ps1"),   QStringLiteral("psm1"),    QStringLiteral("vbs"),
        QStringLiteral("vbe"),   QStringLiteral("js"),    QStringLiteral("jse"),     QStringLiteral("wsf"),
        QStringLiteral("wsh"),   QStringLiteral("jar"),   QStringLiteral("sh"),      QStringLiteral("bash"),
        QStringLiteral("csh"),   QStringLiteral("ksh"),   QStringLiteral("zsh"),     QStringLiteral("fish"),
        QStringLiteral("py"),    QStringLiteral("pyw"),   QStringLiteral("pl"),      QStringLiteral("rb"),
        QStringLiteral("php"),   QStringLiteral("tcl"),   QStringLiteral("desktop"), QStringLiteral("run"),
        QStringLiteral("bin"),   QStringLiteral("appimage"), QStringLiteral("command"), QStringLiteral("app"),
        QStringLiteral("apk"),   QStringLiteral("deb"),   QStringLiteral("rpm"),     QStringLiteral("so"),
        QStringLiteral("dll"),   QStringLiteral("elf"),   QStringLiteral("out"),     QStringLiteral("action"),
        QStringLiteral("workflow"), QStringLiteral("scpt"), QStringLiteral("url"),   QStringLiteral("inf"),
        QStringLiteral("chm"),   QStringLiteral("hlp"),   QStringLiteral("jnlp"),    QStringLiteral("vb"),
        QStringLiteral("wsc"),   QStringLiteral("sct"),   QStringLiteral("scf"),     QStringLiteral("xll"),
        QStringLiteral("application"), QStringLiteral("gadget"), QStringLiteral("msh"), QStringLiteral("ps2"),
    };
    // Windows drops trailing dots and blanks of a name: "a.exe. " runs as "a.exe".
    QString base = baseName(name);
    while (!base.isEmpty() && (base.endsWith(QLatin1Char('.')) || base.at(base.size() - 1).isSpace()))
        base.chop(1);
    // The last extension decides: "report.pdf.exe" is a program, "exe.txt" is not. Position 0
    // counts here, unlike in fitName, so ".exe" is one too.
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && kinds.contains(base.mid(dot + 1).trimmed().toCaseFolded());
}

QIcon fileIcon(const QString& name)
{
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(baseName(name), QMimeDatabase::MatchExtension);
    // A theme may lack the exact icon, the generic one or both; the style's file icon then stands
    // in.
    QPixmap pixmap = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName())).pixmap(16, 16);
    if (pixmap.isNull())
        pixmap = QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(16, 16);
    return QIcon(pixmap);
}

QString keyFolder(const QByteArray& key)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    const QString text = QString::fromLatin1(key);
    // A key such as "rec_42" is its own folder name. "a/b" or an empty key fails the pattern and
    // becomes the 40 hex digits of its SHA-1, the same ones each time.
    if (plain.match(text).hasMatch())
        return text;
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
}

ReadResult readFile(const QString& path, qint64 limit, QByteArray* data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::Failed;
    // A pipe has no size to ask for, so only the bounded read below can judge it.
    if (!file.isSequential() && file.size() > limit)
        return ReadResult::TooLarge;
    *data = file.read(limit + 1);
    // The extra byte tells a full file from a longer one: with limit 100, 100 bytes pass and 101
    // do not, even if the file grew after the size check.
    if (data->size() > limit)
        return ReadResult::TooLarge;
    // A short read must not pass for the whole file. By now data holds whatever was read, so it
    // has meaning only on Ok.
    if (file.error() != QFileDevice::NoError || (!file.isSequential() && data->size() != file.size()))
        return ReadResult::Failed;
    return ReadResult::Ok;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(), so an old file at
    // path survives a failed write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

Desktop systemDesktop()
{
    Desktop d;
    // Nothing is captured, so the returned struct can be copied and kept. Both dialogs block until
    // the user chooses or cancels.
    d.openFileName = [](QWidget* parent, const QString& caption, const QString& dir) {
        return QFileDialog::getOpenFileName(parent, caption, dir);
    };
    d.saveFileName = [](QWidget* parent, const QString& caption, const QString& path) {
        return QFileDialog::getSaveFileName(parent, caption, path);
    };
    d.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return d;
}

}  // namespace Attachments
