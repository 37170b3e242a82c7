// Tool objects of a module, and the loader of named server tables.
#pragma once

#include <kel.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class COrvCliMod;

class COrvToolObject : public QObject {
    Q_OBJECT
public:
    explicit COrvToolObject(COrvCliMod* module);
    ~COrvToolObject() override;

    COrvCliMod* Module() const;
    // async true: finished() is emitted from the event loop; false: runs now.
    virtual bool Perform(bool async);
    int Status() const;

signals:
    void finished(COrvToolObject* tool);

protected:
    int m_status = 0;

private:
    QPointer<COrvCliMod> module_;
};

// Named tables; owns the tables and their arrays.
class CLiteModel {
public:
    CLiteModel() = default;
    CLiteModel(const CLiteModel&) = delete;
    CLiteModel& operator=(const CLiteModel&) = delete;
    ~CLiteModel();

    // Null when no table of that (exact) name is held.
    CModelTable* GetTableByName(const QString& name) const;
    QList<CModelTable*> Tables() const;
    void Clear();
    // Takes ownership of the table and its array.
    void AddTable(CModelTable* table);

private:
    QList<CModelTable*> tables_;
};

// Loads whole server tables by name, each with key 0 on KeyLink; "Tables"
// also has key 1 on nameLat.
class CToolLiteModel : public COrvToolObject {
    Q_OBJECT
public:
    explicit CToolLiteModel(COrvCliMod* module);
    ~CToolLiteModel() override;

    void AddTableName(const QString& name);
    void SetTableNames(const QStringList& names);
    // Names that are not server tables are skipped; a table that fails to load
    // is absent from the model. True when every named table loaded.
    bool Perform(bool async) override;

    CLiteModel* LiteModel() const;
    // The caller owns the model afterwards; LiteModel() is null then.
    CLiteModel* TakeLiteModel();

private:
    bool load();

    QStringList names_;
    CLiteModel* model_ = nullptr;
};
