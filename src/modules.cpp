// The library's only export: the host asks it for module windows by name.
#include "converter/COrvConverter.h"
#include "logbook/COrvLogBook.h"
#include "templates/COrvTemplateEditor.h"

#include <QLatin1String>
#include <QString>
#include <QTextCodec>

extern "C" __attribute__((visibility("default"))) COrvCliMod* CppCliModule(COrvCliApp* app, const char* name)
{
    // The host passes names in Windows-1251; without that codec no name can be read.
    QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    if (!codec)
        return nullptr;
    if (!name || name[0] == '\0')
        return nullptr;
    const QString module = codec->toUnicode(name);
    if (module.compare(QLatin1String("logbook"), Qt::CaseInsensitive) == 0)
        return new COrvLogBook(app);
    if (module.compare(QLatin1String("template"), Qt::CaseInsensitive) == 0)
        return new COrvTemplateEditor(app);
    if (module.compare(QLatin1String("converter"), Qt::CaseInsensitive) == 0)
        return new COrvConverter(app);
    return nullptr;
}
