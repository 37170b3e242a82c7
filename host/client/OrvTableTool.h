// Table tools: a model over a record array, a filtering and sorting proxy,
// per-field cell conversions, and a tool that wires them to a view.
#pragma once

#include <kel.h>

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStyleOptionViewItem>
#include <QVariant>

#include <vector>

#include <QTableView>
class QTextCodec;

// What a cell conversion is asked about.
struct AbstractKelCellData {
    const CMDArray* array = nullptr;
    MDRData* row = nullptr;
    int field = -1;  // field number in the array
    int role = Qt::DisplayRole;
    QTextCodec* codec = nullptr;
};

// Turns a stored value into what a role shows. The base answers a redirected
// role through the conversion registered for it, and otherwise the stored value.
class AbstractKelCellConversion : public QObject {
    Q_OBJECT
public:
    explicit AbstractKelCellConversion(QObject* parent = nullptr);
    virtual QVariant data(const AbstractKelCellData& cell) const;
    void setRoleRedirect(int role, AbstractKelCellConversion* conversion);

    // The stored value as the model shows it without a conversion.
    static QVariant storedValue(const AbstractKelCellData& cell);

private:
    QMap<int, QPointer<AbstractKelCellConversion>> redirects_;
};

// A row filter of the proxy; a disabled filter accepts every row.
class OrvTableFilterRow : public QObject {
    Q_OBJECT
public:
    explicit OrvTableFilterRow(QObject* parent = nullptr);
    virtual bool isAcceptRow(const CMDArray* array, MDRData* row) const = 0;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

signals:
    void changed();

private:
    bool enabled_ = true;
};

// Rows of an array in key-0 order, columns its fields.
class OrvTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit OrvTableModel(QObject* parent = nullptr);

    void setCMDArray(CMDArray* array);
    CMDArray* cmdArray() const { return array_; }
    void setTextCodec(QTextCodec* codec);
    QTextCodec* textCodec() const { return codec_; }
    void setCellConversion(const QString& field, AbstractKelCellConversion* conversion);
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    void setFieldHeader(const QString& field, const QVariant& value, int role);
    int fieldColumn(const QString& field) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    MDRData* recordAt(int row) const;
    QModelIndex indexOf(const MDRData* record, int column = 0) const;

    // Change notices around changes of the array.
    void beginResetModel();
    void endResetModel();
    // Between beginResetModel() and endResetModel(): the views rebuild
    // everything at the end, so filters changed meanwhile need no pass of their own.
    bool isResetPending() const { return resetPending_ > 0; }
    // Non-zero while endResetModel() tells the views, when nothing changes the
    // array: a different number for every reset.
    quint64 resetInProgress() const { return resetting_ ? resetSerial_ : 0; }
    // For rows posted at the end of key 0 (an insertion-order key).
    void beginAppendRows(int count = 1);
    void endAppendRows();
    void beginRemoveRecord(const MDRData* record);
    void endRemoveRecord();
    void updateRecord(const MDRData* record, const QVector<int>& roles = QVector<int>());

private:
    CMDArray* array_ = nullptr;
    QTextCodec* codec_ = nullptr;
    QHash<int, QPointer<AbstractKelCellConversion>> conversions_;  // by field number
    QHash<QString, AbstractKelCellConversion*> conversionsByName_;
    QMap<QPair<int, int>, QVariant> headers_;  // (section, role)
    QMap<QPair<QString, int>, QVariant> headersByName_;
    bool appendByReset_ = false;
    bool removing_ = false;
    bool resetting_ = false;
    int resetPending_ = 0;
    quint64 resetSerial_ = 0;
};

// Filters rows through its row filters and sorts by stored values.
class OrvTableProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit OrvTableProxyModel(QObject* parent = nullptr);
    void setFilterRows(OrvTableFilterRow* filter);
    void setFilterRows(const QList<OrvTableFilterRow*>& filters);
    QList<OrvTableFilterRow*> filterRows() const;
    void setSourceModel(QAbstractItemModel* model) override;
    // A changed filter: one pass over the rows, and none while the model is
    // being reset (the reset applies it).
    void refilter();
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QList<QPointer<OrvTableFilterRow>> filters_;
    // The numbers of one column, read once per row while all rows are sorted.
    struct SortCache {
        quint64 pass = 0;
        int column = -1;
        std::vector<double> values;
        std::vector<uint8_t> state;  // 0 not read, 1 NULL, 2 read
    };
    mutable SortCache sortCache_;
    QMetaObject::Connection resetSorted_;
    // Whether, during one reset, the rows already stand in the order of the sort
    // column: then the sort after the reset compares row numbers only.
    mutable quint64 inOrderReset_ = 0;
    mutable int inOrderColumn_ = -1;
    mutable bool inOrder_ = false;
    bool rowsInOrder(const OrvTableModel* m, const MDRField* f) const;
    quint64 sortSerial_ = 0;
    quint64 sorting_ = 0;  // non-zero while sort() runs
    bool numberAt(const OrvTableModel* m, const MDRField* f, int row, double* value) const;
};

// Wires a view, a model over an array and a proxy.
class OrvTableTool : public QObject {
    Q_OBJECT
public:
    explicit OrvTableTool(QObject* parent = nullptr);

    void setTableView(QTableView* view);
    QTableView* tableView() const { return view_; }
    void setCMDArray(CMDArray* array);
    CMDArray* cmdArray() const { return model_->cmdArray(); }
    OrvTableModel* model() const { return model_; }
    OrvTableProxyModel* proxy() const { return proxy_; }

    // Row selection, no editing, stretched last column, sortable header.
    void setDefaultSettingsView();
    void setCellConversion(const QString& field, AbstractKelCellConversion* conversion);
    void setHeaderData(const QString& field, int role, const QVariant& value);
    void setColumnHidden(const QString& field, bool hidden = true);
    void setColumnPosition(const QString& field, int visualPosition);
    void sortByField(const QString& field, Qt::SortOrder order = Qt::AscendingOrder);
    // Each shown column as wide as its header and the cells of the rows on
    // screen (at most a quarter of the view), the last one taking the rest.
    // Done when the view is shown and again after each reset of its rows; a
    // column the user resized keeps its width. The cost is that of the rows on
    // screen, however many rows there are.
    void adjustColumnsWidth();
    // What the view shows as a cell's tool tip: the conversion's own, else the
    // whole text of a cell too narrow for it; empty for none.
    QString toolTipAt(const QModelIndex& index) const;
    bool isElided(const QModelIndex& index) const;

    MDRData* currentRecord() const;
    // The record at an index of the view (proxy) or of the model.
    MDRData* recordByIndex(const QModelIndex& index) const;
    QModelIndex proxyIndexOf(const MDRData* record, int column = -1) const;
    void setCurrentRecord(const MDRData* record);
    void setCurrentFirst();
    void updateView(const MDRData* record, const QVector<int>& roles = QVector<int>());

signals:
    void currentRecordChanged(MDRData* record);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitColumns();
    void fitWhenShown();
    QStyleOptionViewItem cellOption() const;
    QPointer<QTableView> view_;
    QPointer<QWidget> viewport_;
    OrvTableModel* model_ = nullptr;
    OrvTableProxyModel* proxy_ = nullptr;
    bool fitColumns_ = false;  // adjustColumnsWidth() was asked for
    bool fitPending_ = false;  // waits for the view to be shown
    bool fitting_ = false;
    QSet<int> userSized_;      // columns the user resized
};
