// What the log book's pop-ups share: the module behind them, its session and
// codec, the keys they bind and the "hh:mm" date-time of two editors.
#pragma once

#include <QDateTime>
#include <QString>

class COrvCliMod;
class COrvCliSes;
class QDateEdit;
class QKeyEvent;
class QTextCodec;
class QTimeEdit;
class QWidget;

namespace DialogTools {

// The parent widget as the module; null when the parent is no module.
COrvCliMod* moduleOf(const QWidget* dialog);
COrvCliSes* sessionOf(const QWidget* dialog);
QTextCodec* codecOf(const QWidget* dialog);

// Now in the session's time, or the local clock without a session.
QDateTime sessionNow(const QWidget* dialog);

enum class Key { None, Close, Apply };
// Escape closes; only the keypad's Enter applies (Return has no binding).
Key boundKey(const QKeyEvent* event);

// The date and the hours and minutes of the two editors, as local time:
// seconds and milliseconds the time editor keeps from its value are dropped.
QDateTime chosenDateTime(const QDateEdit* date, const QTimeEdit* time);
QTime toMinute(const QTime& time);

}  // namespace DialogTools

class QRadioButton;

namespace DialogTools {

// The clear-or-set choice of a date-time, as the marker and execution-time
// editors show it: the editors are enabled only while "set" is chosen.
struct MomentChoice {
    QRadioButton* clear = nullptr;
    QRadioButton* set = nullptr;
    QDateEdit* date = nullptr;
    QTimeEdit* time = nullptr;

    void updateState() const;
    // Focus to the date, both editors to the moment.
    void renew(const QDateTime& moment) const;
    QDateTime chosen() const { return chosenDateTime(date, time); }
};

}  // namespace DialogTools

#include <QMetaObject>
#include <QPointer>
#include <QObject>

#include <functional>
#include <memory>

#include <kel.h>

#include <OrgStruct.h>

class QBoxLayout;
class QPushButton;
class QTableWidget;
namespace OrgStruct {
struct SelectedItem;
}

namespace DialogTools {

// The row of a table with that KeyLink: a seek where a key on KeyLink exists, else a walk.
MDRData* rowByKey(const CModelTable* table, const QByteArray& keyLink);
// A text field of a row, as stored (keys are compared as these bytes).
QByteArray bytesOf(const MDRData* row, const char* field);
// "Field[value],..." of every field of a row, for the developer log.
QString describeRow(const MDArray* array, const MDRData* row);
// The shift-worker rows of one shift, in the table's first order.
QList<MDRData*> shiftWorkers(const CModelTable* workersWorkshift, const QByteArray& shiftKey);

// The bottom row of a form built in code: a stretch, "Применить" and "Отмена".
void addApplyCancelRow(QBoxLayout* layout, QWidget* dialog, QPushButton** apply, QPushButton** cancel);

// A workers list of two columns ("ФИО", "Должность"), read-only, whole rows.
void setupWorkersTable(QTableWidget* table);
// Fills a row: the name with the employee icon, the roles; both items carry the key.
void setWorkerRow(QTableWidget* table, int row, const QString& name, const QString& roles, const QString& key);
// The same in a new last row; its index.
int appendWorkerRow(QTableWidget* table, const QString& name, const QString& roles, const QString& key);
// The row whose name item carries the key; -1 when none. Rows without items are skipped.
int rowOfWorker(const QTableWidget* table, const QString& key);

// A dialog's own connection to the shared org-structure picker: it lasts for one
// pick and is cut when the picker closes without one, and never touches the
// connections other dialogs made.
class PickerConnection : public QObject {
public:
    explicit PickerConnection(QObject* parent) : QObject(parent) {}
    ~PickerConnection() override { cut(); }
    // Shows the picker for one pick going to the handler.
    void open(OrgStructDialog* picker, std::function<void(const OrgStruct::SelectedItem&)> handler);
    // The same for one worker of the department; the picker's root is reset before the handler runs.
    void openForWorker(OrgStructDialog* picker, const QString& departmentKey,
                       std::function<void(const QString& workerKey)> handler);
    void cut();
    bool isOpen() const { return bool(connection_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<OrgStructDialog> picker_;
    QMetaObject::Connection connection_;
    int generation_ = 0;
};

}  // namespace DialogTools

namespace DialogTools {

// Rows of a change request: each written field is marked, so the server writes exactly those.
MDRData* newChangeRow(MDArray* request, int flag);
void writeText(MDRData* row, const char* field, const QByteArray& value);
void writeNull(MDRData* row, const char* field);
void writeTime(MDRData* row, const char* field, double value);
void writeInt(MDRData* row, const char* field, int value);
void writeBool(MDRData* row, const char* field, bool value);
void postRow(MDArray* request, MDRData* row);

struct ArrayDeleter {
    void operator()(MDArray* a) const { MDADestroy(a); }
};
using ArrayPtr = std::unique_ptr<MDArray, ArrayDeleter>;
ArrayPtr newRequest(const MDFldDesc* fields, int count);

}  // namespace DialogTools

class CPopMessageBox;

namespace DialogTools {

// The module's one error box, made on first use: its OK reaches the module's
// slot closeMsgBox(QAbstractButton*), and only that one.
void showModuleError(QWidget* module, CPopMessageBox*& box, const QString& title, const QString& text);

}  // namespace DialogTools
