#include "LogBookWidget.h"

#include "LocationInfo.h"

#include <OrvCliMod.h>

#include <QTextCodec>

LogBookWidget::LogBookWidget(QWidget* parent) : LogBookTab(parent) {}

LogBookWidget::~LogBookWidget() = default;

int LogBookWidget::MessageData(TEventNciParse*)
{
    // Notifications are applied to the loaded tables here once the view loads them.
    return 0;
}

static QString nameOf(const COrvCliMod* module, const CModelTable* table, const QString& key)
{
    if (key.isEmpty() || !table || !table->array)
        return QString();
    const MDRData* row = MDARecSeekV(table->array, 0, key.toUtf8().constData(), 0);
    const MDRField* name = MDRFldByName(table->array, "name_");
    if (!row || !name || MDRIsNull(name, row))
        return QString();
    const QByteArray bytes = MDRGetBytes(name, row);
    QTextCodec* codec = module ? module->Codec() : nullptr;
    return codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
}

QString LogBookWidget::title() const
{
    if (!location)
        return QStringLiteral(", ");
    const QString department =
        nameOf(module, location->table(QStringLiteral("Departments")), location->departmentKey());
    const QString organization =
        nameOf(module, location->table(QStringLiteral("Organizations")), location->organizationKey());
    return QStringLiteral("%1, %2").arg(department, organization);
}
