// The developer log of the pending rows, for a save that failed.
#include "TemplateTab.h"

#include "TemplateRows.h"

#include <OrvCliMod.h>

#include <QTextCodec>

// Only reads the tables, so the pending edits stay as they were for another try. Rows of an
// applied block that still wait for their notifications are listed too.
void TemplateTab::writeLogUnsaved(const QString& func, const QString& text)
{
    QTextCodec* codec = module_ ? module_->Codec() : nullptr;
    QString dump;
    for (const CModelTable* table : {&catsTemplateEdit, &templatesEdit}) {
        const MDArray* a = table->array;
        if (!a || MDARecCount(a) < 1)
            continue;
        dump += QStringLiteral("Table %1 contains:\n").arg(table->name);
        for (int i = 0; i < MDARecCount(a); ++i) {
            const MDRData* row = MDARec(a, 0, i);
            const int flags = MDRGetFlags(row);
            dump += QStringLiteral("record has flags: ");
            // The flags are tested as separate bits, so a row with several prints each of them.
            if (flags & MDR_FLAG_INSERT)
                dump += QStringLiteral("ROW_INSERT ");
            if (flags & MDR_FLAG_UPDATE)
                dump += QStringLiteral("ROW_UPDATE ");
            if (flags & MDR_FLAG_DELETE)
                dump += QStringLiteral("ROW_DELETE ");
            dump += QLatin1Char('\n');
            for (int f = 0; f < MDAFldCount(a); ++f) {
                const MDRField* field = MDRFldByNum(a, f);
                dump += QStringLiteral("%1: ").arg(QString::fromLatin1(field->name));
                // NULL is written out, because an empty text would otherwise look the same in the
                // log.
                if (MDRIsNull(field, row)) {
                    dump += QStringLiteral(" NULL");
                } else {
                    const QByteArray bytes = MDRGetBytes(field, row);
                    // Decodes with the same codec, or the same UTF-8 fallback, as encodeText used
                    // for writing.
                    dump += codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
                }
                dump += QStringLiteral(";\n");
            }
        }
        dump += QLatin1Char('\n');
    }
    // The dump stays empty only when neither table has a row.
    emit writeLog(func, dump.isEmpty() ? text + QStringLiteral("\nEdited tables is empty!") : text + QLatin1Char('\n') + dump);
}
