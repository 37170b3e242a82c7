/*
 * Holds the helpers that the dialogs share: access to the module behind a dialog, minute-exact
 * times, table lookups, worker lists, picks from the shared picker and rows of change requests.
 * Most are free functions without state that take the dialog, table or row they work on.
 * PickerConnection is the exception: it keeps one connection to the picker and ends it after a
 * pick or after the picker hides. A change request is built in order: newRequest, newChangeRow,
 * the write functions, then postRow.
 */
#include "DialogTools.h"

#include <OrvCliMod.h>
#include <OrvCliSes.h>

#include <QDateEdit>
#include <QKeyEvent>
#include <QTimeEdit>

namespace DialogTools {

COrvCliMod* moduleOf(const QWidget* dialog)
{
    // Depends on the dialog being a direct child of the module widget. With another parent the
    // cast gives null, and sessionOf and codecOf then return null as well.
    return dialog ? qobject_cast<COrvCliMod*>(dialog->parentWidget()) : nullptr;
}

COrvCliSes* sessionOf(const QWidget* dialog)
{
    COrvCliMod* module = moduleOf(dialog);
    return module ? module->Ses() : nullptr;
}

QTextCodec* codecOf(const QWidget* dialog)
{
    COrvCliMod* module = moduleOf(dialog);
    return module ? module->Codec() : nullptr;
}

QDateTime sessionNow(const QWidget* dialog)
{
    COrvCliSes* ses = sessionOf(dialog);
    return ses ? ses->KelTimeToSesTime() : QDateTime::currentDateTime();
}

Key boundKey(const QKeyEvent* event)
{
    if (!event)
        return Key::None;
    if (event->key() == Qt::Key_Escape)
        return Key::Close;
    if (event->key() == Qt::Key_Enter)
        return Key::Apply;
    return Key::None;
}

QTime toMinute(const QTime& time)
{
    // 14:37:52.318 becomes 14:37:00.000. An invalid time is returned as it is.
    return time.isValid() ? QTime(time.hour(), time.minute()) : time;
}

QDateTime chosenDateTime(const QDateEdit* date, const QTimeEdit* time)
{
    return QDateTime(date->date(), toMinute(time->time()), Qt::LocalTime);
}

}  // namespace DialogTools

#include <QRadioButton>

namespace DialogTools {

void MomentChoice::updateState() const
{
    // The radio button is the single source of the state, so this has to run after each change of
    // the choice.
    const bool on = set->isChecked();
    date->setEnabled(on);
    time->setEnabled(on);
}

void MomentChoice::renew(const QDateTime& moment) const
{
    date->setFocus(Qt::OtherFocusReason);
    date->setDate(moment.date());
    time->setTime(toMinute(moment.time()));
}

}  // namespace DialogTools

#include <OrgStruct.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QHeaderView>
#include <QIcon>
#include <QTableWidget>
#include <QTimer>

