/*
 * Loads the four reference tables in one request and keeps pointers to them for the other parts of
 * the module. uploadKelTables has to run before hasErrorUpload, which tests nothing but those
 * pointers and so treats a failed load like a missing table.
 */
#include "COrvLogBook.h"

#include <LiteModel.h>

void COrvLogBook::uploadKelTables()
{
    CToolLiteModel loader(this);
    loader.setObjectName(QStringLiteral("LiteModel"));
    loader.SetTableNames({QStringLiteral("Workers"), QStringLiteral("Departments"), QStringLiteral("Organizations"),
                          QStringLiteral("OrgTypes")});
    loader.Perform(false);
    referenceModel_.reset(loader.TakeLiteModel());
    // Without a model the pointers keep their initial null, and hasErrorUpload names Departments,
    // the first in its order.
    if (!referenceModel_)
        return;
    Workers = referenceModel_->GetTableByName(QStringLiteral("Workers"));
    Departments = referenceModel_->GetTableByName(QStringLiteral("Departments"));
    Organizations = referenceModel_->GetTableByName(QStringLiteral("Organizations"));
    OrgTypes = referenceModel_->GetTableByName(QStringLiteral("OrgTypes"));
}

bool COrvLogBook::hasErrorUpload()
{
    const std::pair<const char*, CModelTable*> order[] = {
        {"Departments", Departments}, {"Organizations", Organizations}, {"Workers", Workers}, {"OrgTypes", OrgTypes}};
    for (const auto& t : order) {
        if (!t.second) {
            writeLog(QString::fromLatin1(Q_FUNC_INFO), tr("Не удалось загрузить таблицу %1").arg(QLatin1String(t.first)));
            return true;
        }
    }
    return false;
}
