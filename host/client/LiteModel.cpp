#include "LiteModel.h"

#include "HostLog.h"
#include "OrvCliMod.h"
#include "OrvCliSes.h"
#include "OrvServer.h"

#include <QMetaObject>

// ---- COrvToolObject

COrvToolObject::COrvToolObject(COrvCliMod* module) : QObject(module), module_(module) {}

COrvToolObject::~COrvToolObject() = default;

COrvCliMod* COrvToolObject::Module() const { return module_; }

bool COrvToolObject::Perform(bool)
{
    m_status = -1;
    return false;
}

int COrvToolObject::Status() const { return m_status; }

// ---- CLiteModel

CLiteModel::~CLiteModel() { Clear(); }

CModelTable* CLiteModel::GetTableByName(const QString& name) const
{
    for (CModelTable* t : tables_) {
        if (t->name == name)
            return t;
    }
    return nullptr;
}

QList<CModelTable*> CLiteModel::Tables() const { return tables_; }

void CLiteModel::Clear()
{
    for (CModelTable* t : tables_) {
        if (t->array)
            MDADestroy(t->array);
        delete t;
    }
    tables_.clear();
}

void CLiteModel::AddTable(CModelTable* table)
{
    if (table && !tables_.contains(table))
        tables_.append(table);
}

// ---- CToolLiteModel

CToolLiteModel::CToolLiteModel(COrvCliMod* module) : COrvToolObject(module) {}

CToolLiteModel::~CToolLiteModel() { delete model_; }

void CToolLiteModel::AddTableName(const QString& name) { names_.append(name); }

void CToolLiteModel::SetTableNames(const QStringList& names) { names_ = names; }

bool CToolLiteModel::Perform(bool async)
{
    const bool ok = load();
    if (async) {
        // The caller connects finished() after Perform returns; report from the loop.
        QMetaObject::invokeMethod(
            this, [this] { emit finished(this); }, Qt::QueuedConnection);
        return true;
    }
    return ok;
}

bool CToolLiteModel::load()
{
    delete model_;
    model_ = new CLiteModel;
    m_status = 0;

    COrvCliMod* module = Module();
    COrvCliSes* ses = module ? module->Ses() : nullptr;
    orv::OrvServer* server = ses ? ses->Server() : nullptr;
    if (!ses || !server || !ses->IsConnected()) {
        OrvHostLog(QStringLiteral("CToolLiteModel: no connected session, %1 table(s) not loaded").arg(names_.size()));
        m_status = -1;
        return names_.isEmpty();
    }

    bool all = true;
    for (const QString& name : qAsConst(names_)) {
        const orv::TableDef* def = server->table(name);
        if (!def) {
            OrvHostLog(QStringLiteral("CToolLiteModel: %1 is not a server table, skipped").arg(name));
            all = false;
            continue;
        }
        if (model_->GetTableByName(def->name))
            continue;
        // Only the server's own table name goes into the statement.
        MDArray* array = ses->SqlRequest(QByteArray("SELECT * FROM ") + def->name.toLatin1());
        if (!array) {
            OrvHostLog(QStringLiteral("CToolLiteModel: table %1 failed to load").arg(def->name));
            all = false;
            continue;
        }
        if (MDAKeyAdd(array, "KeyLink", MDA_KEY_ASC) < 0) {
            OrvHostLog(QStringLiteral("CToolLiteModel: table %1 has no KeyLink key").arg(def->name));
        } else {
            while (MDAKeyCount(array) > 1) {
                if (MDAKeyDel(array, 0) < 0)
                    break;
            }
        }
        // Field names are looked up by their table's name: key 1 serves that seek.
        if (def->name == QLatin1String("Tables") && MDAKeyAdd(array, "nameLat", MDA_KEY_ASC) < 0)
            OrvHostLog(QStringLiteral("CToolLiteModel: table Tables has no nameLat key"));
        auto* table = new CModelTable(def->name, array);
        table->result = 0;
        model_->AddTable(table);
    }
    if (!all)
        m_status = -1;
    return all;
}

CLiteModel* CToolLiteModel::LiteModel() const { return model_; }

CLiteModel* CToolLiteModel::TakeLiteModel()
{
    CLiteModel* model = model_;
    model_ = nullptr;
    return model;
}
