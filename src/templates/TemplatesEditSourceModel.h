// The source models of the template trees. An item is a row of one of the
// tab's tables (the internal pointer of its index); the tree is worked out from
// the rows' key fields. Rows not yet saved show as pending items.
//
// The models answer index, parent, rowCount and indexByRecord from their own
// index of the tables: a child list per parent and a KeyLink map per table.
// It follows the tab's row notifications (begin/end insert, remove, move,
// updateRecord, resetModel) without rescanning. A row that the tree does not
// show (another tree's row in the tab's copy) leaves its table between
// beginForgetRow and endForgetRow, which take it out of the index alone. Rows
// added or removed behind the model's back are found at the next call by the
// tables' row counts and indexed again in full; a changed key of a server row
// must be announced with updateRecord; the small pending tables are read again
// whenever they change.
#pragma once

#include <kel.h>

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QIcon>
#include <QVector>

#include <functional>

class QTextCodec;

class TemplatesEditSourceModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // What a row is in this tree.
    enum Kind : int {
        NoKind = 0,
        GroupRow,         // a department or organisation type
        ServerCategory,   // a row of catsTemplate
        ServerTemplate,   // a row of templates
        PendingCategory,  // an insert row of catsTemplateEdit
        PendingTemplate,  // an insert row of templatesEdit
    };

    explicit TemplatesEditSourceModel(QObject* parent = nullptr);
    ~TemplatesEditSourceModel() override;

    virtual void setTextCodec(QTextCodec* codec);
    virtual void setOrgTypesTable(CModelTable* table);
    virtual void setDepartmentsTable(CModelTable* table);
    virtual void setCatsTemplateTable(CModelTable* table);
    virtual void setTemplatesTable(CModelTable* table);
    virtual void setCatsTemplateEdit(CModelTable* table);
    virtual void setTemplatesEdit(CModelTable* table);
    virtual void setEditable(bool editable);
    virtual MDRData* recordByIndex(const QModelIndex& index) const;
    virtual QModelIndex indexByRecord(const MDRData* row) const;
    virtual void beginAppendRow(const QModelIndex& parent);
    virtual void endAppendRow();
    virtual void beginInsertRow(int row, const QModelIndex& parent);
    virtual void endInsertRow();
    virtual void beginRemoveRow(int row, const QModelIndex& parent);
    virtual void endRemoveRow();
    // Around deleting a row that has no index in this tree: nothing is
    // announced and nothing is read again. A row that does show resets the model.
    void beginForgetRow(const MDRData* row);
    void endForgetRow();
    virtual bool beginMoveRow(const QModelIndex& parent, int from, int to);
    virtual void endMoveRow();
    virtual void resetModel();
    virtual void updateView();
    virtual void updateRecord(MDRData* row);
    virtual int folderCount(const QModelIndex& index) const;
    // Whether a drop of the server item with this key onto parent is allowed here.
    virtual bool canMoveTo(const QByteArray& keyLink, bool isCategory, const QModelIndex& parent) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool isReady() const;
    // How often the index was built again from all rows (for tests and benchmarks).
    int fullPasses() const { return fullPasses_; }
    bool isEditable() const { return editable_; }
    Kind kindOf(const MDRData* row) const;
    // The row at which the tree shows a server row that the server announces
    // as new under parent: after the parent's server categories for a
    // category, after its categories and server templates for a template.
    int serverInsertRow(const QModelIndex& parent, bool category) const;
    // The first server category with that KeyLink, or null.
    MDRData* serverCategoryByKey(const QByteArray& keyLink) const;
    MDRData* serverTemplateByKey(const QByteArray& keyLink) const;
    // The group row (department or organisation type) with that KeyLink, or null.
    MDRData* groupRowByKey(const QByteArray& keyLink) const;
    // Where the tree would show a server row that is not in its table yet: the
    // parent's index and the row under it; false when it would not show.
    bool whereServerRow(const MDRData* row, bool category, int* at, QModelIndex* parent) const;
    // What of the tree the view shows (the tab's proxy filters the roots); none: all.
    void setShownFilter(std::function<bool(const QModelIndex&)> shown);
    // The index (the root included) is shown; a row: it has an index and that is shown.
    bool isShown(const QModelIndex& index) const;
    bool isShownRow(const MDRData* row) const;

    CModelTable* groupTable() const { return group_; }
    CModelTable* catsTemplateTable() const { return cats_; }
    CModelTable* templatesTable() const { return templates_; }
    CModelTable* catsTemplateEditTable() const { return catsEdit_; }
    CModelTable* templatesEditTable() const { return templatesEdit_; }
    QTextCodec* textCodec() const { return codec_; }