namespace DialogTools {

MDRData* rowByKey(const CModelTable* table, const QByteArray& keyLink)
{
    if (!table || !table->array || keyLink.isEmpty())
        return nullptr;
    const MDArray* a = table->array;
    // Looks for an index whose specification is exactly "KeyLink"; its number k then selects the
    // order for the seek. Without one, the rows are compared one by one below.
    for (int k = 0; k < MDAKeyCount(a); ++k)
        if (MDAKeySpec(a, k) == "KeyLink")
            return MDARecSeekV(a, k, keyLink.constData(), 0);
    const MDRField* key = MDRFldByName(a, "KeyLink");
    // The null test on the field descriptor is part of the loop condition, so a table without a
    // KeyLink field gives null without visiting a row.
    for (int i = 0; key && i < MDARecCount(a); ++i) {
        MDRData* row = MDARec(a, 0, i);
        if (!MDRIsNull(key, row) && MDRGetBytes(key, row) == keyLink)
            return row;
    }
    return nullptr;
}

QByteArray bytesOf(const MDRData* row, const char* field)
{
    const MDRField* f = row ? MDRFldByName(row, field) : nullptr;
    // A missing row, a missing field and a null value all give an empty array, so callers cannot
    // tell them apart from an empty text.
    return f && !MDRIsNull(f, row) ? MDRGetBytes(f, row) : QByteArray();
}

QString describeRow(const MDArray* array, const MDRData* row)
{
    QStringList parts;
    for (int i = 0; array && row && i < MDAFldCount(array); ++i) {
        const MDRField* f = MDRFldByNum(array, i);
        QString value = QStringLiteral("NULL");
        // Times, integers and booleans are printed as numbers without decimals. Other values are
        // cut to 64 bytes before encoding, so the printed text can be longer; a line break appears
        // as %0A and spaces stay readable.
        if (!MDRIsNull(f, row))
            value = f->type == MDR_TIME || f->type == MDR_INT32 || f->type == MDR_BOOL
                        ? QString::number(MDRGetAsDouble(f, row), 'f', 0)
                        : QString::fromLatin1(MDRGetBytes(f, row).left(64).toPercentEncoding(" "));
        // Both values go into one arg call: the encoded value may contain sequences like %20,
        // which a second call could take for a place marker.
        parts << QStringLiteral("%1[%2]").arg(QLatin1String(f->name), value);
    }
    return parts.join(QLatin1Char(','));
}

QList<MDRData*> shiftWorkers(const CModelTable* workersWorkshift, const QByteArray& shiftKey)
{
    QList<MDRData*> out;
    if (!workersWorkshift || !workersWorkshift->array || shiftKey.isEmpty())
        return out;
    const MDArray* a = workersWorkshift->array;
    const MDRField* shift = MDRFldByName(a, "WorkshiftKey");
    for (int i = 0; shift && i < MDARecCount(a); ++i) {
        MDRData* row = MDARec(a, 0, i);
        // The list receives pointers to the table's own rows, not copies. An empty shift key was
        // refused above, so rows with an empty key are never collected.
        if (!MDRIsNull(shift, row) && MDRGetBytes(shift, row) == shiftKey)
            out << row;
    }
    return out;
}

void addApplyCancelRow(QBoxLayout* layout, QWidget* dialog, QPushButton** apply, QPushButton** cancel)
{
    // The button texts are translated in the context of the dialog's own class, so each dialog
    // class needs its own entries for them. The buttons are children of the dialog, which deletes
    // them.
    auto* row = new QHBoxLayout;
    row->addStretch();
    *apply = new QPushButton(QCoreApplication::translate(dialog->metaObject()->className(), "Применить"), dialog);
    (*apply)->setObjectName(QStringLiteral("applyButton"));
    *cancel = new QPushButton(QCoreApplication::translate(dialog->metaObject()->className(), "Отмена"), dialog);
    (*cancel)->setObjectName(QStringLiteral("cancelButton"));
    row->addWidget(*apply);
    row->addWidget(*cancel);
    layout->addLayout(row);
}

void setupWorkersTable(QTableWidget* table)
{
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QObject::tr("ФИО"), QObject::tr("Должность")});
    table->setShowGrid(true);
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setContextMenuPolicy(Qt::NoContextMenu);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->verticalHeader()->hide();
}

void setWorkerRow(QTableWidget* table, int row, const QString& name, const QString& roles, const QString& key)
{
    // The row must already exist. The table takes ownership of both items and deletes those they
    // replace.
    auto* nameItem = new QTableWidgetItem(QIcon(QStringLiteral(":/icons/employee.png")), name);
    auto* rolesItem = new QTableWidgetItem(roles);
    for (QTableWidgetItem* item : {nameItem, rolesItem}) {
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        item->setData(Qt::UserRole, key);
    }
    table->setItem(row, 0, nameItem);
    table->setItem(row, 1, rolesItem);
}

int appendWorkerRow(QTableWidget* table, const QString& name, const QString& roles, const QString& key)
{
    // The old row count is the index of the new row: with three rows present, the new one is row
    // 3. The table is enlarged first so that setItem has a cell to fill.
    const int row = table->rowCount();
    table->setRowCount(row + 1);
    setWorkerRow(table, row, name, roles, key);
    return row;
}

int rowOfWorker(const QTableWidget* table, const QString& key)
{
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem* item = table->item(r, 0);
        if (item && item->data(Qt::UserRole).toString() == key)
            return r;
    }
    return -1;
}

