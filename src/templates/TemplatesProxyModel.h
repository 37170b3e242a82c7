// Orders every level of a template tree (categories first, then templates,
// each by name) and can keep a single root item, chosen by its KeyLink.
#pragma once

#include <kel.h>

#include <QSortFilterProxyModel>
#include <QString>

class TemplatesProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TemplatesProxyModel(QObject* parent = nullptr);
    ~TemplatesProxyModel() override;

    void setCatsTemplateTable(CModelTable* table);
    void setCatsTemplateEdit(CModelTable* table);
    void setTemplatesTable(CModelTable* table);
    void setTemplatesEdit(CModelTable* table);
    // Empty: every root shows.
    void setFilterRoot(const QString& keyLink);
    QString filterRoot() const { return filterRoot_; }

    // On indexes of the source model.
    bool isCategory(const QModelIndex& index) const;
    bool isTemplate(const QModelIndex& index) const;
    MDRData* recordByIndex(const QModelIndex& index) const;
    static bool isContains(const CModelTable* table, const MDRData* row);
    bool isReadyData() const;
    void clear();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    CModelTable* catsTemplate_ = nullptr;
    CModelTable* templates_ = nullptr;
    CModelTable* catsTemplateEdit_ = nullptr;
    CModelTable* templatesEdit_ = nullptr;
    QString filterRoot_;
};