signals:
    // A drop asks the tab to move the item with this key under indexSource.
    void moveToCategory(QString keyLink, QModelIndex indexSource);

protected:
    // What differs between the three trees.
    virtual bool hasGroups() const = 0;
    // The group field of a category (DepartmentKey or OrgTypeKey); null without groups.
    virtual const char* groupField() const = 0;
    virtual bool pendingCategoriesHaveChildren() const = 0;
    virtual bool toolTipIsKey() const { return false; }
    virtual Qt::ItemFlags editableFlags(Kind kind) const = 0;
    virtual Qt::ItemFlags rootFlags() const = 0;

    // The editable flags of the department and organisation-type trees.
    static Qt::ItemFlags groupTreeFlags(Kind kind);
    void clearTables();
    void storeTable(CModelTable** slot, CModelTable* table);

    QTextCodec* codec_ = nullptr;
    CModelTable* group_ = nullptr;
    CModelTable* cats_ = nullptr;
    CModelTable* templates_ = nullptr;
    CModelTable* catsEdit_ = nullptr;
    CModelTable* templatesEdit_ = nullptr;
    bool editable_ = false;

private:
    // A child list: categories (server, pending), then templates (server, pending).
    struct Children {
        QVector<MDRData*> part[4];
        mutable QHash<const MDRData*, int> pos;  // row -> position, rebuilt when stale
        mutable bool posStale = false;
        int size() const { return part[0].size() + part[1].size() + part[2].size() + part[3].size(); }
        MDRData* at(int i) const;
        int indexOf(const MDRData* row) const;
        void append(int group, MDRData* row);
        bool remove(const MDRData* row);
    };
    // Where a row stands in the index; kept so that a deleted row is taken out
    // without reading it again.
    struct Place {
        Kind kind = NoKind;
        int table = -1;
        int list = -1;          // 0 root, 1 a group's children, 2 a category's children, -1 none
        QByteArray parentKey;   // the key of the list's owner (lists 1 and 2)
        QByteArray keyLink;
    };
    enum { TableGroup, TableCats, TableTemplates, TableCatsEdit, TableTemplatesEdit, TableCount };

    void sync() const;
    void rebuild() const;
    void indexRow(int table, MDRData* row) const;
    void unindexRow(const MDRData* row) const;
    bool appendNewRows(int table) const;
    void reindexTable(int table) const;
    void stampAll() const;
    void takeOutRemoved();
    void restamp(int table) const;
    int tableOf(const MDRData* row) const;
    CModelTable* tableAt(int table) const;
    Place placeOf(int table, MDRData* row) const;
    const Children* childrenOf(const MDRData* row) const;
    Children* listOf(const Place& place) const;
    MDRData* ownerOf(int list, const QByteArray& key) const;
    bool isAncestorClosed(const MDRData* row) const;
    QByteArray text(const MDRData* row, const char* field) const;
    QIcon scaledIcon(const QString& file) const;

    mutable Children root_;
    mutable QHash<QByteArray, Children> groupChildren_;
    mutable QHash<QByteArray, Children> catChildren_;
    mutable QHash<const MDRData*, Place> places_;
    mutable QSet<const MDRData*> rowsOf_[TableCount];
    // KeyLink -> rows of that key, in key-0 order, per table.
    mutable QHash<QByteArray, QVector<MDRData*>> byKey_[TableCount];
    mutable uint64_t seenChange_[TableCount] = {};
    mutable int seenCount_[TableCount] = {};
    mutable MDRData* lastRow_[TableCount] = {};
    mutable bool indexed_ = false;
    // Rows a begun removal takes away; taken out of the index when it ends.
    QVector<const MDRData*> removing_;
    bool moving_ = false;
    // A forgotten row that turned out to be shown: the model resets instead.
    bool forgetResets_ = false;
    mutable int fullPasses_ = 0;
    mutable QHash<QString, QIcon> icons_;
    std::function<bool(const QModelIndex&)> shown_;
};
