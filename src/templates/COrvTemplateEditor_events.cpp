// Change notifications: parameter tables here, template tables in the tabs.
#include "COrvTemplateEditor.h"

#include "TemplateTab.h"

#include <EventNciParse.h>

// Parses the message once and routes it by table name, ignoring case. A parse result of 0 means
// there is nothing to handle, and a negative one means a damaged row, which is logged and dropped.
int COrvTemplateEditor::MessageData(KELCliParam* message)
{
    // Until the start succeeded the tabs have no models to tell.
    if (!started_)
        return 0;
    if (!message || message->TypeId() != 10)
        return 1;
    TEventNciParse event;
    const int parsed = ParseEventNci(message, &event);
    if (parsed == 0)
        return 1;
    if (parsed < 0) {
        writeLog(QStringLiteral("virtual int COrvTemplateEditor::MessageData(KELCliParam*)"),
                 QStringLiteral("damaged row in change message %1 of table %2 dropped")
                     .arg(event.code)
                     .arg(event.tableName));
        // This branch returns early, so it has to release the event's record itself.
        MDRTypFree(&event.recType);
        return 0;
    }
    int result = 1;
    if (event.tableName.compare(QLatin1String("TemplateParamCategories"), Qt::CaseInsensitive) == 0) {
        result = applyParameterChange(TemplateParamCategories, &event);
    } else if (event.tableName.compare(QLatin1String("TemplateParams"), Qt::CaseInsensitive) == 0) {
        result = applyParameterChange(TemplateParams, &event);
    } else {
        // The tabs decide for themselves whether the change concerns them. The result stays 1
        // whatever they do with it.
        for (TemplateTab* tab : {ui->publicTemplates, ui->orgsTemplates, ui->depsTemplates})
            tab->MessageData(&event);
    }
    MDRTypFree(&event.recType);
    return result;
}

// The three tabs share one parameter table, so the change is made here once and then announced to
// each of them.
int COrvTemplateEditor::applyParameterChange(CModelTable* table, TEventNciParse* event)
{
    if (!table || !table->array)
        return 0;
    const QList<TemplateTab*> tabs{ui->publicTemplates, ui->orgsTemplates, ui->depsTemplates};
    // Looked up before the switch because each code needs the answer: 601 adds and expects no row,
    // while 602 changes and 603 deletes an existing one.
    MDRData* row = recordByKeyLink(table, event->keyLink);
    switch (event->code) {
    case 601: {
        // The row is already there. A repeated add leaves the table and the tabs as they are.
        if (row)
            return 0;
        MDRData* added = MDARecNew(table->array);
        // A new row that could not be filled is withdrawn, so no half-empty record stays in the
        // table.
        if (!changeRecord(table, added, event))
            MDARecCancel(table->array, added);
        for (TemplateTab* tab : tabs)
            tab->reloadParameters();
        return 1;
    }
    case 602: {
        if (!row)
            return 0;
        MDRData* posted = changeRecord(table, row, event);
        for (TemplateTab* tab : tabs)
            tab->updateParameters(posted);
        return 1;
    }
    case 603:
        if (!row)
            return 0;
        // A row is deleted only from the array it belongs to. Otherwise the table just records the
        // error -5.
        if (MDARecArr(row) != table->array)
            table->result = -5;
        else
            table->result = MDARecDel(table->array, row);
        for (TemplateTab* tab : tabs)
            tab->reloadParameters();
        return 1;
    default:
        return 1;
    }
}