void PickerConnection::open(OrgStructDialog* picker, std::function<void(const OrgStruct::SelectedItem&)> handler)
{
    // An earlier pick that is still waiting is dropped first, so one choice in the picker reaches
    // one handler.
    cut();
    if (!picker)
        return;
    picker_ = picker;
    // Marks this opening. If the picker hides and is opened again before the delayed cut runs, the
    // numbers differ and the new connection survives.
    ++generation_;
    connection_ = QObject::connect(picker, &OrgStructDialog::itemSelected, this,
                                   [this, handler](const OrgStruct::SelectedItem& item) {
                                       // Cut before the handler runs, so the handler may open the
                                       // picker again without losing the new connection.
                                       cut();
                                       handler(item);
                                   });
    picker->installEventFilter(this);
    picker->show();
}

void PickerConnection::openForWorker(OrgStructDialog* picker, const QString& departmentKey,
                                     std::function<void(const QString&)> handler)
{
    // Checked here as well as in open, because the picker's widget is used before open is reached.
    if (!picker)
        return;
    picker->widget()->setRootDepartment(departmentKey);
    picker->widget()->setSelectionType(OrgStruct::Worker);
    open(picker, [picker, handler](const OrgStruct::SelectedItem& item) {
        picker->widget()->resetRoot();
        handler(item.workerKey);
    });
}

void PickerConnection::cut()
{
    if (connection_)
        QObject::disconnect(connection_);
    connection_ = {};
    // The pointer is guarded and turns null when the picker is destroyed, so a cut after that
    // leaves the picker alone.
    if (picker_)
        picker_->removeEventFilter(this);
    picker_ = nullptr;
}

bool PickerConnection::eventFilter(QObject* watched, QEvent* event)
{
    // The picker hides itself just before it announces a pick: the cut waits
    // for that announcement, which comes in the same turn of the event loop.
    if (watched == picker_ && event->type() == QEvent::Hide) {
        const int generation = generation_;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == generation_)
                cut();
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace DialogTools

namespace DialogTools {

MDRData* newChangeRow(MDArray* request, int flag)
{
    MDRData* row = MDARecNew(request);
    MDRSetFlags(row, flag);
    return row;
}

void writeText(MDRData* row, const char* field, const QByteArray& value)
{
    // The name must be a field of the request, as the descriptor is passed on without a check. The
    // same holds for the other write functions.
    const MDRField* f = MDRFldByName(row, field);
    MDRSetText(f, row, value);
    MDRSetUser(f, row, 1);
}

void writeNull(MDRData* row, const char* field)
{
    const MDRField* f = MDRFldByName(row, field);
    MDRSetNull(f, row);
    MDRSetUser(f, row, 1);
}

void writeTime(MDRData* row, const char* field, double value)
{
    const MDRField* f = MDRFldByName(row, field);
    MDRSetDouble(f, row, value);
    MDRSetUser(f, row, 1);
}

void writeInt(MDRData* row, const char* field, int value)
{
    const MDRField* f = MDRFldByName(row, field);
    MDRSetInt32(f, row, value);
    MDRSetUser(f, row, 1);
}

void writeBool(MDRData* row, const char* field, bool value)
{
    const MDRField* f = MDRFldByName(row, field);
    MDRSetBool(f, row, value);
    MDRSetUser(f, row, 1);
}

void postRow(MDArray* request, MDRData* row) { MDARecPost(request, row); }

ArrayPtr newRequest(const MDFldDesc* fields, int count)
{
    // The array belongs to the returned pointer, which destroys it at the end of its scope, so a
    // caller that returns early needs no cleanup.
    ArrayPtr a(MDACreate());
    MDAFldAdd(a.get(), count, fields);
    return a;
}

}  // namespace DialogTools

#include <PopMessageBox.h>

#include <QDialogButtonBox>

namespace DialogTools {

void showModuleError(QWidget* module, CPopMessageBox*& box, const QString& title, const QString& text)
{
    if (!box)
        box = new CPopMessageBox(module);
    // One box for all messages: one answer reaches one slot.
    box->buttonBox()->disconnect(module);
    box->setMessage(title, QStringLiteral("<center>%1</center>").arg(text), CPopMessageBox::ErrorIcon,
                    CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
    box->show();
}

}  // namespace DialogTools
