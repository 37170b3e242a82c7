// The editor's tables: reference tables through the table loader, the two
// template tables through SQL.
#include "COrvTemplateEditor.h"

#include "TemplateRows.h"

#include <LiteModel.h>
#include <OrvCliSes.h>
#include <ParametersBase.h>

#include <QStringList>

// Fetches the six reference tables as one model and keeps pointers into it. A previous model is
// deleted first, so this must run before the tabs are given the pointers.
void COrvTemplateEditor::uploadKelTables()
{
    CToolLiteModel loader(this);
    loader.setObjectName(QStringLiteral("LiteModel"));
    loader.SetTableNames({QStringLiteral("Tables"), QStringLiteral("Fields"), QStringLiteral("OrgTypes"),
                          QStringLiteral("Departments"), QStringLiteral("TemplateParamCategories"),
                          QStringLiteral("TemplateParams")});
    loader.Perform(false);
    if (referenceModel_) {
        referenceModel_->Clear();
        delete referenceModel_;
    }
    // The loader is local and ends with this function, so the model is taken out of it. An empty
    // model stands in for a missing one, so the lookups below need no null check.
    referenceModel_ = loader.TakeLiteModel();
    if (!referenceModel_)
        referenceModel_ = new CLiteModel;
    Tables = referenceModel_->GetTableByName(QStringLiteral("Tables"));
    Fields = referenceModel_->GetTableByName(QStringLiteral("Fields"));
    OrgTypes = referenceModel_->GetTableByName(QStringLiteral("OrgTypes"));
    Departments = referenceModel_->GetTableByName(QStringLiteral("Departments"));
    TemplateParamCategories = referenceModel_->GetTableByName(QStringLiteral("TemplateParamCategories"));
    TemplateParams = referenceModel_->GetTableByName(QStringLiteral("TemplateParams"));
    // Only with both parameter tables can the base parameters be placed.
    if (TemplateParamCategories && TemplateParams) {
        ParametersBase base(this);
        base.createBaseParameters(TemplateParamCategories, TemplateParams, true);
    }
}

// Fills each template table with a plain SELECT on its own name, such as "SELECT * FROM
// LogbookTemplates;". Without a session, or when a query gives nothing, the result is -3.
void COrvTemplateEditor::uploadSqlTables()
{
    COrvCliSes* ses = Ses();
    for (CModelTable* table : {&categories_, &templates_}) {
        const QString sql = QStringLiteral("SELECT * FROM %1;").arg(table->name);
        MDArray* array = ses ? ses->SqlRequest(sql.toUtf8()) : nullptr;
        if (array) {
            // The old array is destroyed only once its replacement has arrived, so a failed query
            // leaves the table with the array it had.
            MDADestroy(table->array);
            table->array = array;
            table->result = 0;
        } else {
            table->result = -3;
        }
    }
    // Runs over both tables, including one that kept its old array.
    for (CModelTable* table : {&categories_, &templates_}) {
        if (table->array)
            MDAUnpackForWrite(table->array);
    }
}

// Judges by the tables themselves and not by their result codes. Tables and Fields are not on the
// list, so the start goes on without them.
QString COrvTemplateEditor::errorUpload() const
{
    QStringList lines;
    const QString notLoaded = tr("Не удалось загрузить таблицу");
    const QPair<const CModelTable*, const char*> reference[] = {
        {OrgTypes, "OrgTypes"},
        {Departments, "Departments"},
        {TemplateParamCategories, "TemplateParamCategories"},
        {TemplateParams, "TemplateParams"},
    };
    for (const auto& r : reference) {
        if (!r.first)
            lines << QStringLiteral("%1 %2!").arg(notLoaded, QLatin1String(r.second));
    }
    for (const CModelTable* t : {&categories_, &templates_}) {
        // A failed query leaves the earlier array in place, so the field count is checked as well
        // as the pointer.
        if (!t->array)
            lines << QStringLiteral("%1 %2!").arg(notLoaded, t->name);
        else if (MDAFldCount(t->array) == 0)
            lines << tr("Таблица %1 не содержит полей!").arg(t->name);
    }
    return lines.join(QStringLiteral("<br/>"));
}

// The row logic is kept in TemplateRows; this method only forwards to it.
MDRData* COrvTemplateEditor::changeRecord(CModelTable* table, MDRData* row, TEventNciParse* event)
{
    return TemplateRows::changeRecord(table, row, event);
}

MDRData* COrvTemplateEditor::recordByKeyLink(const CModelTable* table, const char* key) const
{
    return TemplateRows::recordByKeyLink(table, key);
}
